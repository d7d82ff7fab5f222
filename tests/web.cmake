# SPDX-License-Identifier: GPL-3.0-or-later
# The page's server on 127.0.0.1.
if(TARGET zorvel_web AND TARGET zorvel_scope_sim)
  zorvel_test(tst_WebServer zorvel_web zorvel_scope_sim)
  set_tests_properties(tst_WebServer PROPERTIES LABELS network)
endif()
# /metrics: read back, against the scope bus and the broker's queue, and scraped by Debian's
# Prometheus from zorvel-log --demo.
if(TARGET zorvel_web AND TARGET zorvel_publish AND TARGET zorvel_scope_sim AND TARGET zorvel-log)
  zorvel_test(tst_Metrics zorvel_web zorvel_publish zorvel_scope_sim)
  set_tests_properties(tst_Metrics PROPERTIES LABELS network)
  add_dependencies(tst_Metrics zorvel-log)
  set_property(TEST tst_Metrics APPEND PROPERTY ENVIRONMENT "ZORVEL_LOG=$<TARGET_FILE:zorvel-log>")
endif()
# The page in Debian's headless Chromium, driven by puppeteer-core (tests/browser, npm ci by
# scripts/setup.sh); skipped when either is missing.
if(TARGET zorvel-log AND TARGET zorvel-scope-sim)
  find_program(ZORVEL_NODE node)
  if(ZORVEL_NODE)
    add_test(NAME browser_bench_page
      COMMAND ${ZORVEL_NODE} ${PROJECT_SOURCE_DIR}/tests/browser/bench_page.mjs
        $<TARGET_FILE:zorvel-log> $<TARGET_FILE:zorvel-scope-sim>)
    set_tests_properties(browser_bench_page PROPERTIES LABELS "network;gui" SKIP_RETURN_CODE 77 TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # The analysis section: the numbers of /analysis.json?address=A for each present scope.
    add_test(NAME browser_analysis_page
      COMMAND ${ZORVEL_NODE} ${PROJECT_SOURCE_DIR}/tests/browser/analysis_page.mjs $<TARGET_FILE:zorvel-log>)
    set_tests_properties(browser_analysis_page PROPERTIES LABELS "network;gui" SKIP_RETURN_CODE 77 TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # The page through mosquitto's WebSocket listener, with the lab configuration of docs/.
    add_test(NAME browser_broker_page
      COMMAND ${ZORVEL_NODE} ${PROJECT_SOURCE_DIR}/tests/browser/broker_page.mjs
        $<TARGET_FILE:zorvel-log> ${PROJECT_SOURCE_DIR}/docs/mosquitto-lab.conf ${PROJECT_SOURCE_DIR}/docs/mosquitto-lab.acl)
    set_tests_properties(browser_broker_page PROPERTIES LABELS "network;gui" SKIP_RETURN_CODE 77 TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endif()
# tst_WebServer photographs the page of zorvel-log --demo --serve in Chromium.
if(TARGET tst_WebServer AND TARGET zorvel-log)
  add_dependencies(tst_WebServer zorvel-log)
  set_property(TEST tst_WebServer APPEND PROPERTY ENVIRONMENT "ZORVEL_LOG=$<TARGET_FILE:zorvel-log>")
endif()
