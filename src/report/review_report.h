// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report: what quality review signs, as data. Every figure, time and verdict is
// worked out here; the page painter only places the lines this gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "range/time_range.h"
#include "recording/recording.h"

namespace k7740 {

// SHA-256 of the bytes, lowercase hex, 64 characters.
std::string Sha256Hex(const uint8_t* data, size_t size);

// An electronic signature of the record file as checked when the report is made.
struct ReviewSignature {
  std::string meaning, name, email, signedAt, fingerprint, state;
  bool good = false;  // the signature holds for the file as it is now
};

// What a report is made from. The recording is the whole file; span, when given, is the part
// the report covers (not empty).
struct ReviewReportInput {
  const CTevDoc* doc = nullptr;
  const RecordingView* view = nullptr;
  std::optional<ReadingSpan> span;
  std::string fileName;     // the record file's name as the report names it
  std::string sha256;       // of the file's bytes as read
  std::string archivePath;  // a download not saved yet: its copy in the download archive
  std::time_t made = 0;
  // The signature file's statements; none when the file has no signature file.
  std::vector<ReviewSignature> signatures;
  std::string signatureProblem;  // a signature file that is damaged or cannot be read
  // The audit trail's last entry and hash when the report was made: label and text lines.
  std::vector<std::pair<std::string, std::string>> auditTrail;
};

struct ReviewRow {
  std::string label, value;
  bool alert = false;  // drawn to stand out: a signature or signature file that does not hold
};

struct ReviewSection {
  std::string heading;
  std::vector<ReviewRow> rows;
};

// One run of readings beyond one limit.
struct ReviewExcursion {
  std::string limit, start, end, duration, extreme;
};

struct ReviewReport {
  std::string title;
  std::string fileName;
  std::vector<ReviewSection> sections;  // file, recording, statistics, limits
  std::vector<ReviewExcursion> excursions;
  std::string rangeText;  // the readings the graph shows, one line
  int signatureSection = -1;  // the section of electronic signatures, shown above the lines to sign
};

inline constexpr const char* kReviewReportTitle = "Review Report";
inline constexpr const char* kExcursionTableHeading = "Excursions";
inline constexpr const char* kExcursionColumns[5] = {"Limit", "Start", "End", "Duration", "Extreme reading"};
inline constexpr const char* kElectronicSignaturesHeading = "Electronic signatures";
inline constexpr const char* kSignatureLabels[3] = {"Reviewed by", "Date", "Signature"};

ReviewReport BuildReviewReport(const ReviewReportInput& in);

// v written with decimals from fewest up to maxDecimals, until it stands, as written, on its
// own side of each limit it differs from: an excursion never reads as the limit it crossed.
std::string FigureBesideLimits(double v, std::initializer_list<double> limits, int fewest, int maxDecimals);

// The report's own value ranges for its graph, whatever the settings file says: every reading
// of the recording given (as the curves draw them) and its four alarm lines, each axis on ten
// whole steps of 1, 2 or 5 times a power of ten (humidity kept within 0 .. 100 where it fits).
struct ReviewGraphRanges {
  int tempLow = 0, tempHigh = 10, rhLow = 0, rhHigh = 100;
};
ReviewGraphRanges ReviewGraphRangesOf(const CTevDoc& doc, const RecordingView& view);

// How the report's lines fall onto pages.
struct ReviewLine {
  enum class Kind { Title, Heading, Row, TableHeader, TableRow, Blank, Graph, Signature };
  Kind kind = Kind::Blank;
  int index = 0;  // section row, excursion or signature label
  int section = 0;
};

// Fewer lines than this on a page are taken as this many.
inline constexpr int kFewestReviewLinesPerPage = 3;

// linesPerPage text lines fit on a page; the graph takes graphLines of them and the signature
// block follows it on the same page. A table that runs over repeats its header line.
std::vector<std::vector<ReviewLine>> PaginateReviewReport(const ReviewReport& report, int linesPerPage,
                                                          int graphLines);

}  // namespace k7740
