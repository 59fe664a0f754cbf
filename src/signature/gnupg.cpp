// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/gnupg.h"

#include <gpgme.h>

#include <clocale>
#include <mutex>

namespace k7740 {

namespace {

// GPGME is set up once per process, and the outcome is kept in a static string. An empty string
// means GnuPG is usable. Every later call returns the same text without checking again.
std::string Initialise() {
  static std::string problem;
  static std::once_flag once;
  std::call_once(once, [] {
    // gpgme_check_version must run before any other GPGME call; a null argument accepts any
    // library version.
    if (!gpgme_check_version(nullptr)) {
      problem = "The GPGME library could not be initialised.";
      return;
    }
    // The pinentry shows its texts in the user's language and on the user's terminal.
    gpgme_set_locale(nullptr, LC_CTYPE, std::setlocale(LC_CTYPE, nullptr));
#ifdef LC_MESSAGES
    gpgme_set_locale(nullptr, LC_MESSAGES, std::setlocale(LC_MESSAGES, nullptr));
#endif
    // This checks that an OpenPGP engine (gpg) is installed and usable, so a missing gpg shows up
    // here and not at the first sign or verify.
    const gpgme_error_t err = gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP);
    if (err) problem = std::string("GnuPG (gpg) cannot be used: ") + gpgme_strerror(err) + ". Install gnupg.";
  });
  return problem;
}

std::string ErrorText(gpgme_error_t err) { return gpgme_strerror(err); }

// A context on the user's keyring.
gpgme_ctx_t NewContext(std::string& error) {
  // On failure the reason is left in error and null is returned. On success the caller owns the
  // context and releases it through Context.
  error = Initialise();
  if (!error.empty()) return nullptr;
  gpgme_ctx_t ctx = nullptr;
  const gpgme_error_t err = gpgme_new(&ctx);
  if (err) {
    error = "GnuPG cannot be used: " + ErrorText(err) + ".";
    return nullptr;
  }
  // No home folder set here: gpg finds it itself (GNUPGHOME, else ~/.gnupg) each time it runs,
  // and a context of its own would run gpg --version once more.
  gpgme_set_protocol(ctx, GPGME_PROTOCOL_OpenPGP);
  return ctx;
}

// These deleters let unique_ptr release GPGME contexts, data objects and key references on every
// return path.
struct ContextDeleter {
  void operator()(gpgme_ctx_t ctx) const { gpgme_release(ctx); }
};
using Context = std::unique_ptr<gpgme_context, ContextDeleter>;

struct DataDeleter {
  void operator()(gpgme_data_t d) const { gpgme_data_release(d); }
};
using Data = std::unique_ptr<gpgme_data, DataDeleter>;

struct KeyDeleter {
  void operator()(gpgme_key_t k) const { gpgme_key_unref(k); }
};
using Key = std::unique_ptr<_gpgme_key, KeyDeleter>;

Data DataFrom(const std::string& text) {
  gpgme_data_t d = nullptr;
  // With the copy flag 0, GPGME reads the caller's buffer in place, so text must outlive the
  // returned Data.
  if (gpgme_data_new_from_mem(&d, text.data(), text.size(), 0)) return nullptr;
  return Data(d);
}

Data EmptyData() {
  gpgme_data_t d = nullptr;
  if (gpgme_data_new(&d)) return nullptr;
  return Data(d);
}

// The data object is released and its memory handed over in one call, which leaves data empty. The
// buffer is copied into a std::string and then freed with gpgme_free.
std::string TakeText(Data& data) {
  size_t size = 0;
  char* mem = gpgme_data_release_and_get_mem(data.release(), &size);
  std::string s = mem ? std::string(mem, size) : std::string();
  gpgme_free(mem);
  return s;
}

// A key can sign only when its own flags allow it and at least one subkey is a secret,
// signing-capable subkey that is not revoked, expired, disabled or invalid.
bool CanSignNow(gpgme_key_t key) {
  if (!key || key->revoked || key->expired || key->disabled || key->invalid || !key->can_sign) return false;
  for (gpgme_subkey_t sub = key->subkeys; sub; sub = sub->next) {
    if (sub->can_sign && sub->secret && !sub->revoked && !sub->expired && !sub->disabled && !sub->invalid)
      return true;
  }
  return false;
}

// The first user id that is neither revoked nor invalid is preferred. If there is none, the first
// user id is used even if it is revoked. A key without user ids gives "".
std::string FirstUserId(gpgme_key_t key) {
  for (gpgme_user_id_t uid = key ? key->uids : nullptr; uid; uid = uid->next) {
    if (!uid->revoked && !uid->invalid && uid->uid) return uid->uid;
  }
  return key && key->uids && key->uids->uid ? key->uids->uid : "";
}

const char* ValidityText(gpgme_validity_t v) {
  switch (v) {
    case GPGME_VALIDITY_ULTIMATE:
      return "ultimate";
    case GPGME_VALIDITY_FULL:
      return "full";
    case GPGME_VALIDITY_MARGINAL:
      return "marginal";
    case GPGME_VALIDITY_NEVER:
      return "never";
    default:
      return "unknown";
  }
}

}  // namespace

SigningKeys ListSigningKeys(const std::string& pattern) {
  SigningKeys out;
  Context ctx(NewContext(out.error));
  if (!ctx) return out;
  // The last argument 1 lists secret keys only. An empty pattern is passed as null, which lists
  // every secret key.
  gpgme_error_t err = gpgme_op_keylist_start(ctx.get(), pattern.empty() ? nullptr : pattern.c_str(), 1);
  while (!err) {
    gpgme_key_t raw = nullptr;
    err = gpgme_op_keylist_next(ctx.get(), &raw);
    if (err) break;
    Key key(raw);
    if (CanSignNow(key.get()) && key->fpr) out.keys.push_back({key->fpr, FirstUserId(key.get())});
  }
  // EOF is the normal end of the listing. Any other error is reported, while the keys already
  // collected stay in out.keys.
  if (gpg_err_code(err) != GPG_ERR_EOF)
    out.error = "GnuPG could not list the secret keys: " + ErrorText(err) + ".";
  gpgme_op_keylist_end(ctx.get());
  return out;
}

ClearSignResult ClearSign(const std::string& text, const std::string& fingerprint) {
  ClearSignResult out;
  Context ctx(NewContext(out.error));
  if (!ctx) return out;
  // Armour and text mode give an ASCII clear-signed message with normalised line endings.
  gpgme_set_armor(ctx.get(), 1);
  gpgme_set_textmode(ctx.get(), 1);
  gpgme_key_t raw = nullptr;
  // The secret flag 1 makes the fingerprint resolve only to a key in the secret keyring.
  gpgme_error_t err = gpgme_get_key(ctx.get(), fingerprint.c_str(), &raw, 1);
  Key key(raw);
  if (err || !CanSignNow(key.get())) {
    out.error = "The secret key " + fingerprint + " cannot sign" +
                (err ? ": " + ErrorText(err) : std::string()) + ".";
    return out;
  }
  gpgme_signers_add(ctx.get(), key.get());
  Data in = DataFrom(text), signedText = EmptyData();
  if (!in || !signedText) {
    out.error = "Out of memory.";
    return out;
  }
  err = gpgme_op_sign(ctx.get(), in.get(), signedText.get(), GPGME_SIG_MODE_CLEAR);
  // A cancelled passphrase prompt is its own outcome and not a failure, so callers can tell the
  // two apart.
  if (gpg_err_code(err) == GPG_ERR_CANCELED || gpg_err_code(err) == GPG_ERR_FULLY_CANCELED) {
    out.outcome = SignOutcome::Cancelled;
    out.error = "Signing was cancelled.";
    return out;
  }
  const gpgme_sign_result_t result = gpgme_op_sign_result(ctx.get());
  // Signing can return no error yet name invalid signers or produce no signature. The first
  // invalid signer's reason is then reported, and a cancel hidden there is still treated as
  // cancelled.
  if (err || !result || !result->signatures || result->invalid_signers) {
    const gpgme_error_t why =
        err ? err : (result && result->invalid_signers ? result->invalid_signers->reason : err);
    if (gpg_err_code(why) == GPG_ERR_CANCELED) {
      out.outcome = SignOutcome::Cancelled;
      out.error = "Signing was cancelled.";
      return out;
    }
    out.error = "GnuPG could not sign" + (why ? ": " + ErrorText(why) : std::string()) + ".";
    return out;
  }
  out.clearSigned = TakeText(signedText);
  out.outcome = SignOutcome::Signed;
  return out;
}

// The context lives as long as the checker. keys caches the keyring's answer for each fingerprint
// a signature names, so repeated checks of the same signer look it up once.
struct MessageChecker::Impl {
  Context ctx;
  struct KnownKey {
    std::string fingerprint, userId;
  };
  std::map<std::string, KnownKey> keys;  // by the fingerprint a signature names
};

// If no context can be made, error_ keeps the reason and every Check returns it as the detail.
MessageChecker::MessageChecker() : impl_(std::make_unique<Impl>()) { impl_->ctx.reset(NewContext(error_)); }

MessageChecker::~MessageChecker() = default;

CheckedMessage MessageChecker::Check(const std::string& clearSigned) {
  CheckedMessage out;
  if (!impl_->ctx) {
    out.detail = error_;
    return out;
  }
  gpgme_ctx_t ctx = impl_->ctx.get();
  Data sig = DataFrom(clearSigned), plain = EmptyData();
  if (!sig || !plain) {
    out.detail = "Out of memory.";
    return out;
  }
  // A null signed-text argument tells GPGME the input is clear-signed; the text without the
  // signature goes to plain.
  const gpgme_error_t err = gpgme_op_verify(ctx, sig.get(), nullptr, plain.get());
  // The plain text is taken even when verification fails, so the caller still receives whatever
  // was recovered.
  out.plain = TakeText(plain);
  const gpgme_verify_result_t result = gpgme_op_verify_result(ctx);
  if (err || !result || !result->signatures) {
    out.detail = err ? ErrorText(err) : "no signature found";
    return out;
  }
  // Only the first signature of the message is examined.
  const gpgme_signature_t s = result->signatures;
  out.fingerprint = s->fpr ? s->fpr : "";
  out.validity = ValidityText(s->validity);
  out.made = static_cast<std::time_t>(s->timestamp);
  const gpg_err_code_t code = gpg_err_code(s->status);
  // With no public key nothing is looked up: the fingerprint stays the one the signature names,
  // and no signer is filled in.
  if (code == GPG_ERR_NO_PUBKEY) {
    out.check = SignatureCheck::UnknownKey;
    return out;
  }
  // The signer as the keyring names it; a subkey's signature shows its primary key.
  auto found = impl_->keys.find(out.fingerprint);
  if (found == impl_->keys.end()) {
    gpgme_key_t raw = nullptr;
    Impl::KnownKey known{out.fingerprint, ""};
    // The lookup uses the public keyring (secret flag 0). A failed lookup is cached as well, with
    // an empty user id, so the same unknown fingerprint is not queried again.
    if (!gpgme_get_key(ctx, out.fingerprint.c_str(), &raw, 0)) {
      Key key(raw);
      if (key->fpr) known.fingerprint = key->fpr;
      known.userId = FirstUserId(key.get());
    }
    found = impl_->keys.emplace(out.fingerprint, known).first;
  }
  out.fingerprint = found->second.fingerprint;
  out.signer = found->second.userId;
  // The tests run in order: a bad signature, then a revoked key, then an expired key, then a good
  // one. Good needs no error status and no red summary bit; anything else counts as bad, with
  // GPGME's text as the detail.
  if (code == GPG_ERR_BAD_SIGNATURE) {
    out.check = SignatureCheck::Bad;
    out.detail = ErrorText(s->status);
  } else if (code == GPG_ERR_CERT_REVOKED || (s->summary & GPGME_SIGSUM_KEY_REVOKED)) {
    out.check = SignatureCheck::KeyRevoked;
  } else if (code == GPG_ERR_KEY_EXPIRED || (s->summary & GPGME_SIGSUM_KEY_EXPIRED)) {
    out.check = SignatureCheck::KeyExpired;
  } else if (code == GPG_ERR_NO_ERROR && !(s->summary & GPGME_SIGSUM_RED)) {
    out.check = SignatureCheck::Good;
  } else {
    out.check = SignatureCheck::Bad;
    out.detail = ErrorText(s->status);
  }
  return out;
}

}  // namespace k7740
