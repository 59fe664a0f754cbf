// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// This computer's audit trail in the site library: its entries as the trail made them (the
// canonical bytes each hash is over, and the fields as columns for queries), one chain per
// trail, and the check of every chain the library holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_entry.h"
#include "library/library.h"
#include "library/library_sync.h"

namespace k7740 {

// The name of a trail's chain in the library: this computer's host name and the trail's path
// ("lab-3:/var/lib/k7740/audit.sqlite"), so that two trails of one computer (per user) are
// two chains, as they are two chains here.
std::string AuditChainName(const std::string& trailPath);

// The entry as the library keeps it.
LibraryAuditEntry LibraryAuditEntryOf(const AuditEntry& e);

// The entry a canonical text describes; none when the text is not one (fields missing, out of
// their order, or not written as CanonicalAuditEntry writes them).
std::optional<AuditEntry> ParseCanonicalAuditEntry(const std::string& canonical);

// The trail at trailPath as a sync reads it: its entries by number, a batch at a time.
AuditSource TrailAuditSource(const std::string& trailPath);

// How many entries of the trail at trailPath the library lacks: those numbered above the newest
// it holds of the trail's chain, and those still in the trail's pending file. nullopt with
// error (the connection's, or the trail's) when either cannot be read.
std::optional<int64_t> AuditEntriesWaiting(LibraryConnection& c, const std::string& trailPath,
                                           std::string& error);

// One chain of the library, checked as the local trail is: each entry's SHA-256 is that of its
// canonical bytes, its columns are what those bytes say, numbers run 1, 2, 3... and each entry
// names the one before.
struct LibraryChainCheck {
  std::string computer;
  int64_t entries = 0;
  int64_t firstBroken = 0;  // 0 when intact
  std::string how;          // "changed", "missing"
  std::string text;         // "N entries, chain intact" or "Entry N: changed (why)."
};

// Every chain of the library, by name; nullopt with the connection's error on failure.
std::optional<std::vector<LibraryChainCheck>> CheckLibraryChains(LibraryConnection& c);

}  // namespace k7740
