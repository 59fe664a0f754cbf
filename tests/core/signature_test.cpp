// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Signature statements: their exact text, the signature file's reading and appending, and
// signing and checking through a real GnuPG with keys made here (a private GNUPGHOME a test).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "audit/audit_trail.h"
#include "cli/signature_commands.h"
#include "common/file_io.h"
#include "common/text.h"
#include "recording/record_file.h"
#include "report/review_report.h"
#include "signature/signature_file.h"
#include "signature/statement.h"
#include "signature/verification.h"
#include "tests/support/gnupg_home.h"

namespace k7740 {
namespace {

using test::GnupgHome;

// TZ is set with overwrite, then tzset makes this process read it again, so local-time conversions
// in the code under test use the zone given here for the whole test.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // TZ is left unset afterwards, not set back to an earlier value, and tzset rereads it, so later
  // tests see the system's default zone.
  ~TimeZone() {
    unsetenv("TZ");
    tzset();
  }
};

// 2026-03-23 08:00:00 +01:00 (07:00 UTC), 1008 readings every 10 minutes.
constexpr std::time_t kStart = 1774249200;

// A statement whose hash is 64 characters, the length of a hex SHA-256. Its comment holds a tab, a
// newline and a trailing space, so the tests can see how the text folds them.
SignatureStatement Sample() {
  SignatureStatement st;
  st.fileName = "week.record";
  st.sha256 = std::string(64, 'a');
  RecordingView view;
  view.startTime = kStart;
  view.readingCount = 1008;
  view.sampleIntervalSeconds = 600;
  // The readings line comes from ReadingsLine on a view, so the statement holds the same text the
  // signing code would write for such a recording.
  st.readings = ReadingsLine(view);
  st.meaning = SignatureMeaning::Reviewed;
  st.comment = "Batch 7\tfreezer\n2 ";
  st.signedAt = 1774948364;  // 2026-03-31T09:12:44Z
  return st;
}

TEST(SignatureStatementTest, ExactTextAndItsReading) {
  TimeZone tz("Etc/GMT-1");  // +01:00 all year
  const SignatureStatement st = Sample();
  // The comment is folded: the tab and the newline each become one space and the trailing space
  // goes. The last reading is 1007 × 600 s = 6 d 23 h 50 min after the first, so at a fixed +01:00
  // it reads 07:50, and one offset closes the line.
  EXPECT_EQ(StatementText(st),
            "K7740 signature statement 1\n"
            "File: week.record\n"
            "SHA-256: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
            "Readings: 1008, 2026-03-23 08:00:00 to 2026-03-30 07:50:00 (+01:00)\n"
            "Meaning: Reviewed\n"
            "Comment: Batch 7 freezer 2\n"
            "Signed: 2026-03-31T09:12:44Z\n");
  // Parsing the written text must give back the folded comment, the time, the meaning and the
  // readings line. This is the round trip verification relies on.
  const std::optional<SignatureStatement> back = ParseStatement(StatementText(st));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->comment, "Batch 7 freezer 2");
  EXPECT_EQ(back->signedAt, st.signedAt);
  EXPECT_EQ(back->meaning, SignatureMeaning::Reviewed);
  EXPECT_EQ(back->readings, st.readings);
}

TEST(SignatureStatementTest, ReadingsLineOffsets) {
  // This zone changes offset inside the week, so both cases of the offset rule can be checked
  // against one start.
  TimeZone tz("Europe/Berlin");
  RecordingView view;
  view.startTime = kStart;
  view.readingCount = 1008;
  view.sampleIntervalSeconds = 600;
  // Ends before the change to summer time (2026-03-29 02:00): one offset, said once.
  view.readingCount = 800;
  // 799 intervals × 600 s = 479,400 s = 5 d 13 h 10 min, so 08:00 plus 13:10 gives 21:10. That is
  // still before the change, so the offset is written once at the end.
  EXPECT_EQ(ReadingsLine(view), "800, 2026-03-23 08:00:00 to 2026-03-28 21:10:00 (+01:00)");
  view.readingCount = 1008;
  // 6 d 23 h 50 min later would read 07:50 at +01:00, but the clocks moved an hour ahead, so the
  // end reads 08:50 and each end carries its own offset.
  EXPECT_EQ(ReadingsLine(view), "1008, 2026-03-23 08:00:00 (+01:00) to 2026-03-30 08:50:00 (+02:00)");
  view.readingCount = 0;
  // With no readings there is no time span, and the line is only the count.
  EXPECT_EQ(ReadingsLine(view), "0");
}

TEST(SignatureStatementTest, EmptyCommentAndMeaningsAndRefusedTexts) {
  SignatureStatement st = Sample();
  // A comment of nothing but blanks and line ends folds to empty. The label then stands with no
  // trailing space, and the text must still parse.
  st.comment = " \n ";
  st.meaning = SignatureMeaning::Rejected;
  const std::string text = StatementText(st);
  EXPECT_NE(text.find("\nComment:\nSigned:"), std::string::npos) << text;
  ASSERT_TRUE(ParseStatement(text));
  EXPECT_EQ(ParseStatement(text)->meaning, SignatureMeaning::Rejected);
  // ParseMeaning accepts any letter case. The statement parser, by the cases below, accepts only
  // the exact capitalised word.
  for (const char* word : {"approved", "RELEASED", "Reviewed"}) EXPECT_TRUE(ParseMeaning(word)) << word;
  EXPECT_FALSE(ParseMeaning("ok"));

  const std::string good = StatementText(Sample());
  // Each case changes one spot of a good text: the version number, the case or word of the
  // meaning, one hex digit to upper case, month 13, a missing space after a label, or a dropped
  // Comment line. Every one must be refused with a reason.
  struct Case {
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"statement 1", "statement 2"}, Case{"Meaning: Reviewed", "Meaning: reviewed"},
                        Case{"Meaning: Reviewed", "Meaning: Looked at"}, Case{"aaaa\n", "aaaA\n"},
                        Case{"2026-03-31T09", "2026-13-31T09"}, Case{"Signed: ", "Signed:"},
                        Case{"File: ", "File:"}, Case{"Comment: Batch 7 freezer 2\n", ""}}) {
    std::string bad = good;
    // Only the first match is replaced. "aaaa\n" first matches at the end of the SHA-256 line, so
    // only the hash's last digit changes.
    bad.replace(bad.find(c.from), std::string(c.from).size(), c.to);
    std::string why;
    EXPECT_FALSE(ParseStatement(bad, &why)) << c.from << " -> " << c.to;
    EXPECT_FALSE(why.empty());
  }
  // CRLF line ends and no final line end still read.
  std::string crlf;
  // Each "\n" becomes "\r\n". Cutting the last two characters then leaves the text without a final
  // line end, so both tolerances are checked at once.
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(ParseStatement(crlf.substr(0, crlf.size() - 2)));
}

// The smallest shape the splitter reads as one clear-signed block: 8 lines, from the message
// header to the signature's end line, with a body of one word and signature data the splitter does
// not check.
constexpr const char* kBlock =
    "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n-----BEGIN PGP SIGNATURE-----\n\nAAAA\n"
    "-----END PGP SIGNATURE-----\n";

TEST(SignatureFileTest, SplitsStatementsAndSaysWhereItStops) {
  const std::string two = std::string(kBlock) + "\n" + kBlock;
  SignatureFileContent whole = SplitSignatureFile(two);
  ASSERT_EQ(whole.blocks.size(), 2u);
  EXPECT_EQ(whole.damageLine, 0);
  EXPECT_EQ(whole.blocks[0].text, kBlock);
  EXPECT_EQ(whole.blocks[1].firstLine, 10);

  struct Case {
    std::string content;
    size_t blocks;
    int line;
  };
  // The first 60 characters reach 5 characters into the signature header line (35 + 13 + 1 + 5 =
  // 54 before it), so the cut block has no complete signature.
  const std::string cut = std::string(kBlock).substr(0, 60);
  for (const Case& c :
       {Case{std::string(kBlock) + "garbage\n" + kBlock, 1, 9}, Case{std::string(kBlock) + cut, 1, 9},
        Case{cut + "\n" + kBlock, 0, 1}, Case{std::string(kBlock) + std::string("x\0y\n", 4), 1, 9},
        Case{"Hash: SHA256\n", 0, 1}}) {
    const SignatureFileContent damaged = SplitSignatureFile(c.content);
    EXPECT_EQ(damaged.blocks.size(), c.blocks) << c.content;
    EXPECT_EQ(damaged.damageLine, c.line) << c.content;
    // DamageText must name the same line number that damageLine holds.
    EXPECT_NE(DamageText(damaged).find(StrFormat("line %d", c.line)), std::string::npos)
        << DamageText(damaged);
  }
}

// A folder of its own for each test, with a recording in it.
class SignatureTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place and creates the folder, so pattern holds the unique path
  // afterwards.
  void SetUp() override {
    char pattern[] = "/tmp/k7740-signature-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
    record_ = dir_ + "/week.record";
    WriteRecord(record_, 20.0f);
    // The last key used is kept here, not in the user's own configuration.
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    // The audit trail of the signings, here too.
    setenv("K7740_SETTINGS_DIR", (dir_ + "/settings").c_str(), 1);
  }
  // home_ is reset first, ending the GnupgHome made on dir_ before the folder under it is removed.
  void TearDown() override {
    unsetenv("K7740_SETTINGS_DIR");
    home_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Writes a small recording of 12 readings. With temperature 20.0 they run 20.0, 20.1 … 21.1. A
  // different temperature gives different bytes and so a different SHA-256, which the
  // copied-statement test relies on.
  static void WriteRecord(const std::string& path, float temperature) {
    auto doc = std::make_unique<CTevDoc>();
    RecordingView view;
    for (int i = 0; i < 12; ++i) {
      doc->temperature[static_cast<size_t>(i)] = temperature + static_cast<float>(i) / 10;
      doc->humidity[static_cast<size_t>(i)] = 45;
    }
    view.readingCount = 12;
    view.startTime = kStart;
    view.sampleIntervalSeconds = 600;
    view.tempAlarmHighText = "8 C";
    view.tempAlarmLowText = "2 C";
    view.rhAlarmHighText = "70 %RH";
    view.rhAlarmLowText = "30 %RH";
    // The CTevDoc is made on the heap through make_unique, not on the stack, and its bytes plus
    // the view's start, interval and alarm texts become the file.
    const std::vector<uint8_t> bytes = WriteRecordBytes(*doc, view);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The GnuPG home is made on first use only, so tests that never sign or check make none.
  // UsageAndKeyErrors calls this to get a home that still holds no key.
  GnupgHome& Home() {
    if (!home_) home_ = std::make_unique<GnupgHome>(dir_);
    return *home_;
  }

  // Both streams are cleared before each command, so a check on out_ or err_ sees only the output
  // of the last command run.
  int Cli(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&),
          const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return command(args, out_, err_);
  }
  // An empty key adds no --key, leaving the command to choose the key itself. An empty path signs
  // the fixture's recording.
  int Sign(const std::string& meaning, const std::string& key, const std::string& path = {}) {
    std::vector<std::string> args = {"sign", path.empty() ? record_ : path, "--meaning", meaning};
    if (!key.empty()) args.insert(args.end(), {"--key", key});
    return Cli(RunSignCommand, args);
  }
  int Verify(bool json = false, const std::string& path = {}) {
    std::vector<std::string> args = {"verify", path.empty() ? record_ : path};
    if (json) args.push_back("--json");
    return Cli(RunVerifyCommand, args);
  }
  std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The states in the order VerifyRecordingSignatures returns the entries, which the tests compare
  // with the order the statements were signed in.
  std::vector<SignatureState> States(const std::string& path = {}) {
    std::vector<SignatureState> states;
    for (const SignatureEntry& e : VerifyRecordingSignatures(path.empty() ? record_ : path).entries) {
      states.push_back(e.state);
    }
    return states;
  }

  std::string dir_, record_;
  std::unique_ptr<GnupgHome> home_;
  std::ostringstream out_, err_;
};

TEST_F(SignatureTest, TwoSignersRoundTripAndStockGnupgAgrees) {
  TimeZone tz("Europe/Berlin");
  // MakeKey returns the key's fingerprint. The size checks below expect 40 characters.
  const std::string ann = Home().MakeKey("Ann Smith <ann@lab.example>");
  const std::string bob = Home().MakeKey("Bob Jones <bob@lab.example>");
  ASSERT_EQ(ann.size(), 40u);
  ASSERT_EQ(bob.size(), 40u);
  // The key is chosen by e-mail here and by fingerprint in the next signing, so both ways of
  // naming a key are tried.
  ASSERT_EQ(Sign("reviewed", "ann@lab.example"), 0) << err_.str();
  EXPECT_NE(out_.str().find("Ann Smith"), std::string::npos) << out_.str();
  ASSERT_EQ(Cli(RunSignCommand, {"sign", record_, "--meaning", "Approved", "--comment",
                                 "Released for\nbatch 7", "--key", bob}),
            0)
      << err_.str();

  // Verify exits 0 only when every signature is good. Each signature gives one line, in signing
  // order, and the newline in the second comment shows up as a space.
  ASSERT_EQ(Verify(), 0) << out_.str() << err_.str();
  std::istringstream lines(out_.str());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first.rfind("Good: Reviewed by Ann Smith <ann@lab.example> at ", 0), 0u) << first;
  EXPECT_NE(first.find(", key " + ann), std::string::npos) << first;
  EXPECT_EQ(second.rfind("Good: Approved by Bob Jones <bob@lab.example> at ", 0), 0u) << second;
  EXPECT_NE(second.find("comment: Released for batch 7"), std::string::npos) << second;

  ASSERT_EQ(Verify(true), 0);
  // With --json the output is one array with an entry per signature. "signed" is 20 characters,
  // the length of a UTC time written as YYYY-MM-DDTHH:MM:SSZ.
  const nlohmann::json json = nlohmann::json::parse(out_.str());
  ASSERT_EQ(json.size(), 2u);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(record_, bytes, error));
  const std::string sha = Sha256Hex(bytes.data(), bytes.size());
  EXPECT_EQ(json[0]["meaning"], "Reviewed");
  EXPECT_EQ(json[0]["state"], "good");
  EXPECT_EQ(json[0]["signer"], "Ann Smith <ann@lab.example>");
  EXPECT_EQ(json[0]["fingerprint"], ann);
  EXPECT_EQ(json[0]["sha256"], sha);
  EXPECT_EQ(json[1]["comment"], "Released for batch 7");
  EXPECT_EQ(json[1]["fingerprint"], bob);
  EXPECT_EQ(std::string(json[1]["signed"]).size(), 20u);
  // The summary lists the meanings in signing order. A recording with no .sig gives empty text and
  // is not counted as broken.
  EXPECT_EQ(RecordingSignatureSummary(record_).text, "Reviewed, Approved");
  EXPECT_FALSE(RecordingSignatureSummary(record_).broken);
  WriteRecord(dir_ + "/unsigned.record", 1.0f);
  EXPECT_EQ(RecordingSignatureSummary(dir_ + "/unsigned.record").text, "");
  EXPECT_FALSE(RecordingSignatureSummary(dir_ + "/unsigned.record").broken);

  // Stock gpg checks each statement the program wrote, and sha256sum gives the hash it names.
  const SignatureFileContent split = SplitSignatureFile(ReadText(record_ + ".sig"));
  ASSERT_EQ(split.blocks.size(), 2u);
  // Each block is written to a file of its own, because gpg is given one clear-signed message at a
  // time. The --decrypt output is the signed text, which must name the recording's hash.
  for (const SignatureBlock& block : split.blocks) {
    const std::string one = dir_ + "/one.asc";
    WriteText(one, block.text);
    std::string plain;
    EXPECT_EQ(Home().Gpg({"--decrypt", one}, &plain), 0);
    EXPECT_EQ(Home().Gpg({"--verify", one}), 0);
    EXPECT_NE(plain.find("SHA-256: " + sha + "\n"), std::string::npos) << plain;
  }
  std::string sum;
  // The first 64 characters of sha256sum's output are the hex hash, which must equal the value
  // written in the statements.
  ASSERT_EQ(test::RunProgram({"sha256sum", record_}, &sum), 0);
  EXPECT_EQ(sum.substr(0, 64), sha);
}

TEST_F(SignatureTest, EachSigningIsInTheAuditTrail) {
  const std::string ann = Home().MakeKey("Ann Smith <ann@lab.example>");
  ASSERT_EQ(Sign("reviewed", ann), 0) << err_.str();
  // Exit 2 with an unknown key: neither a block in the .sig nor an audit entry may result, which
  // the counts of one below check.
  EXPECT_EQ(Sign("approved", "nobody@lab.example"), 2);  // no such key: nothing was signed
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(record_, bytes, error));
  const SignatureFileContent split = SplitSignatureFile(ReadText(record_ + ".sig"));
  ASSERT_EQ(split.blocks.size(), 1u);

  std::vector<AuditEntry> entries;
  // The trail is read from the settings folder that SetUp points K7740_SETTINGS_DIR to, so it
  // holds only this test's signing.
  ASSERT_TRUE(AuditTrail().Read(entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  const AuditEntry& e = entries[0];
  EXPECT_EQ(e.action, "sign");
  EXPECT_EQ(e.Detail("record_sha256"), Sha256Hex(bytes.data(), bytes.size()));
  EXPECT_EQ(e.Detail("meaning"), "Reviewed");
  EXPECT_EQ(e.Detail("key_fingerprint"), ann);
  // The statement as signed: the clear-signed block holds its text between the header and the
  // signature, so its hash is found again from the .sig.
  const std::string& block = split.blocks[0].text;
  // The body starts after the first blank line, which ends the armor header. It runs up to and
  // including the newline before the signature header, which is why one is added to the length.
  const size_t from = block.find("\n\n") + 2;
  const size_t to = block.find("\n-----BEGIN PGP SIGNATURE-----");
  ASSERT_NE(to, std::string::npos);
  const std::string text = block.substr(from, to - from + 1);
  EXPECT_EQ(e.Detail("statement_sha256"), Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST_F(SignatureTest, ChangedCopiedAndTamperedStatements) {
  Home().MakeKey("Ann Smith <ann@lab.example>");
  ASSERT_EQ(Sign("reviewed", ""), 0) << err_.str();
  const std::string sig = ReadText(record_ + ".sig");

  // Copied into another recording's signature file: the hash names another file.
  const std::string other = dir_ + "/other.record";
  // A temperature of 5.0 gives other bytes and so another hash than the one the copied statement
  // names.
  WriteRecord(other, 5.0f);
  WriteText(other + ".sig", sig);
  EXPECT_EQ(States(other), std::vector<SignatureState>{SignatureState::OtherFile});
  EXPECT_EQ(Verify(false, other), 1);
  EXPECT_EQ(out_.str().rfind("Signed for another file: Reviewed", 0), 0u) << out_.str();

  // The statement's text changed after signing.
  std::string tampered = sig;
  // "Meaning: Reviewed" is 17 characters and is swapped for text of the same length. Only the
  // signed content differs, and the signature no longer matches.
  tampered.replace(tampered.find("Meaning: Reviewed"), 17, "Meaning: Approved");
  WriteText(record_ + ".sig", tampered);
  EXPECT_EQ(States(), std::vector<SignatureState>{SignatureState::Bad});
  EXPECT_EQ(Verify(true), 1);
  EXPECT_EQ(nlohmann::json::parse(out_.str())[0]["state"], "bad");
  // SummariseSignatures marks the set broken when any signature is not good.
  EXPECT_TRUE(SummariseSignatures(VerifyRecordingSignatures(record_)).broken);

  // One byte of the recording changed.
  WriteText(record_ + ".sig", sig);
  EXPECT_EQ(States(), std::vector<SignatureState>{SignatureState::Good});
  std::string bytes = ReadText(record_);
  // Flipping the low bit of the middle byte changes the hash while the statement stays validly
  // signed, giving Changed rather than Bad.
  bytes[bytes.size() / 2] ^= 1;
  WriteText(record_, bytes);
  EXPECT_EQ(States(), std::vector<SignatureState>{SignatureState::Changed});
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(out_.str().rfind("The recording changed since it was signed: Reviewed by Ann Smith", 0), 0u)
      << out_.str();
  const SignatureSummary summary = RecordingSignatureSummary(record_);
  EXPECT_TRUE(summary.broken);
  EXPECT_EQ(summary.text, "Warning: 1 signature not good: the recording changed since it was signed");
}

TEST_F(SignatureTest, UnknownExpiredAndRevokedKeys) {
  const std::string ann = Home().MakeKey("Ann Smith <ann@lab.example>");
  // This key is made with a one-year lifetime and a creation time in the past, so it has already
  // expired.
  const std::string eve = Home().MakeKey("Eve Old <eve@lab.example>", "1y", "20200101T000000");
  ASSERT_EQ(eve.size(), 40u);
  ASSERT_EQ(Sign("approved", ann), 0) << err_.str();
  // Eve signs while her key was still valid.
  Home().SetConf("faked-system-time 20200601T000000");
  ASSERT_EQ(Sign("reviewed", eve), 0) << err_.str();
  Home().SetConf("");
  EXPECT_EQ(States(), (std::vector<SignatureState>{SignatureState::Good, SignatureState::Expired}));
  EXPECT_EQ(Verify(true), 1);
  EXPECT_EQ(nlohmann::json::parse(out_.str())[1]["state"], "expired");

  // Revoking the first key after it signed turns its signature's state from Good to Revoked, while
  // the second stays Expired.
  ASSERT_EQ(Home().Revoke(ann), 0);
  EXPECT_EQ(States(), (std::vector<SignatureState>{SignatureState::Revoked, SignatureState::Expired}));
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(out_.str().rfind("Key revoked: Approved by Ann Smith", 0), 0u) << out_.str();

  // A keyring without the signers' keys.
  GnupgHome stranger(dir_, "stranger");
  EXPECT_EQ(States(), (std::vector<SignatureState>{SignatureState::UnknownKey, SignatureState::UnknownKey}));
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(out_.str().rfind("Unknown key " + ann + ": Approved by an unknown signer", 0), 0u) << out_.str();
  // Once the key is imported, its own state shows again.
  ASSERT_EQ(stranger.Import(Home().ExportPublic(ann)), 0);
  EXPECT_EQ(States()[0], SignatureState::Revoked);
}

TEST_F(SignatureTest, DamagedSignatureFileListsWhatItCan) {
  Home().MakeKey("Ann Smith <ann@lab.example>");
  ASSERT_EQ(Sign("reviewed", ""), 0);
  ASSERT_EQ(Sign("approved", ""), 0);
  std::string sig = ReadText(record_ + ".sig");
  // Searching from offset 10 skips the header at offset 0 and finds the second statement.
  const size_t second = sig.find("-----BEGIN PGP SIGNED MESSAGE-----", 10);
  // The second statement's line is one more than the number of newlines before it.
  const int secondLine =
      1 + static_cast<int>(std::count(sig.begin(), sig.begin() + static_cast<long>(second), '\n'));
  WriteText(record_ + ".sig", sig.substr(0, second + 80));  // cut inside the second statement

  // The first statement is still checked, and the damage text names the line where the cut
  // statement starts.
  const RecordingSignatures s = VerifyRecordingSignatures(record_);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].state, SignatureState::Good);
  EXPECT_NE(s.damage.find(StrFormat("line %d", secondLine)), std::string::npos) << s.damage;
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(out_.str().rfind("Good: Reviewed", 0), 0u);
  EXPECT_NE(err_.str().find("stops being readable"), std::string::npos) << err_.str();
  // Nothing is added after the damage, where no reader would find it.
  EXPECT_EQ(Sign("released", ""), 1);
  EXPECT_EQ(ReadText(record_ + ".sig"), sig.substr(0, second + 80));
}

// Runs body(0) and body(1) in two child processes released at the same moment; true when both
// returned true.
bool InTwoProcessesAtOnce(const std::function<bool(int)>& body) {
  // The pipe is a gate. Both children block in read, and once every write end is closed, read
  // returns end of file in both at once.
  int gate[2];
  if (pipe(gate) != 0) return false;
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    if (children[i] < 0) return false;
    if (children[i] == 0) {
      // Each child closes its own copy of the write end. Otherwise that copy alone would keep its
      // read from ever ending.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // returns when the parent closes its end
      // _exit leaves without running the test framework's exit handlers in the child, and reports
      // the body's result as exit 0 or 1.
      _exit(body(i) ? 0 : 1);
    }
  }
  // Closing both parent ends after both forks releases the two children together.
  close(gate[0]);
  close(gate[1]);
  bool ok = true;
  for (const pid_t child : children) {
    int status = 0;
    // ok stands last in the condition, so waitpid still runs for the second child after the first
    // one failed, and both are reaped.
    ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// Two signers of one recording at the same moment: each reads the old file and renames the old
// content plus its statement into place, so without taking turns one would drop the other's.
TEST_F(SignatureTest, TwoSignersAtOnceKeepEveryStatement) {
  const std::string keys[2] = {Home().MakeKey("Ann Smith <ann@lab.example>"),
                               Home().MakeKey("Bob Jones <bob@lab.example>")};
  // Signing through GnuPG in both processes (no GPGME used here before the fork).
  constexpr int kSignings = 6;
  // Each process signs six times with its own key, meaning and round number in the comment. Any
  // signing that does not return Signed fails that process.
  ASSERT_TRUE(InTwoProcessesAtOnce([&](int who) {
    for (int round = 0; round < kSignings; ++round) {
      SignRequest request;
      request.recordPath = record_;
      request.meaning = who == 0 ? SignatureMeaning::Reviewed : SignatureMeaning::Approved;
      request.comment = StrFormat("signer %d round %d", who, round);
      request.keyPattern = keys[who];
      request.now = 1774948364 + round;
      if (SignRecording(request).status != SignStatus::Signed) return false;
    }
    return true;
  }));
  const RecordingSignatures signedTogether = VerifyRecordingSignatures(record_);
  EXPECT_TRUE(signedTogether.allGood()) << signedTogether.damage << signedTogether.error;
  std::vector<std::string> comments;
  for (const SignatureEntry& e : signedTogether.entries) {
    if (e.statement) comments.push_back(e.statement->comment);
  }
  // Sorted, the comments must equal the list built below. It is already in order, because "signer
  // 0 round 0" to "signer 1 round 5" sort that way with single digits.
  std::sort(comments.begin(), comments.end());
  std::vector<std::string> expected;
  for (int who = 0; who < 2; ++who) {
    for (int round = 0; round < kSignings; ++round) expected.push_back(StrFormat("signer %d round %d", who, round));
  }
  EXPECT_EQ(comments, expected) << "every statement kept, once";

  // The appending alone, many times over, so that the two meet inside it again and again.
  const SignatureFileContent signedBlocks = SplitSignatureFile(ReadText(record_ + ".sig"));
  ASSERT_EQ(signedBlocks.blocks.size(), 2u * kSignings);
  // The first and last blocks differ at least in their comments, so counting exact matches below
  // tells the two appenders apart.
  const std::string statements[2] = {signedBlocks.blocks.front().text, signedBlocks.blocks.back().text};
  ASSERT_NE(statements[0], statements[1]);
  // The .sig is removed, so the appends start from no file and the two processes also race to
  // create it.
  ASSERT_EQ(unlink((record_ + ".sig").c_str()), 0);
  constexpr int kAppends = 50;
  ASSERT_TRUE(InTwoProcessesAtOnce([&](int who) {
    std::string error;
    for (int i = 0; i < kAppends; ++i) {
      if (!AppendSignature(record_ + ".sig", statements[who], error)) return false;
    }
    return true;
  }));
  // 50 appends from each process must give 100 whole blocks with no damage, and each text exactly
  // 50 times.
  const SignatureFileContent appended = SplitSignatureFile(ReadText(record_ + ".sig"));
  EXPECT_EQ(DamageText(appended), "");
  ASSERT_EQ(appended.blocks.size(), 2u * kAppends) << "no statement lost";
  int of[2] = {0, 0};
  for (const SignatureBlock& b : appended.blocks) {
    if (b.text == statements[0]) ++of[0];
    if (b.text == statements[1]) ++of[1];
  }
  EXPECT_EQ(of[0], kAppends);
  EXPECT_EQ(of[1], kAppends);
  const RecordingSignatures all = VerifyRecordingSignatures(record_);
  EXPECT_TRUE(all.allGood());
  EXPECT_EQ(all.entries.size(), 2u * kAppends);
}

TEST_F(SignatureTest, NothingButARegularFileAtTheSignatureName) {
  Home().MakeKey("Ann Smith <ann@lab.example>");
  const std::string target = dir_ + "/elsewhere.txt";
  WriteText(target, "keep me\n");
  // A symbolic link stands at the .sig name. Signing must refuse it, write nothing through it, and
  // leave the link as it was.
  ASSERT_EQ(symlink(target.c_str(), (record_ + ".sig").c_str()), 0);
  EXPECT_EQ(Sign("reviewed", ""), 1);
  EXPECT_NE(err_.str().find("not a regular file"), std::string::npos) << err_.str();
  EXPECT_EQ(ReadText(target), "keep me\n");
  struct stat st {};
  ASSERT_EQ(lstat((record_ + ".sig").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Checking refuses a signature file that is not a regular file with exit 2, not 1.
  EXPECT_EQ(Verify(), 2);

  // A FIFO is neither waited on nor replaced.
  unlink((record_ + ".sig").c_str());
  // If either command opened the FIFO and waited for a writer, the test would hang here instead of
  // returning.
  ASSERT_EQ(mkfifo((record_ + ".sig").c_str(), 0600), 0);
  EXPECT_EQ(Verify(), 2);
  EXPECT_EQ(Sign("reviewed", ""), 1);
  ASSERT_EQ(lstat((record_ + ".sig").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Nor is anything but a regular file used as the lock signers take turns by.
  unlink((record_ + ".sig").c_str());
  const std::string lock = record_ + ".sig.lock";
  // The lock name is the .sig name plus ".lock". The lock is left behind by the earlier signings,
  // so it is removed before the link is put there.
  unlink(lock.c_str());  // made by the signings above
  ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
  EXPECT_EQ(Sign("reviewed", ""), 1);
  EXPECT_NE(err_.str().find(lock + " is not a regular file"), std::string::npos) << err_.str();
  EXPECT_EQ(ReadText(target), "keep me\n");
  unlink(lock.c_str());
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  EXPECT_EQ(Sign("reviewed", ""), 1);
  // A FIFO as the lock also stops the signing before any .sig is made. With it gone, signing works
  // again.
  EXPECT_FALSE(std::filesystem::exists(record_ + ".sig"));
  unlink(lock.c_str());
  EXPECT_EQ(Sign("reviewed", ""), 0) << err_.str();
}

TEST_F(SignatureTest, UsageAndKeyErrors) {
  Home();
  // With no key in the home, signing exits 2 and the error shows the gpg command that makes one.
  EXPECT_EQ(Sign("reviewed", ""), 2);
  EXPECT_NE(err_.str().find("gpg --quick-generate-key \"Name <e-mail>\""), std::string::npos) << err_.str();
  Home().MakeKey("Ann Smith <ann@lab.example>");
  Home().MakeKey("Ann Smith <ann.smith@lab.example>");
  // Both keys carry the same name, so a pattern matching both is refused rather than one of them
  // being picked.
  EXPECT_EQ(Sign("reviewed", "Ann Smith"), 2) << "two keys match";
  EXPECT_EQ(Sign("reviewed", "nobody@lab.example"), 2);
  EXPECT_EQ(Sign("looked-at", ""), 2);
  EXPECT_EQ(Cli(RunSignCommand, {"sign", record_}), 2);
  EXPECT_EQ(Sign("reviewed", "", dir_ + "/missing.record"), 2);
  WriteText(dir_ + "/text.record", "not a recording");
  EXPECT_EQ(Sign("reviewed", "", dir_ + "/text.record"), 2);
  EXPECT_FALSE(std::filesystem::exists(record_ + ".sig"));

  // A recording with no .sig exits 1, not 2: the file exists, but nothing is signed.
  EXPECT_EQ(Verify(), 1) << "no signatures";
  EXPECT_NE(err_.str().find("has no signatures"), std::string::npos);
  // Arguments are read as every command reads them: one line ending in the usage, exit 2.
  const std::string signUsage =
      "Usage: k7740-cli sign FILE.record --meaning reviewed|approved|released|rejected [--comment TEXT] "
      "[--key FINGERPRINT|E-MAIL]\n";
  const std::string verifyUsage = "Usage: k7740-cli verify FILE.record [--json]\n";
  const struct {
    int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    std::vector<std::string> words;
    std::string says;
  } refused[] = {
      {RunSignCommand, {"sign", record_}, "--meaning is needed. " + signUsage},
      {RunSignCommand, {"sign", "--meaning", "reviewed"}, "No record file given. " + signUsage},
      {RunSignCommand, {"sign", record_, "--meaning"}, "--meaning needs a value. " + signUsage},
      {RunSignCommand, {"sign", record_, "--meaning", "approved", "--meaning", "released"},
       "--meaning is given twice. " + signUsage},
      {RunSignCommand, {"sign", record_, "--meaning", "approved", "--key", ""},
       "--key needs a fingerprint or an e-mail. " + signUsage},
      {RunSignCommand, {"sign", record_, "--meaning", "approved", "--json"}, "Unknown option --json. " + signUsage},
      {RunSignCommand, {"sign", record_, record_, "--meaning", "approved"},
       "Only one record file can be given. " + signUsage},
      {RunSignCommand, {"sign", record_, "--meaning", "looked-at"},
       "Unknown meaning \"looked-at\": give reviewed, approved, released or rejected.\n"},
      {RunVerifyCommand, {"verify"}, "No record file given. " + verifyUsage},
      {RunVerifyCommand, {"verify", record_, "--yaml"}, "Unknown option --yaml. " + verifyUsage},
  };
  // Each refusal exits 2, and stderr must be exactly the expected text: the reason, then the usage
  // line, except for an unknown meaning.
  for (const auto& r : refused) {
    EXPECT_EQ(Cli(r.command, r.words), 2) << r.says;
    EXPECT_EQ(err_.str(), r.says);
  }
  // Help wins over an unknown option that follows it, and goes to stdout with exit 0.
  EXPECT_EQ(Cli(RunSignCommand, {"sign", "--help", "--bogus"}), 0);
  EXPECT_NE(out_.str().find("gpg-agent asks for the key's passphrase"), std::string::npos) << out_.str();
  EXPECT_EQ(Cli(RunVerifyCommand, {"verify", "-h"}), 0);
  EXPECT_NE(out_.str().find("sha256sum on the file"), std::string::npos) << out_.str();
  EXPECT_EQ(Verify(false, dir_ + "/missing.record"), 2);

  // Without --key: the key used last comes first.
  ASSERT_EQ(Sign("reviewed", "ann.smith@lab.example"), 0);
  ASSERT_EQ(Sign("approved", ""), 0);
  ASSERT_EQ(Verify(), 0);
  EXPECT_NE(out_.str().find("Approved by Ann Smith <ann.smith@lab.example>"), std::string::npos)
      << out_.str();
}

}  // namespace
}  // namespace k7740

namespace k7740 {
namespace {

// The electronic signatures stand on the last page, after the graph and before the lines to sign
// on paper, and nowhere else; a report without them is laid out as before.
// The signature checks read GPGME's pipes in worker threads while tests start programs of their
// own; a program that outlives its command (as gpg-agent does) must hold no end of such a pipe.
TEST(TestChildrenTest, AChildHoldsNoneOfTheTestsDescriptors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // dup2 onto a high number gives a descriptor the shell would not have opened for itself.
  constexpr int kWriteEnd = 200;  // apart from what the shell opens for itself
  ASSERT_EQ(::dup2(fds[1], kWriteEnd), kWriteEnd);
  std::string held;
  // The shell lists the names of its own open descriptors, sorted by the glob, so any end of the
  // pipe it inherited would show here.
  ASSERT_EQ(test::RunProgram({"/bin/sh", "-c", "cd /proc/$$/fd && echo *"}, &held), 0);
  // Only the standard three and the listed folder may appear, so neither pipe end nor descriptor
  // 200 reached the child.
  EXPECT_EQ(held, "0 1 2 3\n");  // 3: the folder the shell lists
  for (const int fd : {fds[0], fds[1], kWriteEnd}) ::close(fd);
}

TEST(ReviewReportSignaturesTest, AboveTheLinesToSignOnPaper) {
  auto doc = std::make_unique<CTevDoc>();
  RecordingView view;
  view.readingCount = 3;
  view.startTime = kStart;
  view.sampleIntervalSeconds = 600;
  ReviewReportInput in;
  in.doc = doc.get();
  in.view = &view;
  in.fileName = "week.record";
  in.sha256 = std::string(64, '0');
  // A report built without signatures has no signature section, marked by -1.
  const ReviewReport plain = BuildReviewReport(in);
  EXPECT_EQ(plain.signatureSection, -1);

  in.signatures.push_back({"Reviewed", "Ann Smith", "ann@lab.example", "2026-03-31 10:12:44 +01:00",
                           std::string(40, 'A'), "Good"});
  in.signatures.push_back({"Approved", "Bob Jones", "bob@lab.example", "2026-03-31 11:00:00 +01:00",
                           std::string(40, 'B'), "Key revoked"});
  const ReviewReport signedReport = BuildReviewReport(in);
  ASSERT_GE(signedReport.signatureSection, 0);
  const ReviewSection& section = signedReport.sections[static_cast<size_t>(signedReport.signatureSection)];
  EXPECT_EQ(section.heading, kElectronicSignaturesHeading);
  // Five rows per signer and one blank row between the two give 5 + 1 + 5 = 11. Row 10 is the
  // second signer's last row, its state.
  ASSERT_EQ(section.rows.size(), 11u);  // five a signer, a blank line between them
  EXPECT_EQ(section.rows[0].label, "Reviewed by");
  EXPECT_EQ(section.rows[0].value, "Ann Smith");
  EXPECT_EQ(section.rows[10].value, "Key revoked");

  const auto pages = PaginateReviewReport(signedReport, 60, 30);
  // The signature section must fit without adding pages.
  EXPECT_EQ(pages.size(), PaginateReviewReport(plain, 60, 30).size());
  using K = ReviewLine::Kind;
  int graph = -1, heading = -1, firstPaper = -1, rows = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    for (size_t i = 0; i < pages[p].size(); ++i) {
      const ReviewLine& l = pages[p][i];
      // p × 1000 + i orders positions across pages as long as a page has fewer than 1000 lines, so
      // "before" can be compared with one number.
      const int at = static_cast<int>(p * 1000 + i);
      if (l.kind == K::Graph) graph = at;
      if (l.kind == K::Heading && l.section == signedReport.signatureSection) heading = at;
      if (l.kind == K::Row && l.section == signedReport.signatureSection) ++rows;
      if (l.kind == K::Signature && firstPaper < 0) firstPaper = at;
    }
  }
  EXPECT_EQ(rows, 11) << "listed once";
  // The last graph line comes before the section heading, and the heading comes before the first
  // paper signature line. The signatures therefore sit between the graph and the lines to sign on
  // paper.
  EXPECT_LT(graph, heading);
  EXPECT_LT(heading, firstPaper);
}

}  // namespace
}  // namespace k7740
