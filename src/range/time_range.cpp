// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "range/time_range.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "common/text.h"

namespace k7740 {

namespace {

// The same layout ParseLocalTime reads, so the times in messages can be typed back in.
constexpr const char* kInputFormat = "%Y-%m-%d %H:%M:%S";
constexpr const char* kPanelFormat = "%d/%m/%y %H:%M:%S";

// The caller must make sure at + count is within text; ParseLocalTime checks the length first. On
// failure value holds only the digits read so far.
bool ReadDigits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: years divisible by 4 are leap years except centuries, and every fourth century
  // is one, so 2000 is a leap year and 1900 is not. month must be 1..12.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool SameWallTime(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string InputText(std::time_t t) { return FormatLocalTime(t, kInputFormat); }

}  // namespace

LocalTimeStatus ParseLocalTime(std::string_view text, Occurrence which, std::time_t& out) {
  // 16 characters is the form without seconds, 19 the form with them; in the short form second
  // stays 0.
  if (text.size() != 16 && text.size() != 19) return LocalTimeStatus::Unreadable;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return LocalTimeStatus::Unreadable;
  if (text.size() == 19 && text[16] != ':') return LocalTimeStatus::Unreadable;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 8, 2, day) ||
      !ReadDigits(text, 11, 2, hour) || !ReadDigits(text, 14, 2, minute) ||
      (text.size() == 19 && !ReadDigits(text, 17, 2, second))) {
    return LocalTimeStatus::Unreadable;
  }
  // month is checked before DaysInMonth is called, so the table index is in range; the fields
  // cannot be negative because only digits are read.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return LocalTimeStatus::Unreadable;
  }
  std::tm wall{};
  wall.tm_year = year - 1900;
  wall.tm_mon = month - 1;
  wall.tm_mday = day;
  wall.tm_hour = hour;
  wall.tm_min = minute;
  wall.tm_sec = second;
  std::tm utcFields = wall;
  // The wall time read as if it were UTC; the instants it names lie within a day of this.
  const std::time_t asUtc = timegm(&utcFields);
  // Every UTC offset in force within a day and a half of it; each gives at most one instant
  // whose local time is this wall time: none in the gap of spring, two in the repeated hour.
  std::set<long> offsets;
  // tm_gmtoff is the offset east of UTC in seconds. Probing every hour over ±36 hours collects
  // every offset in force near the wall time.
  for (int hours = -36; hours <= 36; ++hours) {
    const std::time_t probe = asUtc + static_cast<std::time_t>(hours) * 3600;
    std::tm parts{};
    if (localtime_r(&probe, &parts) != nullptr) offsets.insert(parts.tm_gmtoff);
  }
  std::vector<std::time_t> instants;
  for (const long offset : offsets) {
    // For example, in a zone that moves from +1 h to +2 h, a wall time inside the skipped hour
    // maps under each offset to an instant that actually has the other offset, so both are
    // rejected and the result is Nonexistent. In the repeated hour both offsets match, giving two
    // instants one hour apart.
    const std::time_t t = asUtc - offset;
    std::tm parts{};
    if (localtime_r(&t, &parts) != nullptr && parts.tm_gmtoff == offset && SameWallTime(parts, wall)) {
      instants.push_back(t);
    }
  }
  if (instants.empty()) return LocalTimeStatus::Nonexistent;
  // The set is ordered by offset, not by time, so the instants are sorted before the earlier or
  // the later one is picked.
  std::sort(instants.begin(), instants.end());
  out = which == Occurrence::Earlier ? instants.front() : instants.back();
  return LocalTimeStatus::Ok;
}

std::string ReadTimeRange(const std::optional<std::string>& from, const std::optional<std::string>& to,
                          TimeRange& range) {
  // Reset first, so an error return never leaves an end from an earlier call.
  range = TimeRange{};
  struct End {
    const char* option;
    const std::optional<std::string>& text;
    Occurrence which;
    std::optional<std::time_t>& into;
  };
  for (const End& end : {End{"--from", from, Occurrence::Earlier, range.from},
                         End{"--to", to, Occurrence::Later, range.to}}) {
    if (!end.text) continue;
    std::time_t t = 0;
    switch (ParseLocalTime(*end.text, end.which, t)) {
      case LocalTimeStatus::Ok:
        end.into = t;
        break;
      case LocalTimeStatus::Unreadable:
        return std::string(end.option) + " " + Quoted(*end.text) +
               " cannot be read as a time; write it as \"YYYY-MM-DD HH:MM\" or \"YYYY-MM-DD HH:MM:SS\".";
      case LocalTimeStatus::Nonexistent:
        return std::string(end.option) + " " + Quoted(*end.text) +
               " does not exist in this computer's local time: the clocks skip it.";
    }
  }
  // Equal ends are accepted and select only readings at exactly that time.
  if (range.from && range.to && *range.from > *range.to) {
    return "--from " + Quoted(*from) + " is after --to " + Quoted(*to) + ".";
  }
  return {};
}

ReadingSpan ReadingsInRange(const RecordingView& view, const TimeRange& range) {
  // The count is clamped to 0..kMaxReadings, so a negative or oversized count never indexes past
  // the arrays.
  const int n = std::clamp(view.readingCount, 0, kMaxReadings);
  ReadingSpan span;
  for (int i = 0; i < n; ++i) {
    const std::time_t t = ReadingTime(view, i);
    // This relies on the times rising with i: the first match sets first and each later match
    // moves last. For times 0, 60, 120 and 180 with from 60 and to 150, the span is {1, 2}.
    if ((range.from && t < *range.from) || (range.to && t > *range.to)) continue;
    if (span.empty()) span.first = i;
    span.last = i;
  }
  return span;
}

std::string EmptyRangeText(const RecordingView& view, const TimeRange& range) {
  std::string text = "No reading lies";
  if (range.from) text += " at or after " + InputText(*range.from);
  if (range.from && range.to) text += " and";
  if (range.to) text += " at or before " + InputText(*range.to);
  const int n = std::clamp(view.readingCount, 0, kMaxReadings);
  // With no readings there are no first and last times to name.
  if (n == 0) return text + ": the recording holds no reading.";
  return text + ": the recording runs from " + InputText(ReadingTime(view, 0)) + " to " +
         InputText(ReadingTime(view, n - 1)) + ".";
}

void SliceRecording(const CTevDoc& doc, const RecordingView& view, ReadingSpan span, CTevDoc& outDoc,
                    RecordingView& outView) {
  const int n = std::clamp(view.readingCount, 0, kMaxReadings);
  // The span is clipped to the recording; a span lying entirely outside it ends with last < first,
  // and count is 0.
  span.first = std::max(span.first, 0);
  span.last = std::min(span.last, n - 1);
  const int count = span.count();
  // Copied first: doc and outDoc may be the same object.
  const std::time_t start = count > 0 ? ReadingTime(view, span.first) : view.startTime;
  outView = view;
  // Copying is skipped when the output is the input itself.
  if (&outDoc != &doc) {
    outDoc = doc;
  }
  // The copy runs toward the front, so each value is read before it is overwritten. Entries past
  // count keep their old values.
  if (count > 0 && span.first > 0) {
    std::copy_n(outDoc.temperature.begin() + span.first, count, outDoc.temperature.begin());
    std::copy_n(outDoc.humidity.begin() + span.first, count, outDoc.humidity.begin());
  }
  const LocalTimeParts p = BreakLocalTime(start);
  outDoc.loadedStartYear = p.year;
  outDoc.loadedStartMonth = p.month;
  outDoc.loadedStartDay = p.day;
  outDoc.loadedStartHour = p.hour;
  outDoc.loadedStartMinute = p.minute;
  outDoc.loadedStartSecond = p.second;
  outView.startTime = start;
  outView.readingCount = count;
  // Header and summary texts are rebuilt only after the start time and count are set, so they
  // describe the run alone.
  SetHeaderTexts(outView);
  ComputeSummary(outDoc, outView);
}

std::string SpanText(const RecordingView& view, ReadingSpan span) {
  const int count = span.count();
  const std::string first = FormatLocalTime(ReadingTime(view, span.first), kPanelFormat);
  const std::string last = FormatLocalTime(ReadingTime(view, span.last), kPanelFormat);
  // A count of 1 gives "reading"; any other count gives "readings".
  return first + " to " + last + ", " + std::to_string(count) + (count == 1 ? " reading" : " readings");
}

}  // namespace k7740
