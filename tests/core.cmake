# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_ChannelRecord zorvel_core)
zorvel_test(tst_UtcTime zorvel_core)
zorvel_test(tst_JsonNumber zorvel_core)
