// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the audit trail keeps of a signing, from the window and the command line alike.
#pragma once

#include "audit/audit_entry.h"
#include "signature/verification.h"

namespace k7740 {

// The record's SHA-256 and the statement's as signed, the meaning and the key's fingerprint; or,
// for a signing that failed or was cancelled, why.
AuditDetails SignAuditDetails(const SignOutput& output, SignatureMeaning meaning);

}  // namespace k7740
