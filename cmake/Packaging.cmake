# Install rules and the Debian package: the four programs, the panel's desktop entry and icon,
# and the manual pages. `scripts/package` runs CPack with the DEB generator.
include(GNUInstallDirs)

# Installing and packaging take what is built; they do not build the whole tree (tests, benchmarks) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS zorvel-panel zorvel-scope-sim zorvel-sig zorvel-log RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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

# Manual pages are compressed as Debian installs them.
set(zorvel_man_pages)
foreach(program zorvel-panel zorvel-scope-sim zorvel-sig zorvel-log)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c '${PROJECT_SOURCE_DIR}/docs/man/${program}.1' > '${page}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 VERBATIM)
  list(APPEND zorvel_man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(zorvel_package_files ALL DEPENDS ${zorvel_icon_files} ${zorvel_man_pages})

install(FILES packaging/zorvel-panel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/zorvel-panel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvel-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZORVEL")
set(CPACK_PACKAGE_CONTACT "ZORVEL panel developers <panel@zorvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC front panel for ZORVEL 5Ms pocket digital oscilloscopes")
set(CPACK_PACKAGE_DESCRIPTION
  "Polls up to four pocket scopes on one serial line, draws their traces on a simulated LCD\n\
screen, operates the selected scope remotely, measures the traces and keeps them in signal\n\
files. Includes zorvel-scope-sim, a simulated scope bus on a pseudo-terminal, zorvel-sig,\n\
a tool that reads, measures and renders signal files, and zorvel-log, which records the\n\
measurements and frames of the scopes without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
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
    ", libqt6gui6 (>= 6.2), libqt6core6 (>= 6.2), libstdc++6, libc6")
endif()
include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/Fuzzing.cmake)
