# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_bench(bench_LiveScreen zorvel_panel zorvel_sim)
