# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_TelnetCodec zorvel_device)
zorvel_test(tst_PortLink zorvel_device util)
if(TARGET zorvel_scope_sim)
  # A real ser2net on 127.0.0.1, set up from the recipe in docs/.
  zorvel_test(tst_Ser2net zorvel_window zorvel_scope_sim util Qt6::Network)
  target_compile_definitions(tst_Ser2net PRIVATE ZORVEL_SER2NET_RECIPE="${PROJECT_SOURCE_DIR}/docs/ser2net.yaml")
  add_dependencies(tst_Ser2net zorvel-log)
endif()
if(TARGET zorvel-panel)
  # Answered without a window: with the X11 platform and no display, creating one would abort.
  add_test(NAME zorvel_panel_list_ports COMMAND zorvel-panel --list-ports)
  set_tests_properties(zorvel_panel_list_ports PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;DISPLAY=;WAYLAND_DISPLAY="
    PASS_REGULAR_EXPRESSION "(^|\n)(/dev/[^\t\n]+\t[^\n]*\t(free|busy)|No serial ports found\\.)")
endif()
# Servers on 127.0.0.1 that misbehave, and zorvel-log flooded.
zorvel_test(tst_HostileServer zorvel_device Qt6::Network)
if(TARGET zorvel-log)
  add_dependencies(tst_HostileServer zorvel-log)
endif()
# zorvel-log with every outsider at its doors at once.
zorvel_test(tst_HostilePeers zorvel_web)
if(TARGET zorvel-log)
  add_dependencies(tst_HostilePeers zorvel-log)
endif()
set_tests_properties(tst_HostilePeers PROPERTIES LABELS network)
