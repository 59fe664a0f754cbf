// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report's electronic signatures: the record file's statements as checked now.
#pragma once

#include <string>

#include "report/review_report.h"
#include "signature/verification.h"

namespace k7740 {

// Puts each statement of a record file's signatures, as checked, into in (nothing when the file
// has no signature file).
void AddSignaturesToReview(ReviewReportInput& in, const RecordingSignatures& checked);
// The same, the record file's signature file checked here (GnuPG runs: not on an event loop).
void AddSignaturesToReview(ReviewReportInput& in, const std::string& recordPath);

}  // namespace k7740
