// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// k7740-cli: the program's core without windows, for scripts and schedules.
#include <iostream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "cli/archive_command.h"
#include "cli/audit_command.h"
#include "cli/command_args.h"
#include "cli/device_commands.h"
#include "cli/file_commands.h"
#include "cli/compare_command.h"
#include "cli/graph_command.h"
#include "cli/library_command.h"
#include "cli/ports_command.h"
#include "cli/print_command.h"
#include "cli/review_command.h"
#include "cli/signature_commands.h"
#include "common/licence.h"

namespace {

// The usage text, kept by hand apart from each command's own syntax table, so an option added to a
// command must be described here as well. With no arguments it goes to standard error with exit 2.
// With --help it goes to standard output, followed by a blank line and kAnalysisDefinitions; that
// is why it ends by promising that the definitions follow below.
constexpr const char* kHelp =
    "Usage: k7740-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands that talk to the K7740 logger (ports 1-16 are scanned and probed, or only --port N):\n"
    "  find                         the port and device where the logger answers\n"
    "  battery                      the battery level text, e.g. (40%-70%)\n"
    "  set-time                     set the logger's clock to this computer's local time\n"
    "  setup [options]              send the logging parameters; options not given are taken\n"
    "                               from the settings file:\n"
    "        --interval N  --unit second|minute|hour  --led 10s|20s|30s|off\n"
    "        --temp-low N  --temp-high N  --rh-low N  --rh-high N  --alarm-unit c|f\n"
    "        --alarm-led on|off  --start manual|auto  --when-full stop|overwrite\n"
    "  download -o BASE [--no-archive] [--no-library]\n"
    "                               download every reading; writes BASE.record and BASE.xls\n"
    "                               (BASE is a base name, not a folder; not -) and keeps a copy\n"
    "                               in the download archive (not with --no-archive), then\n"
    "                               uploads it to the site library when one is set (not with\n"
    "                               --no-library; when it cannot be reached, it waits)\n"
    "  --port N                     (with any of these) only port N, 1 to 16; no scan\n"
    "\n"
    "Commands on record files:\n"
    "  report FILE.record [-o F]    the text report of a record file (stdout without -o)\n"
  "  info FILE.record [--json]    the statistics-panel texts, one \"Label: text\" a line, or\n"
    "                               with --json one object: start_time, end_time,\n"
    "                               sampling_rate, readings, temp_alarm_high, temp_alarm_low,\n"
    "                               rh_alarm_high, rh_alarm_low, temp_max, temp_min, temp_avg,\n"
    "                               rh_max, rh_min, rh_avg, each the panel's text\n"
    "  graph FILE.record -o OUT.png [--size WxH] [--with B.record ...] [--align time|start]\n"
    "                               the graph view of a record file as a PNG picture (default\n"
    "                               size 1280x800), unzoomed, with the colours, elements and\n"
    "                               Y ranges of the settings file; needs no display; --with\n"
    "                               draws up to 8 other recordings over it, at their own\n"
    "                               times or (--align start) from its first reading on\n"
    "  compare A.record B.record [...] [--from T] [--to T] [--align time|start] [--json]\n"
    "                               the figures of stats for each recording side by side over\n"
    "                               A's time (compare --help)\n"
    "  stats FILE.record [--json]   statistics, mean kinetic temperature, alarm excursions\n"
    "  export FILE.record [--format csv|json|influx] [-o F] [--measurement NAME] [--tag K=V ...]\n"
    "                               the readings for other tools (stdout without -o)\n"
    "  (stats and export: --from \"YYYY-MM-DD HH:MM[:SS]\" and --to \"...\", local times, both\n"
    "                               inclusive, either optional: only the readings of that range)\n"
    "  (stats --help and export --help describe their output; the definitions follow below)\n"
    "  print FILE.record -o OUT.pdf [--list] [--pages FIRST[-LAST]] [--paper a4|letter]\n"
    "                               the printed report as a PDF at 600 dpi on the whole sheet\n"
    "                               (default a4): the graph page with its header lines, or with\n"
    "                               --list the paged list; --pages prints only those pages,\n"
    "                               numbered as in the whole printout; needs no display\n"
    "  pdf-report FILE.record -o OUT.pdf [--from T] [--to T] [--paper a4|letter]\n"
    "                               the review report as a PDF to sign: the file's SHA-256,\n"
    "                               statistics, MKT, a verdict per alarm limit, every excursion,\n"
    "                               the graph (pdf-report --help); needs no display\n"
    "\n"
    "Signatures (OpenPGP through your GnuPG keyring; kept in FILE.record.sig):\n"
    "  sign FILE.record --meaning reviewed|approved|released|rejected [--comment TEXT]\n"
    "       [--key FINGERPRINT|E-MAIL]\n"
    "                               sign a statement naming the file's SHA-256; gpg-agent asks\n"
    "                               for the passphrase (exit 1 failed or cancelled, 2 no usable\n"
    "                               key or bad file)\n"
    "  verify FILE.record [--json]  check every statement and the file's bytes now (exit 0 all\n"
    "                               good, 1 otherwise; sign --help, verify --help)\n"
    "\n"
    "The download archive (every download kept, also by 'download'):\n"
    "  archive [--json] [--dir DIR] every recording kept, newest first: start, end, readings,\n"
    "                               interval, temperature and humidity range, excursions, file;\n"
    "                               DIR instead of the archive folder (archive --help)\n"
    "  archive --library [--json] [--from T] [--to T] [--excursions]\n"
    "                               the site library's recordings from every computer\n"
    "\n"
    "The site library (a PostgreSQL database; library --help):\n"
    "  library init [--roles]       make its tables (the database's owner, once)\n"
    "  library sync                 upload what this computer's archive and audit trail have\n"
    "                               and the library lacks\n"
    "  library get SHA256 -o FILE.record\n"
    "                               fetch a recording, its SHA-256 checked\n"
    "  library status               where it is and how many uploads wait\n"
    "\n"
    "The audit trail (every download, setup, clock setting, save, open, export, picture, print\n"
    "to file, review report and signature, by whom and when, in a SHA-256 hash chain):\n"
    "  audit [--json] [--from T] [--to T] [--file FILE.record]\n"
    "                               the entries, oldest first; --file those about that recording\n"
    "                               (by its SHA-256, wherever it is now); --json one object a line\n"
    "  audit --verify               walks the chain: \"N entries, chain intact\" (exit 0), or the\n"
    "                               first entry that breaks it and how (exit 1)\n"
    "  audit --verify --library     the same for every computer's trail in the site library\n"
    "\n"
    "Commands on this computer:\n"
    "  ports [--json]               what is on ports 1-16 and why a port cannot be used, with the\n"
    "                               fix; serial devices beyond the port table; it never writes to\n"
    "                               a port and exits 0\n"
    "\n"
    "  --help                       this text\n"
    "  --version                    the version\n"
    "\n"
    "Outputs: -o - writes to standard output (report, export, graph, print, pdf-report). An\n"
    "existing device or FIFO is written directly, any other file replaced whole. Refused: the\n"
    "record file being read, and a symbolic link owned by another user (other than root) as the\n"
    "last part of -o.\n"
    "\n"
    "Exit status: 0 success, 1 logger not reached or transfer failed (sign: signing failed or\n"
    "cancelled; verify: no signature, or one not good), 2 bad arguments or file.\n"
    "Environment: K7740_SERIAL_PORTS (colon-separated device paths for ports 1..16),\n"
    "K7740_SETTINGS_DIR (folder of TEVARO.ini, created when missing), K7740_SERIAL_LOG (hex log\n"
    "of every byte), K7740_LIBRARY (the site library's connection string).\n"
    "Settings: TEVARO.ini in $K7740_SETTINGS_DIR when set; else in /var/lib/k7740 when that folder\n"
    "exists and you may write in it (shared by the users of this computer); else in\n"
    "$XDG_CONFIG_HOME/k7740 (default ~/.config/k7740), created when missing.\n"
    "Audit trail: audit.sqlite in the folder of TEVARO.ini when that is $K7740_SETTINGS_DIR or\n"
    "/var/lib/k7740; else in $XDG_DATA_HOME/k7740 (default ~/.local/share/k7740).\n";

// The commands that run without the logger, by their word.
struct Command {
  // Compared whole and case-sensitively with the first argument; the first entry that matches
  // wins, so two entries with the same word would leave the second unreachable.
  const char* word;
  // Called with every argument including the command word itself, so each command's parser sees
  // args[0] as its own name, and with std::cout and std::cerr as its streams.
  k7740::CommandBody run;
};
// Only the commands that work without the logger are listed. A word found nowhere here (find,
// battery, set-time, setup, download, or a misspelling) falls through to RunDeviceCommand, which
// must then answer or refuse it. The four lambdas wrap the commands that write an output file in
// RunAuditedFileCommand, passing the action name for the audit trail and the command's syntax so
// that the wrapper can read the same command line the command will parse.
constexpr Command kCommands[] = {
    {"ports", k7740::RunPortsCommand},
    {"report", k7740::RunReportCommand},
    {"info", k7740::RunInfoCommand},
    {"graph",
     [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
       // Audited under the same word as the command.
       return k7740::RunAuditedFileCommand("graph", k7740::RunGraphCommand, k7740::GraphCommandSyntax(), a, o,
                                           e);
     }},
    {"stats", k7740::RunStatsCommand},
    {"compare", k7740::RunCompareCommand},
    {"export",
     [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
       // Audited as "export", the command word, with ExportCommandSyntax to read its -o and range
       // options.
       return k7740::RunAuditedFileCommand("export", k7740::RunExportCommand, k7740::ExportCommandSyntax(), a,
                                           o, e);
     }},
    {"archive", k7740::RunArchiveCommand},
    {"library", k7740::RunLibraryCommand},
    {"sign", k7740::RunSignCommand},
    {"verify", k7740::RunVerifyCommand},
    {"audit", k7740::RunAuditCommand},
    {"print",
     [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
       // The audit action name is "print-to-file", not the command word "print"; searches of the
       // trail must use this name.
       return k7740::RunAuditedFileCommand("print-to-file", k7740::RunPrintCommand,
                                           k7740::PrintCommandSyntax(), a, o, e);
     }},
    {"pdf-report",
     [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
       // Audited as "review-report", again a name different from the command word "pdf-report".
       return k7740::RunAuditedFileCommand("review-report", k7740::RunPdfReportCommand,
                                           k7740::PdfReportCommandSyntax(), a, o, e);
     }},
};

}  // namespace

// Checks run in a fixed order: no arguments, then help, then version, then the table, then the
// device commands. A command word placed after --help therefore never reaches a command.
int main(int argc, char** argv) {
  // argv[0], the program path, is dropped, so args[0] is the command word and args is empty when
  // no word was given.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Nothing asked is treated as bad input: the usage goes to standard error, keeping standard
  // output empty for scripts, and the exit status is kExitBadInput (2).
  if (args.empty()) {
    std::cerr << kHelp;
    return k7740::kExitBadInput;
  }
  // Three spellings are taken, and only as the first word; "report --help" reaches the report
  // command instead.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kHelp << '\n' << k7740::kAnalysisDefinitions;
    return k7740::kExitOk;
  }
  // K7740_VERSION must be a string literal, since it is joined to "k7740-cli " at compile time.
  if (args[0] == "--version") {
    std::cout << "k7740-cli " K7740_VERSION "\n" << k7740::kLicenceNotice << '\n';
    return k7740::kExitOk;
  }
  // A linear search over the small table; the matching command's return value becomes the exit
  // status directly.
  for (const Command& command : kCommands) {
    if (args[0] == command.word) return command.run(args, std::cout, std::cerr);
  }
  // A download's upload to the library goes once the command has written its audit entry.
  k7740::DeferredLibraryUpload upload;
  // Receives argc and argv as well as the already copied args, and handles every word the table
  // did not take, including unknown ones.
  const int code = k7740::RunDeviceCommand(argc, argv, args);
  // Sent only after RunDeviceCommand has returned, that is after the download's audit entry is
  // written, so that entry goes with the recording. Send returns nothing: a failed upload leaves
  // the exit status that of the device command.
  upload.Send(std::cout, std::cerr);
  return code;
}
