# SPDX-License-Identifier: GPL-3.0-or-later
# Not a Google Benchmark: runs the real panel against the simulator for a while (bench/cadence).
add_executable(bench_Cadence bench_Cadence.cpp)
target_link_libraries(bench_Cadence PRIVATE zorvel_window Qt6::Widgets Qt6::Network)
zorvel_warnings(bench_Cadence)
target_compile_definitions(bench_Cadence PRIVATE ZORVEL_SER2NET_RECIPE="${PROJECT_SOURCE_DIR}/docs/ser2net.yaml")

# zorvel-log against the simulator, both in their own processes.
add_executable(bench_LogCadence bench_LogCadence.cpp)
target_link_libraries(bench_LogCadence PRIVATE Qt6::Core)
target_include_directories(bench_LogCadence PRIVATE ${PROJECT_SOURCE_DIR})
zorvel_warnings(bench_LogCadence)
