// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How every k7740-cli command reads the words after its name, and the exit status it ends with.
// A command declares what it takes (CommandSyntax); ParseCommandArgs reads the words one way for
// all of them:
// - an option with a value refuses a missing or empty value, and a second use unless it repeats;
// - a word starting with '-' that is no option of the command is refused ("-" alone is a name);
// - a command takes no file, exactly one, or one or more (Several), never an empty name;
// - --help or -h ends the reading where the command has help: it prints it and exits 0.
// Every refusal is one line on err that ends with the command's usage, and exit status 2.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace k7740 {

// The exit status of k7740-cli, the same for every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // the logger not reached, or the transfer failed
inline constexpr int kExitBadInput = 2;  // bad arguments, a bad file, an output not written

struct OptionSpec {
  enum class Kind { Flag, Value, Repeated };
  const char* name;
  Kind kind = Kind::Flag;
  const char* needs = "a value";  // a missing value is refused with "<name> needs <needs>."
  bool required = false;          // a command that cannot run without it: "<name> is needed."
};

// Options several commands share, so that they read and are refused alike.
inline constexpr OptionSpec kJsonOption{"--json"};
inline constexpr OptionSpec kOutputOption{"-o", OptionSpec::Kind::Value, "a file name"};
inline constexpr OptionSpec kRequiredOutputOption{"-o", OptionSpec::Kind::Value, "a file name", true};
inline constexpr OptionSpec kFromOption{"--from", OptionSpec::Kind::Value};
inline constexpr OptionSpec kToOption{"--to", OptionSpec::Kind::Value};
inline constexpr OptionSpec kPaperOption{"--paper", OptionSpec::Kind::Value};

enum class FileArgument { None, One, Several };

struct CommandSyntax {
  const char* usage;  // "Usage: k7740-cli report FILE.record [-o OUT.xls|-]"
  std::vector<OptionSpec> options;
  FileArgument file = FileArgument::One;
  bool hasHelp = false;  // --help and -h ask for the command's own help text
};

// The words of one command line, read by ParseCommandArgs.
class CommandArgs {
 public:
  bool helpAsked() const { return helpAsked_; }
  // The record file named (empty for a command that takes none); the first of Several.
  const std::string& file() const { return file_; }
  // Every record file named, in the order given.
  const std::vector<std::string>& files() const { return files_; }
  // A flag, or an option with a value, was given.
  bool has(const std::string& option) const { return given_.count(option) != 0; }
  // The value of an option, if it was given.
  std::optional<std::string> value(const std::string& option) const;
  std::string value(const std::string& option, const std::string& fallback) const;
  // Every value of a repeated option, in the order given.
  std::vector<std::string> values(const std::string& option) const;

 private:
  friend std::optional<CommandArgs> ParseCommandArgs(const std::vector<std::string>&, const CommandSyntax&,
                                                     std::ostream&);
  bool helpAsked_ = false;
  std::string file_;
  std::vector<std::string> files_;
  std::map<std::string, std::vector<std::string>> given_;
};

// Reads args (args[0] is the command word). None after writing the refusal to err.
std::optional<CommandArgs> ParseCommandArgs(const std::vector<std::string>& args, const CommandSyntax& syntax,
                                            std::ostream& err);

// A refusal of a value the command cannot use: "<sentence> <usage>" on err. Returns kExitBadInput.
int RefuseArguments(const CommandSyntax& syntax, const std::string& sentence, std::ostream& err);

// The one entry of a command: args from its word on, the result on out, messages on err.
using CommandBody = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs a command so that no exception ends the program: one escaping is said as
// "<word> failed: <what>" and ends the command with kExitBadInput.
int RunCommand(CommandBody body, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace k7740
