// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli audit: the audit trail shown and checked; and the recording of the CLI's actions.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "audit/audit_entry.h"

namespace k7740 {

struct CommandSyntax;

// audit [--json] [--from T] [--to T] [--file FILE.record] | audit --verify. args are the
// words from "audit" on. 0, or 1 for a broken chain, 2 for bad arguments or a trail that
// cannot be read.
int RunAuditCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Appends the CLI's entry for an action; a trail that cannot be written is said on err.
void AuditCliAction(const std::string& action, AuditDetails details, std::ostream& err);

using CliCommand = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// Runs a command that reads a record file and writes an output (export, graph, print,
// pdf-report) and records it as action: the record file's SHA-256, the output's path and
// SHA-256 (of the bytes sent to standard output for -o - or no -o), or the failure as the
// command said it. The record file and the output are read with the command's own syntax.
// --help is not recorded.
int RunAuditedFileCommand(const char* action, CliCommand command, const CommandSyntax& syntax,
                          const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace k7740
