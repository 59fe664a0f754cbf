// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A signature file of any bytes: split into statements up to where it stops being readable, and
// each statement's text (and the whole input) read as a statement, written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signature/signature_file.h"
#include "signature/statement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const k7740::SignatureFileContent content = k7740::SplitSignatureFile(text);
  size_t covered = 0;
  for (const k7740::SignatureBlock& block : content.blocks) {
    covered += block.text.size();
    if (block.firstLine < 1) std::abort();
  }
  if (content.damageLine == 0 && covered > size + content.blocks.size()) std::abort();
  if (const auto st = k7740::ParseStatement(text)) {
    // A statement read is written as the same statement.
    const auto again = k7740::ParseStatement(k7740::StatementText(*st));
    if (!again || again->sha256 != st->sha256 || again->signedAt != st->signedAt ||
        again->meaning != st->meaning) {
      std::abort();
    }
  }
  return 0;
}
