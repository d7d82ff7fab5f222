# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_Oscpnl zorvel_window zorvel_storage)
zorvel_test(tst_UnitEditNames zorvel_window)
zorvel_test(tst_Printout zorvel_window)
zorvel_test(tst_HighDpi zorvel_window)
# The same suite on screens of 2 and 1.5 device pixels per window pixel.
foreach(factor 2 1.5)
  string(REPLACE "." "_" suffix "${factor}")
  add_test(NAME tst_HighDpi_x${suffix} COMMAND tst_HighDpi)
  set_tests_properties(tst_HighDpi_x${suffix} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts;QT_SCALE_FACTOR=${factor}"
    TIMEOUT 300)
endforeach()
zorvel_test(tst_PanelReplay zorvel_window zorvel_storage zorvel_scope_sim)
# The analysis window (F3) on the demo's scopes.
zorvel_test(tst_AnalysisWindow zorvel_window zorvel_scope_sim)
set_tests_properties(tst_AnalysisWindow PROPERTIES LABELS gui)
