// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/port_doctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "common/text.h"

namespace k7740 {

namespace {

// True when some element of list equals item; DecidePermission uses it to compare group names.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Joins holders with ", " and puts " and " before the last one. For three holders this gives "a
// (pid 1), b (pid 2) and c (pid 3)"; one holder has no separator, and an empty list yields an
// empty string.
std::string HolderList(const std::vector<ProcessInfo>& holders) {
  std::string text;
  for (size_t i = 0; i < holders.size(); ++i) {
    // i + 1 == size marks the last element, so two holders are joined only by " and ".
    if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
    text += StrFormat("%s (pid %d)", holders[i].name.c_str(), holders[i].pid);
  }
  return text;
}

// Keeps the permission, setuid, setgid and sticky bits and prints four octal digits; st_mode
// 0100660 becomes "0660".
std::string Octal(unsigned mode) { return StrFormat("%04o", mode & 07777); }

// What stops a program from taking a serial adapter, and how to make it stop.
struct KnownRival {
  // Compared whole against a process name: the first line of its comm file in isRunning, or a
  // holder's name in DecideBusy.
  const char* process;
  // A complete sentence without a final full stop. Sentence and NoLoggerHint add one; the warning
  // lines of PortsText print it as it stands.
  const char* fix;
};
constexpr KnownRival kModemManager{
    "ModemManager",
    "ModemManager is running; it probes new serial adapters and may hold the logger's port for a "
    "while. If no modem is used: sudo systemctl disable --now ModemManager"};
// NoLoggerHint recognises this warning only because its text begins with the process name, so the
// fix must keep starting with "brltty".
constexpr KnownRival kBrltty{
    "brltty",
    "brltty is running; it claims many USB serial adapters, so that their port disappears. If no "
    "braille display is used: sudo apt remove brltty"};

// Reached only after the open failed with EACCES or EPERM. If the group cannot both read and
// write, is unknown, or is root, the fix is to give the device to dialout. Otherwise it tells
// apart an account that is in the group but whose session is not yet, which needs a new login,
// from an account outside the group.
void DecidePermission(const PortFacts& facts, const FileFacts& f, PortReport& r) {
  r.state = PortState::Permission;
  r.reason = "Permission denied on " + r.path;
  // Mode 0660 with group dialout gives true. Mode 0600 gives 0600 & 0060 = 0, so false. A root
  // group counts as no usable group even with 0660.
  const bool groupMayUse = (f.mode & 0060) == 0060 && !f.group.empty() && f.group != "root";
  if (!groupMayUse) {
    // The commands name realPath, the resolved device node, rather than the path from the table.
    r.fix = StrFormat(
        "only its owner may open it (mode %s, group %s); give it to the 'dialout' "
        "group: sudo chgrp dialout %s && sudo chmod 660 %s",
        Octal(f.mode).c_str(), f.group.empty() ? "?" : f.group.c_str(), r.realPath.c_str(),
        r.realPath.c_str());
    return;
  }
  const std::string& g = f.group;
  // accountGroups reads the group database and sessionGroups reads the running process. A group
  // added after login therefore appears only in the first.
  if (Contains(facts.accountGroups(), g) && !Contains(facts.sessionGroups(), g)) {
    r.fix = "your account is in the '" + g +
            "' group, but this login session is not yet: log out and in again (or start a shell with "
            "'newgrp " +
            g + "')";
  } else {
    r.fix = "add your user to the '" + g + "' group (sudo usermod -aG " + g + " $USER), then log in again";
  }
}

// Reached on EBUSY, or on a successful open while a live process holds a lock file. Known holders
// are named and asked to close, but a ModemManager in front gets its own fix. With no holder seen,
// for example when descriptors of other users cannot be read, a running ModemManager is blamed;
// otherwise a generic hint is given.
void DecideBusy(const PortFacts& facts, PortReport& r) {
  r.state = PortState::Busy;
  if (!r.holders.empty()) {
    r.reason = r.path + " is in use by " + HolderList(r.holders);
    r.fix = r.holders.size() == 1 ? "close that program and try again" : "close those programs and try again";
    // Only the first holder is checked for ModemManager.
    if (r.holders.front().name == kModemManager.process) r.fix = std::string(kModemManager.fix);
    return;
  }
  r.reason = r.path + " is in use by another program";
  r.fix = facts.isRunning(kModemManager.process)
              ? std::string(kModemManager.fix)
              : "close the program that holds it (a terminal program or a second copy of this one)";
}

// The table port of the same kind that comes last ("/dev/ttyUSB7" is port 12 in the default
// table), so that a user sees how far the table reaches.
std::string BeyondText(const std::vector<std::string>& table, const std::string& path) {
  // Strips trailing digits, so "/dev/ttyUSB7" and "/dev/ttyUSB0" share the stem "/dev/ttyUSB".
  auto stem = [](const std::string& p) {
    size_t end = p.size();
    while (end > 0 && p[end - 1] >= '0' && p[end - 1] <= '9') --end;
    return p.substr(0, end);
  };
  // last ends as the 1-based index of the last matching entry among the first kMaxPorts, or 0 if
  // none matches. If ttyUSB0..ttyUSB7 fill ports 5..12, a pulled-out /dev/ttyUSB9 reads "beyond
  // port 12".
  int last = 0;
  for (size_t i = 0; i < table.size() && i < kMaxPorts; ++i) {
    if (stem(table[i]) == stem(path)) last = static_cast<int>(i) + 1;
  }
  return last > 0 ? StrFormat("beyond port %d", last) : std::string("beyond the port table");
}

// Returns the first by-id link whose resolved target is realPath. ListDir sorts the links, so this
// is the alphabetically first one. Empty means no stable name, and callers then fall back to the
// device path.
std::string ByIdFor(const std::vector<std::pair<std::string, std::string>>& links,
                    const std::string& realPath) {
  for (const auto& [link, target] : links) {
    if (target == realPath) return link;
  }
  return {};
}

void JsonString(std::string& out, const std::string& s) {
  out += '"';
  for (const unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += StrFormat("\\u%04x", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Writes "name": followed by the value. An empty value becomes null unless nullWhenEmpty is false,
// and every call in this file keeps the default.
void JsonField(std::string& out, const char* name, const std::string& value, bool nullWhenEmpty = true) {
  out += StrFormat("\"%s\": ", name);
  if (value.empty() && nullWhenEmpty) {
    out += "null";
  } else {
    JsonString(out, value);
  }
}

// A negative vendorId or productId means unknown and becomes null. Otherwise it is written as four
// lowercase hex digits, so 0x0403 becomes "0403".
void JsonAdapter(std::string& out, const AdapterInfo& a) {
  out += "{";
  JsonField(out, "description", a.description);
  out += ", ";
  JsonField(out, "manufacturer", a.manufacturer);
  out += ", ";
  JsonField(out, "vendor_id", a.vendorId < 0 ? std::string() : StrFormat("%04x", a.vendorId));
  out += ", ";
  JsonField(out, "product_id", a.productId < 0 ? std::string() : StrFormat("%04x", a.productId));
  out += ", ";
  JsonField(out, "serial_number", a.serialNumber);
  out += "}";
}

// Gives the names for the JSON "state" field and the text listing. The switch returns for every
// enumerator; the final return only catches a value outside the enum.
const char* StateName(PortState s) {
  switch (s) {
    case PortState::Opens:
      return "opens";
    case PortState::Unassigned:
      return "unassigned";
    case PortState::Missing:
      return "missing";
    case PortState::Permission:
      return "permission";
    case PortState::Busy:
      return "busy";
    case PortState::Failed:
      return "failed";
  }
  return "failed";
}

// Joins only the parts present with ", ": description, "USB vvvv:pppp" when both ids are known,
// "serial S", then the by-id link. A lone serial reads "serial S" with no leading comma.
std::string AdapterText(const AdapterInfo& a, const std::string& byId) {
  std::string text = a.description.empty() ? std::string() : a.description;
  if (a.vendorId >= 0 && a.productId >= 0) {
    text += StrFormat("%sUSB %04x:%04x", text.empty() ? "" : ", ", a.vendorId, a.productId);
  }
  if (!a.serialNumber.empty()) text += (text.empty() ? "serial " : ", serial ") + a.serialNumber;
  if (!byId.empty()) text += (text.empty() ? "" : ", ") + byId;
  return text;
}

}  // namespace

// Empty for a port that opens, so callers can test for emptiness. Otherwise it reads "reason:
// fix." or, with no fix, "reason.".
std::string PortReport::Sentence() const {
  if (state == PortState::Opens) return {};
  return reason + (fix.empty() ? "." : ": " + fix + ".");
}

// Checks in order: an empty path (unassigned), then existence, mentioning a dangling symbolic
// link. Next come the adapter and by-id lookup and the list of holders, and finally a real open
// whose errno picks the state. Only Busy and Opens reports carry holders.
PortReport DiagnosePort(const PortFacts& facts, int port, const std::string& path) {
  PortReport r;
  r.port = port;
  r.path = path;
  if (path.empty()) {
    r.state = PortState::Unassigned;
    r.reason = StrFormat("Serial port %d has no device", port);
    r.fix = "K7740_SERIAL_PORTS names fewer ports";
    return r;
  }
  const FileFacts f = facts.file(path);
  r.exists = f.exists;
  // realPath falls back to the given path for a missing file, so later text still names something.
  r.realPath = f.exists ? f.realPath : path;
  if (!f.exists) {
    r.state = PortState::Missing;
    r.reason = "No serial device at " + path;
    if (f.isLink) r.reason += " (it is a symbolic link to " + f.linkTarget + ", which does not exist)";
    r.fix = "plug in the logger's cable";
    return r;
  }
  // The adapter is matched on the resolved path, so a table entry that is a link still finds it;
  // if several adapters match, the last one wins.
  for (const AdapterInfo& a : facts.adapters()) {
    if (a.path == r.realPath) {
      r.hasAdapter = true;
      r.adapter = a;
    }
  }
  r.byId = ByIdFor(facts.byIdLinks(), r.realPath);
  std::vector<ProcessInfo> rivals;
  bool locked = false;
  // Holders marked farEnd are skipped: for a pseudo-terminal they hold its master, so they are the
  // partner, not a rival.
  for (const ProcessInfo& p : facts.holders(path, r.realPath)) {
    if (p.farEnd) continue;
    rivals.push_back(p);
    locked = locked || p.holdsLock;
  }
  // tryOpen returns 0 when the device opened and closed, otherwise the errno of the open.
  const int err = facts.tryOpen(path);
  // The permission advice depends on the file's mode and group, read by facts.file above.
  if (err == EACCES || err == EPERM) {
    DecidePermission(facts, f, r);
  } else if (err == EBUSY || (err == 0 && locked)) {
    // A lock file left by a live program stops our serial port as surely as an exclusive open.
    r.holders = rivals;
    DecideBusy(facts, r);
  } else if (err == ENOENT || err == ENODEV || err == ENXIO) {
    // stat found the node, but the open reports no device behind it. It counts as missing, and the
    // system's error text is appended.
    r.state = PortState::Missing;
    r.reason = "No serial device at " + path + " (" + std::strerror(err) + ")";
    r.fix = "plug in the logger's cable";
  } else if (err != 0) {
    // Any other errno. The fix carries the error text, so Sentence reads "Cannot open X:
    // <error>.".
    r.state = PortState::Failed;
    r.reason = "Cannot open " + path;
    r.fix = std::strerror(err);
  } else {
    // Opens is reached only when no lock holder was seen, so the rivals here are descriptor
    // holders. They are kept as holders and noted, but do not change the state.
    r.state = PortState::Opens;
    if (!rivals.empty()) {
      r.holders = rivals;
      r.note = "also open in " + HolderList(rivals) + ", which may take the logger's replies";
    }
  }
  return r;
}

namespace {

// The adapters that no port of the table reaches, and the programs that get in the way.
void AddBeyondTable(const PortFacts& facts, const std::vector<std::string>& table, PortsDiagnosis& d) {
  // reached holds the resolved path of every existing table entry. An adapter reached through a
  // by-id link or another alias is therefore not listed as beyond the table.
  std::set<std::string> reached;
  for (size_t i = 0; i < table.size() && i < kMaxPorts; ++i) {
    if (table[i].empty()) continue;
    const FileFacts f = facts.file(table[i]);
    if (f.exists) reached.insert(f.realPath);
  }
  const auto links = facts.byIdLinks();
  for (const AdapterInfo& a : facts.adapters()) {
    // The adapter's own path is resolved as well before it is compared with reached.
    const FileFacts f = facts.file(a.path);
    const std::string real = f.exists ? f.realPath : a.path;
    if (reached.count(real) != 0) continue;
    UnreachedDevice u;
    u.adapter = a;
    u.byId = ByIdFor(links, real);
    // BeyondText gets the adapter's listed path, not the resolved one, so the stem matches names
    // like those in the table.
    u.beyond = BeyondText(table, a.path);
    // The stable name keeps reaching the adapter when it comes back under another number.
    u.setting = "K7740_SERIAL_PORTS=" + (u.byId.empty() ? a.path : u.byId);
    d.unreached.push_back(u);
  }
  // A warning is added for each known rival that is running, whatever the ports show: ModemManager
  // first, then brltty.
  for (const KnownRival& rival : {kModemManager, kBrltty}) {
    if (facts.isRunning(rival.process)) d.warnings.emplace_back(rival.fix);
  }
}

}  // namespace

// One report per table entry, up to kMaxPorts, numbered from 1 in table order; empty entries
// become Unassigned. The adapters beyond the table and the rival warnings follow.
PortsDiagnosis DiagnosePorts(const PortFacts& facts, const std::vector<std::string>& table) {
  PortsDiagnosis d;
  for (size_t i = 0; i < table.size() && i < kMaxPorts; ++i) {
    d.ports.push_back(DiagnosePort(facts, static_cast<int>(i) + 1, table[i]));
  }
  AddBeyondTable(facts, table, d);
  return d;
}

namespace {

// A port on the computer's own board: it exists on most machines whether a logger is there or not.
bool IsBuiltInPort(const std::string& path) {
  // True for "/dev/ttyS" followed by one or more digits only: "/dev/ttyS0" matches, while
  // "/dev/ttyS" and "/dev/ttySAC0" do not.
  constexpr const char* kPrefix = "/dev/ttyS";
  return path.rfind(kPrefix, 0) == 0 && path.size() > std::strlen(kPrefix) &&
         std::all_of(path.begin() + static_cast<long>(std::strlen(kPrefix)), path.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "a", "a and b", "a, b and c"; beyond four names, "and N more".
std::string NameList(const std::vector<std::string>& names, size_t shown) {
  // shown must not exceed names.size(). With six names and shown 4 the result is "a, b, c, d and 2
  // more"; with three names and shown 3 it is "a, b and c". " and " appears between names only
  // when every name is shown.
  std::string text;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    text += names[i];
  }
  if (shown < names.size()) text += StrFormat(" and %zu more", names.size() - shown);
  return text;
}

}  // namespace

// Builds the single hint shown when no logger answered. A named setting whose every path is
// missing comes first. Then come serial devices outside the table, preferring anything over the
// computer's own /dev/ttyS ports, then a running brltty; otherwise the result is empty. command is
// appended so the suggested line can be copied and run.
std::string NoLoggerHint(const PortFacts& facts, const std::vector<std::string>& table,
                         const std::string& command, const std::string& setting) {
  PortsDiagnosis d;
  AddBeyondTable(facts, table, d);
  std::vector<const UnreachedDevice*> others, builtIn;
  for (const UnreachedDevice& u : d.unreached)
    (IsBuiltInPort(u.adapter.path) ? builtIn : others).push_back(&u);
  constexpr size_t kMaxNamed = 4;
  // A setting whose every path is gone: most likely the adapter was pulled or the simulator
  // stopped, not a logger on the computer's own port.
  std::string gone;
  // Applies only when the caller names a setting, the table is not empty, and no entry of it
  // exists.
  if (!setting.empty() && !table.empty() &&
      std::none_of(table.begin(), table.end(), [&](const std::string& p) { return facts.file(p).exists; })) {
    gone =
        setting + " names " +
        (table.size() == 1 ? table[0] + ", which does not exist"
                           : NameList(table, std::min(table.size(), kMaxNamed)) + ", none of which exists") +
        ": is the logger's adapter plugged in (or k7740-sim running)?";
    // With no other adapters the missing-setting sentence stands alone. Clearing builtIn keeps the
    // board's own ports out of what follows.
    if (others.empty()) return gone;
    gone += " ";
    builtIn.clear();
  }
  // The computer's own ports are suggested only when no other unreached adapter exists.
  const std::vector<const UnreachedDevice*>& named = others.empty() ? builtIn : others;
  if (!named.empty()) {
    const size_t shown = std::min(named.size(), kMaxNamed);
    std::vector<std::string> paths;
    // This local setting hides the parameter of the same name. It lists at most four devices
    // joined by ':', each by its by-id link when it has one. Two adapters, one with a link, give
    // "K7740_SERIAL_PORTS=<by-id link>:/dev/ttyUSB9".
    std::string setting = "K7740_SERIAL_PORTS=";
    for (size_t i = 0; i < named.size(); ++i) {
      // paths collects every named device so that NameList can add "and N more" after the first
      // four.
      paths.push_back(named[i]->adapter.path);
      if (i >= shown) continue;
      if (i > 0) setting += ":";
      setting += named[i]->byId.empty() ? named[i]->adapter.path : named[i]->byId;
    }
    const bool one = named.size() == 1;
    std::string text = gone.empty() ? "No serial port found. " : gone;
    if (!others.empty()) {
      text += one ? "The logger may be on " + paths[0] + ", a serial device outside the port table. "
                  : "The logger may be on one of the serial devices outside the port table: " +
                        NameList(paths, shown) + ". ";
    } else {
      text += one ? "The only other serial port, " + paths[0] +
                        ", is the computer's own port; the logger may be on it if its cable is plugged in "
                        "there. "
                  : "The only other serial ports, " + NameList(paths, shown) +
                        ", are the computer's own ports; the logger may be on one of them if its cable is "
                        "plugged in there. ";
    }
    // No full stop after the command: it is copied as it stands.
    return text + (one ? "To try it, start the program as " : "To try them, start the program as ") +
           setting + " " + command;
  }
  // Only brltty's warning is used here, found by its text starting with the process name.
  for (const std::string& w : d.warnings) {
    if (w.rfind(kBrltty.process, 0) == 0) return "No serial port found; " + w + ".";
  }
  return {};
}

// Prints one line per port: number, path padded to 14, state, then the adapter in brackets.
// Indented reason and note lines follow, then a plug-in line when no port has a device, each
// device beyond the table with the setting to reach it, and the warnings.
std::string PortsText(const PortsDiagnosis& d) {
  std::string out;
  for (const PortReport& r : d.ports) {
    out += StrFormat("port %2d  %-14s ", r.port, r.path.empty() ? "-" : r.path.c_str());
    if (r.state == PortState::Opens) {
      out += "opens";
    } else {
      out += StateName(r.state);
    }
    // Without adapter data, the by-id link alone is shown when there is one.
    const std::string adapter = r.hasAdapter ? AdapterText(r.adapter, r.byId) : r.byId;
    if (!adapter.empty()) out += "  [" + adapter + "]";
    out += "\n";
    // A reason is printed for every state but Opens and Unassigned. For Missing it is printed only
    // when the node exists, the no-device errno case, so absent default-table ports stay on one
    // line.
    if (r.state != PortState::Opens && r.state != PortState::Unassigned && (r.exists || !r.reason.empty())) {
      // A missing port of the default table is the normal case; only say why for the others.
      if (r.state != PortState::Missing || r.exists) out += "         " + r.Sentence() + "\n";
    }
    if (!r.note.empty()) out += "         Note: " + r.note + ".\n";
  }
  // all_of is also true for an empty list, so an empty table with no unreached adapters still
  // prints the plug-in line.
  const bool noDevice = std::all_of(d.ports.begin(), d.ports.end(), [](const PortReport& r) {
    return r.state == PortState::Missing || r.state == PortState::Unassigned;
  });
  if (noDevice && d.unreached.empty())
    out += "No port of the table has a device: plug in the logger's cable.\n";
  for (const UnreachedDevice& u : d.unreached) {
    out += "Beyond the table: " + u.adapter.path;
    const std::string adapter = AdapterText(u.adapter, u.byId);
    if (!adapter.empty()) out += "  [" + adapter + "]";
    out += "\n         " + u.beyond + "; reach it as port 1 with " + u.setting + "\n";
  }
  for (const std::string& w : d.warnings) out += "Warning: " + w + "\n";
  return out;
}

// Builds the JSON text by hand: an object with the arrays ports, beyond_table and warnings. Each
// string goes through JsonString, and empty strings become null. Elements after the first are
// preceded by ",\n".
std::string PortsJson(const PortsDiagnosis& d) {
  std::string out = "{\n  \"ports\": [";
  for (size_t i = 0; i < d.ports.size(); ++i) {
    const PortReport& r = d.ports[i];
    out += i == 0 ? "\n    {" : ",\n    {";
    out += StrFormat("\"port\": %d, ", r.port);
    JsonField(out, "path", r.path);
    out += StrFormat(", \"exists\": %s, ", r.exists ? "true" : "false");
    // device is the resolved path only for an existing node; otherwise it is null.
    JsonField(out, "device", r.exists ? r.realPath : std::string());
    out += ", \"adapter\": ";
    if (r.hasAdapter) {
      JsonAdapter(out, r.adapter);
    } else {
      out += "null";
    }
    out += ", ";
    JsonField(out, "by_id", r.byId);
    out += StrFormat(", \"opens\": %s, \"state\": \"%s\", ", r.state == PortState::Opens ? "true" : "false",
                     StateName(r.state));
    JsonField(out, "reason", r.reason);
    out += ", ";
    JsonField(out, "fix", r.fix);
    out += ", \"holders\": [";
    for (size_t k = 0; k < r.holders.size(); ++k) {
      // Holders get only pid and name; the farEnd and holdsLock flags are not written.
      out += StrFormat("%s{\"pid\": %d, \"name\": ", k == 0 ? "" : ", ", r.holders[k].pid);
      JsonString(out, r.holders[k].name);
      out += "}";
    }
    out += "], ";
    JsonField(out, "note", r.note);
    out += "}";
  }
  out += "\n  ],\n  \"beyond_table\": [";
  for (size_t i = 0; i < d.unreached.size(); ++i) {
    const UnreachedDevice& u = d.unreached[i];
    out += i == 0 ? "\n    {" : ",\n    {";
    JsonField(out, "path", u.adapter.path);
    out += ", \"adapter\": ";
    JsonAdapter(out, u.adapter);
    out += ", ";
    JsonField(out, "by_id", u.byId);
    out += ", ";
    JsonField(out, "setting", u.setting);
    out += "}";
  }
  // The closing bracket goes on its own line only after entries, so an empty array prints as "[]".
  out += d.unreached.empty() ? "],\n  \"warnings\": [" : "\n  ],\n  \"warnings\": [";
  for (size_t i = 0; i < d.warnings.size(); ++i) {
    out += i == 0 ? "" : ", ";
    JsonString(out, d.warnings[i]);
  }
  out += "]\n}\n";
  return out;
}

// ---- This machine ----

namespace {

// At most max bytes of a regular file, read without waiting and without following a link: lock
// files lie in folders that anyone may write to, where a FIFO would hang the doctor and a link
// to /dev/zero would fill memory.
std::string ReadSmallFile(const std::string& path, size_t max) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK lets a FIFO open without
  // waiting. fstat with S_ISREG then rejects FIFOs and devices. Any failure returns an empty
  // string, which holders treats as no lock.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(max);
    size_t got = 0;
    while (got < max) {
      const ssize_t n = ::read(fd, text.data() + got, max - got);
      // A read interrupted by a signal is retried; 0 means end of file, and any other error stops
      // the loop with what was read.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  return text;
}

// A lock file is a pid and a program name on two short lines; a process name is at most 16 bytes.
constexpr size_t kMaxLockFileBytes = 256;

// Returns the text before the first newline, or the whole text when there is none.
std::string ReadFirstLine(const std::string& path) {
  const std::string text = ReadSmallFile(path, kMaxLockFileBytes);
  return text.substr(0, text.find('\n'));
}

// readlink does not add a terminator, so its returned length builds the string. The result is
// empty when path is not a link or cannot be read.
std::string ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Returns the entry names, without "." and "..", sorted so that pid scans and by-id lookups run in
// a fixed order. A folder that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Falls back to the numeric gid when the group database has no entry.
std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? std::string(g->gr_name) : StrFormat("%u", static_cast<unsigned>(gid));
}

// The lock file name the serial-port library uses: the name under /dev, with every
// further slash made an underscore ("/dev/pts/3" locks as "LCK..pts_3").
std::string LockName(const std::string& realPath) {
  // "/dev/ttyUSB0" locks as "LCK..ttyUSB0". A path outside /dev keeps its leading slash, which
  // becomes an underscore: "/tmp/x" gives "LCK.._tmp_x".
  std::string name = realPath.rfind("/dev/", 0) == 0 ? realPath.substr(5) : realPath;
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

}  // namespace

// lstat checks the path itself, so a dangling link still reports isLink and its target. stat
// follows links, so such a link leaves exists false. realPath falls back to the given path if
// realpath fails.
FileFacts SystemPortFacts::file(const std::string& path) const {
  FileFacts f;
  struct stat ls {};
  if (::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
    f.isLink = true;
    f.linkTarget = ReadLink(path);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.isCharDevice = S_ISCHR(st.st_mode);
  f.mode = st.st_mode & 07777;
  f.group = GroupName(st.st_gid);
  char real[PATH_MAX];
  f.realPath = ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
  return f;
}

int SystemPortFacts::tryOpen(const std::string& path) const {
  // Non-blocking so that a port waiting for carrier does not hang; nothing is written.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// Pairs each entry of the by-id folder with its resolved target; entries whose target does not
// resolve are left out.
std::vector<std::pair<std::string, std::string>> SystemPortFacts::byIdLinks() const {
  std::vector<std::pair<std::string, std::string>> links;
  for (const std::string& name : ListDir(places_.byIdDir)) {
    const std::string link = places_.byIdDir + "/" + name;
    char real[PATH_MAX];
    if (::realpath(link.c_str(), real) != nullptr) links.emplace_back(link, real);
  }
  return links;
}

// Scans every numeric proc entry but this process. A process is listed when one of its descriptors
// links to realPath. For a pty, the third field marks that it also holds the master whose fdinfo
// tty-index equals the pts number. Then lock files named after path and realPath in each lock
// folder add live owners not yet found, with the lock flag set.
std::vector<ProcessInfo> SystemPortFacts::holders(const std::string& path,
                                                  const std::string& realPath) const {
  std::vector<ProcessInfo> found;
  const int self = static_cast<int>(::getpid());
  // A pseudo-terminal's partner holds the master with this index.
  std::string ptyIndex;
  // "/dev/pts/3" yields the index "3"; substr(9) skips "/dev/pts/".
  if (realPath.rfind("/dev/pts/", 0) == 0) ptyIndex = realPath.substr(9);
  for (const std::string& pidText : ListDir(places_.procDir)) {
    if (!IsNumber(pidText) || std::atoi(pidText.c_str()) == self) continue;
    const std::string base = places_.procDir + "/" + pidText;
    bool holds = false;
    bool master = false;
    // Other users' descriptors cannot be read without privilege; those stay unseen.
    for (const std::string& fd : ListDir(base + "/fd")) {
      const std::string target = ReadLink(base + "/fd/" + fd);
      if (target == realPath) holds = true;
      if (!ptyIndex.empty() && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) {
        std::ifstream info(base + "/fdinfo/" + fd);
        for (std::string line; std::getline(info, line);) {
          if (line.rfind("tty-index:", 0) != 0) continue;
          // A line "tty-index:\t3" keeps "3" after the ten-character label and the leading blanks
          // are removed.
          std::string index = line.substr(10);
          index.erase(0, index.find_first_not_of(" \t"));
          if (index == ptyIndex) master = true;
        }
      }
    }
    if (holds) found.push_back({std::atoi(pidText.c_str()), ReadFirstLine(base + "/comm"), master, false});
  }
  // The serial-port library names its lock after the path it was given, which may be a link.
  std::vector<std::string> locks{LockName(path)};
  if (realPath != path) locks.push_back(LockName(realPath));
  for (const std::string& dir : places_.lockDirs) {
    for (const std::string& lockName : locks) {
      const std::string text = ReadSmallFile(dir + "/" + lockName, kMaxLockFileBytes);
      if (text.empty()) continue;
      std::istringstream lock(text);
      std::string pidLine, app;
      std::getline(lock, pidLine);
      std::getline(lock, app);
      const int pid = LeadingInt(pidLine);
      // kill with signal 0 only probes the pid. Only ESRCH means the owner is gone, so a live
      // process of another user (EPERM) still counts and only stale locks are skipped.
      if (pid <= 0 || pid == self || (::kill(pid, 0) != 0 && errno == ESRCH)) continue;
      // An owner already found by its descriptor is only marked as holding the lock, not listed
      // twice.
      if (std::any_of(found.begin(), found.end(), [pid](const ProcessInfo& p) { return p.pid == pid; })) {
        for (ProcessInfo& p : found) {
          if (p.pid == pid) p.holdsLock = true;  // the lock counts even when the descriptor shows too
        }
        continue;
      }
      std::string name = ReadFirstLine(places_.procDir + "/" + StrFormat("%d", pid) + "/comm");
      // Prefers the live process's comm name, then the program named on the lock's second line,
      // then a generic phrase.
      if (name.empty()) name = app.empty() ? std::string("another program") : app;
      found.push_back({pid, name, false, true});
    }
  }
  return found;
}

// The effective group plus this process's supplementary groups; the first getgroups call with 0
// only asks for the count. A group may appear twice, which does not matter to Contains.
std::vector<std::string> SystemPortFacts::sessionGroups() const {
  std::vector<std::string> names{GroupName(::getegid())};
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> ids(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0 && ::getgroups(n, ids.data()) == n) {
    for (gid_t g : ids) names.push_back(GroupName(g));
  }
  return names;
}

// Reads the user's groups from the group database, starting with room for 64. When that is too
// small, getgrouplist sets count to the number needed, and the call is repeated after a resize. No
// passwd entry gives an empty list.
std::vector<std::string> SystemPortFacts::accountGroups() const {
  std::vector<std::string> names;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr) return names;
  const std::string user = pw->pw_name;
  const gid_t primary = pw->pw_gid;
  int count = 64;
  std::vector<gid_t> ids(static_cast<size_t>(count));
  if (::getgrouplist(user.c_str(), primary, ids.data(), &count) < 0) {
    ids.resize(static_cast<size_t>(count));
    ::getgrouplist(user.c_str(), primary, ids.data(), &count);
  }
  // The max with 0 keeps a negative count from turning into a huge size_t.
  ids.resize(static_cast<size_t>(std::max(count, 0)));
  for (gid_t g : ids) names.push_back(GroupName(g));
  return names;
}

// Exact match against the first line of each process's comm file; false when the proc folder
// cannot be read.
bool SystemPortFacts::isRunning(const std::string& processName) const {
  for (const std::string& pid : ListDir(places_.procDir)) {
    if (IsNumber(pid) && ReadFirstLine(places_.procDir + "/" + pid + "/comm") == processName) return true;
  }
  return false;
}

}  // namespace k7740
