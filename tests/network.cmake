zorvel_test(tst_TelnetCodec zorvel_device)
zorvel_test(tst_PortLink zorvel_device util)
if(TARGET zorvel_scope_sim)
  # A real ser2net on 127.0.0.1, set up from the recipe in docs/.
  zorvel_test(tst_Ser2net zorvel_app_window zorvel_scope_sim util)
  target_compile_definitions(tst_Ser2net PRIVATE ZORVEL_SER2NET_RECIPE="${PROJECT_SOURCE_DIR}/docs/ser2net.yaml")
endif()
