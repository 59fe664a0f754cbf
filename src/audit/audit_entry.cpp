// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_entry.h"

#include <nettle/sha2.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "common/file_io.h"

namespace k7740 {

namespace {

// Written as the first canonical line, so the format name is part of every hashed entry and a
// change to it changes every hash.
constexpr const char* kFormat = "k7740-audit-1";

// Appends one canonical "name=value" line; the value is escaped, so it holds no raw line feed and
// each field stays on a line of its own.
void Line(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += '=';
  out += EscapeAuditValue(value);
  out += '\n';
}

// Only lowercase letters, digits and underscores pass, which keeps "=" and line feeds out of keys:
// DecodeAuditDetails splits a line at its first "=" and the text at each line feed. An empty key
// fails.
bool ValidKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string UserName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // A nonzero return, such as for an entry too large for the buffer, falls through to the same
  // "uid N" text as a missing entry, e.g. "uid 1000".
  if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  // A user without an entry in the user database (a container, a removed account).
  return "uid " + std::to_string(uid);
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the zeroed buffer is passed, so the last byte stays NUL even when a long
  // name is cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

}  // namespace

// Linear search that returns the first matching pair; a later duplicate key is never seen, and a
// missing key and an empty value both give "".
std::string AuditEntry::Detail(const std::string& key) const {
  for (const auto& [k, v] : details) {
    if (k == key) return v;
  }
  return {};
}

std::time_t AuditEntry::Seconds() const {
  struct tm tm {};
  int y, mo, d, h, mi, s;
  // The pattern stops after the seconds, so the ".mmmZ" tail is ignored; fewer than six numbers
  // read gives -1. timegm reads the fields as UTC, matching the "Z" form written by AuditUtcText.
  if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return ::timegm(&tm);
}

std::string EscapeAuditValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  // Bytes are taken unsigned, so UTF-8 bytes of 0x80 and above compare above 0x7f and pass through
  // unchanged.
  for (unsigned char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      // The byte's high and low nibble become two lowercase hex digits: 0x1b gives "\x1b" (1 and
      // 11).
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnescapeAuditValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash as the very last byte has nothing after it and is kept literally.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 'x' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 && HexDigit(value[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
      i += 2;
    } else {
      // Any other escape drops its backslash: "\\" gives one backslash and "\q" gives "q".
      out += next;
    }
  }
  return out;
}

// Same line layout as CanonicalAuditEntry's detail lines without the "detail." prefix; Verify
// relies on this when it rebuilds the hashed text from the stored column.
std::string EncodeAuditDetails(const AuditDetails& details) {
  std::string out;
  for (const auto& [key, value] : details) {
    out += key;
    out += '=';
    out += EscapeAuditValue(value);
    out += '\n';
  }
  return out;
}

AuditDetails DecodeAuditDetails(const std::string& text) {
  AuditDetails details;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    // Split at the first "=" only, so a value may contain "=" (escaping leaves it alone); lines
    // without "=", empty ones included, are skipped.
    if (eq != std::string::npos) details.emplace_back(line.substr(0, eq), UnescapeAuditValue(line.substr(eq + 1)));
    start = end + 1;
  }
  return details;
}

// Field order and spelling fix the hashed bytes, so moving one Line call changes every hash. row
// and hash are left out: row is storage only and hash is computed over this text. The reserve is
// only a size estimate.
std::string CanonicalAuditEntry(const AuditEntry& e) {
  std::string out;
  out.reserve(256 + e.details.size() * 48);
  Line(out, "format", kFormat);
  Line(out, "sequence", std::to_string(e.sequence));
  Line(out, "time", e.time);
  Line(out, "utc_offset", e.utcOffset);
  Line(out, "user", e.user);
  Line(out, "uid", std::to_string(e.uid));
  Line(out, "host", e.host);
  Line(out, "program", e.program);
  Line(out, "version", e.version);
  Line(out, "action", e.action);
  Line(out, "previous", e.previousHash);
  for (const auto& [key, value] : e.details) {
    out += "detail.";
    out += key;
    out += '=';
    out += EscapeAuditValue(value);
    out += '\n';
  }
  return out;
}

// The whole buffer goes through one update, and the 32-byte digest is written as 64 lowercase hex
// characters, high nibble first.
std::string AuditSha256(const void* data, size_t size) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, size, static_cast<const uint8_t*>(data));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// ReadWholeFile fills error on failure, and the empty string tells the caller there is no hash.
std::string AuditSha256OfFile(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return {};
  return AuditSha256(bytes.data(), bytes.size());
}

std::string AuditUtcText(int64_t unixMs) {
  // Integer division splits the milliseconds: 1500 gives second 1 and the ".500" tail from 1500 %
  // 1000.
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  struct tm tm {};
  ::gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMs % 1000));
  return text;
}

std::string AuditUtcOffsetText(std::time_t t) {
  struct tm tm {};
  ::localtime_r(&t, &tm);
  // tm_gmtoff is seconds east of UTC at that moment, daylight saving included: -16200 gives sign
  // '-', 16200 / 3600 = 4 and (16200 % 3600) / 60 = 30, so "-04:30".
  long offset = tm.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[48];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  return text;
}

AuditEntry MakeAuditEntry(const std::string& program, const std::string& action, AuditDetails details,
                          int64_t unixMs) {
  // Now in milliseconds from CLOCK_REALTIME: seconds times 1000 plus nanoseconds divided by
  // 1000000.
  if (unixMs < 0) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    unixMs = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  // All keys are checked before anything is filled in, so a throw leaves no half-made entry.
  for (const auto& detail : details) {
    // The program's own keys only: a bad one is a programming error.
    if (!ValidKey(detail.first)) throw std::invalid_argument("audit detail key: " + detail.first);
  }
  AuditEntry e;
  e.time = AuditUtcText(unixMs);
  // The offset is taken for the same second as the time, so both describe one moment.
  e.utcOffset = AuditUtcOffsetText(static_cast<std::time_t>(unixMs / 1000));
  const uid_t uid = ::getuid();
  e.uid = uid;
  e.user = UserName(uid);
  e.host = HostName();
  e.program = program;
  e.version = K7740_VERSION;
  e.action = action;
  // sequence, previousHash and hash stay at their defaults here; row too.
  e.details = std::move(details);
  return e;
}

}  // namespace k7740
