// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "report/review_report.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "analysis/analysis.h"
#include "graph/graph_state.h"
#include "common/text.h"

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
    s.rows.push_back({sig.meaning + " by", sig.name});
    s.rows.push_back({"  E-mail", sig.email});
    s.rows.push_back({"  Signed", sig.signedAt});
    s.rows.push_back({"  Key", sig.fingerprint});
    s.rows.push_back({"  State", sig.state});
  }
  if (!in.signatureProblem.empty()) s.rows.push_back({"Signature file", in.signatureProblem});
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

ReviewReport BuildReviewReport(const ReviewReportInput& in) {
  const CTevDoc& fullDoc = *in.doc;
  const RecordingView& fullView = *in.view;
  const int fileCount =
      fullView.readingCount >= 0 && fullView.readingCount <= kMaxReadings ? fullView.readingCount : 0;
  // The readings covered, as a recording of their own.
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  const ReadingSpan span = in.span ? *in.span : ReadingSpan{0, fileCount - 1};
  SliceRecording(fullDoc, fullView, span, *doc, view);
  const int n = view.readingCount;
  const RecordingAnalysis a = AnalyzeRecording(*doc, view);
  const AlarmLimits limits = AlarmLimitsOf(view);
  const bool f = limits.inFahrenheit;
  const char* unit = f ? "F" : "C";
  auto temp = [&](int i) {
    const double c = doc->temperature[static_cast<size_t>(i)];
    return f ? c * 1.8 + 32.0 : c;
  };
  auto hum = [&](int i) { return static_cast<double>(doc->humidity[static_cast<size_t>(i)]); };

  TimeWriter when;
  const long firstOffset = n > 0 ? UtcOffsetSeconds(ReadingTime(view, 0)) : 0;
  for (int i = 1; i < n && !when.offsetEach; ++i) when.offsetEach = UtcOffsetSeconds(ReadingTime(view, i)) != firstOffset;

  ReviewReport r;
  r.title = kReviewReportTitle;
  r.fileName = in.fileName;

  ReviewSection file{"Record file", {}};
  file.rows.push_back({"File", in.fileName});
  if (!in.archivePath.empty()) file.rows.push_back({"Archive copy", in.archivePath});
  file.rows.push_back({"SHA-256", in.sha256});
  file.rows.push_back({"Report made", FormatLocalTime(in.made, "%Y-%m-%d %H:%M:%S") + " " +
                                          OffsetText(UtcOffsetSeconds(in.made))});
  file.rows.push_back({"Program", std::string("k7740 ") + K7740_VERSION});
  for (const auto& [label, text] : in.auditTrail) file.rows.push_back({label, text});
  file.rows.push_back({"Times", when.offsetEach ? "local, each with its UTC offset (the offset changes in the range)"
                                                : "local, UTC " + OffsetText(firstOffset)});
  r.sections.push_back(file);

  ReviewSection rec{"Recording", {}};
  rec.rows.push_back({"First reading", n > 0 ? when(ReadingTime(view, 0)) : "none"});
  rec.rows.push_back({"Last reading", n > 0 ? when(ReadingTime(view, n - 1)) : "none"});
  rec.rows.push_back({"Readings", StrFormat("%d", n)});
  if (in.span) rec.rows.push_back({"Readings in the file", StrFormat("%d", fileCount)});
  rec.rows.push_back({"Interval", StrFormat("%d s", view.sampleIntervalSeconds)});
  rec.rows.push_back({"Temperature high limit", StrFormat("%.1f %s", limits.tempHigh, unit)});
  rec.rows.push_back({"Temperature low limit", StrFormat("%.1f %s", limits.tempLow, unit)});
  rec.rows.push_back({"Humidity high limit", StrFormat("%.1f %%RH", limits.rhHigh)});
  rec.rows.push_back({"Humidity low limit", StrFormat("%.1f %%RH", limits.rhLow)});
  r.sections.push_back(rec);

  ReviewSection stats{"Statistics", {}};
  // Tenths of a degree Celsius converted need two decimals to stand apart from a whole limit.
  constexpr int kLimitDecimals = 2;
  // The last reading with the smallest and the largest value, as the panel names them, so that
  // the report and the panel give one time for the same figure.
  auto extremes = [&](const std::function<std::optional<double>(int)>& get, const char* name, const char* u,
                      const char* fmt, int decimals, std::vector<double> limitsOf) {
    int lo = -1, hi = -1;
    double vlo = 0, vhi = 0;
    for (int i = 0; i < n; ++i) {
      const std::optional<double> v = get(i);
      if (!v || !std::isfinite(*v)) continue;
      if (lo < 0 || *v <= vlo) lo = i, vlo = *v;
      if (hi < 0 || *v >= vhi) hi = i, vhi = *v;
    }
    const std::string label = name;
    // Beside the limits: a minimum or maximum beyond one reads so.
    const auto figure = [&](double v) {
      return limitsOf.empty() ? StrFormat(fmt, v)
                              : FigureBesideLimits(v, {limitsOf[0], limitsOf[1]}, decimals, kLimitDecimals);
    };
    stats.rows.push_back(
        {label + " minimum", lo < 0 ? "none" : figure(vlo) + " " + u + " at " + when(ReadingTime(view, lo))});
    stats.rows.push_back(
        {label + " maximum", hi < 0 ? "none" : figure(vhi) + " " + u + " at " + when(ReadingTime(view, hi))});
  };
  auto meanDev = [&](const ValueStats& s, const char* name, const char* u, bool convert) {
    const std::string label = name;
    auto v = [convert](double x) { return convert ? x * 1.8 + 32.0 : x; };
    auto d = [convert](double x) { return convert ? x * 1.8 : x; };
    stats.rows.push_back({label + " mean", s.count == 0 ? "none" : FormatFigure(v(s.mean), 2) + " " + u});
    stats.rows.push_back(
        {label + " standard deviation", s.count == 0 ? "none" : FormatFigure(d(s.stdev), 2) + " " + u});
  };
  extremes([&](int i) { return std::optional<double>(temp(i)); }, "Temperature", unit, "%.1f", 1,
           {limits.tempLow, limits.tempHigh});
  meanDev(a.temperatureC, "Temperature", unit, f);
  extremes([&](int i) { return std::optional<double>(hum(i)); }, "Humidity", "%RH", "%.1f", 1,
           {limits.rhLow, limits.rhHigh});
  meanDev(a.humidity, "Humidity", "%RH", false);
  extremes(
      [&](int i) -> std::optional<double> {
        const std::optional<double> dp = DewPointC(doc->temperature[static_cast<size_t>(i)],
                                                   doc->humidity[static_cast<size_t>(i)]);
        if (!dp) return std::nullopt;
        return f ? *dp * 1.8 + 32.0 : *dp;
      },
      "Dew point", unit, "%.2f", 2, {});
  meanDev(a.dewPointC, "Dew point", unit, f);
  stats.rows.push_back({"Mean kinetic temperature",
                        a.mktC ? FormatFigure(*a.mktC, 2) + " C (" + FormatFigure(*a.mktF, 2) + " F)" : "none"});
  stats.rows.push_back({"Activation energy", "83.144 kJ/mol"});
  r.sections.push_back(stats);

  ReviewSection verdicts{"Alarm limits", {}};
  struct Limit {
    std::string name;
    bool humidity, high;
    double value;
  };
  const Limit kinds[4] = {
      {StrFormat("Temperature above %.1f %s", limits.tempHigh, unit), false, true, limits.tempHigh},
      {StrFormat("Temperature below %.1f %s", limits.tempLow, unit), false, false, limits.tempLow},
      {StrFormat("Humidity above %.1f %%RH", limits.rhHigh), true, true, limits.rhHigh},
      {StrFormat("Humidity below %.1f %%RH", limits.rhLow), true, false, limits.rhLow},
  };
  const int64_t interval = view.sampleIntervalSeconds;
  for (const Limit& l : kinds) {
    auto value = [&](int i) { return l.humidity ? hum(i) : temp(i); };
    auto beyond = [&](int i) { return l.high ? value(i) > l.value : value(i) < l.value; };
    int count = 0;
    int64_t total = 0, longest = 0;
    for (int i = 0; i < n;) {
      if (!beyond(i)) {
        ++i;
        continue;
      }
      const int first = i;
      double extreme = value(i);
      while (i < n && beyond(i)) {
        extreme = l.high ? std::max(extreme, value(i)) : std::min(extreme, value(i));
        ++i;
      }
      // A reading stands for its interval, as the analysis counts time beyond a limit.
      const int64_t seconds = (i - first) * interval;
      ++count;
      total += seconds;
      longest = std::max(longest, seconds);
      r.excursions.push_back({l.name, when(ReadingTime(view, first)), when(ReadingTime(view, i - 1)),
                              FormatDuration(seconds),
                              FigureBesideLimits(extreme, {l.value}, 1, kLimitDecimals) + " " +
                                  (l.humidity ? "%RH" : unit)});
    }
    verdicts.rows.push_back({l.name, count == 0 ? "Within limits"
                                                : Count("excursion", "excursions", count) + ", " +
                                                      FormatDuration(total) + " beyond, longest " +
                                                      FormatDuration(longest)});
  }
  r.sections.push_back(verdicts);
  r.rangeText = n > 0 ? when(ReadingTime(view, 0)) + " to " + when(ReadingTime(view, n - 1)) + ", " +
                            Count("reading", "readings", n)
                      : "no readings";
  AddSignatureSection(r, in);
  return r;
}

std::vector<std::vector<ReviewLine>> PaginateReviewReport(const ReviewReport& report, int linesPerPage,
                                                          int graphLines) {
  using K = ReviewLine::Kind;
  if (linesPerPage < 3) linesPerPage = 3;
  std::vector<std::vector<ReviewLine>> pages(1);
  auto room = [&]() { return linesPerPage - static_cast<int>(pages.back().size()); };
  auto add = [&](ReviewLine line) {
    if (room() <= 0) pages.emplace_back();
    pages.back().push_back(line);
  };
  add({K::Title, 0, 0});
  for (int s = 0; s < static_cast<int>(report.sections.size()); ++s) {
    if (s == report.signatureSection) continue;
    // A heading never ends a page alone.
    if (room() < 3) pages.emplace_back();
    if (!pages.back().empty()) add({K::Blank, 0, 0});
    add({K::Heading, 0, s});
    for (int i = 0; i < static_cast<int>(report.sections[static_cast<size_t>(s)].rows.size()); ++i)
      add({K::Row, i, s});
  }
  if (!report.excursions.empty()) {
    if (room() < 4) pages.emplace_back();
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
  for (int i = 1; i < graphLines && i < linesPerPage - 7; ++i) add({K::Blank, 0, 0});
  if (report.signatureSection >= 0) {
    const int s = report.signatureSection;
    add({K::Blank, 0, 0});
    add({K::Heading, 0, s});
    for (int i = 0; i < static_cast<int>(report.sections[static_cast<size_t>(s)].rows.size()); ++i) add({K::Row, i, s});
  }
  for (int i = 0; i < 3; ++i) {
    add({K::Blank, 0, 0});
    add({K::Signature, i, 0});
  }
  return pages;
}

}  // namespace k7740
