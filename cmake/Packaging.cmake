# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package: the programs, the panel's desktop entry, icon and
# software-centre metadata, the manual pages, the copyright file, the changelog, and the README
# with the pictures it shows and the ser2net recipe.
# `scripts/package` runs CPack with the DEB generator.
include(GNUInstallDirs)

# Installing and packaging take what is built; they do not build the whole tree (tests, benchmarks) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The programs of the package; zorvel-log joins them wherever its target is part of the build.
# Each tool beside the panel has one line for the package description and the metadata.
set(zorvel_programs zorvel-panel zorvel-scope-sim zorvel-sig)
set(zorvel_about_zorvel-scope-sim "simulated scopes on a pseudo-terminal, to try the panel")
set(zorvel_about_zorvel-sig "reads, measures, exports and draws signal files")
set(zorvel_about_zorvel-log "logs the scopes' measurements to CSV without a window")
if(TARGET zorvel-log)
  list(APPEND zorvel_programs zorvel-log)
endif()
set(zorvel_tools ${zorvel_programs})
list(REMOVE_ITEM zorvel_tools zorvel-panel)
install(TARGETS ${zorvel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What zorvel-log becomes for the page and the broker (tools/log/CMakeLists.txt).
if(TARGET zorvel-log-views)
  install(TARGETS zorvel-log-views RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zorvel)
endif()

# The icon: the hand-drawn SVG, and PNGs of the same picture for menus that want bitmaps.
add_executable(zorvel-make-icon packaging/MakeIcon.cpp)
target_link_libraries(zorvel-make-icon PRIVATE Qt6::Gui)
zorvel_warnings(zorvel-make-icon)
set(zorvel_icon_files)
foreach(size 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/zorvel-panel.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zorvel-make-icon> ${size} ${png}
    DEPENDS zorvel-make-icon
    COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
  list(APPEND zorvel_icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages are compressed as Debian installs them, with the version of their title line
# taken from the build. A program without a page still installs; the release test then reports it.
# The version lives in a file of its own, so a new version makes the pages again.
set(zorvel_version_file ${CMAKE_BINARY_DIR}/packaging/version.txt)
file(CONFIGURE OUTPUT ${zorvel_version_file} CONTENT "${PROJECT_VERSION}\n")
set(zorvel_man_pages)
foreach(program ${zorvel_programs})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
    message(WARNING "No manual page docs/man/${program}.1")
    continue()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "sed '1s/\"${program} [^\"]*\"/\"${program} ${PROJECT_VERSION}\"/' '${PROJECT_SOURCE_DIR}/docs/man/${program}.1' | gzip -9 -n -c > '${page}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${zorvel_version_file} VERBATIM)
  list(APPEND zorvel_man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The Debian changelog of a package whose version has no Debian revision is changelog.gz.
set(zorvel_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${zorvel_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9 -n -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${zorvel_changelog}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(zorvel_package_files ALL DEPENDS ${zorvel_icon_files} ${zorvel_man_pages} ${zorvel_changelog})

install(FILES packaging/zorvel-panel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/zorvel-panel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/copyright ${zorvel_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvel-panel)

# The README beside them, with the pictures it shows and the ser2net recipe it names, under the
# same relative paths (docs/...), so its links hold there too.
set(zorvel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zorvel-panel)
install(FILES README.md DESTINATION ${zorvel_doc_dir})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/README.md zorvel_readme_pictures REGEX "\\]\\(docs/[^)]*\\.png\\)")
set(zorvel_pictures)
foreach(line IN LISTS zorvel_readme_pictures)
  string(REGEX MATCHALL "\\]\\(docs/[^)]*\\.png\\)" links "${line}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\]\\((.*)\\)$" "\\1" picture "${link}")
    list(APPEND zorvel_pictures ${picture})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES zorvel_pictures)
foreach(picture IN LISTS zorvel_pictures)
  install(FILES ${picture} DESTINATION ${zorvel_doc_dir}/docs)
endforeach()
install(FILES docs/ser2net.yaml DESTINATION ${zorvel_doc_dir}/docs)

# Software-centre metadata. The project has no public home yet: the placeholder below stands for
# it, and the screenshots are found under its docs/ folder unless ZORVEL_SCREENSHOT_URL says
# otherwise. Set both when the project is published.
set(ZORVEL_HOME_URL "https://zorvel.invalid/panel" CACHE STRING "The project's public home page")
set(ZORVEL_SCREENSHOT_URL "" CACHE STRING "Where docs/*.png are published (empty: the home page's docs/)")
set(ZORVEL_APPSTREAM_ID invalid.zorvel.panel)
if(ZORVEL_SCREENSHOT_URL STREQUAL "")
  set(ZORVEL_SCREENSHOT_URL "${ZORVEL_HOME_URL}/docs")
endif()
set(ZORVEL_APPSTREAM_BINARIES "")
foreach(program ${zorvel_programs})
  string(APPEND ZORVEL_APPSTREAM_BINARIES "    <binary>${program}</binary>\n")
endforeach()
set(ZORVEL_APPSTREAM_TOOLS "")
foreach(tool ${zorvel_tools})
  string(APPEND ZORVEL_APPSTREAM_TOOLS "      <li>${tool}: ${zorvel_about_${tool}}</li>\n")
endforeach()
set(zorvel_metainfo ${CMAKE_BINARY_DIR}/packaging/${ZORVEL_APPSTREAM_ID}.metainfo.xml)
configure_file(packaging/zorvel-panel.metainfo.xml.in ${zorvel_metainfo} @ONLY)
install(FILES ${zorvel_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvel-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZORVEL")
set(CPACK_PACKAGE_CONTACT "ZORVEL panel developers <panel@zorvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC front panel for ZORVEL 5Ms pocket digital oscilloscopes")
# The extended description keeps to Debian's rules: lines of at most 79 characters, an empty line
# between paragraphs (CPack writes " ."), list items indented so they are shown as they stand.
# It ends with a line break, so CPack leaves the indentation of the last item alone.
set(CPACK_PACKAGE_DESCRIPTION [=[
Polls up to four ZORVEL 5Ms pocket scopes sharing one serial line and draws
their traces together on a simulated LCD screen, one colour per scope. The
selected scope is operated remotely: its keys, time base, input range,
trigger mode and coupling. The panel measures period, frequency, mean, RMS
and peak-to-peak voltage of each trace, keeps a black reference trace, saves
and loads signal files and prints the screen.

The package also contains these tools:
]=])
foreach(tool ${zorvel_tools})
  string(APPEND CPACK_PACKAGE_DESCRIPTION " * ${tool}: ${zorvel_about_${tool}}\n")
endforeach()
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZORVEL_HOME_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders in the package are rwxr-xr-x whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The platform plugins are only recommended by Qt's GUI library, but the panel cannot start without them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
find_program(ZORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ZORVEL_FILE_COMMAND file)
if(ZORVEL_DPKG_SHLIBDEPS AND ZORVEL_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
    ", libqt6widgets6 (>= 6.2), libqt6serialport6 (>= 6.2), libqt6printsupport6 (>= 6.2)"
    ", libqt6gui6 (>= 6.2), libqt6core6 (>= 6.2), libqt6charts6 (>= 6.2), libqt6svg6 (>= 6.2), libcsv3"
    ", libstdc++6, libc6")
endif()
include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/Fuzzing.cmake)
