# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_StartUp zorvel_panel zorvel_device)
zorvel_test(tst_Commands zorvel_panel zorvel_scope_sim)
zorvel_test(tst_ControlPanel zorvel_panel)
zorvel_test(tst_MeasurementLog zorvel_panel)
zorvel_test(tst_PollSession zorvel_panel zorvel_scope_sim)
zorvel_test(tst_AnalysisModel zorvel_panel)
