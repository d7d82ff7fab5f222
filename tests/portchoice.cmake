# SPDX-License-Identifier: GPL-3.0-or-later
# The port dialog's rules and the keys F2 and F5, on a headless window over pseudo-terminals.
zorvel_test(tst_PortChoice zorvel_window zorvel_scope_sim)
set_tests_properties(tst_PortChoice PROPERTIES LABELS "gui;pty")
