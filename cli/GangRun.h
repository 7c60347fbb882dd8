// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "app/LaunchOptions.h"
#include "port/bridge/SerialPorts.h"

namespace torvane {

// The boards a gang runs on, as --bridge names them: the names given, or for
// "all" the port of every bridge board found (see SortBridgeBoardPorts). Empty,
// with the reason, when "all" finds none.
std::vector<std::string> GangBoards(const LaunchOptions& options, SerialSystem& system,
                                    std::string& error);

// The arguments of the run on one board: args with every --bridge left out
// and that board's put at the end.
std::vector<std::string> BoardArgs(const std::vector<std::string>& args, const std::string& board);

// Runs the command once per board at the same time, each run this program
// (program) with that board alone, so a board that fails or hangs never
// holds up the others. Their lines are told by board: on a terminal one line
// per board, kept up to date, elsewhere each line as it comes with its
// board's name before it. 0 when every run was done, 2 when any had a
// usage, port or file error, 1 when any other failed.
int RunGang(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& boards);

}  // namespace torvane
