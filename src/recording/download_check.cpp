// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/download_check.h"

#include <cmath>
#include <vector>

#include "common/text.h"

namespace k7740 {

namespace {

// The value in tenths, as the logger sent it; the float of -40.0 is not quite -40.
bool Within(float value, double low, double high) {
  // NaN and infinities count as outside.
  if (!std::isfinite(value)) return false;
  // Both sides are compared as whole tenths. The float -40.0f times 10 is about -399.99999, which
  // rounds to -400 and equals the low limit, so it is inside. 70.04 gives 700 and is inside; 70.06
  // gives 701 and is outside.
  const double tenths = std::round(static_cast<double>(value) * 10.0);
  return tenths >= std::round(low * 10.0) && tenths <= std::round(high * 10.0);
}

}  // namespace

int ReadingsOutsideRange(const CTevDoc& doc, const RecordingView& view) {
  // Clamped to 0..kMaxReadings so a bad count never reads past the arrays.
  const int n = view.readingCount < 0 ? 0 : view.readingCount < kMaxReadings ? view.readingCount : kMaxReadings;
  int outside = 0;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    // A reading with both channels out of range still counts once.
    if (!Within(doc.temperature[k], kLowestTemperatureC, kHighestTemperatureC) ||
        !Within(doc.humidity[k], kLowestHumidity, kHighestHumidity)) {
      ++outside;
    }
  }
  return outside;
}

namespace {

std::string Findings(const CTevDoc& doc, const RecordingView& view, std::time_t now) {
  std::vector<std::string> findings;
  if (const int outside = ReadingsOutsideRange(doc, view); outside > 0) {
    // %g prints the limits without trailing zeros, as -40 to 70 C and 0 to 100 %RH.
    findings.push_back(StrFormat("%d %s outside what the logger can measure (%g to %g C, %g to %g %%RH)", outside,
                                 outside == 1 ? "reading lies" : "readings lie", kLowestTemperatureC,
                                 kHighestTemperatureC, kLowestHumidity, kHighestHumidity));
  }
  // Catches a zero interval and also a negative one.
  if (view.sampleIntervalSeconds <= 0) {
    findings.push_back(StrFormat("the interval between readings is %d seconds", view.sampleIntervalSeconds));
  }
  // Testing start > now first keeps the difference positive. A start exactly kStartAheadAllowance
  // ahead passes; one second more is reported.
  if (view.startTime > now && view.startTime - now > kStartAheadAllowance) {
    findings.push_back("the recording starts on " + FormatLocalTime(view.startTime, "%d/%m/%Y %H:%M:%S") +
                       ", more than a day after this computer's clock (" +
                       FormatLocalTime(now, "%d/%m/%Y %H:%M:%S") + ")");
  }
  std::string text;
  for (size_t i = 0; i < findings.size(); ++i) {
    // The findings are joined with "; " into one clause list inside the sentence.
    if (i > 0) text += "; ";
    text += findings[i];
  }
  return text;
}

}  // namespace

std::string ImplausibleDownloadText(const CTevDoc& doc, const RecordingView& view, std::time_t now) {
  const std::string findings = Findings(doc, view, now);
  // Both wrappers share Findings, so a download and a file are checked the same way and differ
  // only in the surrounding sentence.
  if (findings.empty()) return {};
  return "The downloaded data look implausible: " + findings + ". They were kept; check the cable and download again.";
}

std::string ImplausibleFileText(const CTevDoc& doc, const RecordingView& view, std::time_t now) {
  const std::string findings = Findings(doc, view, now);
  if (findings.empty()) return {};
  return "The file's data look implausible: " + findings + ". No logger records such data; the file may be damaged.";
}

}  // namespace k7740
