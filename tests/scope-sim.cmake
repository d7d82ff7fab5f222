# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_ScopeSim zorvel_scope_sim zorvel_measure)
zorvel_test(tst_ScopeSimPty zorvel_scope_sim zorvel_panel)
target_compile_definitions(tst_ScopeSimPty PRIVATE ZORVEL_SCOPE_SIM="$<TARGET_FILE:zorvel-scope-sim>")
add_dependencies(tst_ScopeSimPty zorvel-scope-sim)
zorvel_test(tst_ScopeSimReplay zorvel_scope_sim)
