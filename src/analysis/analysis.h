// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Cold-chain figures of a recording: mean kinetic temperature, dew point, alarm excursions and
// statistics. Pure functions over the recording; nothing here formats or writes.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "recording/recording.h"

namespace k7740 {

// dH/R for an activation energy of 83.144 kJ/mol, in kelvin.
inline constexpr double kMktActivationOverR = 10000.0;
// That activation energy as every text writes it: a macro, so that the help texts, which are
// literals, take it in too.
#define K7740_MKT_ACTIVATION_ENERGY "83.144 kJ/mol"
inline constexpr const char* kMktActivationEnergyText = K7740_MKT_ACTIVATION_ENERGY;
inline constexpr double kKelvinOffset = 273.15;
// Magnus formula coefficients (a dimensionless, b in degrees Celsius).
inline constexpr double kMagnusA = 17.62;
inline constexpr double kMagnusB = 243.12;

// The definitions of the figures in words, with the constants above, as "k7740-cli --help",
// "stats --help" and "export --help" print them.
extern const char* const kAnalysisDefinitions;

// MKT = (dH/R) / -ln((1/n) sum exp(-(dH/R) / (c_i + 273.15))) - 273.15, in Celsius.
// Requires n >= 1.
double MeanKineticTemperatureC(const float* celsius, int n);

// Dew point by the Magnus formula; none when the humidity is 0 or below, or when a value or the
// result is not a finite number.
std::optional<double> DewPointC(float celsius, float humidity);

// Minimum, maximum, mean and sample standard deviation (n - 1; 0 for one value).
struct ValueStats {
  int count = 0;  // 0: no value, the other members mean nothing
  double min = 0, max = 0, mean = 0, stdev = 0;
};

// One maximal run of consecutive readings beyond one alarm limit.
struct ExcursionRun {
  int first = 0, last = 0;  // its first and last reading
  double extreme = 0;       // its reading furthest beyond the limit, in the limit's unit
};

// Maximal runs of consecutive readings beyond one alarm limit.
struct ExcursionSummary {
  std::vector<ExcursionRun> runs;  // every run, in time order
  int count = 0;
  int64_t totalSeconds = 0;  // readings in all runs x interval
  // The longest run (the earliest of equally long ones); longestReadings 0 when there is none.
  int longestFirst = 0, longestLast = 0, longestReadings = 0;
  int64_t longestSeconds = 0;
};

// The alarm limits every figure and export compares against: the stored alarm-line values, in
// the unit the temperature alarm texts show (their texts are only shown, never read as numbers).
struct AlarmLimits {
  bool inFahrenheit = false;
  double tempHigh = 0, tempLow = 0, rhHigh = 0, rhLow = 0;
};

struct RecordingAnalysis {
  int count = 0;
  // The unit the recording is shown in (isFahrenheit): the unit of every temperature of the text.
  bool shownInFahrenheit = false;
  int intervalSeconds = 0;
  std::time_t start = 0;
  std::time_t end = 0;  // time of the last reading (the start when there is none)
  ValueStats temperatureC, humidity, dewPointC;
  std::optional<double> mktC, mktF;  // none without readings
  // The limits are compared in the unit their texts show.
  bool limitsInFahrenheit = false;
  double tempHighLimit = 0, tempLowLimit = 0, rhHighLimit = 0, rhLowLimit = 0;
  ExcursionSummary tempHigh, tempLow, rhHigh, rhLow;
};

// True when the recording's temperature alarm texts carry the unit F.
bool AlarmLimitsInFahrenheit(const RecordingView& view);

AlarmLimits AlarmLimitsOf(const RecordingView& view);

// Every figure over readings 0 .. readingCount - 1 (a count outside 0..kMaxReadings counts as 0).
RecordingAnalysis AnalyzeRecording(const CTevDoc& doc, const RecordingView& view);

// The figures as labelled lines ("Label: value", "\n" ends each): times "%d/%m/%y %H:%M:%S",
// values "%.2f", durations H:MM:SS. Temperatures (minimum, maximum, mean, deviation, dew point,
// MKT) are in the unit shown (shownInFahrenheit; a deviation converts by x 1.8 alone), the
// limits in their own. Shared by k7740-cli stats and the Summary dialog.
std::string FormatAnalysisText(const RecordingAnalysis& a);

// In JSON a reading is given as the tenth the logger reported (15.7, not the float's
// 15.6999998...), a figure derived from readings (mean, deviation, MKT, dew point, Fahrenheit)
// to 3 decimals.
inline constexpr int kReadingDecimals = 1;
inline constexpr int kDerivedDecimals = 3;

// v rounded half away from zero to that many decimals; a rounded -0 is 0.
double RoundToDecimals(double v, int decimals);

// H:MM:SS with as many hour digits as needed.
std::string FormatDuration(int64_t seconds);

}  // namespace k7740
