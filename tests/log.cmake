# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the built zorvel-log and zorvel-panel found beside the test program.
if(TARGET zorvel_scope_sim)
  zorvel_test(tst_LogTool zorvel_panel zorvel_scope_sim)
  add_dependencies(tst_LogTool zorvel-log zorvel-panel)
endif()
