// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The review report's electronic signatures: the record file's statements as checked now.
#pragma once

#include <string>

#include "report/review_report.h"

namespace k7740 {

// Checks recordPath's signature file and puts each statement into in (nothing when the file
// has no signature file).
void AddSignaturesToReview(ReviewReportInput& in, const std::string& recordPath);

}  // namespace k7740
