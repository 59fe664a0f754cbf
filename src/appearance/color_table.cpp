// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance/color_table.h"

#include <cstddef>

namespace k7740 {

namespace {

// Entries follow kColorNames, so table index i is the colour named kColorNames[i]; both arrays
// hold kColorCount entries.
constexpr std::array<ColorRgb, kColorCount> kColorTable{{
    {255, 0, 0},
    {0, 255, 0},
    {0, 0, 255},
    {255, 255, 0},
    {255, 0, 255},
    {0, 255, 255},
    {128, 0, 0},
    {0, 128, 0},
    {0, 0, 128},
    {128, 128, 0},
    {128, 0, 128},
    {0, 128, 128},
    {255, 255, 255},
    {0, 0, 0},
}};

}  // namespace

ColorRgb ColorTableRgb(int index) {
  if (index >= 0 && index < kColorCount) return kColorTable[static_cast<std::size_t>(index)];
  // Index 300 gives 300 & 0xFF = 44, so {44, 0, 0}; index -1 gives 255, so {255, 0, 0}, the same
  // as table entry 0.
  return {static_cast<uint8_t>(index & 0xFF), 0, 0};
}

}  // namespace k7740
