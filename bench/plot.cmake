# SPDX-License-Identifier: GPL-3.0-or-later
# Not a Google Benchmark: zorvel-sig plot on a generated log of chosen size (bench_Plot --rows N).
add_executable(bench_Plot bench_Plot.cpp)
target_link_libraries(bench_Plot PRIVATE zorvel_panel Qt6::Core)
target_include_directories(bench_Plot PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_Plot zorvel-sig)
zorvel_warnings(bench_Plot)
