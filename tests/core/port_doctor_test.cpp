// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/port_doctor.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/support/fake_port_facts.h"

namespace k7740 {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::FakeFacts;

// Path of the single port used by the fake-facts cases; the expected sentences embed it verbatim.
constexpr const char* kUsb0 = "/dev/ttyUSB0";

// Each case starts from a fresh FakeFacts and lets its arrange step set the facts. It then checks
// three things: the state DiagnosePort reports, the exact text of Sentence(), and that no note is
// added. A port that opens cleanly has an empty sentence.
TEST(PortDoctor, EachStateHasItsReasonAndFix) {
  struct Case {
    const char* name;
    // Sets the facts for one case before the diagnosis; an empty lambda leaves the path with no
    // facts at all.
    std::function<void(FakeFacts&)> arrange;
    PortState state;
    const char* sentence;
  };
  const Case cases[] = {
      {"missing", [](FakeFacts&) {}, PortState::Missing,
       "No serial device at /dev/ttyUSB0: plug in the logger's cable."},
      {"dangling link",
       [](FakeFacts& f) {
         // A symbolic link whose target has no device stays Missing, and the sentence names the
         // target in parentheses.
         FileFacts l;
         l.isLink = true;
         l.linkTarget = "/dev/pts/9";
         f.files[kUsb0] = l;
       },
       PortState::Missing,
       "No serial device at /dev/ttyUSB0 (it is a symbolic link to /dev/pts/9, which does not exist): plug "
       "in "
       "the logger's cable."},
      {"not in the group",
       [](FakeFacts& f) {
         // With no group given to device(), the expected fix names the 'dialout' group.
         f.device(kUsb0);
         // It is an EACCES result from opening that turns the report into Permission.
         f.openErrors[kUsb0] = EACCES;
       },
       PortState::Permission,
       "Permission denied on /dev/ttyUSB0: add your user to the 'dialout' group (sudo usermod -aG dialout "
       "$USER), then log in again."},
      {"account has the group, the session not yet",
       [](FakeFacts& f) {
         f.device(kUsb0);
         f.openErrors[kUsb0] = EACCES;
         // Once the group is listed for the account but not the session, the fix changes from
         // usermod to logging in again or using newgrp.
         f.account.push_back("dialout");
       },
       PortState::Permission,
       "Permission denied on /dev/ttyUSB0: your account is in the 'dialout' group, but this login session is "
       "not yet: log out and in again (or start a shell with 'newgrp dialout')."},
      {"another group on another system",
       [](FakeFacts& f) {
         // The group named in the fix comes from the device's own group, here uucp, not from a
         // fixed name.
         f.device(kUsb0, "uucp");
         f.openErrors[kUsb0] = EACCES;
       },
       PortState::Permission,
       "Permission denied on /dev/ttyUSB0: add your user to the 'uucp' group (sudo usermod -aG uucp $USER), "
       "then "
       "log in again."},
      {"owner only",
       [](FakeFacts& f) {
         // With mode 0600 the group has no access, so joining a group would not help. The fix
         // proposes chgrp and chmod 660 instead, and the sentence shows the mode in octal together
         // with its group.
         f.device(kUsb0, "root", 0600);
         f.openErrors[kUsb0] = EACCES;
       },
       PortState::Permission,
       "Permission denied on /dev/ttyUSB0: only its owner may open it (mode 0600, group root); give it to "
       "the "
       "'dialout' group: sudo chgrp dialout /dev/ttyUSB0 && sudo chmod 660 /dev/ttyUSB0."},
      {"busy, holder seen",
       [](FakeFacts& f) {
         f.device(kUsb0);
         // EBUSY together with a known holder puts that holder's name and pid in the sentence.
         f.openErrors[kUsb0] = EBUSY;
         // The two booleans are both false here. The cases below set the first one for the far end
         // of a pseudo-terminal and the second one for a live program's lock.
         f.held[kUsb0] = {{812, "minicom", false, false}};
       },
       PortState::Busy, "/dev/ttyUSB0 is in use by minicom (pid 812): close that program and try again."},
      {"busy, holder unseen while ModemManager runs",
       [](FakeFacts& f) {
         f.device(kUsb0);
         f.openErrors[kUsb0] = EBUSY;
         // With no holder known, the sentence says "another program" and points to the running
         // ModemManager.
         f.running = {"ModemManager"};
       },
       PortState::Busy,
       "/dev/ttyUSB0 is in use by another program: ModemManager is running; it probes new serial adapters "
       "and "
       "may hold the logger's port for a while. If no modem is used: sudo systemctl disable --now "
       "ModemManager."},
      {"a lock left by a live copy of the program stops us although the device opens",
       [](FakeFacts& f) {
         f.device(kUsb0);
         // No open error is set, so the device opens. A live holder with the second flag set still
         // makes the state Busy.
         f.held[kUsb0] = {{77, "k7740", false, true}};
       },
       PortState::Busy, "/dev/ttyUSB0 is in use by k7740 (pid 77): close that program and try again."},
      {"the far end of a pseudo-terminal is no rival",
       [](FakeFacts& f) {
         f.device(kUsb0);
         // A holder with the first flag set is disregarded: the state is Opens and the sentence is
         // empty. The loop also checks that it leaves no note.
         f.held[kUsb0] = {{90, "k7740-sim", true, false}};
       },
       PortState::Opens, ""},
      {"other failure",
       [](FakeFacts& f) {
         f.device(kUsb0);
         // Any other errno, here EIO, gives Failed with the C library's error text for that code.
         f.openErrors[kUsb0] = EIO;
       },
       PortState::Failed, "Cannot open /dev/ttyUSB0: Input/output error."},
  };
  for (const Case& c : cases) {
    // Failure messages are prefixed with the case name, so a failing entry of the table can be
    // found.
    SCOPED_TRACE(c.name);
    FakeFacts facts;
    c.arrange(facts);
    const PortReport r = DiagnosePort(facts, 5, kUsb0);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.Sentence(), c.sentence);
    // No case here may produce a note; the next test shows the one situation that does.
    EXPECT_TRUE(r.note.empty()) << r.note;
  }
}

// A plain holder (both flags false, no open error) does not stop the open. The state stays Opens,
// the holder is kept in holders, and the sharing is told in note rather than in the sentence.
TEST(PortDoctor, OpensButSharedIsANoteNotAFailure) {
  FakeFacts facts;
  facts.device(kUsb0);
  facts.held[kUsb0] = {{812, "screen", false, false}};
  const PortReport r = DiagnosePort(facts, 5, kUsb0);
  EXPECT_EQ(r.state, PortState::Opens);
  EXPECT_EQ(r.note, "also open in screen (pid 812), which may take the logger's replies");
  ASSERT_EQ(r.holders.size(), 1u);
}

// DiagnosePorts follows the table entry /dev/logger to /dev/ttyUSB1. It attaches the adapter facts
// and the by-id name found for that real device, not for the link.
TEST(PortDoctor, AdapterFactsAndStableNameFollowTheDevice) {
  FakeFacts facts;
  facts.device("/dev/ttyUSB1");
  // Copying the device's facts and then marking the copy as a link makes /dev/logger lead to
  // /dev/ttyUSB1.
  facts.files["/dev/logger"] = facts.files["/dev/ttyUSB1"];
  facts.files["/dev/logger"].isLink = true;
  facts.links = {{"/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0", "/dev/ttyUSB1"}};
  // Fields are path, product, manufacturer, vendor id, product id and serial. The ids are printed
  // as four hex digits in both the text and the JSON, e.g. 0x0403 becomes 0403.
  facts.present = {{"/dev/ttyUSB1", "FT232R USB UART", "FTDI", 0x0403, 0x6001, "A1B2"}};
  const PortsDiagnosis d = DiagnosePorts(facts, {"/dev/logger"});
  ASSERT_EQ(d.ports.size(), 1u);
  EXPECT_EQ(d.ports[0].realPath, "/dev/ttyUSB1");
  EXPECT_TRUE(d.ports[0].hasAdapter);
  EXPECT_EQ(d.ports[0].byId, "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
  // A present device reached through a link in the table counts as reached, so it is not listed in
  // unreached.
  EXPECT_TRUE(d.unreached.empty()) << "the link reaches the adapter";
  EXPECT_THAT(PortsText(d), HasSubstr("[FT232R USB UART, USB 0403:6001, serial A1B2, /dev/serial/by-id/"));
  EXPECT_THAT(PortsJson(d),
              HasSubstr("\"vendor_id\": \"0403\", \"product_id\": \"6001\", \"serial_number\": "
                        "\"A1B2\"}, \"by_id\": \"/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0\""));
}

// Builds the 16 entries of the default table. Ports count from 1: ttyS0 to ttyS3 are ports 1 to 4,
// ttyUSB0 to ttyUSB7 are ports 5 to 12, and ttyACM0 to ttyACM3 are ports 13 to 16.
std::vector<std::string> DefaultTable() {
  std::vector<std::string> t;
  for (int i = 0; i < 4; ++i) t.push_back("/dev/ttyS" + std::to_string(i));
  for (int i = 0; i < 8; ++i) t.push_back("/dev/ttyUSB" + std::to_string(i));
  for (int i = 0; i < 4; ++i) t.push_back("/dev/ttyACM" + std::to_string(i));
  return t;
}

// ttyS0 is in the table; ttyUSB8 and ttyAMA0 are present but unreached. ttyUSB8 follows the USB
// run that ends at port 12, while ttyAMA0 fits no run. Where a by-id name exists, the suggested
// setting uses it instead of the device path.
TEST(PortDoctor, DevicesBeyondTheTableAreNamedWithTheSettingThatReachesThem) {
  FakeFacts facts;
  facts.device("/dev/ttyS0");
  facts.device("/dev/ttyUSB8");
  facts.device("/dev/ttyAMA0");
  facts.links = {{"/dev/serial/by-id/usb-Prolific-if00", "/dev/ttyUSB8"}};
  facts.present = {{"/dev/ttyS0", "", "", -1, -1, ""},
                   {"/dev/ttyUSB8", "USB-Serial Controller", "Prolific", 0x067b, 0x2303, ""},
                   {"/dev/ttyAMA0", "", "", -1, -1, ""}};
  const PortsDiagnosis d = DiagnosePorts(facts, DefaultTable());
  ASSERT_EQ(d.unreached.size(), 2u);
  EXPECT_EQ(d.unreached[0].beyond, "beyond port 12");
  EXPECT_EQ(d.unreached[0].setting, "K7740_SERIAL_PORTS=/dev/serial/by-id/usb-Prolific-if00");
  EXPECT_EQ(d.unreached[1].beyond, "beyond the port table");
  EXPECT_EQ(d.unreached[1].setting, "K7740_SERIAL_PORTS=/dev/ttyAMA0");

  // The fake counts its opens, so the check below shows the hint only reads facts and never opens
  // a port.
  const int opensBefore = facts.opens;
  // The unreached devices' settings are joined with ':' in the order of unreached, and the program
  // name comes last.
  EXPECT_EQ(NoLoggerHint(facts, DefaultTable()),
            "No serial port found. The logger may be on one of the serial devices outside the port table: "
            "/dev/ttyUSB8 and /dev/ttyAMA0. To try them, start the program as "
            "K7740_SERIAL_PORTS=/dev/serial/by-id/usb-Prolific-if00:/dev/ttyAMA0 k7740");
  EXPECT_EQ(facts.opens, opensBefore) << "the hint is asked at every failed scan and opens nothing";
}

// The hint names what might be the logger as a possibility. The computer's own ports are there on
// most machines, logger or not: they are named only when nothing else is, and as what they are.
TEST(PortDoctor, NoLoggerHintNamesTheComputersOwnPortsOnlyWhenNothingElseIsThere) {
  // The devices are put in place as adapters; command is the text that ends the suggested command
  // line.
  struct Case {
    const char* name;
    std::vector<std::string> devices;
    std::string command;
    std::string hint;
  };
  // No device has this path, so every present device lies outside the table. Without a setting
  // name as fourth argument, the hint does not report the missing path, unlike the next test.
  const std::vector<std::string> table = {"/tmp/k7740-sim-link"};
  const Case cases[] = {
      {"an adapter beside the built-in ports",
       {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS1"},
       "k7740",
       "No serial port found. The logger may be on /dev/ttyUSB0, a serial device outside the port table. "
       "To try it, start the program as K7740_SERIAL_PORTS=/dev/ttyUSB0 k7740"},
      {"the built-in port alone",
       {"/dev/ttyS0"},
       "k7740-cli download",
       "No serial port found. The only other serial port, /dev/ttyS0, is the computer's own port; the logger "
       "may be on it if its cable is plugged in there. To try it, start the program as "
       "K7740_SERIAL_PORTS=/dev/ttyS0 k7740-cli download"},
      {"two built-in ports",
       {"/dev/ttyS0", "/dev/ttyS1"},
       "k7740",
       "No serial port found. The only other serial ports, /dev/ttyS0 and /dev/ttyS1, are the computer's own "
       "ports; the logger may be on one of them if its cable is plugged in there. To try them, start the "
       "program as K7740_SERIAL_PORTS=/dev/ttyS0:/dev/ttyS1 k7740"},
      {"many built-in ports: four named and tried",
       {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyS5"},
       "k7740",
       "No serial port found. The only other serial ports, /dev/ttyS0, /dev/ttyS1, /dev/ttyS2, /dev/ttyS3 "
       "and "
       "2 more, are the computer's own ports; the logger may be on one of them if its cable is plugged in "
       "there. To try them, start the program as "
       "K7740_SERIAL_PORTS=/dev/ttyS0:/dev/ttyS1:/dev/ttyS2:/dev/ttyS3 k7740"},
      {"a name that only starts like a built-in port is another device",
       {"/dev/ttyS0", "/dev/ttySAC0"},
       "k7740",
       "No serial port found. The logger may be on /dev/ttySAC0, a serial device outside the port table. "
       "To try it, start the program as K7740_SERIAL_PORTS=/dev/ttySAC0 k7740"},
      {"nothing at all", {}, "k7740", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFacts facts;
    for (const std::string& d : c.devices) facts.adapter(d);
    // Passing the command as third argument replaces the default program name seen in the earlier
    // test.
    EXPECT_EQ(NoLoggerHint(facts, table, c.command), c.hint);
  }
}

// A table given by the setting whose paths are all gone (an adapter pulled, a simulator stopped)
// is said first; the computer's own ports are not offered in its place.
TEST(PortDoctor, NoLoggerHintSaysWhenTheSettingNamesNothingThatExists) {
  struct Case {
    const char* name;
    std::vector<std::string> table, devices;
    std::string hint;
  };
  // Common question added after the sentence that names the missing paths.
  const std::string ask = ": is the logger's adapter plugged in (or k7740-sim running)?";
  // One missing path reads "which does not exist", several read "none of which exists". The
  // computer's own port is not offered while the setting's paths are gone, but an adapter
  // elsewhere is still suggested after a space.
  const Case cases[] = {
      {"one path gone, the computer's own port there",
       {"/tmp/k7740-sim-link"},
       {"/dev/ttyS0"},
       "K7740_SERIAL_PORTS names /tmp/k7740-sim-link, which does not exist" + ask},
      {"two paths gone",
       {"/dev/ttyUSB3", "/tmp/k7740-sim-link"},
       {},
       "K7740_SERIAL_PORTS names /dev/ttyUSB3 and /tmp/k7740-sim-link, none of which exists" + ask},
      {"gone, and an adapter elsewhere",
       {"/tmp/k7740-sim-link"},
       {"/dev/ttyS0", "/dev/ttyUSB0"},
       "K7740_SERIAL_PORTS names /tmp/k7740-sim-link, which does not exist" + ask +
           " The logger may be on /dev/ttyUSB0, a serial device outside the port table. To try it, start the "
           "program as K7740_SERIAL_PORTS=/dev/ttyUSB0 k7740"},
      {"the path is there: the usual hint",
       {"/dev/ttyS1"},
       {"/dev/ttyS0", "/dev/ttyS1"},
       "No serial port found. The only other serial port, /dev/ttyS0, is the computer's own port; the logger "
       "may be on it if its cable is plugged in there. To try it, start the program as "
       "K7740_SERIAL_PORTS=/dev/ttyS0 k7740"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFacts facts;
    for (const std::string& d : c.devices) facts.adapter(d);
    // The fourth argument is the setting's name; passing it is what allows the missing-path
    // sentence.
    EXPECT_EQ(NoLoggerHint(facts, c.table, "k7740", "K7740_SERIAL_PORTS"), c.hint);
  }
}

// With empty facts there are no warnings, and the text says no port has a device. The hint is
// empty because there is nothing to suggest. Each running program then gives its own warning, two
// in all.
TEST(PortDoctor, RivalProgramsAreWarnedAbout) {
  FakeFacts facts;
  EXPECT_TRUE(DiagnosePorts(facts, DefaultTable()).warnings.empty());
  EXPECT_THAT(PortsText(DiagnosePorts(facts, DefaultTable())),
              HasSubstr("No port of the table has a device: plug in the logger's cable."));
  EXPECT_EQ(NoLoggerHint(facts, DefaultTable()), "");
  facts.running = {"brltty", "ModemManager"};
  const PortsDiagnosis d = DiagnosePorts(facts, DefaultTable());
  ASSERT_EQ(d.warnings.size(), 2u);
  EXPECT_THAT(PortsText(d), HasSubstr("Warning: ModemManager is running"));
  EXPECT_THAT(PortsText(d), HasSubstr("Warning: brltty is running"));
  // With nothing beyond the table, brltty (which makes adapters vanish) is where the logger went.
  EXPECT_THAT(NoLoggerHint(facts, DefaultTable()), HasSubstr("No serial port found; brltty is running"));
}

// Quotes and backslashes in paths and holder names are escaped in the JSON. The empty second table
// entry becomes port 2, with a null path, exists false and state "unassigned".
TEST(PortDoctor, JsonEscapesAndListsEveryPort) {
  FakeFacts facts;
  facts.device("/tmp/a\"b");
  facts.openErrors["/tmp/a\"b"] = EBUSY;
  facts.held["/tmp/a\"b"] = {{5, "odd\\name", false, false}};
  const std::string json = PortsJson(DiagnosePorts(facts, {"/tmp/a\"b", ""}));
  EXPECT_THAT(json, HasSubstr("\"path\": \"/tmp/a\\\"b\""));
  EXPECT_THAT(json, HasSubstr("\"holders\": [{\"pid\": 5, \"name\": \"odd\\\\name\"}]"));
  EXPECT_THAT(json, HasSubstr("{\"port\": 2, \"path\": null, \"exists\": false"));
  EXPECT_THAT(json, HasSubstr("\"state\": \"unassigned\""));
}

// ---- The machine's own facts ----

struct Pty {
  // Both ends stay -1 if openpty fails, and path then stays empty; every test checks path before
  // using the terminal.
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128];
    // openpty writes the name of the terminal end into name; that path is what the tests diagnose.
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  // Closes only the ends that were opened.
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/k7740-doctor-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl with a unique suffix and creates the folder.
    path_ = ::mkdtemp(tmpl);
  }
  // Removes the folder with every file and link the test put in it; remove_all removes the links
  // themselves, not their targets.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A child that keeps the terminal open (exclusively, as a terminal program would) until the test
// closes its pipe. Its own end of the pipe tells when it holds the terminal.
struct Holder {
  // Stays -1 when a pipe fails or the child never signals; the tests require it to be above 0.
  pid_t pid = -1;
  // Write end of the done pipe. Closing it makes the child's read return, so the child exits.
  int release = -1;
  Holder(const Pty& pty, uid_t uid) {
    const std::string path = pty.path;
    int ready[2], done[2];
    // If a pipe fails, the constructor returns with pid still -1, before any fork.
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // Only the terminal's own end: holding the master too would make it the line's partner.
      ::close(pty.master);
      ::close(pty.slave);
      ::close(ready[0]);
      ::close(done[1]);
      ::prctl(PR_SET_NAME, "port-holder");
      // For a non-root uid, the child clears its extra groups and takes that number as both gid
      // and uid, so it holds the terminal as the test's user. Exit code 3 marks a failed drop.
      if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
      // TIOCEXCL makes later opens of the terminal by anyone but root fail with EBUSY. Exit code 4
      // means the terminal could not be held.
      if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) ::_exit(4);
      // One byte on ready tells the parent the terminal is held. The child then blocks on done
      // until release is closed.
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(done[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    release = done[1];
    char c = 0;
    // A child that exits without writing closes ready, so read returns 0 and pid is set to -1.
    if (::read(ready[0], &c, 1) != 1) pid = -1;
    ::close(ready[0]);
  }
  // release is closed before waiting; reversed, waitpid would block forever on a child still
  // reading done.
  ~Holder() {
    if (release >= 0) ::close(release);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

// Runs the real SystemPortFacts on a pseudo-terminal. A missing path gives Missing with exists
// false. The user's own link resolves to the terminal, finds the by-id link in the temporary
// folder, and opens.
TEST(SystemPortFacts, MissingPathAndStableNameFolder) {
  TempDir dir;
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Both the by-id folder and the lock folders are pointed into the temporary folder, so system
  // folders play no part in the result.
  SystemPortFacts::Places places;
  places.byIdDir = dir.path() + "/by-id";
  places.lockDirs = {dir.path()};
  std::filesystem::create_directory(places.byIdDir);
  const std::string stable = places.byIdDir + "/usb-Test_Logger_0001-if00-port0";
  std::filesystem::create_symlink(pty.path, stable);
  // The user's own link to the terminal, as k7740-sim --link makes one.
  const std::string own = dir.path() + "/logger";
  std::filesystem::create_symlink(pty.path, own);
  const SystemPortFacts facts(places);

  // The table lists the missing path first, so it is port 1, and the link second, as port 2.
  const PortsDiagnosis d = DiagnosePorts(facts, {dir.path() + "/none", own});
  ASSERT_EQ(d.ports.size(), 2u);
  EXPECT_EQ(d.ports[0].state, PortState::Missing);
  EXPECT_FALSE(d.ports[0].exists);
  EXPECT_EQ(d.ports[1].state, PortState::Opens) << d.ports[1].Sentence();
  EXPECT_EQ(d.ports[1].realPath, pty.path);
  EXPECT_EQ(d.ports[1].byId, stable);
  EXPECT_TRUE(d.ports[1].holders.empty()) << "this process is not counted";
}

TEST(SystemPortFacts, TerminalHeldByAnotherProcessIsNamed) {
  TempDir dir;
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  SystemPortFacts::Places places;
  places.lockDirs = {dir.path()};
  // The holder runs as this test's own user, so only the exclusive flag, not the file mode, can
  // stop the open.
  Holder holder(pty, ::getuid());
  ASSERT_GT(holder.pid, 0);
  // Diagnoses the terminal path directly, with no link in between.
  const PortReport r = DiagnosePort(SystemPortFacts(places), 1, pty.path);
  // Privilege passes an exclusive open, so root sees a shared port; anyone else a busy one.
  if (::geteuid() == 0) {
    EXPECT_EQ(r.state, PortState::Opens);
    EXPECT_THAT(r.note, HasSubstr("port-holder (pid " + std::to_string(holder.pid) + ")"));
  } else {
    EXPECT_EQ(r.state, PortState::Busy);
    EXPECT_THAT(r.Sentence(), HasSubstr("in use by port-holder"));
  }
}

// A lock file naming a live pid makes the port Busy even though the terminal could still be
// opened.
TEST(SystemPortFacts, LockFileOfALiveProgramMakesThePortBusy) {
  TempDir dir;
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  Holder holder(pty, ::getuid());
  ASSERT_GT(holder.pid, 0);
  SystemPortFacts::Places places;
  places.lockDirs = {dir.path()};
  const std::string link = dir.path() + "/logger";
  std::filesystem::create_symlink(pty.path, link);
  // The serial-port library's lock: pid, program, host; named after the path it opened.
  std::string lockName = "LCK.." + link;
  // Every slash after the "LCK.." prefix becomes an underscore, so a link at
  // /tmp/k7740-doctor-abc/logger gives LCK.._tmp_k7740-doctor-abc_logger.
  std::replace(lockName.begin() + 5, lockName.end(), '/', '_');
  {
    std::FILE* f = std::fopen((dir.path() + "/" + lockName).c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file says "k7740", yet the expected sentence names port-holder, so the name shown is
    // taken from the live process with that pid.
    std::fprintf(f, "%d\nk7740\nhost\n", static_cast<int>(holder.pid));
    std::fclose(f);
  }
  // The link path is what gets diagnosed, so the lock is looked up under the link's name.
  const PortReport r = DiagnosePort(SystemPortFacts(places), 1, link);
  EXPECT_EQ(r.state, PortState::Busy);
  EXPECT_EQ(r.Sentence(), link + " is in use by port-holder (pid " + std::to_string(holder.pid) +
                              "): close that program and try again.");
}

// Lock folders are open to everyone: a FIFO, a link to an endless device or a huge sparse file
// planted under the lock's name is passed over at once. The diagnosis runs in a child, so that a
// reader that waits or fills memory fails the test instead of hanging it.
TEST(SystemPortFacts, PlantedLockFilesAreReadAtOnceAndBounded) {
  TempDir dir;
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Dropping the first five characters ("/dev/") first, /dev/pts/3 becomes LCK..pts_3.
  std::string lockName = "LCK.." + pty.path.substr(5);
  std::replace(lockName.begin() + 5, lockName.end(), '/', '_');
  const std::function<void(const std::string&)> plants[] = {
      [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
      [](const std::string& lock) { std::filesystem::create_symlink("/dev/zero", lock); },
      [](const std::string& lock) {
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 4LL << 30 is 4294967296 bytes of file length with no data written.
        ASSERT_EQ(::ftruncate(fd, 4LL << 30), 0);
        ::close(fd);
      },
  };
  const char* const names[] = {"fifo", "link to /dev/zero", "sparse 4 GB"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    // Each plant gets its own folder, so an earlier plant cannot affect a later case.
    const std::string folder = dir.path() + "/" + std::to_string(i);
    std::filesystem::create_directory(folder);
    plants[i](folder + "/" + lockName);
    SystemPortFacts::Places places;
    places.lockDirs = {folder};
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The diagnosis runs in a forked child, so a read that blocks or grows without bound can be
    // killed.
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      const PortReport r = DiagnosePort(SystemPortFacts(places), 1, pty.path);
      // The state is sent as one character, the digit of its integer value.
      const char state = static_cast<char>('0' + static_cast<int>(r.state));
      (void)!::write(out[1], &state, 1);
      ::_exit(0);
    }
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    // Waits at most 5000 ms for the child's answer.
    const bool answered = ::poll(&p, 1, 5000) == 1;
    char state = 0;
    if (answered) (void)!::read(out[0], &state, 1);
    // Without the kill, waitpid below would wait forever on a child that never answers.
    if (!answered) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(out[0]);
    ASSERT_TRUE(answered) << "no answer within 5 s";
    // Each planted file is passed over, so the terminal simply opens.
    EXPECT_EQ(state, '0' + static_cast<int>(PortState::Opens));
  }
}

// The permission check as an unprivileged user: only possible when this process may drop to nobody.
TEST(SystemPortFacts, PermissionDeniedForAnUnprivilegedUser) {
  // Becoming nobody needs root, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Giving the terminal to root:dialout with mode 0660 means nobody, with its extra groups
  // cleared, gets EACCES when opening it.
  ASSERT_EQ(::chown(pty.path.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(pty.path.c_str(), 0660), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // Groups are cleared first and the uid is set last, because after setuid the process can no
    // longer change its groups. Exit code 3 tells the parent to skip.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
      ::_exit(3);
    // Default Places are used here, so the real system folders are searched.
    const std::string text = DiagnosePort(SystemPortFacts(), 1, pty.path).Sentence();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  // Reads until EOF, which comes once the child exits and its write end closes.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 3 means the privilege drop failed, so skipping is the answer rather than a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(
      text,
      "Permission denied on " + pty.path +
          ": add your user to the 'dialout' group (sudo usermod -aG dialout $USER), then log in again.");
}

}  // namespace
}  // namespace k7740
