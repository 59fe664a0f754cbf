// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signature/statement.h"

#include <cctype>
#include <vector>

#include "common/text.h"
#include "recording/stored_texts.h"

namespace k7740 {

namespace {

// Indexed by the enum's value, so this order must match the order of SignatureMeaning's members.
constexpr const char* kMeaningTexts[] = {"Reviewed", "Approved", "Released", "Rejected"};
// Indexed in the order the fields stand in the text. StatementText and ParseStatement both rely on
// this order and on each name ending in exactly one blank.
constexpr const char* kFieldNames[] = {
    "File: ", "SHA-256: ", "Readings: ", "Meaning: ", "Comment: ", "Signed: "};

// tm_gmtoff is the local offset east of UTC, in seconds, at t itself. So two times either side of
// a daylight-saving change give different offsets.
long UtcOffset(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

std::string OffsetText(long offset) {
  const char sign = offset < 0 ? '-' : '+';
  const long a = offset < 0 ? -offset : offset;
  // Hours and minutes of the absolute offset: -16200 seconds gives "-04:30". Leftover seconds are
  // dropped.
  return StrFormat("%c%02ld:%02ld", sign, a / 3600, a / 60 % 60);
}

// An empty string passes, so callers check the length themselves.
bool IsLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

const char* MeaningText(SignatureMeaning meaning) { return kMeaningTexts[static_cast<int>(meaning)]; }

// Each meaning's name is compared with the text in lower case, byte by byte, after the lengths
// match. Only ASCII letters change case.
std::optional<SignatureMeaning> ParseMeaning(std::string_view text) {
  for (SignatureMeaning m : kAllMeanings) {
    const std::string_view name = MeaningText(m);
    if (name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) ==
             std::tolower(static_cast<unsigned char>(text[i]));
    }
    if (same) return m;
  }
  return std::nullopt;
}

std::string UtcTimeText(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::time_t ParseUtcTimeText(std::string_view text) {
  // Exactly YYYY-MM-DDTHH:MM:SSZ.
  static constexpr char kForm[] = "dddd-dd-ddTdd:dd:ddZ";
  // sizeof counts the terminating NUL, hence the -1: the form has 20 characters.
  if (text.size() != sizeof kForm - 1) return -1;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each 'd' position needs a digit, and every other position must be that exact character.
    if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != kForm[i]) return -1;
  }
  auto num = [&](size_t at, size_t n) { return LeadingInt(text.substr(at, n)); };
  std::tm tm{};
  // tm counts years from 1900 and months from 0.
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(5, 2) - 1;
  tm.tm_mday = num(8, 2);
  tm.tm_hour = num(11, 2);
  tm.tm_min = num(14, 2);
  tm.tm_sec = num(17, 2);
  // timegm reads tm as UTC, whatever the local zone is.
  const std::time_t t = timegm(&tm);
  // Month 13 or a 31st of February would be normalised: not the text of any time.
  return UtcTimeText(t) == text ? t : -1;
}

std::string LocalTimeWithOffset(std::time_t t) {
  // The offset is the one in force at t, not the one in force now.
  return FormatLocalTime(t, "%Y-%m-%d %H:%M:%S") + " " + OffsetText(UtcOffset(t));
}

std::string ReadingsLine(const RecordingView& view) {
  const int n = view.readingCount;
  // Zero or a negative count gives just "0" and no times.
  if (n <= 0) return "0";
  const std::time_t first = ReadingTime(view, 0), last = ReadingTime(view, n - 1);
  const long a = UtcOffset(first), b = UtcOffset(last);
  const char* fmt = "%Y-%m-%d %H:%M:%S";
  // Only the first and last reading times are compared. When their offsets agree, the offset is
  // printed once at the end.
  if (a == b) {
    return StrFormat("%d, %s to %s (%s)", n, FormatLocalTime(first, fmt).c_str(),
                     FormatLocalTime(last, fmt).c_str(), OffsetText(a).c_str());
  }
  return StrFormat("%d, %s (%s) to %s (%s)", n, FormatLocalTime(first, fmt).c_str(), OffsetText(a).c_str(),
                   FormatLocalTime(last, fmt).c_str(), OffsetText(b).c_str());
}

std::string CleanStatementField(std::string_view text) {
  std::string s = CleanStoredText(text);
  // Only ' ' is trimmed. Text that is all blanks gives an empty string.
  const size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  // find_last_not_of cannot return npos here, because begin found a character that is not a blank.
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

std::string StatementText(const SignatureStatement& st) {
  std::string t = kStatementFirstLine;
  t += '\n';
  // The file name and comment are cleaned again here, so a line break inside them cannot add a
  // line and break ParseStatement's count of seven.
  t += kFieldNames[0] + CleanStatementField(st.fileName) + '\n';
  // The hash is written as it is. ParseStatement later rejects anything that is not 64 lowercase
  // hex digits.
  t += kFieldNames[1] + st.sha256 + '\n';
  t += kFieldNames[2] + CleanStatementField(st.readings) + '\n';
  t += std::string(kFieldNames[3]) + MeaningText(st.meaning) + '\n';
  // No blank at a line's end: the clear-signed form drops it.
  const std::string comment = CleanStatementField(st.comment);
  // An empty comment gives "Comment:" with no blank after it. ParseStatement accepts that form.
  t += (comment.empty() ? std::string("Comment:") : kFieldNames[4] + comment) + '\n';
  t += kFieldNames[5] + UtcTimeText(st.signedAt) + '\n';
  return t;
}

std::optional<SignatureStatement> ParseStatement(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<SignatureStatement> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::vector<std::string_view> lines;
  // Splits on '\n' and drops one CR before each break. Text with no final break still yields its
  // last line.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Seven lines: the first line and then six fields.
  if (lines.size() != 7) return fail(StrFormat("%zu lines instead of 7", lines.size()));
  if (lines[0] != kStatementFirstLine)
    return fail("the first line is not \"" + std::string(kStatementFirstLine) + "\"");
  std::string_view values[6];
  for (int i = 0; i < 6; ++i) {
    // The name with its colon; the one blank after it may have gone with an empty value.
    const std::string_view name =
        std::string_view(kFieldNames[i]).substr(0, std::string_view(kFieldNames[i]).size() - 1);
    std::string_view line = lines[i + 1];
    if (line.substr(0, name.size()) != name) {
      return fail(StrFormat("line %d is not the %s field", i + 2,
                            std::string(name.substr(0, name.size() - 1)).c_str()));
    }
    line.remove_prefix(name.size());
    // After the colon there must be nothing or a blank. Only that one blank is removed, so any
    // further leading blanks stay in the value.
    if (!line.empty() && line[0] != ' ')
      return fail(StrFormat("line %d has no blank after its colon", i + 2));
    if (!line.empty()) line.remove_prefix(1);
    values[i] = line;
  }
  SignatureStatement st;
  st.fileName = std::string(values[0]);
  st.sha256 = std::string(values[1]);
  if (st.sha256.size() != 64 || !IsLowerHex(st.sha256))
    return fail("the SHA-256 is not 64 lowercase hex digits");
  st.readings = std::string(values[2]);
  const std::optional<SignatureMeaning> meaning = ParseMeaning(values[3]);
  // ParseMeaning accepts any case, but this second comparison demands the exact spelling, so
  // "reviewed" fails here.
  if (!meaning || values[3] != MeaningText(*meaning))
    return fail("unknown meaning \"" + std::string(values[3]) + "\"");
  st.meaning = *meaning;
  st.comment = std::string(values[4]);
  st.signedAt = ParseUtcTimeText(values[5]);
  if (st.signedAt == -1) return fail("the time signed is not YYYY-MM-DDTHH:MM:SSZ");
  return st;
}

SignatureStatement MakeStatement(const std::string& recordPath, const std::string& sha256,
                                 const RecordingView& view, SignatureMeaning meaning,
                                 const std::string& comment, std::time_t now) {
  SignatureStatement st;
  // The base name after the last '/'. A path without a slash is used whole.
  const size_t slash = recordPath.find_last_of('/');
  st.fileName = CleanStatementField(slash == std::string::npos ? recordPath : recordPath.substr(slash + 1));
  st.sha256 = sha256;
  st.readings = ReadingsLine(view);
  st.meaning = meaning;
  st.comment = CleanStatementField(comment);
  // The time is passed in, not read here, so the caller decides the moment signed.
  st.signedAt = now;
  return st;
}

}  // namespace k7740
