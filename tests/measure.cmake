# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_FormatValue zorvel_measure)
zorvel_test(tst_MeasureSignal zorvel_measure)
zorvel_test(tst_Analysis zorvel_measure)
