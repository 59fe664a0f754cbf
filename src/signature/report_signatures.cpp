// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/report_signatures.h"

namespace k7740 {

void AddSignaturesToReview(ReviewReportInput& in, const std::string& recordPath) {
  // Verifies the signature file here, on the calling thread, and then fills the report exactly as
  // the overload below does.
  AddSignaturesToReview(in, VerifyRecordingSignatures(recordPath));
}

void AddSignaturesToReview(ReviewReportInput& in, const RecordingSignatures& s) {
  for (const SignatureEntry& e : s.entries) {
    ReviewSignature r;
    r.meaning = e.statement ? MeaningText(e.statement->meaning) : "Unreadable statement";
    // "Name <e-mail>" as the key's user ID has it.
    const size_t open = e.signer.rfind('<');
    const size_t close = e.signer.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      r.name = CleanStatementField(e.signer.substr(0, open));
      r.email = e.signer.substr(open + 1, close - open - 1);
    } else {
      r.name = e.signer.empty() ? "(key not in the keyring)" : e.signer;
    }
    r.signedAt = e.statement ? LocalTimeWithOffset(e.statement->signedAt) : "";
    r.fingerprint = e.fingerprint;
    r.state = StateText(e.state, e.fingerprint);
    r.good = e.state == SignatureState::Good;
    in.signatures.push_back(std::move(r));
  }
  // When the signature file is missing, the problem is left as it was. Otherwise an error wins
  // over damage text, and when both are empty the problem is cleared.
  if (!s.sigFileMissing) in.signatureProblem = !s.error.empty() ? s.error : s.damage;
}

}  // namespace k7740
