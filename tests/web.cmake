# SPDX-License-Identifier: GPL-3.0-or-later
# The page's server on 127.0.0.1.
if(TARGET zorvel_web AND TARGET zorvel_scope_sim)
  zorvel_test(tst_WebServer zorvel_web zorvel_scope_sim)
  set_tests_properties(tst_WebServer PROPERTIES LABELS network)
endif()
