// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "analysis/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "common/text.h"

namespace k7740 {

namespace {

// "%.1f" without the cost of printf: to_chars rounds the exact binary value the same way.
void AppendFixed1(std::string& out, double v) {
  char buf[64];
  // With precision 1 the fixed form rounds the double's exact binary value, so a float reading of
  // 15.6999998 is written 15.7.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  out.append(buf, r.ptr);
}

// CSV: a value that is not a finite number is left empty, as the dew point without a value is.
void AppendCsv1(std::string& out, double v) {
  // Nothing is appended for NaN or infinity, so the field between its commas stays empty.
  if (std::isfinite(v)) AppendFixed1(out, v);
}

void AppendInt(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes only the last two decimal digits of v, so callers pass 0..99 or split larger values, as
// the year 2007 is split into 20 and 07.
void Append2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// FormatIsoLocalTime into out, without printf: an export formats one time per reading.
void AppendIsoLocalTime(std::string& out, std::time_t t) {
  struct tm parts {};
  // A failed conversion yields year -1, which takes the fallback below.
  const long year = localtime_r(&t, &parts) ? parts.tm_year + 1900L : -1;
  // The fixed text has room for a four-digit year only; other years and failed conversions go
  // through FormatIsoLocalTime, which gives an empty string when localtime_r fails.
  if (year < 0 || year > 9999) {
    out += FormatIsoLocalTime(t);
    return;
  }
  // A template of YYYY-MM-DDTHH:MM:SS+HH:MM whose separators stay in place while each digit pair
  // is overwritten.
  char text[25] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0', '0',
                   ':', '0', '0', ':', '0', '0', '+', '0', '0', ':', '0', '0'};
  Append2(text, static_cast<int>(year / 100));
  Append2(text + 2, static_cast<int>(year % 100));
  Append2(text + 5, parts.tm_mon + 1);
  Append2(text + 8, parts.tm_mday);
  Append2(text + 11, parts.tm_hour);
  Append2(text + 14, parts.tm_min);
  Append2(text + 17, parts.tm_sec);
  // tm_gmtoff is the local offset east of UTC in seconds; for -18000 the sign is '-' and the text
  // ends -05:00.
  const long offset = parts.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  text[19] = offset < 0 ? '-' : '+';
  // The offset's hours have two digits, so an offset of 100 hours or more is left to the general
  // formatter.
  if (magnitude >= 100 * 3600) {
    out += FormatIsoLocalTime(t);
    return;
  }
  Append2(text + 20, static_cast<int>(magnitude / 3600));
  // Minutes of the offset: 19800 s gives 19800 / 60 % 60 = 30, hence +05:30.
  Append2(text + 23, static_cast<int>(magnitude / 60 % 60));
  out.append(text, sizeof text);
}

}  // namespace

int ExportedReadingCount(const RecordingView& view) {
  // A negative count or one above kMaxReadings gives 0, so the exporters' loops stay within
  // 0..kMaxReadings - 1.
  return view.readingCount >= 0 && view.readingCount <= kMaxReadings ? view.readingCount : 0;
}

std::string FormatIsoLocalTime(std::time_t t) {
  struct tm parts {};
  // An empty string marks a time the C library cannot convert.
  if (localtime_r(&t, &parts) == nullptr) return {};
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  const long offset = parts.tm_gmtoff;
  const long magnitude = std::labs(offset);
  // The offset is split as in the fast path: 3600 s gives +01:00, -12600 s gives -03:30.
  return StrFormat("%s%c%02ld:%02ld", text, offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
}

std::string ExportCsv(const CTevDoc& doc, const RecordingView& view) {
  const int n = ExportedReadingCount(view);
  std::string out = "time,temperature_c,temperature_f,humidity_rh,dew_point_c\n";
  // About 56 bytes per row are reserved up front so the string rarely reallocates in the loop.
  out.reserve(out.size() + static_cast<size_t>(n) * 56);
  for (int i = 0; i < n; ++i) {
    const float c = doc.temperature[static_cast<size_t>(i)];
    const float h = doc.humidity[static_cast<size_t>(i)];
    AppendIsoLocalTime(out, ReadingTime(view, i));
    out += ',';
    AppendCsv1(out, c);
    out += ',';
    AppendCsv1(out, ToFahrenheit(c));
    out += ',';
    AppendCsv1(out, h);
    out += ',';
    // DewPointC gives none for a humidity of 0 or below or a non-finite result; the last field
    // then stays empty.
    if (const std::optional<double> dew = DewPointC(c, h)) AppendCsv1(out, *dew);
    out += '\n';
  }
  return out;
}

namespace {

// A reading as a JSON number, the tenth the logger reported; null for values JSON cannot carry.
void AppendJsonReading(std::string& out, double v) {
  if (std::isfinite(v)) {
    AppendFixed1(out, v);
  } else {
    out += "null";
  }
}

// A derived value as a JSON number rounded to 3 decimals, written in the fewest digits.
void AppendJsonDerived(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // Rounded first, then written in the shortest form that reads back as that double, so 10.12345
  // appears as 10.123.
  const auto r = std::to_chars(buf, buf + sizeof buf, RoundToDecimals(v, kDerivedDecimals));
  out.append(buf, r.ptr);
}

// A stored alarm-line value (a 32-bit float) in the fewest digits that give it back.
void AppendJsonLimit(std::string& out, double v) {
  // Narrowing back to float writes the shortest text of the stored 32-bit value: a limit stored as
  // 0.1f appears as 0.1, not the double's 0.10000000149011612.
  const auto f = static_cast<float>(v);
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  out.append(buf, r.ptr);
}

}  // namespace

std::string ExportJson(const CTevDoc& doc, const RecordingView& view) {
  const int n = ExportedReadingCount(view);
  const AlarmLimits limits = AlarmLimitsOf(view);
  std::string out;
  out.reserve(256 + static_cast<size_t>(n) * 120);
  // Every string written here is a time or a unit letter: nothing needs escaping.
  out += "{\"start\":\"" + FormatIsoLocalTime(view.startTime) + "\",\"interval_s\":";
  AppendInt(out, view.sampleIntervalSeconds);
  out += ",\"count\":";
  AppendInt(out, n);
  out += view.isFahrenheit ? ",\"unit\":\"F\"" : ",\"unit\":\"C\"";
  out += limits.inFahrenheit ? ",\"alarms\":{\"unit\":\"F\"" : ",\"alarms\":{\"unit\":\"C\"";
  out += ",\"temperature_high\":";
  AppendJsonLimit(out, limits.tempHigh);
  out += ",\"temperature_low\":";
  AppendJsonLimit(out, limits.tempLow);
  out += ",\"humidity_high\":";
  AppendJsonLimit(out, limits.rhHigh);
  out += ",\"humidity_low\":";
  AppendJsonLimit(out, limits.rhLow);
  out += "},\"readings\":[";
  for (int i = 0; i < n; ++i) {
    const float c = doc.temperature[static_cast<size_t>(i)];
    const float h = doc.humidity[static_cast<size_t>(i)];
    // The first element has no leading comma; each element starts its own line.
    out += i == 0 ? "\n{\"time\":\"" : ",\n{\"time\":\"";
    AppendIsoLocalTime(out, ReadingTime(view, i));
    out += "\",\"temperature_c\":";
    AppendJsonReading(out, c);
    out += ",\"temperature_f\":";
    AppendJsonDerived(out, ToFahrenheit(c));
    out += ",\"humidity_rh\":";
    AppendJsonReading(out, h);
    out += ",\"dew_point_c\":";
    const std::optional<double> dew = DewPointC(c, h);
    // A missing dew point goes in as NaN so that it is written as null.
    AppendJsonDerived(out, dew ? *dew : NAN);
    out += '}';
  }
  // An empty array closes on the line it opened on.
  out += n > 0 ? "\n]}\n" : "]}\n";
  return out;
}

std::string EscapeInfluxMeasurement(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    if (ch == ',' || ch == ' ') out += '\\';
    out += ch;
  }
  return out;
}

std::string EscapeInfluxTag(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Tag keys and values also escape the equals sign that separates them: "a=b" becomes a\=b.
    if (ch == ',' || ch == ' ' || ch == '=') out += '\\';
    out += ch;
  }
  return out;
}

std::string CheckInfluxOptions(const InfluxOptions& options) {
  auto hasLineBreak = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  // A backslash at the end would escape the separator that follows it.
  auto endsInBackslash = [](const std::string& s) { return !s.empty() && s.back() == '\\'; };
  // The checks run in order and the first problem found is the one returned.
  if (options.measurement.empty()) return "The measurement name is empty.";
  if (hasLineBreak(options.measurement)) return "The measurement name contains a line break.";
  // In line protocol a line starting with # is a comment.
  if (options.measurement[0] == '#') return "The measurement name cannot start with #.";
  if (endsInBackslash(options.measurement)) return "The measurement name cannot end with a backslash.";
  std::set<std::string> keys;
  for (const auto& [key, value] : options.tags) {
    // An empty key or value makes the pair unusable; the message quotes it as given, e.g. "=east".
    if (key.empty() || value.empty()) return "The tag " + key + "=" + value + " needs a key and a value.";
    if (hasLineBreak(key) || hasLineBreak(value)) return "The tag " + key + " contains a line break.";
    if (endsInBackslash(key) || endsInBackslash(value))
      return "The tag " + key + " cannot end with a backslash.";
    // set::insert reports false for a key already seen, so site=a together with site=b is
    // rejected.
    if (!keys.insert(key).second) return "The tag " + key + " is given twice.";
  }
  return {};
}

std::string CheckInfluxTimes(const RecordingView& view) {
  // Nanoseconds since 1970 in a signed 64-bit number: 1677-09-21 to 2262-04-11.
  constexpr std::time_t kLatest = INT64_MAX / 1000000000, kEarliest = INT64_MIN / 1000000000;
  const int n = ExportedReadingCount(view);
  for (int i = 0; i < n; ++i) {
    const std::time_t t = ReadingTime(view, i);
    if (t >= kEarliest && t <= kLatest) continue;
    std::string when = FormatIsoLocalTime(t);
    // Times the C library cannot convert are named by their raw seconds instead.
    if (when.empty()) when = StrFormat("%lld s after 1970", static_cast<long long>(t));
    return StrFormat(
        "Reading %d (%s) lies outside 1677-09-21 to 2262-04-11, the times line protocol's 64-bit "
        "nanoseconds can carry; nothing was exported.",
        i + 1, when.c_str());
  }
  return {};
}

std::string ExportInflux(const CTevDoc& doc, const RecordingView& view, const InfluxOptions& options) {
  const int n = ExportedReadingCount(view);
  // Tags sorted by key, as the protocol recommends for the server's sake.
  auto tags = options.tags;
  // Sorting the copy leaves the caller's order untouched; pairs sort by key, then by value.
  std::sort(tags.begin(), tags.end());
  std::string series = EscapeInfluxMeasurement(options.measurement);
  // The measurement and tag set are the same on every line, so they are escaped and joined once.
  for (const auto& [key, value] : tags) series += ',' + EscapeInfluxTag(key) + '=' + EscapeInfluxTag(value);
  series += ' ';

  std::string out;
  out.reserve(static_cast<size_t>(n) * (series.size() + 64));
  for (int i = 0; i < n; ++i) {
    const float c = doc.temperature[static_cast<size_t>(i)];
    const float h = doc.humidity[static_cast<size_t>(i)];
    const std::optional<double> dew = DewPointC(c, h);
    // A field must be a finite number; a line without any field is left out.
    const bool haveC = std::isfinite(c), haveH = std::isfinite(h), haveDew = dew && std::isfinite(*dew);
    // A reading with no finite field at all writes no line.
    if (!haveC && !haveH && !haveDew) continue;
    out += series;
    bool first = true;
    // Writes a comma before every field but the first.
    auto field = [&](const char* name, double v) {
      if (!first) out += ',';
      first = false;
      out += name;
      AppendFixed1(out, v);
    };
    if (haveC) field("temperature=", c);
    if (haveH) field("humidity=", h);
    if (haveDew) field("dew_point=", *dew);
    out += ' ';
    // Seconds and nine zeros: nanoseconds without overflow for any time.
    const std::time_t t = ReadingTime(view, i);
    AppendInt(out, static_cast<long long>(t));
    // Appending nine zeros multiplies by 10^9 in text without integer overflow, so -5 becomes
    // -5000000000; zero stays a bare 0, avoiding "0000000000".
    out += t == 0 ? "\n" : "000000000\n";
  }
  return out;
}

}  // namespace k7740
