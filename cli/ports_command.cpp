// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/ports_command.h"

#include <ostream>

#include "cli/command_args.h"
#include "link/port_doctor.h"
#include "link/qt/qt_port_facts.h"

namespace k7740 {

namespace {

// No file argument and only --json; there is no help option, so "ports --help" is refused by the
// parser.
const CommandSyntax kSyntax{"Usage: k7740-cli ports [--json]", {kJsonOption}, FileArgument::None};

int PortsCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const std::optional<CommandArgs> args = ParseCommandArgs(words, kSyntax, err);
  if (!args) return kExitBadInput;
  // The diagnosis is built from Qt's view of the serial devices and the port table paths, and is
  // only read; no port is opened for writing.
  const PortsDiagnosis d = DiagnosePorts(QtPortFacts(), PortTablePaths());
  // After a successful parse the exit status is always 0, whatever the ports show, as the help
  // text promises.
  out << (args->has(kJsonOption.name) ? PortsJson(d) : PortsText(d));
  return kExitOk;
}

}  // namespace

int RunPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // RunCommand receives PortsCommand as the body with the caller's arguments and streams.
  return RunCommand(PortsCommand, args, out, err);
}

}  // namespace k7740
