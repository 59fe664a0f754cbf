// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one reading of k7740-cli's words: every command refuses the same mistakes alike.
#include "cli/command_args.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace k7740 {
namespace {

// -o must be given, --json is a flag, --tag may repeat, and there is exactly one file. Judging by
// the help test below, the trailing true is what lets this syntax accept --help and -h.
const CommandSyntax kSyntax{"Usage: k7740-cli try FILE.record -o OUT [--json] [--tag T ...]",
                            {kRequiredOutputOption, kJsonOption, {"--tag", OptionSpec::Kind::Repeated}},
                            FileArgument::One,
                            true};

// Options, values and the file may come in any order, and repeated --tag values keep the order
// they were given in.
TEST(CommandArgsTest, ReadsFilesFlagsValuesAndRepeatsInAnyOrder) {
  std::ostringstream err;
  const auto args = ParseCommandArgs(
      {"try", "--tag", "a=1", "-o", "-", "--json", "in.record", "--tag", "b=2"}, kSyntax, err);
  ASSERT_TRUE(args) << err.str();
  EXPECT_EQ(args->file(), "in.record");
  EXPECT_EQ(args->value("-o"), "-");
  EXPECT_TRUE(args->has("--json"));
  EXPECT_EQ(args->values("--tag"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_FALSE(args->helpAsked());
  EXPECT_EQ(err.str(), "");

  // "-" alone is a name, a value may look like an option.
  const auto dash = ParseCommandArgs({"try", "-", "-o", "--json"}, kSyntax, err);
  ASSERT_TRUE(dash) << err.str();
  EXPECT_EQ(dash->file(), "-");
  EXPECT_EQ(dash->value("-o"), "--json");
  EXPECT_FALSE(dash->has("--json"));
  // value with a default returns that default for an option that was not given.
  EXPECT_EQ(dash->value("--tag", "none"), "none");
}

// Each message is the mistake, a space, then the usage, all on one line. An empty file name or an
// empty -o value counts as a mistake like a missing one.
TEST(CommandArgsTest, RefusesEachMistakeWithOneLineEndingInTheUsage) {
  const struct {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{"try", "in.record"}, "-o is needed."},
      {{"try", "-o", "x"}, "No record file given."},
      {{"try", "", "-o", "x"}, "The record file name is empty."},
      {{"try", "a.record", "-o", "x", ""}, "The record file name is empty."},
      {{"try", "a.record", "b.record", "-o", "x"}, "Only one record file can be given."},
      {{"try", "a.record", "-o"}, "-o needs a file name."},
      {{"try", "a.record", "-o", ""}, "-o needs a file name."},
      {{"try", "a.record", "--tag"}, "--tag needs a value."},
      {{"try", "a.record", "-o", "x", "-o", "y"}, "-o is given twice."},
      {{"try", "a.record", "-o", "x", "--csv"}, "Unknown option --csv."},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_FALSE(ParseCommandArgs(c.words, kSyntax, err)) << c.says;
    EXPECT_EQ(err.str(), c.says + " " + kSyntax.usage + "\n");
  }
  std::ostringstream err;
  // With FileArgument::None, any bare word is an unknown argument.
  const CommandSyntax noFile{"Usage: k7740-cli list [--json]", {kJsonOption}, FileArgument::None};
  EXPECT_FALSE(ParseCommandArgs({"list", "a.record"}, noFile, err));
  EXPECT_EQ(err.str(), "Unknown argument a.record. Usage: k7740-cli list [--json]\n");
  EXPECT_TRUE(ParseCommandArgs({"list", "--json"}, noFile, err));
}

TEST(CommandArgsTest, HelpEndsTheReadingOnlyWhereTheCommandHasHelp) {
  std::ostringstream err;
  // Help ends the reading, so the --bogus after it is never checked and nothing goes to err.
  for (const char* help : {"--help", "-h"}) {
    const auto args = ParseCommandArgs({"try", help, "--bogus"}, kSyntax, err);
    ASSERT_TRUE(args) << help;
    EXPECT_TRUE(args->helpAsked());
  }
  EXPECT_EQ(err.str(), "");
  // A mistake before it is still a mistake.
  EXPECT_FALSE(ParseCommandArgs({"try", "--bogus", "--help"}, kSyntax, err));
  const CommandSyntax without{"Usage: k7740-cli plain FILE.record", {}};
  EXPECT_FALSE(ParseCommandArgs({"plain", "--help"}, without, err));
}

// These command functions have fixed behaviour, used to test how RunCommand passes results on.
int Throws(const std::vector<std::string>&, std::ostream&, std::ostream&) {
  throw std::runtime_error("disk on fire");
}
int Answers(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  out << args.size();
  return 7;
}

// RunCommand catches the escaping exception, writes the command's first word and the message, and
// returns kExitBadInput. Other results pass through unchanged: Answers writes 2, its count of
// words.
TEST(CommandArgsTest, RunCommandTurnsAnEscapingExceptionIntoExitTwo) {
  std::ostringstream out, err;
  EXPECT_EQ(RunCommand(Throws, {"stats", "x.record"}, out, err), kExitBadInput);
  EXPECT_EQ(err.str(), "stats failed: disk on fire\n");
  EXPECT_EQ(RunCommand(Answers, {"stats", "x.record"}, out, err), 7);
  EXPECT_EQ(out.str(), "2");
}

}  // namespace
}  // namespace k7740
