// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The summary and alarm texts a record file carries come from outside the program: they are
// made single-line before anything shows or writes them, and a report cell is kept from being
// taken for a formula by a spreadsheet.
#pragma once

#include <string>
#include <string_view>

namespace k7740 {

// Each tab, line break or other control character (ASCII 0-31 and 127, and the UTF-8 forms of
// U+0080-U+009F, U+2028 and U+2029) becomes one blank; everything else is kept.
std::string CleanStoredText(std::string_view text);

// True when a spreadsheet would take the cell for a formula: it begins with "=", "+", "@", or
// "-" not followed by a digit.
bool CellLooksLikeFormula(std::string_view cell);

// Appends cell to out, with a leading "'" when CellLooksLikeFormula.
void AppendReportCell(std::string& out, std::string_view cell);

}  // namespace k7740
