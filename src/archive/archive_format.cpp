// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "archive/archive_format.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/export.h"
#include "common/text.h"

namespace k7740 {

namespace {

using Json = nlohmann::ordered_json;

// Day, month and two-digit year, then the time, 17 characters wide, as the first two columns
// allow.
constexpr const char* kTimeFormat = "%d/%m/%y %H:%M:%S";
// Ten columns: the times are padded on the right and the figures on the left. The last column, the
// file name, is not padded, so a long name never shifts the others.
constexpr const char* kRow = "%-17s  %-17s  %8s  %8s  %7s  %7s  %6s  %6s  %10s  %s\n";

Json JsonValue(const std::optional<double>& v) {
  // JSON has no NaN or infinity, so such a value becomes null like a missing one.
  if (!v || !std::isfinite(*v)) return nullptr;
  return Tenths(*v);
}

}  // namespace

std::string ArchiveFigureText(const std::optional<double>& v) {
  // Absent values read "-"; present ones are rounded to tenths first, so the text and the JSON
  // show the same figure.
  return v ? FormatFigure(Tenths(*v), 1) : "-";
}

std::string VisibleName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The bytes C2 80 to C2 9F are the UTF-8 encoding of U+0080 to U+009F. The check needs a
    // second byte, so a C2 at the very end is copied as it is.
    const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (b < 0x20 || b == 0x7F) {
      // ESC (0x1B) becomes the four characters "\x1B".
      out += StrFormat("\\x%02X", b);
    } else if (c1) {
      // Both bytes are written and the second is skipped: C2 9B gives "\xC2\x9B".
      out += StrFormat("\\xC2\\x%02X", static_cast<unsigned char>(text[++i]));
    } else if (b == '\\') {
      // A name holding the literal text "\x1B" comes out as "\\x1B", so it cannot be mistaken for
      // an escape.
      out += "\\\\";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// 21.449 gives 214.49, which rounds to 214, so 21.4; 21.46 gives 214.6, which rounds to 215, so
// 21.5.
double Tenths(double value) { return std::round(value * 10.0) / 10.0; }

std::string FormatArchiveText(const std::vector<ArchiveEntry>& entries) {
  std::string out = StrFormat(kRow, "Start", "End", "Readings", "Interval", "T min C", "T max C", "RH min",
                              "RH max", "Excursions", "File");
  for (const ArchiveEntry& e : entries) {
    // One file, one line, and nothing in a name speaks to the terminal.
    const std::string name = VisibleName(e.fileName());
    if (!e.readable()) {
      // An unreadable file fills the first column with "unreadable" and puts its name, two spaces
      // and the escaped reason in the last.
      out += StrFormat(kRow, "unreadable", "", "", "", "", "", "", "", "",
                       (name + "  " + VisibleName(e.error)).c_str());
      continue;
    }
    out += StrFormat(kRow, FormatLocalTime(e.start, kTimeFormat).c_str(),
                     e.readings > 0 ? FormatLocalTime(e.end, kTimeFormat).c_str() : "-",
                     StrFormat("%d", e.readings).c_str(), StrFormat("%d s", e.intervalSeconds).c_str(),
                     ArchiveFigureText(e.temperatureMinC).c_str(), ArchiveFigureText(e.temperatureMaxC).c_str(),
                     ArchiveFigureText(e.humidityMinRh).c_str(), ArchiveFigureText(e.humidityMaxRh).c_str(),
                     StrFormat("%d", e.excursions).c_str(), name.c_str());
  }
  return out;
}

std::string FormatArchiveJson(const std::vector<ArchiveEntry>& entries) {
  Json list = Json::array();
  for (const ArchiveEntry& e : entries) {
    if (!e.readable()) {
      // The JSON keeps the full path and the raw error text. Bytes that are not UTF-8 are replaced
      // at dump time instead of escaped.
      list.push_back(Json{{"file", e.path}, {"error", e.error}});
      continue;
    }
    // Unlike the text listing, "end" is written even when there are no readings.
    list.push_back(Json{{"file", e.path},
                        {"start", FormatIsoLocalTime(e.start)},
                        {"end", FormatIsoLocalTime(e.end)},
                        {"readings", e.readings},
                        {"interval_s", e.intervalSeconds},
                        {"temperature_min_c", JsonValue(e.temperatureMinC)},
                        {"temperature_max_c", JsonValue(e.temperatureMaxC)},
                        {"humidity_min_rh", JsonValue(e.humidityMinRh)},
                        {"humidity_max_rh", JsonValue(e.humidityMaxRh)},
                        {"excursions", e.excursions}});
  }
  // Texts from file names may hold any bytes: replace what is not UTF-8 instead of failing.
  return list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace k7740
