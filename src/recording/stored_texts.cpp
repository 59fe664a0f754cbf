// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/stored_texts.h"

namespace k7740 {

std::string CleanStoredText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if (b < 0x20 || b == 0x7F) {
      out += ' ';
    } else if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      out += ' ';  // a C1 control such as NEL, which some viewers break lines at
      i += 1;
    } else if (b == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
      out += ' ';  // line and paragraph separator
      i += 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

bool CellLooksLikeFormula(std::string_view cell) {
  if (cell.empty()) return false;
  switch (cell[0]) {
    case '=':
    case '+':
    case '@':
      return true;
    case '-':
      return cell.size() < 2 || cell[1] < '0' || cell[1] > '9';
    default:
      return false;
  }
}

void AppendReportCell(std::string& out, std::string_view cell) {
  if (CellLooksLikeFormula(cell)) out += '\'';
  out.append(cell);
}

}  // namespace k7740
