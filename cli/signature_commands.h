// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli sign and verify: OpenPGP signature statements of a record file, kept in
// FILE.record.sig and checkable with gpg --verify.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace k7740 {

// sign FILE.record --meaning M [--comment TEXT] [--key FINGERPRINT|E-MAIL]. args are the words
// from "sign" on. 0 signed; 1 signing failed or was cancelled at the pinentry; 2 bad usage, a
// bad file or no usable secret key.
int RunSignCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// verify FILE.record [--json]. 0 when there is at least one statement and every one is good;
// 1 otherwise; 2 bad usage or a file that cannot be read.
int RunVerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace k7740
