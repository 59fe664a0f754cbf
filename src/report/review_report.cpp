// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "report/review_report.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

#include "analysis/analysis.h"
#include "common/text.h"
#include "graph/graph_state.h"

namespace k7740 {

std::string Sha256Hex(const uint8_t* data, size_t size) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  // nettle takes the length as size_t; feed in pieces all the same, so no size is special.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t done = 0; done < size; done += kPiece) {
    const size_t n = size - done < kPiece ? size - done : kPiece;
    sha256_update(&ctx, n, data + done);
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_SIZE);
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

long UtcOffsetSeconds(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

std::string OffsetText(long offset) {
  const char sign = offset < 0 ? '-' : '+';
  const long a = offset < 0 ? -offset : offset;
  return StrFormat("%c%02ld:%02ld", sign, a / 3600, a / 60 % 60);
}

// Times of the readings: the offset once for the report when it never changes, else after each.
struct TimeWriter {
  bool offsetEach = false;
  std::string operator()(std::time_t t) const {
    std::string s = FormatLocalTime(t, "%Y-%m-%d %H:%M:%S");
    if (offsetEach) s += " " + OffsetText(UtcOffsetSeconds(t));
    return s;
  }
};

std::string Count(const char* one, const char* many, int n) { return StrFormat("%d %s", n, n == 1 ? one : many); }

// Each signature's name, e-mail, meaning, time, key and state; the lines to sign on paper stay.
void AddSignatureSection(ReviewReport& r, const ReviewReportInput& in) {
  if (in.signatures.empty() && in.signatureProblem.empty()) return;
  ReviewSection s{kElectronicSignaturesHeading, {}};
  for (const ReviewSignature& sig : in.signatures) {
    if (!s.rows.empty()) s.rows.push_back({});  // a blank line between signers
    s.rows.push_back({sig.meaning + " by", sig.name});
    s.rows.push_back({"  E-mail", sig.email});
    s.rows.push_back({"  Signed", sig.signedAt});
    s.rows.push_back({"  Key", sig.fingerprint});
    s.rows.push_back({"  State", sig.state, !sig.good});
  }
  if (!in.signatureProblem.empty()) s.rows.push_back({"Signature file", in.signatureProblem, true});
  r.signatureSection = static_cast<int>(r.sections.size());
  r.sections.push_back(std::move(s));
}

// Ten whole steps from low that hold low .. high.
void WholeSteps(double low, double high, int& from, int& to) {
  // Beyond this no logger reads; the bound keeps the arithmetic in int.
  constexpr double kFar = 1e7;
  low = std::clamp(low, -kFar, kFar);
  high = std::clamp(high, low, kFar);
  for (double power = 1;; power *= 10) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * power;
      const double first = std::floor(low / step) * step;
      if (first + 10 * step >= high || power >= kFar) {
        from = static_cast<int>(first);
        to = static_cast<int>(first + 10 * step);
        return;
      }
    }
  }
}

}  // namespace

std::string FigureBesideLimits(double v, std::initializer_list<double> limits, int fewest, int maxDecimals) {
  int decimals = fewest;
  for (; decimals < maxDecimals && std::isfinite(v); ++decimals) {
    const double scale = std::pow(10.0, decimals);
    const double written = std::round(v * scale);
    bool apart = true;
    for (const double limit : limits) {
      const double mark = std::round(limit * scale);
      if ((v > limit && !(written > mark)) || (v < limit && !(written < mark))) apart = false;
    }
    if (apart) break;
  }
  return FormatFigure(v, decimals);
}

ReviewGraphRanges ReviewGraphRangesOf(const CTevDoc& doc, const RecordingView& view) {
  const int n = std::clamp(view.readingCount, 0, kMaxReadings);
  ReviewGraphRanges r;
  for (int series = 0; series < 2; ++series) {
    double low = series == 0 ? (view.isFahrenheit ? view.tempLowLineF : view.tempLowLineC) : view.rhLowLine;
    double high = series == 0 ? (view.isFahrenheit ? view.tempHighLineF : view.tempHighLineC) : view.rhHighLine;
    if (high < low) std::swap(low, high);
    for (int i = 0; i < n; ++i) {
      const double v = CurveValue(doc, view, series, i);
      if (!std::isfinite(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    int& from = series == 0 ? r.tempLow : r.rhLow;
    int& to = series == 0 ? r.tempHigh : r.rhHigh;
    WholeSteps(low, high, from, to);
    // Humidity stays within 0 .. 100 %RH when its readings and limits do and the steps allow.
    if (series == 1) {
      const int span = to - from;
      if (to > 100 && high <= 100 && 100 - span <= low) from = 100 - span, to = 100;
      if (from < 0 && low >= 0 && span >= high) from = 0, to = span;
    }
  }
  return r;
}

namespace {

// The readings a report covers, as a recording of their own, with their figures: what every
// section is made from.
struct ReportBasis {
  std::unique_ptr<CTevDoc> doc = std::make_unique<CTevDoc>();
  RecordingView view;
  int n = 0;          // readings covered
  int fileCount = 0;  // readings in the file
  RecordingAnalysis analysis;
  AlarmLimits limits;
  const char* unit = "C";  // the limits' unit, in which every temperature is written
  TimeWriter when;
  long firstOffset = 0;  // of the first reading

  double Temperature(int i) const {
    const float c = doc->temperature[static_cast<size_t>(i)];
    return limits.inFahrenheit ? ToFahrenheit(c) : c;
  }
  double Humidity(int i) const { return doc->humidity[static_cast<size_t>(i)]; }
  std::string ReadingWhen(int i) const { return when(ReadingTime(view, i)); }
};

ReportBasis BasisOf(const ReviewReportInput& in) {
  ReportBasis b;
  const RecordingView& fullView = *in.view;
  b.fileCount =
      fullView.readingCount >= 0 && fullView.readingCount <= kMaxReadings ? fullView.readingCount : 0;
  const ReadingSpan span = in.span ? *in.span : ReadingSpan{0, b.fileCount - 1};
  SliceRecording(*in.doc, fullView, span, *b.doc, b.view);
  b.n = b.view.readingCount;
  b.analysis = AnalyzeRecording(*b.doc, b.view);
  b.limits = AlarmLimitsOf(b.view);
  b.unit = b.limits.inFahrenheit ? "F" : "C";
  b.firstOffset = b.n > 0 ? UtcOffsetSeconds(ReadingTime(b.view, 0)) : 0;
  for (int i = 1; i < b.n && !b.when.offsetEach; ++i)
    b.when.offsetEach = UtcOffsetSeconds(ReadingTime(b.view, i)) != b.firstOffset;
  return b;
}

// Tenths of a degree Celsius converted need two decimals to stand apart from a whole limit.
constexpr int kLimitDecimals = 2;

ReviewSection FileSection(const ReviewReportInput& in, const ReportBasis& b) {
  ReviewSection file{"Record file", {}};
  file.rows.push_back({"File", in.fileName});
  if (!in.archivePath.empty()) file.rows.push_back({"Archive copy", in.archivePath});
  file.rows.push_back({"SHA-256", in.sha256});
  file.rows.push_back({"Report made", FormatLocalTime(in.made, "%Y-%m-%d %H:%M:%S") + " " +
                                          OffsetText(UtcOffsetSeconds(in.made))});
  file.rows.push_back({"Program", std::string("k7740 ") + K7740_VERSION});
  for (const auto& [label, text] : in.auditTrail) file.rows.push_back({label, text});
  file.rows.push_back({"Times", b.when.offsetEach
                                    ? "local, each with its UTC offset (the offset changes in the range)"
                                    : "local, UTC " + OffsetText(b.firstOffset)});
  return file;
}

ReviewSection RecordingSection(const ReviewReportInput& in, const ReportBasis& b) {
  const AlarmLimits& limits = b.limits;
  ReviewSection rec{"Recording", {}};
  rec.rows.push_back({"First reading", b.n > 0 ? b.ReadingWhen(0) : "none"});
  rec.rows.push_back({"Last reading", b.n > 0 ? b.ReadingWhen(b.n - 1) : "none"});
  rec.rows.push_back({"Readings", StrFormat("%d", b.n)});
  if (in.span) rec.rows.push_back({"Readings in the file", StrFormat("%d", b.fileCount)});
  rec.rows.push_back({"Interval", StrFormat("%d s", b.view.sampleIntervalSeconds)});
  rec.rows.push_back({"Temperature high limit", StrFormat("%.1f %s", limits.tempHigh, b.unit)});
  rec.rows.push_back({"Temperature low limit", StrFormat("%.1f %s", limits.tempLow, b.unit)});
  rec.rows.push_back({"Humidity high limit", StrFormat("%.1f %%RH", limits.rhHigh)});
  rec.rows.push_back({"Humidity low limit", StrFormat("%.1f %%RH", limits.rhLow)});
  return rec;
}

// One quantity of the statistics: its readings (none where a reading has no value), how its
// extremes are written, and the mean and deviation AnalyzeRecording gives it.
struct Quantity {
  const char* name;
  const char* unit;
  std::function<std::optional<double>(int)> value;
  const char* format;  // of an extreme without limits
  int decimals;        // the fewest an extreme beside limits is written with
  std::vector<double> limits;
  const ValueStats& stats;
  bool fahrenheit;  // stats are in Celsius and written in Fahrenheit
};

// The last reading with the smallest and the largest value, as the panel names them, so that
// the report and the panel give one time for the same figure; then the mean and deviation.
void AddQuantityRows(ReviewSection& section, const ReportBasis& b, const Quantity& q) {
  int lo = -1, hi = -1;
  double vlo = 0, vhi = 0;
  for (int i = 0; i < b.n; ++i) {
    const std::optional<double> v = q.value(i);
    if (!v || !std::isfinite(*v)) continue;
    if (lo < 0 || *v <= vlo) lo = i, vlo = *v;
    if (hi < 0 || *v >= vhi) hi = i, vhi = *v;
  }
  const std::string label = q.name;
  // Beside the limits: a minimum or maximum beyond one reads so.
  const auto figure = [&](double v) {
    return q.limits.empty() ? StrFormat(q.format, v)
                            : FigureBesideLimits(v, {q.limits[0], q.limits[1]}, q.decimals, kLimitDecimals);
  };
  const std::string unit = std::string(" ") + q.unit;
  section.rows.push_back(
      {label + " minimum", lo < 0 ? "none" : figure(vlo) + unit + " at " + b.ReadingWhen(lo)});
  section.rows.push_back(
      {label + " maximum", hi < 0 ? "none" : figure(vhi) + unit + " at " + b.ReadingWhen(hi)});
  const ValueStats& s = q.stats;
  // A value converts as F = C x 1.8 + 32; a spread of values by x 1.8 alone.
  const double mean = q.fahrenheit ? ToFahrenheit(s.mean) : s.mean;
  const double stdev = q.fahrenheit ? s.stdev * 1.8 : s.stdev;
  section.rows.push_back({label + " mean", s.count == 0 ? "none" : FormatFigure(mean, 2) + unit});
  section.rows.push_back(
      {label + " standard deviation", s.count == 0 ? "none" : FormatFigure(stdev, 2) + unit});
}

ReviewSection StatisticsSection(const ReportBasis& b) {
  const RecordingAnalysis& a = b.analysis;
  const AlarmLimits& limits = b.limits;
  const bool f = limits.inFahrenheit;
  ReviewSection stats{"Statistics", {}};
  AddQuantityRows(stats, b,
                  {"Temperature",
                   b.unit,
                   [&](int i) { return std::optional<double>(b.Temperature(i)); },
                   "%.1f",
                   1,
                   {limits.tempLow, limits.tempHigh},
                   a.temperatureC,
                   f});
  AddQuantityRows(stats, b,
                  {"Humidity",
                   "%RH",
                   [&](int i) { return std::optional<double>(b.Humidity(i)); },
                   "%.1f",
                   1,
                   {limits.rhLow, limits.rhHigh},
                   a.humidity,
                   false});
  const auto dewPoint = [&](int i) -> std::optional<double> {
    const std::optional<double> dp =
        DewPointC(b.doc->temperature[static_cast<size_t>(i)], b.doc->humidity[static_cast<size_t>(i)]);
    if (!dp) return std::nullopt;
    return f ? ToFahrenheit(*dp) : *dp;
  };
  AddQuantityRows(stats, b, {"Dew point", b.unit, dewPoint, "%.2f", 2, {}, a.dewPointC, f});
  stats.rows.push_back({"Mean kinetic temperature",
                        a.mktC ? FormatFigure(*a.mktC, 2) + " C (" + FormatFigure(*a.mktF, 2) + " F)" : "none"});
  stats.rows.push_back({"Activation energy", kMktActivationEnergyText});
  return stats;
}

// One alarm limit as the report names it, with the runs the analysis found beyond it.
struct LimitRuns {
  std::string name;
  const char* unit;
  double value;
  const ExcursionSummary& excursions;
};

std::vector<LimitRuns> LimitsOf(const ReportBasis& b) {
  const AlarmLimits& l = b.limits;
  const RecordingAnalysis& a = b.analysis;
  return {{StrFormat("Temperature above %.1f %s", l.tempHigh, b.unit), b.unit, l.tempHigh, a.tempHigh},
          {StrFormat("Temperature below %.1f %s", l.tempLow, b.unit), b.unit, l.tempLow, a.tempLow},
          {StrFormat("Humidity above %.1f %%RH", l.rhHigh), "%RH", l.rhHigh, a.rhHigh},
          {StrFormat("Humidity below %.1f %%RH", l.rhLow), "%RH", l.rhLow, a.rhLow}};
}

ReviewSection LimitsSection(const std::vector<LimitRuns>& limits) {
  ReviewSection verdicts{"Alarm limits", {}};
  for (const LimitRuns& l : limits) {
    const ExcursionSummary& e = l.excursions;
    verdicts.rows.push_back({l.name, e.count == 0 ? "Within limits"
                                                  : Count("excursion", "excursions", e.count) + ", " +
                                                        FormatDuration(e.totalSeconds) + " beyond, longest " +
                                                        FormatDuration(e.longestSeconds)});
  }
  return verdicts;
}

std::vector<ReviewExcursion> ExcursionRows(const ReportBasis& b, const std::vector<LimitRuns>& limits) {
  std::vector<ReviewExcursion> rows;
  const int64_t interval = b.view.sampleIntervalSeconds;
  for (const LimitRuns& l : limits) {
    for (const ExcursionRun& run : l.excursions.runs) {
      // A reading stands for its interval, as the analysis counts time beyond a limit.
      const int64_t seconds = (run.last - run.first + 1) * interval;
      rows.push_back({l.name, b.ReadingWhen(run.first), b.ReadingWhen(run.last), FormatDuration(seconds),
                      FigureBesideLimits(run.extreme, {l.value}, 1, kLimitDecimals) + " " + l.unit});
    }
  }
  return rows;
}

}  // namespace

ReviewReport BuildReviewReport(const ReviewReportInput& in) {
  const ReportBasis b = BasisOf(in);
  const std::vector<LimitRuns> limits = LimitsOf(b);
  ReviewReport r;
  r.title = kReviewReportTitle;
  r.fileName = in.fileName;
  r.sections = {FileSection(in, b), RecordingSection(in, b), StatisticsSection(b), LimitsSection(limits)};
  r.excursions = ExcursionRows(b, limits);
  r.rangeText =
      b.n > 0 ? b.ReadingWhen(0) + " to " + b.ReadingWhen(b.n - 1) + ", " + Count("reading", "readings", b.n)
              : "no readings";
  AddSignatureSection(r, in);
  return r;
}

std::vector<std::vector<ReviewLine>> PaginateReviewReport(const ReviewReport& report, int linesPerPage,
                                                          int graphLines) {
  using K = ReviewLine::Kind;
  linesPerPage = std::max(linesPerPage, kFewestReviewLinesPerPage);
  // A section starts on a page with room for a blank, its heading and its first row, so that a
  // heading never ends a page alone; the excursion table also for its column header.
  constexpr int kSectionStartLines = 3;
  constexpr int kTableStartLines = 4;
  // Below the graph on its page: the lines to sign, each after a blank, and one line to spare.
  constexpr int kSignatureLines = static_cast<int>(std::size(kSignatureLabels));
  constexpr int kLinesBelowGraph = 2 * kSignatureLines + 1;
  std::vector<std::vector<ReviewLine>> pages(1);
  auto room = [&]() { return linesPerPage - static_cast<int>(pages.back().size()); };
  auto add = [&](ReviewLine line) {
    if (room() <= 0) pages.emplace_back();
    pages.back().push_back(line);
  };
  add({K::Title, 0, 0});
  for (int s = 0; s < static_cast<int>(report.sections.size()); ++s) {
    if (s == report.signatureSection) continue;
    if (room() < kSectionStartLines) pages.emplace_back();
    if (!pages.back().empty()) add({K::Blank, 0, 0});
    add({K::Heading, 0, s});
    for (int i = 0; i < static_cast<int>(report.sections[static_cast<size_t>(s)].rows.size()); ++i)
      add({K::Row, i, s});
  }
  if (!report.excursions.empty()) {
    if (room() < kTableStartLines) pages.emplace_back();
    add({K::Blank, 0, 0});
    add({K::Heading, 0, -1});
    add({K::TableHeader, 0, 0});
    for (int i = 0; i < static_cast<int>(report.excursions.size()); ++i) {
      if (room() <= 0) {
        pages.emplace_back();
        add({K::TableHeader, 0, 0});
      }
      add({K::TableRow, i, 0});
    }
  }
  // The graph and the lines to sign on a page of their own.
  pages.emplace_back();
  add({K::Graph, 0, 0});
  for (int i = 1; i < graphLines && i < linesPerPage - kLinesBelowGraph; ++i) add({K::Blank, 0, 0});
  if (report.signatureSection >= 0) {
    const int s = report.signatureSection;
    add({K::Blank, 0, 0});
    add({K::Heading, 0, s});
    for (int i = 0; i < static_cast<int>(report.sections[static_cast<size_t>(s)].rows.size()); ++i) add({K::Row, i, s});
  }
  for (int i = 0; i < kSignatureLines; ++i) {
    add({K::Blank, 0, 0});
    add({K::Signature, i, 0});
  }
  return pages;
}

}  // namespace k7740
