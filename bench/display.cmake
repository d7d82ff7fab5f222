# SPDX-License-Identifier: GPL-3.0-or-later
zorvel_bench(bench_DrawScreen zorvel_display)
