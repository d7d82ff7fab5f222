# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of the program: each folder is one library and lists the folders its files include,
# and no more; it links the libraries of those folders and, through them, of the folders they use
# in turn. packaging/ holds the programs' version text. cmake/CheckLayers.cmake (the layer_rules
# test) checks every include against this table, every link against the folders reached through
# it, and every library below window/ against Qt Widgets and Qt PrintSupport.
set(ZORVEL_LAYER_FOLDERS core device measure storage sim display panel web publish app window
  tools/scope-sim tools/plot tools/sig tools/log testing)

set(ZORVEL_USES_core "")
set(ZORVEL_USES_device core)
set(ZORVEL_USES_measure core)
set(ZORVEL_USES_storage core)
# The simulated scopes and recordings, with a port of their own: they know the protocol and the
# capture file, nothing of the panel.
set(ZORVEL_USES_sim core device storage)
set(ZORVEL_USES_display core measure)
set(ZORVEL_USES_panel core device measure storage display)
# The page in a browser: HTTP, WebSocket, control with a token.
set(ZORVEL_USES_web core measure storage display panel)
# The MQTT publisher, one more view of the polling session.
set(ZORVEL_USES_publish core measure panel)
# What both programs share: the option set, the scope source, the bench of views.
set(ZORVEL_USES_app device storage panel publish sim web)
# The window is handed its port by app/.
set(ZORVEL_USES_window core device storage display panel app packaging)
# The pseudo-terminal server of the simulated scopes, for programs that open a serial device.
set(ZORVEL_USES_tools_scope_sim core sim packaging)
# The trend pictures draw with Qt Charts, which is made of Qt Widgets.
set(ZORVEL_USES_tools_plot core measure storage display panel)
set(ZORVEL_USES_tools_sig core measure storage display panel tools/plot packaging)
set(ZORVEL_USES_tools_log device measure storage panel app packaging)
set(ZORVEL_USES_testing core device display panel sim tools/scope-sim)

# The only folders whose code may use Qt Widgets and Qt PrintSupport. A program of another folder
# may link them only through a library of these folders.
set(ZORVEL_WIDGET_FOLDERS window tools/plot)

# The system headers of POSIX that only files named ...Posix.cpp may include, so that every
# platform call of the layer folders sits in a file named for it.
set(ZORVEL_POSIX_HEADERS unistd.h fcntl.h sys/socket.h signal.h csignal termios.h poll.h sys/stat.h)
# Files that still include them under another name.
set(ZORVEL_POSIX_ALLOWED
  # pseudo-terminals and signals of the simulated scopes and of the test fixtures, POSIX by nature
  tools/scope-sim/PtyBusServer.cpp
  tools/scope-sim/main.cpp
  testing/PtyPair.h
  testing/Unprivileged.h)

# The variable that lists what folder may use.
function(zorvel_layer_uses_var folder out)
  string(MAKE_C_IDENTIFIER "ZORVEL_USES_${folder}" name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The folders that folder may link: those it uses, and those they use, all the way down.
function(zorvel_layer_reach folder out)
  set(reach "")
  set(todo ${folder})
  while(todo)
    list(POP_FRONT todo current)
    zorvel_layer_uses_var(${current} uses_var)
    foreach(used IN LISTS ${uses_var})
      list(FIND reach ${used} known) # no IN_LIST: the checker runs as a script, under old policies
      if(known EQUAL -1)
        list(APPEND reach ${used})
        list(APPEND todo ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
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
