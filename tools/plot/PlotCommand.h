// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// zorvel-sig plot: measurement CSVs and frame capture files drawn as charts against time.
// words are the arguments after "plot"; argc and argv are the program's, for the application
// the charts need. Returns the exit status: 0 drawn, 1 drawn with something skipped (or the
// picture not written), 2 unusable input or arguments.
int RunPlotCommand(int& argc, char** argv, const std::vector<std::string>& words);

// The help text of the command.
extern const char* const kPlotHelp;
