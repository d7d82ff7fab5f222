# SPDX-License-Identifier: GPL-3.0-or-later
# Not a Google Benchmark: zorvel-log --serve with a hundred viewers on /live (bench/bench_WebViewers).
if(TARGET zorvel_web)
  find_package(Qt6 REQUIRED COMPONENTS WebSockets)
  add_executable(bench_WebViewers bench_WebViewers.cpp)
  target_link_libraries(bench_WebViewers PRIVATE Qt6::WebSockets Qt6::Test Qt6::Core)
  target_include_directories(bench_WebViewers PRIVATE ${PROJECT_SOURCE_DIR})
  zorvel_warnings(bench_WebViewers)
endif()
