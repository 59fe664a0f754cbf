// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/text.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace k7740 {

// The argument list is copied before the first vsnprintf because that call uses it up, and the
// second pass needs a fresh one.
std::string StrFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  std::string out;
  // A formatting error gives an empty string.
  if (n < 0) {
    va_end(copy);
    return out;
  }
  // n excludes the terminating NUL, so a result of exactly 256 characters was cut short and takes
  // the second pass.
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    // One more byte for the NUL that vsnprintf writes; it is cut off again after the call.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, copy);
    out.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  return out;
}

int LeadingInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding at INT_MAX + 1 keeps the long long from overflowing on any digit run, and negated it
    // is exactly INT_MIN: "-9999999999" gives INT_MIN, "9999999999" gives INT_MAX.
    if (value > INT_MAX) {
      value = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

LocalTimeParts BreakLocalTime(std::time_t t) {
  std::tm tm{};
  LocalTimeParts p;
  // When the conversion fails, the parts keep their defaults, 1970-01-01 00:00:00.
  if (localtime_r(&t, &tm) == nullptr) return p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  p.second = tm.tm_sec;
  return p;
}

bool TryMakeLocalTime(int year, int month, int day, int hour, int minute, int second, std::time_t& out) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  // mktime sets the weekday only when it succeeds.
  tm.tm_wday = -1;
  out = std::mktime(&tm);
  return tm.tm_wday != -1;
}

std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::time_t t = -1;
  return TryMakeLocalTime(year, month, day, hour, minute, second, t) ? t : static_cast<std::time_t>(-1);
}

std::string FormatLocalTime(std::time_t t, const char* fmt) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  char buf[128];
  // strftime returns 0 when the result does not fit in 128 bytes, so an overlong format gives
  // empty text.
  const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

std::string FormatFigure(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  constexpr double kLargest = 1e6;
  // For example, 1234567.0 gives "1.2e+06", while 999999.5 with one decimal stays "999999.5".
  if (std::fabs(v) >= kLargest) return StrFormat("%.1e", v);
  return StrFormat("%.*f", decimals, v);
}

}  // namespace k7740
