# SPDX-License-Identifier: GPL-3.0-or-later
# The layer rules of cmake/Layers.cmake, checked on the tree and the build's link lines; then the
# checker itself on small trees under layers/, each with the line it must print.
get_target_property(zorvel_widget_includes Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(zorvel_print_includes Qt6::PrintSupport INTERFACE_INCLUDE_DIRECTORIES)
set(zorvel_widget_dirs "")
foreach(dir IN LISTS zorvel_widget_includes zorvel_print_includes)
  if(dir MATCHES "Qt(Widgets|PrintSupport)$")
    list(APPEND zorvel_widget_dirs ${dir})
  endif()
endforeach()
string(REPLACE ";" "|" zorvel_widget_dirs "${zorvel_widget_dirs}")

add_test(NAME layer_rules
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DWIDGET_DIRS=${zorvel_widget_dirs}
          -DLINKS=${CMAKE_BINARY_DIR}/layer-links.txt -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)

# case | what the checker must print for it (a regular expression; "." stands for ";", which
# would split the list). In clean, the window links core, which it reaches only through panel/.
set(zorvel_layer_cases
  "upward|layer rule broken: device/Poller.cpp: includes \"panel/Commands.h\". device/ may use only: core"
  "spaced|layer rule broken: core/Record.h: includes \"measure/MeasureSignal.h\". core/ may use only: no other folder"
  "sideways|layer rule broken: tools/sig/Main.cpp: includes \"tools/scope-sim/ScopeBus.h\""
  "widget|layer rule broken: display/Screen.h: includes the widget header <QMenu>"
  "widget-path|layer rule broken: storage/File.cpp: includes the widget header <QtWidgets/QFileDialog>"
  "printer|layer rule broken: panel/Print.cpp: includes the widget header <QPrinter>"
  "link|layer rule broken: zorvel_display \\(display/\\) links Qt6::PrintSupport"
  "link-upward|layer rule broken: zorvel_device \\(device/\\) links zorvel_panel of panel/"
  "posix|layer rule broken: device/TcpLink.cpp: includes the POSIX header <sys/socket.h>. only files named ...Posix.cpp may"
  "clean|layer rules hold: 4 files, 4 links"
  "through|layer rules hold: 0 files, 3 links")
foreach(case IN LISTS zorvel_layer_cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} name)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${case}" ${start} -1 expected)
  set(links_file ${CMAKE_CURRENT_SOURCE_DIR}/layers/${name}/links.txt)
  set(links_arg "")
  if(EXISTS ${links_file})
    set(links_arg -DLINKS=${links_file})
  endif()
  add_test(NAME layer_rules_${name}
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/layers/${name} -DWIDGET_DIRS=${zorvel_widget_dirs}
            ${links_arg} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
  set_tests_properties(layer_rules_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
endforeach()
