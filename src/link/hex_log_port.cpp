// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/hex_log_port.h"

#include <cinttypes>

namespace k7740 {

// Each byte becomes two uppercase hex digits, with one space between bytes; {0xAC, 0x01} gives "AC
// 01", and a size of zero gives an empty string.
std::string HexBytes(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    if (i) out.push_back(' ');
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

// An empty log path, or one fopen cannot open, leaves file_ null: every Line call then writes
// nothing, while all calls still reach the inner port.
HexLogPort::HexLogPort(SerialPort& inner, const std::string& logPath, std::function<int64_t()> clock)
    : inner_(inner), clock_(std::move(clock)) {
  if (!logPath.empty()) file_ = std::fopen(logPath.c_str(), "a");
  // The inner port's notifications are passed on through this object's notify(), so listeners of
  // the decorator still hear them.
  inner_.setNotifyHandler([this] { notify(); });
}

HexLogPort::~HexLogPort() {
  if (file_) std::fclose(file_);
}

void HexLogPort::Line(const char* what, const uint8_t* data, size_t size) {
  if (!file_) return;
  // Time right-aligned in ten columns (0 without a clock), the selected port, the event word and,
  // only when there are bytes, a space and their hex.
  std::fprintf(file_, "%10" PRId64 " port %d %s%s%s\n", clock_ ? clock_() : 0, inner_.selectedPort(), what,
               size > 0 ? " " : "", HexBytes(data, size).c_str());
  // Flushed after each line, so every line reaches the file at once.
  std::fflush(file_);
}

bool HexLogPort::open() {
  const bool ok = inner_.open();
  if (file_) {
    const std::string note = ok ? "open" : "open failed: " + inner_.errorText();
    Line(note.c_str(), nullptr, 0);
  }
  return ok;
}

bool HexLogPort::close() {
  Line("close", nullptr, 0);
  return inner_.close();
}

bool HexLogPort::write(const uint8_t* data, size_t size) {
  Line("TX", data, size);
  return inner_.write(data, size);
}

std::vector<uint8_t> HexLogPort::readAll() {
  std::vector<uint8_t> bytes = inner_.readAll();
  // Logged even when nothing arrived, as a bare "RX" line.
  Line("RX", bytes.data(), bytes.size());
  return bytes;
}

}  // namespace k7740
