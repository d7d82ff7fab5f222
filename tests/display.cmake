# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_test(tst_ScopeScreen zorvel_display)
zorvel_test(tst_DeviceScale zorvel_display)
