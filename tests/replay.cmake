# SPDX-License-Identifier: GPL-3.0-or-later
# zorvel-log --replay end to end, with the built zorvel-log found beside the test program.
zorvel_test(tst_LogReplay zorvel_storage)
add_dependencies(tst_LogReplay zorvel-log zorvel-scope-sim)
