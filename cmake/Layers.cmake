# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of the program: each folder is one library and may use only the folders listed for
# it. packaging/ holds the programs' version text. cmake/CheckLayers.cmake (the layer_rules test) checks every include against this table,
# and every library below window/ against Qt Widgets and Qt PrintSupport.
set(ZORVEL_LAYER_FOLDERS core device measure storage display panel web window
  tools/scope-sim tools/sig tools/log testing)

set(ZORVEL_USES_core "")
set(ZORVEL_USES_device core)
set(ZORVEL_USES_measure core device)
set(ZORVEL_USES_storage core device measure)
set(ZORVEL_USES_display core device measure storage)
set(ZORVEL_USES_panel core device measure storage display)
# The page in a browser: HTTP, WebSocket, control with a token.
set(ZORVEL_USES_web core device measure storage display panel)
# The window runs the simulated bus in-process for --demo.
set(ZORVEL_USES_window core device measure storage display panel web tools/scope-sim packaging)
# The simulated scopes know the protocol and nothing of the panel.
set(ZORVEL_USES_tools_scope_sim core packaging)
set(ZORVEL_USES_tools_sig core device measure storage display panel packaging)
set(ZORVEL_USES_tools_log core device measure storage display panel web tools/scope-sim packaging)
set(ZORVEL_USES_testing core device measure storage display panel web tools/scope-sim)

# The only folder whose code may use Qt Widgets and Qt PrintSupport.
set(ZORVEL_WIDGET_FOLDERS window)

# The variable that lists what folder may use.
function(zorvel_layer_uses_var folder out)
  string(MAKE_C_IDENTIFIER "ZORVEL_USES_${folder}" name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Everything target links, directly or through the project's own libraries, into out.
function(zorvel_link_closure target out)
  set(seen "")
  set(todo ${target})
  set(items "")
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(direct ${current} LINK_LIBRARIES)
    if(NOT direct)
      continue()
    endif()
    foreach(item IN LISTS direct)
      if(item MATCHES "^\\$<" OR item IN_LIST items)
        continue()
      endif()
      list(APPEND items ${item})
      if(TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          list(APPEND todo ${item})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# Writes the folder and the link closure of every library and program of the layer folders
# into file, for cmake/CheckLayers.cmake.
function(zorvel_write_layer_links file)
  set(text "")
  set(links "")
  foreach(folder IN LISTS ZORVEL_LAYER_FOLDERS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      string(APPEND text "target ${target} ${folder}\n")
      zorvel_link_closure(${target} closure)
      foreach(item IN LISTS closure)
        string(APPEND links "link ${target} ${item}\n")
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${file} "${text}${links}")
endfunction()
