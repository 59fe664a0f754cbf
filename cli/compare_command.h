// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli compare: the figures of several recordings side by side over one time range, and
// the reading of the options graph and compare share.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_args.h"
#include "compare/compare.h"

namespace k7740 {

inline constexpr OptionSpec kAlignOption{"--align", OptionSpec::Kind::Value, "time or start"};

// "time" or "start"; none for anything else.
std::optional<CompareAlignment> ParseAlignment(const std::string& text);

// Reads the record files of paths into set (with the alignment given by --align, else same
// time). Returns kExitOk, or kExitBadInput with one line on err: more than kMaxCompared files, a
// bad --align, or a file that cannot be read.
int LoadCompared(const CommandSyntax& syntax, const CommandArgs& args, const std::vector<std::string>& paths,
                 CompareSet& set, std::ostream& err);

// compare A.record B.record [...] [--from T] [--to T] [--align time|start] [--json]: the first
// recording's range (its first to last reading without --from and --to), each of the others
// over the same time, all against the first one's alarm limits.
int RunCompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace k7740
