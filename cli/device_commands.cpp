// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/device_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "audit/audit_actions.h"
#include "cli/audit_command.h"
#include "cli/command_args.h"
#include "cli/file_commands.h"
#include "cli/library_command.h"
#include "common/file_io.h"
#include "common/output_target.h"
#include "common/text.h"
#include "device/setup_rules.h"
#include "graph/panel_texts.h"
#include "link/hex_log_port.h"
#include "link/link.h"
#include "link/qt/qt_serial_port.h"
#include "link/qt/qt_timer_host.h"
#include "recording/download_check.h"
#include "recording/record_file.h"
#include "recording/save_files.h"
#include "recording/text_report.h"
#include "settings/settings_table.h"
#include "signature/signature_file.h"

namespace k7740 {

namespace {

// The logger action a command line asks for. WindowFor maps each one to the device window the link
// opens, and find and download both use the Download window.
enum class Command { Find, Battery, SetTime, Setup, Download };

// Everything ReadOptions takes from one command line. CliSession keeps a reference to it rather
// than a copy, so it must outlive the session; RunDeviceCommand holds it on its own stack for that
// reason.
struct Options {
  Command command = Command::Find;
  std::string word;  // the command as typed: find, download, ...
  // 0 when --port is not given. ReadOptions only ever stores a number from 1 to 16, and CliSession
  // only overrides the link's port when this is nonzero.
  int port = 0;
  // download only: the -o base name after ReadOptions has checked it. SaveDownload appends .record
  // and .xls, so -o run1 writes run1.record and run1.xls.
  std::string outBase;
  bool noArchive = false;  // download: no copy in the download archive
  bool noLibrary = false;  // download: no upload to the site library
  // Setup fields given on the command line; the rest come from the settings file.
  std::map<std::string, std::string> setup;
};

// An unknown command word: main hands every word it does not know to the logger's commands.
int UnknownCommand(const std::string& word) {
  std::cerr << "k7740-cli: unknown command '" << word << "'.\n"
            << "Run 'k7740-cli --help' for the commands and their options.\n";
  return kExitBadInput;
}

constexpr OptionSpec kPortOption{"--port", OptionSpec::Kind::Value, "a port number from 1 to 16"};
constexpr OptionSpec kBaseOption{"-o", OptionSpec::Kind::Value, "the base name of the files to write", true};
constexpr OptionSpec kNoArchiveOption{"--no-archive"};
constexpr OptionSpec kNoLibraryOption{"--no-library"};
// The setup fields the command line may give; the rest come from the settings file.
constexpr const char* kSetupOptions[] = {"--interval",  "--unit",   "--led",      "--temp-low",
                                         "--temp-high", "--rh-low", "--rh-high",  "--alarm-unit",
                                         "--alarm-led", "--start",  "--when-full"};

// One row of the command table: the word typed first, the Command it selects, and the syntax that
// ParseCommandArgs checks the rest of the words against.
struct DeviceCommand {
  const char* word;
  Command command;
  CommandSyntax syntax;
};

// --port plus one value option for each kSetupOptions entry. Building them in a loop keeps the
// accepted options the same as the ones ReadOptions copies into Options::setup.
CommandSyntax SetupSyntax() {
  CommandSyntax syntax{
      "Usage: k7740-cli setup [--interval N] [--unit second|minute|hour] [--led 10s|20s|30s|off] "
      "[--temp-low N] [--temp-high N] [--rh-low N] [--rh-high N] [--alarm-unit c|f] [--alarm-led on|off] "
      "[--start manual|auto] [--when-full stop|overwrite] [--port N]",
      {kPortOption},
      FileArgument::None};
  for (const char* option : kSetupOptions) syntax.options.push_back({option, OptionSpec::Kind::Value});
  return syntax;
}

// The table RunDeviceCommand searches by word. It is a function-local static, so it is built once
// on first use, and SetupSyntax runs only then.
const std::vector<DeviceCommand>& DeviceCommands() {
  static const std::vector<DeviceCommand> commands = {
      {"find", Command::Find, {"Usage: k7740-cli find [--port N]", {kPortOption}, FileArgument::None}},
      {"battery",
       Command::Battery,
       {"Usage: k7740-cli battery [--port N]", {kPortOption}, FileArgument::None}},
      {"set-time",
       Command::SetTime,
       {"Usage: k7740-cli set-time [--port N]", {kPortOption}, FileArgument::None}},
      {"setup", Command::Setup, SetupSyntax()},
      {"download",
       Command::Download,
       {"Usage: k7740-cli download -o BASE [--no-archive] [--no-library] [--port N]",
        {kBaseOption, kNoArchiveOption, kNoLibraryOption, kPortOption},
        FileArgument::None}},
  };
  return commands;
}

// Accepts an optional leading minus followed by digits only. Empty text, a lone "-" or any other
// character gives none.
std::optional<int> ParseInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  // Texts longer than 9 characters are refused, which keeps LeadingInt within int range.
  // "-12345678" (9 characters) passes; "1234567890" (10) does not.
  if (text.size() > 9) return std::nullopt;
  return LeadingInt(text);
}

// A word option: sets field to the number of the word given; an error sentence for another word.
template <typename Field>
std::string PickWord(const std::string* value, const char* option,
                     std::initializer_list<std::pair<const char*, int>> words, Field& field) {
  // An option that was not given leaves field as it is and counts as no error.
  if (value == nullptr) return {};
  std::string list;
  for (const auto& [word, number] : words) {
    if (*value == word) {
      field = static_cast<Field>(number);
      return {};
    }
    // The accepted words are collected as the loop runs, so a value matching none of them reports
    // all of them. --start later gives "--start takes one of: manual, auto."
    list += list.empty() ? word : std::string(", ") + word;
  }
  return StrFormat("%s takes one of: %s.", option, list.c_str());
}

// Applies the command-line setup fields over the settings-file values, then the setup window's
// own rules (unit switches, clamping of every field), so that the logger gets what the window
// would send. Returns an error sentence, or empty.
std::string ApplySetupOptions(const std::map<std::string, std::string>& given, LoggerSettings& s) {
  // Returns a pointer into given, or null when the option was not on the command line. The
  // pointers stay valid because given is never changed here.
  auto get = [&](const char* key) -> const std::string* {
    auto it = given.find(key);
    return it == given.end() ? nullptr : &it->second;
  };
  // The two units are picked into copies. They reach s only through ChooseSampleUnit and
  // ChooseAlarmUnit, once every word option has been read, while the other word options write
  // straight into s.
  int unit = s.sampleUnit, alarmUnit = s.alarmUnit;
  // Each following word option is read only while error is still empty, so the first bad word is
  // the one reported.
  std::string error = PickWord(get("--unit"), "--unit", {{"second", 0}, {"minute", 1}, {"hour", 2}}, unit);
  if (error.empty()) error = PickWord(get("--alarm-unit"), "--alarm-unit", {{"c", 0}, {"f", 1}}, alarmUnit);
  if (error.empty()) {
    error = PickWord(get("--led"), "--led", {{"10s", 24}, {"20s", 40}, {"30s", 56}, {"off", 72}},
                     s.ledFlashCycle);
  }
  if (error.empty())
    error = PickWord(get("--alarm-led"), "--alarm-led", {{"on", 1}, {"off", 0}}, s.alarmLedFlash);
  if (error.empty()) error = PickWord(get("--start"), "--start", {{"manual", 0}, {"auto", 1}}, s.startMode);
  if (error.empty()) {
    error = PickWord(get("--when-full"), "--when-full", {{"stop", 0}, {"overwrite", 1}}, s.overwriteWhenFull);
  }
  if (!error.empty()) return error;
  // Only a unit that was actually given is switched; a unit from the settings file goes through no
  // unit switch here.
  if (get("--unit")) ChooseSampleUnit(s, unit);
  if (get("--alarm-unit")) ChooseAlarmUnit(s, alarmUnit);

  // Ties a numeric option to its setup field and to the text member of s that holds it. These
  // fields are stored as text, not as numbers.
  struct Number {
    const char* option;
    SetupField field;
    std::string* text;
  };
  const Number numbers[] = {{"--interval", SetupField::SampleInterval, &s.sampleInterval},
                            {"--temp-low", SetupField::TempAlarmLow, &s.tempAlarmLow},
                            {"--temp-high", SetupField::TempAlarmHigh, &s.tempAlarmHigh},
                            {"--rh-low", SetupField::RhAlarmLow, &s.rhAlarmLow},
                            {"--rh-high", SetupField::RhAlarmHigh, &s.rhAlarmHigh}};
  for (const Number& n : numbers) {
    if (const std::string* v = get(n.option)) {
      // The range is asked of s after the unit switches above, so it is the range for the units
      // this setup will send.
      const FieldRange range = SetupFieldRange(s, n.field);
      const auto value = ParseInt(*v);
      // A value out of range is refused, not clamped. For example, "--interval 5x" fails ParseInt,
      // and the sentence names that field's low and high bounds.
      if (!value || *value < range.low || *value > range.high) {
        return StrFormat("%s takes a whole number from %d to %d.", n.option, range.low, range.high);
      }
      *n.text = StrFormat("%d", *value);
    }
  }
  // Values from a hand-edited settings file get the window's clamping too.
  for (const Number& n : numbers) NormaliseField(s, n.field);
  // Checked after every field is normalised, so the limits are compared as they would be sent. On
  // a failure RunDeviceCommand stops before Qt starts, so nothing is sent.
  if (!LimitsInOrder(s)) return kAlarmOrderMessage;
  return {};
}

// The headless stand-in for the device window of one command.
class CliSession : public LinkWindows {
 public:
  // Members are built in declaration order: timers_ and qtPort_ before logPort_, which wraps
  // qtPort_ and reads timers_, and all of them before link_, which is given PortForLink(). The
  // member order below must keep that.
  CliSession(const Options& options, MainSettings& main, ViewSettings& viewSettings)
      : options_(options),
        main_(main),
        viewSettings_(viewSettings),
        window_(WindowFor(options.command)),
        logPort_(qtPort_, LogPath(), [this] { return timers_.nowMs(); }),
        link_(PortForLink(), timers_, *this, doc_, view_, viewSettings_, main_, flags_) {
    link_.onlyPort = options.port;
    qtPort_.setHintCommand("k7740-cli " + options.word);
    if (options.port != 0) link_.comPort = options.port;
    // The progress line is rewritten in place with \r only when stderr is a terminal; otherwise
    // ShowProgress prints only a few lines.
    progressOnTerminal_ = isatty(STDERR_FILENO) != 0;
  }

  // Opens the port and the command's window, then runs the event loop. exec returns once Finish
  // calls QCoreApplication::exit, with Finish's code.
  int Run() {
    link_.InitPort();
    link_.OpenDeviceWindow(window_);
    // Set before WindowStarted, so isWindowOpen already answers true for anything that call sets
    // off.
    open_ = true;
    link_.WindowStarted(window_);
    return QCoreApplication::exec();
  }

  // A reference into view_. RunDeviceCommand sets the unit read from the settings before Run and
  // reads it back afterwards when it saves the settings.
  uint8_t& viewUnit() { return view_.isFahrenheit; }

  // LinkWindows
  bool isWindowOpen(DeviceWindow w) const override { return open_ && w == window_; }
  void setWindowTitle(DeviceWindow, const std::string& title) override {
    // A title of kConnected is what starts the command's action. connected_ makes sure OnConnected
    // is queued only once, even if the title is set again.
    if (title == kConnected && !connected_) {
      connected_ = true;
      // Act on the next turn of the loop, as a user clicking the enabled button would.
      QTimer::singleShot(0, [this] { OnConnected(); });
    }
  }
  void setActionEnabled(DeviceWindow, bool) override {}
  void setPortStatus(DeviceWindow, const std::string& status) override {
    // Keeps the last non-empty status, for NotConnected to print and put in the failure text.
    if (!status.empty()) portStatus_ = status;
  }
  void showBatteryPicture(int) override {}
  void setBatteryText(const std::string& text) override {
    // Only battery prints this reply; the first non-empty text ends the session with success.
    if (options_.command == Command::Battery && !text.empty()) {
      std::cout << text << "\n";
      Finish(kExitOk);
    }
  }
  void showMessage(const std::string& text, MessageIcon) override {
    // The three failure texts go to stderr and are kept in failure_ for the audit entry; every
    // other message goes to stdout.
    const bool failure = text == kNoData || text == kInterrupted || text == kTooMuchData;
    (failure ? std::cerr : std::cout) << text << "\n";
    if (failure) failure_ = text;
    // For setup, the first message after the logger has acknowledged ends the session with
    // kExitOk.
    if (options_.command == Command::Setup && link_.setupAcknowledged) Finish(kExitOk);
  }
  bool progressWindowExists() const override { return progress_; }
  void createProgressWindow(int maximum, int position) override {
    progress_ = true;
    ShowProgress(position, maximum);
  }
  void setProgressPosition(int) override {}
  void destroyProgressWindow() override {
    progress_ = false;
    // Ends the line that the \r progress output left open.
    if (progressOnTerminal_) std::cerr << "\n";
  }
  void recordingReplaced() override {}
  void redrawAllViews() override {}
  void undoZoom() override {}
  void scanFinished(int candidates) override {
    // A scan that found no candidate port ends the session as not connected.
    if (candidates == 0) NotConnected();
  }
  void probeCycleFailed() override { NotConnected(); }
  void blockReceived(int position, int maximum) override { ShowProgress(position, maximum); }
  void setupResent() override {
    // One repeat, as the window does; then give the logger a moment before calling it failed.
    QTimer::singleShot(1500, [this] {
      // Checked 1500 ms after the repeat: an acknowledgement or a session that already ended makes
      // this timer do nothing.
      if (!link_.setupAcknowledged && !finished_) {
        std::cerr << (failure_ = "The DATA LOGGER did not acknowledge the setup (sent twice).") << "\n";
        Finish(kExitFailed);
      }
    });
  }
  void acknowledged(uint8_t code) override {
    // set-time ends early only on kAcknowledgement. Without it, the 1500 ms timer queued in
    // OnConnected still ends with kExitOk, and finished_ stops either path from running twice.
    if (options_.command == Command::SetTime && code == kAcknowledgement && !finished_) {
      std::cout << "The DATA LOGGER acknowledged the new time.\n";
      Finish(kExitOk);
    }
  }
  void downloadFinished(DownloadOutcome outcome) override {
    switch (outcome) {
      case DownloadOutcome::Completed:
        downloaded_ = true;
        // The session's exit code is SaveDownload's: kExitOk, or kExitBadInput when the files
        // could not be written.
        Finish(SaveDownload());
        break;
      case DownloadOutcome::HeaderTimeout:
        std::cerr << (failure_ = "The DATA LOGGER did not answer the download request within 10 seconds.") << "\n";
        Finish(kExitFailed);
        break;
      // Finish is deferred so that showMessage has printed the link's text and stored it in
      // failure_ before Audit writes the entry.
      case DownloadOutcome::NoData:
      case DownloadOutcome::Interrupted:
      case DownloadOutcome::Refused:
        // The message follows from the link; end once it is printed.
        QTimer::singleShot(0, [this] { Finish(kExitFailed); });
        break;
    }
  }

 private:
  // find uses the Download window as well; OnConnected ends it on connection, before any transfer
  // starts.
  static DeviceWindow WindowFor(Command c) {
    switch (c) {
      case Command::Battery:
        return DeviceWindow::Battery;
      case Command::SetTime:
        return DeviceWindow::CorrectTime;
      case Command::Setup:
        return DeviceWindow::Setup;
      case Command::Find:
      case Command::Download:
        return DeviceWindow::Download;
    }
    return DeviceWindow::Download;
  }
  static std::string LogPath() {
    // Unset gives an empty path.
    const char* p = std::getenv("K7740_SERIAL_LOG");
    return p ? p : "";
  }
  // The link talks through logPort_ only while logPort_ reports that it is logging; otherwise it
  // talks straight to qtPort_.
  SerialPort& PortForLink() { return logPort_.logging() ? static_cast<SerialPort&>(logPort_) : qtPort_; }

  void ShowProgress(int position, int maximum) {
    // On a terminal each block overwrites one line. Elsewhere only block 1 and the last block are
    // printed, so a 40-block download gives the lines for block 1 and block 40.
    if (progressOnTerminal_) {
      std::cerr << "\rDownloading: block " << position << " of " << maximum << std::flush;
    } else if (position == maximum || position == 1) {
      std::cerr << "Downloading: block " << position << " of " << maximum << "\n";
    }
  }

  void NotConnected() {
    // Scan and probe failures can both arrive; only the first one reports and ends the session.
    if (finished_) return;
    std::cerr << kNotConnected << "\n";
    // For the audit entry: kNotConnected alone, or followed by ": " and the last port status when
    // there is one.
    failure_ = portStatus_.empty() ? std::string(kNotConnected) : std::string(kNotConnected) + ": " + portStatus_;
    if (!portStatus_.empty()) std::cerr << portStatus_ << "\n";
    Finish(kExitFailed);
  }

  void OnConnected() {
    // Runs one turn of the loop after the connection, so it checks first whether the session ended
    // in between.
    if (finished_) return;
    switch (options_.command) {
      case Command::Find: {
        const int port = link_.comPort;
        std::cout << "Port " << port << ": " << qtPort_.devicePath(port).toStdString() << "\n";
        Finish(kExitOk);
        break;
      }
      case Command::Battery:
        break;  // the battery reply carries the answer
      case Command::SetTime: {
        // The clock is read once, so the time sent, the time printed and the audited time all
        // agree.
        const std::time_t sentAt = std::time(nullptr);
        const LocalTimeParts now = BreakLocalTime(sentAt);
        link_.SendSetTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
        timeSent_ = AuditLocalTimeText(sentAt);
        // After the request is sent, the link's timers stop and isWindowOpen answers false for
        // this window.
        link_.stopLinkTimers();
        open_ = false;
        std::cout << StrFormat("Clock set to %04d-%02d-%02d %02d:%02d:%02d.\n", now.year, now.month, now.day,
                               now.hour, now.minute, now.second);
        // The logger's answer to the new time is optional; wait briefly for it.
        QTimer::singleShot(1500, [this] { Finish(kExitOk); });
        break;
      }
      case Command::Setup:
        link_.SendSetup(main_.logger);
        link_.stopLinkTimers();
        open_ = false;
        AfterSetupSent(flags_);
        break;
      case Command::Download:
        link_.startDownload();
        open_ = false;
        link_.stopLinkTimers();
        flags_.downloadUnsaved = 1;
        break;
    }
  }

  // As the window does: every completed download goes to the archive first, so a failed save
  // loses nothing; a failure there only warns.
  void ArchiveCompletedDownload() {
    // With --no-archive, archivedPath_ stays empty, so SaveDownload uploads the saved .record
    // instead of an archived copy.
    if (options_.noArchive) return;
    std::string path;
    std::string error;
    if (ArchiveDownload(DownloadArchiveDirectory(), std::time(nullptr), doc_, view_, path, error)) {
      archivedPath_ = path;
    } else {
      // The error is kept in archiveError_ for the audit entry; the save still goes ahead.
      std::cerr << "Warning: the download was not kept in the archive: " << (archiveError_ = error) << "\n";
    }
  }

  int SaveDownload() {
    ArchiveCompletedDownload();
    const std::string base = options_.outBase;
    const SavePaths paths{base + ".record", base + ".xls"};
    std::string error;
    bool changed = false;
    // Both files as one unit, as Save writes them: a failure puts every earlier file back.
    if (!SaveRecordingFiles(paths, doc_, view_, error, &changed)) {
      // changed reports whether any file was altered. The sentence saying that neither file was
      // changed is added only when changed is false.
      std::cerr << (failure_ = error) << (changed ? "\n" : " Neither file was changed.\n");
      if (!archivedPath_.empty()) std::cerr << "The download is kept in the archive as " << archivedPath_ << "\n";
      // The transfer itself worked, so a failed save ends with kExitBadInput, not kExitFailed.
      return kExitBadInput;
    }
    std::cout << PanelInfoText(view_);
    std::cout << "Saved " << paths.recordPath << " and " << paths.reportPath << "\n";
    if (!archivedPath_.empty()) std::cout << "Kept in the archive as " << archivedPath_ << "\n";
    // Saved as it came; the exit status does not change.
    const std::string implausible = ImplausibleDownloadText(doc_, view_, std::time(nullptr));
    if (!implausible.empty()) std::cerr << "Warning: " << (warning_ = implausible) << "\n";
    // Kept here first; then the library, or its queue when the server cannot be reached.
    if (!options_.noLibrary) UploadAfterDownload(archivedPath_.empty() ? paths.recordPath : archivedPath_, std::cout, std::cerr);
    return kExitOk;
  }

  void Finish(int code) {
    // Only the first call counts. It fixes the exit code, writes the one audit entry, stops the
    // link's timers and makes exec in Run return this code; later calls from timers or callbacks
    // return here.
    if (finished_) return;
    finished_ = true;
    exitCode_ = code;
    Audit(code);
    link_.stopLinkTimers();
    QCoreApplication::exit(code);
  }

 public:
  int exitCode() const { return exitCode_; }

 private:
  // One entry for the action, as it ended; find and battery change nothing and are not kept.
  void Audit(int code) {
    // Empty on success. On failure it is the stored failure text, or "failed" when no text was
    // kept.
    const std::string error = code == 0 ? "" : failure_.empty() ? "failed" : failure_;
    // The port actually connected on, else the --port given (0 when neither). A device path is
    // looked up only for a nonzero number.
    const int portNumber = connected_ ? link_.comPort : options_.port;
    const AuditPort port{portNumber, portNumber != 0 ? qtPort_.devicePath(portNumber).toStdString() : ""};
    if (options_.command == Command::Download) {
      // The view is handed over only after a completed download.
      AuditDownload d{port, downloaded_ ? &view_ : nullptr, archivedPath_, archiveError_, warning_, {}, error};
      // Output files are listed only when the download completed and no failure text was stored. A
      // warning_ alone does not remove them.
      if (downloaded_ && failure_.empty()) {
        for (const char* ext : {".record", ".xls"}) d.outputs.push_back(AuditOutputOf(options_.outBase + ext));
      }
      AuditCliAction("download", AuditDownloadDetails(d), std::cerr);
    } else if (options_.command == Command::Setup) {
      AuditCliAction("setup", AuditSetupDetails(port, main_.logger, nullptr, error), std::cerr);
    } else if (options_.command == Command::SetTime) {
      AuditCliAction("set-time", AuditSetTimeDetails(port, timeSent_, error), std::cerr);
    }
  }

  const Options& options_;
  MainSettings& main_;
  ViewSettings& viewSettings_;
  DeviceWindow window_;
  QtTimerHost timers_;
  QtSerialPort qtPort_;
  HexLogPort logPort_;
  CTevDoc doc_;
  RecordingView view_;
  PromptFlags flags_;
  LoggerLink link_;
  // True from Run until OnConnected sends the command's request; isWindowOpen reads it.
  bool open_ = false;
  bool connected_ = false;
  bool progress_ = false;
  bool finished_ = false;
  bool progressOnTerminal_ = false;
  // Stays kExitFailed unless Finish sets it.
  int exitCode_ = kExitFailed;
  std::string portStatus_;
  std::string archivedPath_;
  // What the audit entry says.
  bool downloaded_ = false;
  std::string failure_, archiveError_, warning_, timeSent_;
};

// The options of one command line; an exit status where they are refused.
std::optional<int> ReadOptions(const DeviceCommand& command, const std::vector<std::string>& args,
                               Options& options) {
  // Returns none when the command may go on; otherwise the status to exit with.
  const std::optional<CommandArgs> read = ParseCommandArgs(args, command.syntax, std::cerr);
  if (!read) return kExitBadInput;
  options.command = command.command;
  options.word = command.word;
  if (const std::optional<std::string> port = read->value(kPortOption.name)) {
    const std::optional<int> n = ParseInt(*port);
    // "--port 0", "--port 17" and "--port x" all get this refusal; "x" is already rejected by
    // ParseInt.
    if (!n || *n < 1 || *n > 16)
      return RefuseArguments(command.syntax, "--port takes a port number from 1 to 16.", std::cerr);
    options.port = *n;
  }
  if (command.command == Command::Download) {
    const std::string base = *read->value(kBaseOption.name);
    // "-" means standard output for other commands, but a download writes two files and cannot
    // send both there.
    if (base == "-") {
      return RefuseArguments(command.syntax,
                             "download writes two files, BASE.record and BASE.xls; -o - cannot take them.",
                             std::cerr);
    }
    const std::string refusal = BaseNameRefusal(base);
    if (!refusal.empty()) return RefuseArguments(command.syntax, refusal, std::cerr);
    // A new recording under a signed one's name would leave signatures that no longer hold.
    struct stat st {};
    // lstat does not follow a symbolic link, so a signature file that is a link to a missing file
    // still counts as present and refuses the base name.
    if (const std::string sig = SignatureFilePath(base + ".record"); ::lstat(sig.c_str(), &st) == 0) {
      std::cerr << base << ".record is signed (" << sig
                << " holds its signatures): a download does not replace it. Give another base name.\n";
      return kExitBadInput;
    }
    options.outBase = base;
    options.noArchive = read->has(kNoArchiveOption.name);
    options.noLibrary = read->has(kNoLibraryOption.name);
  }
  // Copied for every command; the other commands' syntaxes do not list these options, so for them
  // the map stays empty.
  for (const char* option : kSetupOptions) {
    if (const std::optional<std::string> v = read->value(option)) options.setup[option] = *v;
  }
  return std::nullopt;
}

}  // namespace

// args must hold at least the command word. Everything that can refuse runs before Qt starts or
// the port is opened: the command lookup, the options, the output folder check and the setup
// fields.
int RunDeviceCommand(int argc, char** argv, const std::vector<std::string>& args) {
  const auto& commands = DeviceCommands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const DeviceCommand& c) { return args[0] == c.word; });
  if (command == commands.end()) return UnknownCommand(args[0]);
  Options options;
  if (const std::optional<int> refused = ReadOptions(*command, args, options)) return *refused;
  if (options.command == Command::Download) {
    // Say so before a transfer of a minute, not after it.
    const std::string folder = ParentFolder(options.outBase);
    // The folder is checked with access for write permission before the transfer starts.
    if (::access(folder.c_str(), W_OK) != 0) {
      std::cerr << "Cannot write into " << folder << ": " << std::strerror(errno) << ".\n";
      return kExitBadInput;
    }
  }

  SettingsStore store;
  MainSettings main;
  ViewSettings viewSettings;
  // The unit from the settings file is kept apart from viewSettings and handed to the session's
  // view after the session is built.
  uint8_t isFahrenheit = 0;
  ReadMainSettings(store, main);
  ReadViewSettings(store, viewSettings, isFahrenheit);
  if (options.command == Command::Setup) {
    const std::string error = ApplySetupOptions(options.setup, main.logger);
    if (!error.empty()) {
      std::cerr << error << "\n";
      return kExitBadInput;
    }
  }

  QCoreApplication app(argc, argv);
  CliSession session(options, main, viewSettings);
  session.viewUnit() = isFahrenheit;
  const int code = session.Run();
  // The parameters sent are kept, as the desktop program keeps them at close, so that its
  // setup dialog shows what the logger now runs with.
  if (code == 0 && options.command == Command::Setup) {
    if (!WriteAllSettings(store, main, viewSettings, session.viewUnit())) {
      std::cerr << "Warning: the settings were not saved: " << store.LastError() << "\n";
    }
  }
  return code;
}

}  // namespace k7740
