# SPDX-License-Identifier: GPL-3.0-or-later
# zorvel-sig plot: reduction, pixels of the pictures, and the command run beside the test program.
zorvel_test(tst_TrendPlot zorvel_plot Qt6::Widgets)
add_dependencies(tst_TrendPlot zorvel-sig)
