// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/WriteSignals.h"

#include <csignal>

// When ignored, these signals make the write fail with EFBIG or EPIPE instead.
void IgnoreWriteSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
