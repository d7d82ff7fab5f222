# SPDX-License-Identifier: GPL-3.0-or-later
# libFuzzer targets (fuzz/). Build them in a clang build directory of their own, with the
# project's sources compiled for coverage and the sanitizers; `scripts/fuzz` sets that up:
#   CXX=clang++ cmake -B build-fuzz -DZORVEL_FUZZ=ON \
#     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
option(ZORVEL_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(ZORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZORVEL_FUZZ needs clang (CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_subdirectory(fuzz)
endif()
