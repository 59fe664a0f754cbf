// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sim/reading_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "recording/recording.h"

namespace k7740 {

namespace {

// Returns s without leading and trailing whitespace, so an all-blank string gives an empty one;
// the cast to unsigned char keeps std::isspace defined for bytes above 127.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Accepts text only when strtod consumes all of the trimmed text, reports no range error and
// yields a finite value, so "23.5x", "", "inf", "nan" and "1e999" are all refused; v may already
// be written when the result is false.
bool ParseNumber(const std::string& text, double& v) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  // strtod sets errno only on failure, so a value left over from an earlier call would otherwise
  // refuse a good number.
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  return errno == 0 && end == t.c_str() + t.size() && std::isfinite(v);
}

// Tenths that fit the wire: temperature signed 16 bits, humidity unsigned 16 bits.
bool ToReading(double temp, double rh, SimReading& r) {
  // Values become tenths rounded half away from zero, e.g. 23.5 C and 60 %RH give 235 and 600.
  const long t = std::lround(temp * 10.0);
  const long h = std::lround(rh * 10.0);
  // The range is checked before the casts, so a cast never wraps: 3276.8 C gives 32768 and is
  // refused, as is any negative humidity.
  if (t < -32768 || t > 32767 || h < 0 || h > 65535) return false;
  r = {static_cast<int16_t>(t), static_cast<uint16_t>(h)};
  return true;
}

}  // namespace

// out is reset first, so only readings is ever filled here and the optional fields stay empty;
// after an error it still holds the readings of the lines before the bad one.
bool ParseReadingsCsv(const std::string& text, LoadedReadings& out, std::string& error) {
  out = LoadedReadings{};
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  bool firstContent = true;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string t = Trim(line);
    // Blank and '#' lines are skipped before firstContent is cleared, so a heading may follow
    // comment lines.
    if (t.empty() || t[0] == '#') continue;
    // Only the first comma splits the line, so "23.5,60,1" leaves "60,1" for the humidity, which
    // fails to parse.
    const size_t comma = t.find(',');
    double temp = 0, rh = 0;
    const bool numbers = comma != std::string::npos && ParseNumber(t.substr(0, comma), temp) &&
                         ParseNumber(t.substr(comma + 1), rh);
    if (!numbers) {
      // Only the first line with content may fail to parse; a line with no comma also counts as
      // not numbers.
      if (firstContent) {  // a heading such as "temperature,humidity"
        firstContent = false;
        continue;
      }
      error = StrFormat(
          "line %d: expected \"temperature,humidity\" in degrees Celsius and %%RH, e.g. 23.5,60", lineNumber);
      return false;
    }
    // Once a numeric line has been read, any later unparsable line is an error, even one that
    // looks like a heading.
    firstContent = false;
    SimReading r;
    if (!ToReading(temp, rh, r)) {
      error = StrFormat("line %d: value out of range (temperature -3276.8 to 3276.7, humidity 0 to 6553.5)",
                        lineNumber);
      return false;
    }
    // The check comes before the push, so at most kSimMaxReadings readings are kept and the first
    // one past that fails the whole file.
    if (out.readings.size() >= static_cast<size_t>(kSimMaxReadings)) {
      error =
          StrFormat("more than %d readings; the logger's byte count cannot announce them", kSimMaxReadings);
      return false;
    }
    out.readings.push_back(r);
  }
  return true;
}

// ReadRecordBytes fills both the document and the view; each non-Ok status becomes its own message
// and returns before either is used.
bool ParseReadingsRecord(const std::vector<uint8_t>& bytes, LoadedReadings& out, std::string& error) {
  out = LoadedReadings{};
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  switch (ReadRecordBytes(bytes.data(), bytes.size(), *doc, view)) {
    case RecordReadStatus::Ok:
      break;
    case RecordReadStatus::InvalidFormat:
      error = "not a valid record file";
      return false;
    case RecordReadStatus::Truncated:
      error = "the record file is truncated";
      return false;
    case RecordReadStatus::BadStartTime:
      error = "the record file's start date is no time this computer can represent";
      return false;
  }
  // The count is clamped to 0..kMaxReadings before it indexes the document's arrays, so a negative
  // count reads nothing.
  const int count = std::clamp(static_cast<int>(view.readingCount), 0, kMaxReadings);
  out.readings.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    SimReading r;
    // The first reading that does not fit the wire stops the load; the message numbers readings
    // from 1.
    if (!ToReading(doc->temperature[static_cast<size_t>(i)], doc->humidity[static_cast<size_t>(i)], r)) {
      error = StrFormat("reading %d is out of range", i + 1);
      return false;
    }
    out.readings.push_back(r);
  }
  out.startTime = LoggerTime{doc->loadedStartYear, doc->loadedStartMonth,  doc->loadedStartDay,
                             doc->loadedStartHour, doc->loadedStartMinute, doc->loadedStartSecond};
  // A zero or negative interval leaves intervalSeconds empty.
  if (view.sampleIntervalSeconds > 0) out.intervalSeconds = view.sampleIntervalSeconds;
  const bool fahrenheit = view.isFahrenheit != 0;
  // '$' marks Fahrenheit and '#' Celsius; the temperature limits come from the lines of the same
  // unit and are rounded to whole units, e.g. 25.5 gives 26.
  out.alarmUnitChar = fahrenheit ? '$' : '#';
  out.tempAlarmHigh = static_cast<int>(std::lround(fahrenheit ? view.tempHighLineF : view.tempHighLineC));
  out.tempAlarmLow = static_cast<int>(std::lround(fahrenheit ? view.tempLowLineF : view.tempLowLineC));
  out.rhAlarmHigh = static_cast<int>(std::lround(view.rhHighLine));
  out.rhAlarmLow = static_cast<int>(std::lround(view.rhLowLine));
  return true;
}

bool LoadReadingsFile(const std::string& path, LoadedReadings& out, std::string& error) {
  std::string ext;
  // The extension is the text after the last dot only when no '/' follows that dot, so
  // "logs.v2/data" has none and is refused.
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != "record" && ext != "csv") {
    error = path + ": the file name must end in .record or .csv";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  // A read failure passes ReadWholeFile's text on unchanged, while parse errors get the path in
  // front.
  if (!ReadWholeFile(path, bytes, why)) {
    error = why;
    return false;
  }
  const bool ok = ext == "record" ? ParseReadingsRecord(bytes, out, why)
                                  : ParseReadingsCsv(std::string(bytes.begin(), bytes.end()), out, why);
  if (!ok) error = path + ": " + why;
  return ok;
}

}  // namespace k7740
