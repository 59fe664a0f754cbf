// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The archive listing as text for a terminal and as JSON for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_index.h"

namespace k7740 {

// A header line, then one line a file, in aligned columns: start, end, readings, interval,
// temperature min and max, humidity min and max, excursions, file name; a file that cannot be
// read shows its reason after its name.
std::string FormatArchiveText(const std::vector<ArchiveEntry>& entries);

// An array of objects: "file", "start", "end", "readings", "interval_s", "temperature_min_c",
// "temperature_max_c", "humidity_min_rh", "humidity_max_rh", "excursions"; a file that cannot
// be read has only "file" and "error". Times ISO 8601 local with the UTC offset, values to the
// tenth, null where there is none.
std::string FormatArchiveJson(const std::vector<ArchiveEntry>& entries);

// A temperature or humidity of the listing: tenths, in exponent form far beyond what a logger
// reads (so a damaged file keeps the columns), "-" when there is none.
std::string ArchiveFigureText(const std::optional<double>& v);

// text with each control character (ASCII 0-31 and 127, UTF-8 U+0080-U+009F) written as a
// visible escape such as "\x1B", and a backslash as "\\", so that a file name is one line and
// never reaches a terminal as a command.
std::string VisibleName(std::string_view text);

// A stored value to the tenth the logger reported (21.499999 is 21.5).
double Tenths(double value);

}  // namespace k7740
