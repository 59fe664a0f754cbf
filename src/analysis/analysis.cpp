// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/text.h"

namespace k7740 {

namespace {

// Day, month and two-digit year, then the time of day.
constexpr const char* kTimeFormat = "%d/%m/%y %H:%M:%S";

// Two passes in double: the mean first, then the squared deviations from it, which keeps the
// deviation exact enough for long flat recordings.
template <typename Get>
ValueStats StatsOf(int n, Get get) {
  // get returns nullopt for a reading to leave out; count covers only present values and min and
  // max start from the first one, so with none the defaults stay; stdev is set only for two or
  // more, e.g. 1, 2, 3 give mean 2, squares 2 and stdev sqrt(2 / 2) = 1.
  ValueStats s;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const std::optional<double> v = get(i);
    if (!v) continue;
    if (s.count == 0) {
      s.min = s.max = *v;
    } else {
      s.min = std::min(s.min, *v);
      s.max = std::max(s.max, *v);
    }
    sum += *v;
    ++s.count;
  }
  if (s.count == 0) return s;
  s.mean = sum / s.count;
  if (s.count > 1) {
    double squares = 0;
    for (int i = 0; i < n; ++i) {
      const std::optional<double> v = get(i);
      if (v) squares += (*v - s.mean) * (*v - s.mean);
    }
    s.stdev = std::sqrt(squares / (s.count - 1));
  }
  return s;
}

// The runs of readings whose value lies beyond limit (above it, or below), and their summary.
// A reading that is not a number is beyond no limit: it ends a run.
template <typename Value>
ExcursionSummary ExcursionsOf(int n, int64_t interval, Value value, double limit, bool above) {
  // Comparisons with NaN are false, so such a reading is beyond neither limit and ends a run.
  const auto beyond = [limit, above](double v) { return above ? v > limit : v < limit; };
  ExcursionSummary e;
  int i = 0;
  while (i < n) {
    double v = value(i);
    if (!beyond(v)) {
      ++i;
      continue;
    }
    // E.g. limit 8 above, interval 60 and values 7, 9, 10, 7, 9 give runs 1..2 (extreme 10) and
    // 4..4 (extreme 9), count 2, total 180 s, longest 1..2 at 120 s.
    ExcursionRun run{i, i, v};
    for (++i; i < n && beyond(v = value(i)); ++i) {
      run.last = i;
      run.extreme = above ? std::max(run.extreme, v) : std::min(run.extreme, v);
    }
    const int readings = run.last - run.first + 1;
    ++e.count;
    e.totalSeconds += readings * interval;
    // Strictly greater, so of equally long runs the earliest stays the longest.
    if (readings > e.longestReadings) {
      e.longestFirst = run.first;
      e.longestLast = run.last;
      e.longestReadings = readings;
      e.longestSeconds = readings * interval;
    }
    e.runs.push_back(run);
  }
  return e;
}

// One figure of s as shown: convert maps the stored value (Celsius or %RH) to the unit shown.
template <typename Convert>
std::string Value(const ValueStats& s, double ValueStats::*member, const char* unit, Convert convert) {
  // "none" when no value was counted; otherwise the converted figure with two decimals and the
  // unit.
  if (s.count == 0) return "none";
  return FormatFigure(convert(s.*member), 2) + " " + unit;
}

}  // namespace

const char* const kAnalysisDefinitions =
    "Definitions, for n readings with temperatures c_i (Celsius), humidities h_i (%RH), start t0 and\n"
    "interval s, reading i taken at t0 + i x s:\n"
    "  Mean kinetic temperature: MKT = (dH/R) / -ln((1/n) x sum exp(-(dH/R) / (c_i + 273.15)))\n"
    "    - 273.15 C, dH/R = 10,000 K (activation energy " K7740_MKT_ACTIVATION_ENERGY
    "), in double precision;\n"
    "    in Fahrenheit MKT x 1.8 + 32.\n"
    "  Dew point (Magnus, a = 17.62, b = 243.12 C): g = ln(h/100) + a x c / (b + c),\n"
    "    dew point = b x g / (a - g); none for h <= 0 (left out of the dew-point figures).\n"
    "  Excursion: a maximal run of consecutive readings above the high alarm limit (or below the\n"
    "    low one), compared in the unit the limits' texts show (c_i x 1.8 + 32 against the\n"
    "    Fahrenheit limits, c_i against the Celsius ones; h_i against the humidity limits).\n"
    "    It starts at its first reading's time and ends at its last's; its duration is its number\n"
    "    of readings x s. Per limit: count, total duration, the longest (the earliest of equal ones).\n"
    "  Statistics: minimum, maximum, mean and sample standard deviation (n - 1; 0 for n = 1), in\n"
    "    double precision over the stored values. In Fahrenheit a value is x 1.8 + 32, a\n"
    "    deviation x 1.8.\n";

// n must be above zero, or the log is taken of 0 / 0; equal readings give themselves back, e.g.
// all 20 C give a sum of n x exp(-dH/R / 293.15) and an MKT of 20 C.
double MeanKineticTemperatureC(const float* celsius, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i)
    sum += std::exp(-kMktActivationOverR / (static_cast<double>(celsius[i]) + kKelvinOffset));
  return kMktActivationOverR / -std::log(sum / n) - kKelvinOffset;
}

std::optional<double> DewPointC(float celsius, float humidity) {
  // !(humidity > 0) also refuses a NaN humidity.
  if (!(humidity > 0.0f) || !std::isfinite(celsius) || !std::isfinite(humidity)) return std::nullopt;
  const double c = celsius;
  const double g = std::log(static_cast<double>(humidity) / 100.0) + kMagnusA * c / (kMagnusB + c);
  // At 100 %RH g reduces to a x c / (b + c) and the dew point to c itself, e.g. 20 C gives 20 C.
  const double dew = kMagnusB * g / (kMagnusA - g);
  if (!std::isfinite(dew)) return std::nullopt;
  return dew;
}

bool AlarmLimitsInFahrenheit(const RecordingView& view) {
  // The high limit's text decides unless it is empty after trailing blanks are removed; only then
  // is the low one read, and with both empty the limits count as Celsius.
  for (const std::string* text : {&view.tempAlarmHighText, &view.tempAlarmLowText}) {
    std::string_view t = *text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty()) return t.back() == 'F' || t.back() == 'f';
  }
  return false;
}

AlarmLimits AlarmLimitsOf(const RecordingView& view) {
  AlarmLimits l;
  l.inFahrenheit = AlarmLimitsInFahrenheit(view);
  l.tempHigh = l.inFahrenheit ? view.tempHighLineF : view.tempHighLineC;
  l.tempLow = l.inFahrenheit ? view.tempLowLineF : view.tempLowLineC;
  l.rhHigh = view.rhHighLine;
  l.rhLow = view.rhLowLine;
  return l;
}

RecordingAnalysis AnalyzeRecording(const CTevDoc& doc, const RecordingView& view) {
  RecordingAnalysis a;
  // A count outside 0..kMaxReadings is analysed as no readings.
  const int n = view.readingCount >= 0 && view.readingCount <= kMaxReadings ? view.readingCount : 0;
  const int64_t interval = view.sampleIntervalSeconds;
  a.count = n;
  // The unit shown comes from the view's flag, while the limits' unit comes from their texts, so
  // the two can differ.
  a.shownInFahrenheit = view.isFahrenheit == 1;
  a.intervalSeconds = view.sampleIntervalSeconds;
  a.start = view.startTime;
  // With no readings the end equals the start.
  a.end = n > 0 ? ReadingTime(view, n - 1) : view.startTime;

  const float* t = doc.temperature.data();
  const float* h = doc.humidity.data();
  a.temperatureC = StatsOf(n, [t](int i) { return std::optional<double>(t[i]); });
  a.humidity = StatsOf(n, [h](int i) { return std::optional<double>(h[i]); });
  // Readings without a dew point are left out, so its count can be below n.
  a.dewPointC = StatsOf(n, [t, h](int i) { return DewPointC(t[i], h[i]); });
  if (n > 0) {
    a.mktC = MeanKineticTemperatureC(t, n);
    a.mktF = ToFahrenheit(*a.mktC);
  }

  const AlarmLimits limits = AlarmLimitsOf(view);
  a.limitsInFahrenheit = limits.inFahrenheit;
  a.tempHighLimit = limits.tempHigh;
  a.tempLowLimit = limits.tempLow;
  a.rhHighLimit = limits.rhHigh;
  a.rhLowLimit = limits.rhLow;
  const bool f = a.limitsInFahrenheit;
  // Temperatures are compared in the limits' unit, not the unit shown.
  auto temp = [t, f](int i) { return f ? ToFahrenheit(t[i]) : static_cast<double>(t[i]); };
  auto hum = [h](int i) { return static_cast<double>(h[i]); };
  a.tempHigh = ExcursionsOf(n, interval, temp, a.tempHighLimit, true);
  a.tempLow = ExcursionsOf(n, interval, temp, a.tempLowLimit, false);
  a.rhHigh = ExcursionsOf(n, interval, hum, a.rhHighLimit, true);
  a.rhLow = ExcursionsOf(n, interval, hum, a.rhLowLimit, false);
  return a;
}

double RoundToDecimals(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(v * scale) / scale;
  // A result of negative zero becomes 0.0, so -0.004 at two decimals does not show as "-0".
  return r == 0.0 ? 0.0 : r;
}

std::string FormatDuration(int64_t seconds) {
  const bool negative = seconds < 0;
  // The negation is done unsigned so the most negative int64 does not overflow; -3725 gives
  // "-1:02:05".
  const uint64_t s = negative ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  return StrFormat("%s%llu:%02llu:%02llu", negative ? "-" : "", static_cast<unsigned long long>(s / 3600),
                   static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
}

std::string FormatAnalysisText(const RecordingAnalysis& a) {
  std::string out;
  auto line = [&out](const std::string& label, const std::string& value) {
    out += label + ": " + value + "\n";
  };
  line("Readings", StrFormat("%d", a.count));
  line("Interval", StrFormat("%d s", a.intervalSeconds));
  line("Start", FormatLocalTime(a.start, kTimeFormat));
  line("End", a.count > 0 ? FormatLocalTime(a.end, kTimeFormat) : "none");

  const bool f = a.shownInFahrenheit;
  const char* shownUnit = f ? "F" : "C";
  struct Quantity {
    const char* name;
    const ValueStats& stats;
    bool temperature;
  };
  for (const Quantity& q :
       {Quantity{"Temperature", a.temperatureC, true}, Quantity{"Humidity", a.humidity, false},
        Quantity{"Dew point", a.dewPointC, true}}) {
    const std::string name = q.name;
    const char* unit = q.temperature ? shownUnit : "%RH";
    // Only temperatures convert to Fahrenheit; humidity stays in %RH.
    const bool convert = q.temperature && f;
    // A value converts as F = C x 1.8 + 32; a spread of values by x 1.8 alone.
    auto value = [convert](double v) { return convert ? ToFahrenheit(v) : v; };
    auto spread = [convert](double v) { return convert ? v * 1.8 : v; };
    line(name + " min", Value(q.stats, &ValueStats::min, unit, value));
    line(name + " max", Value(q.stats, &ValueStats::max, unit, value));
    line(name + " mean", Value(q.stats, &ValueStats::mean, unit, value));
    line(name + " stdev", Value(q.stats, &ValueStats::stdev, unit, spread));
  }
  // Both MKT figures are empty when there are no readings.
  const std::optional<double>& mkt = f ? a.mktF : a.mktC;
  line("MKT", mkt ? FormatFigure(*mkt, 2) + " " + shownUnit : "none");

  const char* tempUnit = a.limitsInFahrenheit ? "F" : "C";
  struct Limit {
    const char* name;
    double limit;
    const char* unit;
    const ExcursionSummary& e;
  };
  for (const Limit& l : {Limit{"Temperature high", a.tempHighLimit, tempUnit, a.tempHigh},
                         Limit{"Temperature low", a.tempLowLimit, tempUnit, a.tempLow},
                         Limit{"Humidity high", a.rhHighLimit, "%RH", a.rhHigh},
                         Limit{"Humidity low", a.rhLowLimit, "%RH", a.rhLow}}) {
    const std::string name = l.name;
    // %g prints the limit in its shortest form, e.g. 25.0 as "25".
    line(name + " limit", StrFormat("%g %s", l.limit, l.unit));
    line(name + " excursions", StrFormat("%d", l.e.count));
    line(name + " excursion time", FormatDuration(l.e.totalSeconds));
    if (l.e.longestReadings == 0) {
      line(name + " longest", "none");
    } else {
      // The longest run's ends are timed as start plus index x interval, the same rule ReadingTime
      // is used for above.
      const std::time_t first = a.start + static_cast<std::time_t>(l.e.longestFirst) * a.intervalSeconds;
      const std::time_t last = a.start + static_cast<std::time_t>(l.e.longestLast) * a.intervalSeconds;
      line(name + " longest", FormatDuration(l.e.longestSeconds) + " from " +
                                  FormatLocalTime(first, kTimeFormat) + " to " +
                                  FormatLocalTime(last, kTimeFormat));
    }
  }
  return out;
}

}  // namespace k7740
