// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/command_args.h"

#include <exception>

namespace k7740 {

namespace {

// Options match by their exact name only; no prefixes and no "--name=value" form.
const OptionSpec* FindOption(const CommandSyntax& syntax, const std::string& word) {
  for (const OptionSpec& option : syntax.options) {
    if (word == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

// A flag has an empty list of values, so it yields nothing here; for an option given several times
// the last value is returned.
std::optional<std::string> CommandArgs::value(const std::string& option) const {
  const auto it = given_.find(option);
  if (it == given_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::string CommandArgs::value(const std::string& option, const std::string& fallback) const {
  return value(option).value_or(fallback);
}

// Empty when the option was not given.
std::vector<std::string> CommandArgs::values(const std::string& option) const {
  const auto it = given_.find(option);
  return it == given_.end() ? std::vector<std::string>{} : it->second;
}

int RefuseArguments(const CommandSyntax& syntax, const std::string& sentence, std::ostream& err) {
  err << sentence << ' ' << syntax.usage << '\n';
  return kExitBadInput;
}

std::optional<CommandArgs> ParseCommandArgs(const std::vector<std::string>& args, const CommandSyntax& syntax,
                                            std::ostream& err) {
  CommandArgs read;
  const auto refuse = [&](const std::string& sentence) -> std::optional<CommandArgs> {
    RefuseArguments(syntax, sentence, err);
    return std::nullopt;
  };
  bool haveFile = false;
  // args[0] is the command word itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Help stops the reading at once: the words after it, missing files and required options are
    // not checked.
    if (syntax.hasHelp && (word == "--help" || word == "-h")) {
      read.helpAsked_ = true;
      return read;
    }
    if (const OptionSpec* option = FindOption(syntax, word)) {
      // Creating the entry is what marks the option as given, also for a flag, so has() sees it.
      std::vector<std::string>& values = read.given_[word];
      // A flag may be repeated without complaint.
      if (option->kind == OptionSpec::Kind::Flag) continue;
      // Only a Value option refuses a second use; a Repeated one collects every value.
      if (option->kind == OptionSpec::Kind::Value && !values.empty())
        return refuse(word + " is given twice.");
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return refuse(word + " needs " + option->needs + ".");
      }
      // The next word is taken as the value even if it starts with '-': "-o --json" writes to a
      // file named --json.
      values.push_back(args[++i]);
    } else if (word.size() > 1 && word[0] == '-') {
      return refuse("Unknown option " + word + ".");
    } else if (syntax.file == FileArgument::None) {
      return refuse("Unknown argument " + word + ".");
    } else if (word.empty()) {
      return refuse("The record file name is empty.");
    } else if (haveFile && syntax.file == FileArgument::One) {
      return refuse("Only one record file can be given.");
    } else {
      // file_ keeps the first name, files_ every name in order.
      if (!haveFile) read.file_ = word;
      read.files_.push_back(word);
      haveFile = true;
    }
  }
  // Checked only after all words, so a file may stand before or after the options.
  if (syntax.file != FileArgument::None && !haveFile) return refuse("No record file given.");
  for (const OptionSpec& option : syntax.options) {
    // A required option refused here is the first one missing in the syntax's order.
    if (option.required && !read.has(option.name)) return refuse(std::string(option.name) + " is needed.");
  }
  return read;
}

// Only exceptions derived from std::exception are caught; the message names the command word, or
// k7740-cli for empty args.
int RunCommand(CommandBody body, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return body(args, out, err);
  } catch (const std::exception& e) {
    err << (args.empty() ? std::string("k7740-cli") : args[0]) << " failed: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace k7740
