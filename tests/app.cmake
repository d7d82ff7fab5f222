# SPDX-License-Identifier: GPL-3.0-or-later
# The option set of both programs, checked against --help, the man pages and the README.
zorvel_test(tst_BenchOptions zorvel_app)
target_compile_definitions(tst_BenchOptions PRIVATE ZORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(tst_BenchOptions zorvel-log zorvel-panel)
zorvel_test(tst_BenchTitle zorvel_app)
# The page's selections against the demo's scopes in-process.
zorvel_test(tst_WebSelect zorvel_app)
# The page and the broker share each redraw's screen.
zorvel_test(tst_ScreenShared zorvel_app zorvel_scope_sim)
set_tests_properties(tst_ScreenShared PROPERTIES LABELS network)
