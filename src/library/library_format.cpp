// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "library/library_format.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/export.h"
#include "archive/archive_format.h"
#include "common/text.h"

namespace k7740 {

namespace {

using Json = nlohmann::ordered_json;

// Day, month, two-digit year, then the time to the second.
constexpr const char* kTimeFormat = "%d/%m/%y %H:%M:%S";
// There are 13 columns. The header and every row use the same widths, so they line up. The file
// name comes last and is unpadded, so a long path shifts nothing.
constexpr const char* kRow = "%-17s  %-17s  %8s  %8s  %7s  %7s  %6s  %6s  %10s  %-12s  %-16s  %-20s  %s\n";

// An absent value, NaN or infinity becomes JSON null. Anything else goes through Tenths.
Json JsonValue(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return Tenths(*v);
}

// Meanings are joined with ", ", so {"reviewed", "approved"} gives "reviewed, approved". No
// signatures, or only empty ones, give "-".
std::string Meanings(const std::vector<std::string>& signatures) {
  std::string out;
  for (const std::string& m : signatures) out += (out.empty() ? "" : ", ") + m;
  return out.empty() ? "-" : out;
}

}  // namespace

std::string FormatLibraryText(const std::vector<LibraryEntry>& entries) {
  std::string out = StrFormat(kRow, "Start", "End", "Readings", "Interval", "T min C", "T max C", "RH min",
                              "RH max", "Excursions", "Uploaded by", "Host", "Signatures", "File");
  for (const LibraryEntry& le : entries) {
    const ArchiveEntry& e = le.figures;
    // The c_str pointers of the temporary strings stay valid until the whole statement ends. The
    // end time shows "-" when there are no readings, while the JSON still gives one.
    out += StrFormat(kRow, FormatLocalTime(e.start, kTimeFormat).c_str(),
                     e.readings > 0 ? FormatLocalTime(e.end, kTimeFormat).c_str() : "-",
                     StrFormat("%d", e.readings).c_str(), StrFormat("%d s", e.intervalSeconds).c_str(),
                     ArchiveFigureText(e.temperatureMinC).c_str(), ArchiveFigureText(e.temperatureMaxC).c_str(),
                     ArchiveFigureText(e.humidityMinRh).c_str(), ArchiveFigureText(e.humidityMaxRh).c_str(),
                     StrFormat("%d", e.excursions).c_str(), le.uploadedBy.c_str(), le.host.c_str(),
                     Meanings(le.signatures).c_str(), e.path.c_str());
  }
  return out;
}

// Keys come out in the order written, because Json is ordered_json.
std::string FormatLibraryJson(const std::vector<LibraryEntry>& entries) {
  Json list = Json::array();
  for (const LibraryEntry& le : entries) {
    const ArchiveEntry& e = le.figures;
    list.push_back(Json{{"file", e.path},
                        {"start", FormatIsoLocalTime(e.start)},
                        {"end", FormatIsoLocalTime(e.end)},
                        {"readings", e.readings},
                        {"interval_s", e.intervalSeconds},
                        {"temperature_min_c", JsonValue(e.temperatureMinC)},
                        {"temperature_max_c", JsonValue(e.temperatureMaxC)},
                        {"humidity_min_rh", JsonValue(e.humidityMinRh)},
                        {"humidity_max_rh", JsonValue(e.humidityMaxRh)},
                        {"excursions", e.excursions},
                        {"sha256", le.sha256},
                        {"uploaded_by", le.uploadedBy},
                        {"host", le.host},
                        {"signatures", le.signatures}});
  }
  // The output is indented by two. Bytes that are not UTF-8 are replaced rather than thrown on,
  // and a final newline is added.
  return list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Only exactly 1 takes the singular, so 0 reads "0 recordings wait for the library".
std::string LibraryWaitingText(int waiting) {
  return waiting == 1 ? "1 recording waits for the library"
                      : StrFormat("%d recordings wait for the library", waiting);
}

std::string LibraryAuditWaitingText(int64_t waiting) {
  return waiting == 1 ? "1 audit entry waits for the library"
                      : StrFormat("%lld audit entries wait for the library", static_cast<long long>(waiting));
}

// Skipped files go to err before the summary. The waiting count is appended only when it is above
// 0.
void PrintLibrarySync(const SyncReport& r, std::ostream& out, std::ostream& err) {
  for (const std::string& s : r.skipped) err << "Skipped: " << s << '\n';
  out << StrFormat("Library: %d uploaded, %d there already, %d signatures added", r.uploaded, r.alreadyThere,
                   r.signaturesAdded)
      << (r.waiting > 0 ? "; " + LibraryWaitingText(r.waiting) : std::string()) << ".\n";
  if (r.auditAdded > 0) out << StrFormat("Library: %d audit entries added.\n", r.auditAdded);
  if (!r.auditProblem.empty()) err << "Warning: no audit entries were sent: " << r.auditProblem << ".\n";
  // front() is reached only when the list is not empty. For example, 3 conflicts starting at entry
  // 12 print "3 entries ... (the first: entry 12)".
  if (!r.auditConflicts.empty()) {
    err << StrFormat(
        "Warning: the library holds %zu entries of this computer's audit trail otherwise than"
        " the trail here (the first: entry %lld): the trail here was changed after they were"
        " uploaded.\n",
        r.auditConflicts.size(), static_cast<long long>(r.auditConflicts.front()));
  }
  // Each refused signature counts once, so 2 print "2 signatures were not uploaded".
  if (r.signaturesRefused > 0) {
    err << (r.signaturesRefused == 1 ? std::string("1 signature was")
                                     : StrFormat("%d signatures were", r.signaturesRefused))
        << " not uploaded: this user may not add signatures (the role k7740_reviewer may); a reviewer's"
           " sync sends them.\n";
  }
}

}  // namespace k7740
