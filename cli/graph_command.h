// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli graph: the graph view of a record file as a PNG picture, drawn without a display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace k7740 {

struct CommandSyntax;

// graph FILE.record -o OUT.png [--size WxH] [--with B.record ...] [--align time|start]. args are the words
// from "graph" on. Returns 0 on success, 2 for bad arguments, a bad file or an output that cannot be written.
int RunGraphCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The words it takes, for whoever reads its command line before it (the audit trail).
const CommandSyntax& GraphCommandSyntax();

}  // namespace k7740
