// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// zorvel-sig export: words are those after "export". Returns the exit status.
int RunExportCommand(const std::vector<std::string>& words);
