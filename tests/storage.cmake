# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_Storage zorvel_panel)
zorvel_test(tst_FrameCapture zorvel_storage)
# Runs the built zorvel-sig found beside the test program.
zorvel_test(tst_SigTool zorvel_storage zorvel_display zorvel_measure Qt6::Gui)
add_dependencies(tst_SigTool zorvel-sig)
# Exports read back by the suite's own command-line tool where it is installed.
zorvel_test(tst_SigExport zorvel_storage)
add_dependencies(tst_SigExport zorvel-sig)
target_compile_definitions(tst_SigExport PRIVATE ZORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
