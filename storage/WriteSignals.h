// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A full disk or a file-size limit comes back as a failed write, and a closed reader of standard
// output as a failed write too, instead of ending the program.
void IgnoreWriteSignals();
