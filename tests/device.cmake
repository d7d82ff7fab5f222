# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_SerialPort zorvel_device util)
zorvel_test(tst_Poller zorvel_panel zorvel_scope_sim)
if(TARGET zorvel_scope_sim)
  zorvel_test(tst_PollerPty zorvel_panel zorvel_scope_sim)
endif()
