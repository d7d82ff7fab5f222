# SPDX-License-Identifier: GPL-3.0-or-later
# Not a Google Benchmark: zorvel-log and the publisher against a real mosquitto (bench_Mqtt).
if(TARGET zorvel_publish AND TARGET zorvel_scope_sim)
  find_package(Qt6 REQUIRED COMPONENTS Network)
  add_executable(bench_Mqtt bench_Mqtt.cpp)
  target_link_libraries(bench_Mqtt PRIVATE zorvel_publish zorvel_scope_sim Qt6::Network)
  target_include_directories(bench_Mqtt PRIVATE ${PROJECT_SOURCE_DIR})
  zorvel_warnings(bench_Mqtt)
endif()
