# SPDX-License-Identifier: GPL-3.0-or-later
# Release checks: the committed fuzz corpora replayed through plain (g++) builds of the fuzz
# targets, and the Debian package unpacked and its programs run.
function(zorvel_fuzz_replay name)
  add_executable(replay_fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_${name}.cpp ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
  target_link_libraries(replay_fuzz_${name} PRIVATE ${ARGN})
  zorvel_warnings(replay_fuzz_${name})
  add_test(NAME replay_fuzz_${name} COMMAND replay_fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(replay_fuzz_${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

zorvel_fuzz_replay(poller zorvel_panel zorvel_scope_sim Qt6::Core)
zorvel_fuzz_replay(signal_file zorvel_storage zorvel_core Qt6::Core)
zorvel_fuzz_replay(measure zorvel_measure zorvel_core)
zorvel_fuzz_replay(telnet zorvel_device)
if(TARGET zorvel_web)
  zorvel_fuzz_replay(control_message zorvel_web zorvel_panel zorvel_core)
  zorvel_fuzz_replay(front_door zorvel_web zorvel_panel zorvel_core)
endif()

# Builds the package with CPack into a scratch folder (seconds), unpacks it and runs the programs
# from there, then has lintian, desktop-file-validate and appstreamcli judge it. Skipped where
# cpack or dpkg-deb is missing; fails where a checker is missing (scripts/setup.sh installs them).
add_test(NAME release_package
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release_package.sh ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND} ${PROJECT_SOURCE_DIR})
set_tests_properties(release_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL ON)

# The misbehaving scopes of scripts/soak.
add_executable(zorvel-soak-scopes ${PROJECT_SOURCE_DIR}/soak/SoakScopes.cpp)
target_link_libraries(zorvel-soak-scopes PRIVATE zorvel_scope_sim)
zorvel_warnings(zorvel-soak-scopes)
# The network peer of scripts/soak: scopes, then a flood, then a connection that flaps.
add_executable(zorvel-soak-peer ${PROJECT_SOURCE_DIR}/soak/SoakPeer.cpp)
target_link_libraries(zorvel-soak-peer PRIVATE zorvel_scope_sim Qt6::Network)
zorvel_warnings(zorvel-soak-peer)

# Every source, script and CMake file carries the project's SPDX licence line.
add_test(NAME license_headers COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/license_headers.sh ${PROJECT_SOURCE_DIR})
