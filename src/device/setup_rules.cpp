// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/setup_rules.h"

#include <cstdint>

#include "common/text.h"

namespace k7740 {

namespace {

// These codes are the combo indices of the setup dialog.
constexpr int kUnitSecond = 0;
constexpr int kUnitMinute = 1;
constexpr int kUnitHour = 2;
constexpr int kAlarmCelsius = 0;
constexpr int kAlarmFahrenheit = 1;

constexpr int kMaxCountSecondMinute = 60;
constexpr int kMaxCountHour = 24;
constexpr int kTempLowest = -40;
// 70 °C equals 158 °F. The floor of -40 is the same in both scales.
constexpr int kTempHighestC = 70;
constexpr int kTempHighestF = 158;
constexpr int kRhLowest = 0;
constexpr int kRhHighest = 100;

std::string IntText(int n) { return StrFormat("%d", n); }

}  // namespace

// Any alarm unit other than Fahrenheit gets the Celsius ceiling. The final return is reached only
// for a value outside the enum.
FieldRange SetupFieldRange(const LoggerSettings& s, SetupField field) {
  switch (field) {
    case SetupField::SampleInterval:
      return {1, s.sampleUnit == kUnitHour ? kMaxCountHour : kMaxCountSecondMinute};
    case SetupField::TempAlarmLow:
    case SetupField::TempAlarmHigh:
      return {kTempLowest, s.alarmUnit == kAlarmFahrenheit ? kTempHighestF : kTempHighestC};
    case SetupField::RhAlarmLow:
    case SetupField::RhAlarmHigh:
      return {kRhLowest, kRhHighest};
  }
  return {0, 0};
}

std::string RecTimeText(const std::string& sampleInterval, int sampleUnit) {
  // 64-bit so that a hand-edited interval cannot overflow the product.
  const int64_t t = static_cast<int64_t>(LeadingInt(sampleInterval)) * kLoggerCapacityReadings;
  // The values are cast to long long so they match %lld whether int64_t is long or long long.
  const auto d = [](int64_t v) { return static_cast<long long>(v); };
  switch (sampleUnit) {
    case kUnitSecond:
      return StrFormat("%lldDay %lldHour %lldMinute %lldSecond", d(t / 86400), d(t % 86400 / 3600),
                       d(t % 3600 / 60), d(t % 60));
    case kUnitMinute:
      // Example: interval "1" in minutes gives 16350 minutes, which is 11 days, 8 hours and 30
      // minutes.
      return StrFormat("%lldDay %lldHour %lldMinute", d(t / 1440), d(t % 1440 / 60), d(t % 60));
    case kUnitHour:
      return StrFormat("%lldDay %lldHour", d(t / 24), d(t % 24));
    default:
      return {};
  }
}

void NormaliseField(LoggerSettings& s, SetupField field) {
  switch (field) {
    // The sampling rate is always rewritten as a plain integer within [1, highest]. For example,
    // "30" with unit Hour becomes "24".
    case SetupField::SampleInterval: {
      const int highest = s.sampleUnit == kUnitHour ? kMaxCountHour : kMaxCountSecondMinute;
      int n = LeadingInt(s.sampleInterval);
      if (n > highest) n = highest;
      if (n < 1) n = 1;
      s.sampleInterval = IntText(n);
      break;
    }
    case SetupField::TempAlarmLow: {
      // An empty field or a lone minus sign is a negative number still being typed.
      if (s.tempAlarmLow.empty() || s.tempAlarmLow == "-") break;
      int n = LeadingInt(s.tempAlarmLow);
      // Only the floor applies to the low limit. A low value above the ceiling is left as typed,
      // and only LimitsInOrder checks it against the high.
      if (n < kTempLowest) n = kTempLowest;
      s.tempAlarmLow = IntText(n);
      break;
    }
    case SetupField::TempAlarmHigh: {
      if (s.tempAlarmHigh.empty() || s.tempAlarmHigh == "-") break;
      int n = LeadingInt(s.tempAlarmHigh);
      // Only the ceiling applies to the high limit. An alarm unit that is neither code gets no
      // ceiling at all.
      if (s.alarmUnit == kAlarmCelsius && n > kTempHighestC) n = kTempHighestC;
      if (s.alarmUnit == kAlarmFahrenheit && n > kTempHighestF) n = kTempHighestF;
      s.tempAlarmHigh = IntText(n);
      break;
    }
    case SetupField::RhAlarmLow: {
      // Unlike the temperatures, a lone "-" here is not kept. It is rewritten from its leading
      // integer and then floored.
      if (s.rhAlarmLow.empty()) break;
      int n = LeadingInt(s.rhAlarmLow);
      if (n < kRhLowest) n = kRhLowest;
      s.rhAlarmLow = IntText(n);
      break;
    }
    case SetupField::RhAlarmHigh: {
      if (s.rhAlarmHigh.empty()) break;
      int n = LeadingInt(s.rhAlarmHigh);
      if (n > kRhHighest) n = kRhHighest;
      s.rhAlarmHigh = IntText(n);
      break;
    }
  }
}

void ChooseSampleUnit(LoggerSettings& s, int unit) {
  s.sampleUnit = unit;
  // Only a switch to Hour can lower the interval. Switching back to seconds or minutes leaves it
  // as it is.
  if (unit == kUnitHour && LeadingInt(s.sampleInterval) > kMaxCountHour)
    s.sampleInterval = IntText(kMaxCountHour);
}

void ChooseAlarmUnit(LoggerSettings& s, int unit) {
  s.alarmUnit = unit;
  // The numbers are not converted: only the Celsius bounds are enforced on the way.
  if (unit != kAlarmCelsius) return;
  // Example: switching to Celsius with a high of 150 writes "70".
  if (LeadingInt(s.tempAlarmLow) < kTempLowest) s.tempAlarmLow = IntText(kTempLowest);
  if (LeadingInt(s.tempAlarmHigh) > kTempHighestC) s.tempAlarmHigh = IntText(kTempHighestC);
}

LoggerSettings DefaultLoggerSettings() { return LoggerSettings{}; }

bool LimitsInOrder(const LoggerSettings& s) {
  return LeadingInt(s.tempAlarmLow) < LeadingInt(s.tempAlarmHigh) &&
         LeadingInt(s.rhAlarmLow) < LeadingInt(s.rhAlarmHigh);
}

// The start mode, overwrite, LED code and sample unit keep the caller's old value when the working
// value is outside its domain. The texts and the alarm unit are copied as they are.
void StoreDialogValues(const LoggerSettings& working, LoggerSettings& main) {
  if (working.startMode <= 1) main.startMode = working.startMode;
  if (working.overwriteWhenFull <= 1) main.overwriteWhenFull = working.overwriteWhenFull;
  switch (working.ledFlashCycle) {
    case 24:
    case 40:
    case 56:
    case 72:
      main.ledFlashCycle = working.ledFlashCycle;
      break;
    default:
      break;
  }
  if (working.sampleUnit >= kUnitSecond && working.sampleUnit <= kUnitHour)
    main.sampleUnit = working.sampleUnit;
  main.sampleInterval = working.sampleInterval;
  main.alarmLedFlash = working.alarmLedFlash;
  main.alarmUnit = working.alarmUnit;
  main.tempAlarmHigh = working.tempAlarmHigh;
  main.tempAlarmLow = working.tempAlarmLow;
  main.rhAlarmHigh = working.rhAlarmHigh;
  main.rhAlarmLow = working.rhAlarmLow;
}

}  // namespace k7740
