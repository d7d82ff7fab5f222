# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are on for every target of the project and kept clean.
function(zorvel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
  if(ZORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

option(ZORVEL_WERROR "Treat warnings as errors" OFF)

# A static library of the project: warnings on, includes from the project root.
function(zorvel_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  zorvel_warnings(${name})
endfunction()
