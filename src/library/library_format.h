// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The library listing in the local archive's columns and JSON keys, plus who uploaded each
// recording from which computer and its signatures.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "library/library.h"
#include "library/library_sync.h"

namespace k7740 {

// The archive's columns, then "Uploaded by", "Host", "Signatures" (meanings, comma-separated)
// before the file name.
std::string FormatLibraryText(const std::vector<LibraryEntry>& entries);

// The archive's keys ("file" is the name it was uploaded under), plus "sha256", "uploaded_by",
// "host" and "signatures" (an array of meanings, oldest first).
std::string FormatLibraryJson(const std::vector<LibraryEntry>& entries);

// "1 recording waits for the library", "N recordings wait for the library".
std::string LibraryWaitingText(int waiting);
// "1 audit entry waits for the library", "N audit entries wait for the library".
std::string LibraryAuditWaitingText(int64_t waiting);

// What a sync did ("Library: ..." on out) and what it could not do (on err).
void PrintLibrarySync(const SyncReport& r, std::ostream& out, std::ostream& err);

}  // namespace k7740
