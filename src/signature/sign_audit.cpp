// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/sign_audit.h"

#include "audit/audit_actions.h"
#include "report/review_report.h"

namespace k7740 {

AuditDetails SignAuditDetails(const SignOutput& output, SignatureMeaning meaning) {
  // Parsed only to take the record's SHA-256 from it. A statement that does not parse leaves that
  // field empty.
  const std::optional<SignatureStatement> statement = ParseStatement(output.statement);
  // The hash of the statement text exactly as it was handed to signing. It is empty when there was
  // no statement, for example when preparing it failed.
  const std::string statementSha =
      output.statement.empty()
          ? std::string()
          : Sha256Hex(reinterpret_cast<const uint8_t*>(output.statement.data()), output.statement.size());
  const bool signedOne = output.status == SignStatus::Signed;
  return AuditSignDetails(statement ? statement->sha256 : std::string(), MeaningText(meaning), output.key.fingerprint,
                          statementSha, signedOne ? std::string() : output.message);
}

}  // namespace k7740
