// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// OpenPGP through GPGME: the user's own GnuPG keyring and agent. A passphrase is only ever asked
// by gpg-agent's pinentry; this program never sees one.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace k7740 {

// A secret key that can sign now (not expired, revoked, disabled or invalid).
struct SigningKey {
  std::string fingerprint;  // the primary key's, 40 uppercase hex digits
  std::string userId;       // the first user ID, "Name <e-mail>"
};

struct SigningKeys {
  std::vector<SigningKey> keys;
  std::string error;  // GnuPG could not be asked
};

// The keyring's usable secret keys, in its order; pattern (a fingerprint, an e-mail, a name)
// narrows the list as gpg --list-secret-keys PATTERN does.
SigningKeys ListSigningKeys(const std::string& pattern = {});

enum class SignOutcome { Signed, Cancelled, Failed };

struct ClearSignResult {
  SignOutcome outcome = SignOutcome::Failed;
  std::string clearSigned;  // the armoured message
  std::string error;
};

// Clear-signs text with the secret key of that fingerprint; the agent asks for its passphrase.
ClearSignResult ClearSign(const std::string& text, const std::string& fingerprint);

// What GnuPG says of one clear-signed message.
enum class SignatureCheck { Good, Bad, UnknownKey, KeyExpired, KeyRevoked };

struct CheckedMessage {
  SignatureCheck check = SignatureCheck::Bad;
  std::string plain;        // the signed text as GnuPG gives it back (empty when unreadable)
  std::string fingerprint;  // the signing key's primary fingerprint, else the one the signature names
  std::string signer;       // the key's first user ID; empty for an unknown key
  std::string validity;     // the key's validity: ultimate, full, marginal, never, unknown
  std::time_t made = 0;     // the signature's own time
  std::string detail;       // GnuPG's reason when not good
};

// Checks messages one after another in one GPGME context; keys looked up once each.
class MessageChecker {
 public:
  MessageChecker();
  ~MessageChecker();
  MessageChecker(const MessageChecker&) = delete;
  MessageChecker& operator=(const MessageChecker&) = delete;

  // Empty when GnuPG can be used; else why not (then every Check is Bad with this detail).
  const std::string& error() const { return error_; }
  CheckedMessage Check(const std::string& clearSigned);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace k7740
