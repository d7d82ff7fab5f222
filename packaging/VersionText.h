// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// What every program prints for --version: its name and version, then the copyright and licence
// lines as GNU programs print them. The program's target defines ZORVEL_VERSION.
inline std::string VersionText(std::string_view program) {
    std::string text(program);
    text += " " ZORVEL_VERSION "\n"
            "Copyright (C) 2026 The ZORVEL panel developers.\n"
            "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}
