// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli pdf-report: the review report of a record file as a PDF, drawn by the desktop
// program's routine without a display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace k7740 {

struct CommandSyntax;

extern const char* const kPdfReportHelp;

// pdf-report FILE.record -o OUT.pdf|- [--from TIME] [--to TIME] [--paper a4|letter]. args are
// the words from "pdf-report" on. Returns 0 on success, 2 for bad arguments, a bad file, a range
// without readings, an output that is the input or one that cannot be written.
int RunPdfReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The words it takes, for whoever reads its command line before it (the audit trail).
const CommandSyntax& PdfReportCommandSyntax();

}  // namespace k7740
