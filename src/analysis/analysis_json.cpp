// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/export.h"

namespace k7740 {

namespace {

using Json = nlohmann::ordered_json;

// Null for what JSON cannot carry.
Json Rounded(double v, int decimals) {
  // RoundToDecimals is only reached with a finite value, so a JSON number never carries NaN or
  // infinity.
  if (!std::isfinite(v)) return nullptr;
  return RoundToDecimals(v, decimals);
}

// extremeDecimals: kReadingDecimals when the minimum and maximum are readings themselves.
Json StatsJson(const ValueStats& s, int extremeDecimals) {
  // With no values the four keys are still present, all null, so every recording gives the same
  // shape.
  if (s.count == 0) return Json{{"min", nullptr}, {"max", nullptr}, {"mean", nullptr}, {"stdev", nullptr}};
  return Json{{"min", Rounded(s.min, extremeDecimals)},
              {"max", Rounded(s.max, extremeDecimals)},
              {"mean", Rounded(s.mean, kDerivedDecimals)},
              {"stdev", Rounded(s.stdev, kDerivedDecimals)}};
}

// The longest run's times come from its reading indices: with start S and an interval of 60 s, a
// run from reading 3 to 5 starts at S + 180 and ends at S + 300.
Json ExcursionJson(const RecordingAnalysis& a, const ExcursionSummary& e) {
  Json longest = nullptr;
  if (e.longestReadings > 0) {
    longest = Json{
        {"start", FormatIsoLocalTime(a.start + static_cast<std::time_t>(e.longestFirst) * a.intervalSeconds)},
        {"end", FormatIsoLocalTime(a.start + static_cast<std::time_t>(e.longestLast) * a.intervalSeconds)},
        {"duration_s", e.longestSeconds}};
  }
  return Json{{"count", e.count}, {"total_s", e.totalSeconds}, {"longest", longest}};
}

Json Derived(const std::optional<double>& v) { return v ? Rounded(*v, kDerivedDecimals) : Json(nullptr); }

}  // namespace

std::string FormatAnalysisJson(const RecordingAnalysis& a) {
  Json j;
  j["count"] = a.count;
  j["interval_s"] = a.intervalSeconds;
  j["start"] = FormatIsoLocalTime(a.start);
  // Without readings end holds the start time, so it is written as null rather than as a time
  // equal to start.
  j["end"] = a.count > 0 ? Json(FormatIsoLocalTime(a.end)) : Json(nullptr);
  j["temperature_c"] = StatsJson(a.temperatureC, kReadingDecimals);
  j["humidity_rh"] = StatsJson(a.humidity, kReadingDecimals);
  j["dew_point_c"] = StatsJson(a.dewPointC, kDerivedDecimals);
  // A missing MKT (no readings) becomes null; a present one is rounded like the other derived
  // figures.
  j["mkt_c"] = Derived(a.mktC);
  j["mkt_f"] = Derived(a.mktF);
  j["excursions"] = Json{{"temperature_high", ExcursionJson(a, a.tempHigh)},
                         {"temperature_low", ExcursionJson(a, a.tempLow)},
                         {"humidity_high", ExcursionJson(a, a.rhHigh)},
                         {"humidity_low", ExcursionJson(a, a.rhLow)}};
  // Non-finite values (only from damaged readings) become null; the texts are all ASCII.
  return j.dump(2) + "\n";
}

}  // namespace k7740
