// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/progress_text.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "link/protocol.h"
#include "link/timer_host.h"

namespace k7740 {

// Bytes still to come are clamped at zero, so a position past the maximum gives 0 seconds rather
// than a negative time.
int DownloadSecondsLeft(int position, int maximum) {
  const int left = std::max(0, maximum - position);
  // One block costs its 654 reply bytes plus the 7 request bytes at ten bits each over 9600 baud,
  // about 0.689 s, plus the pause before the next request.
  const double perBlock = (kBlockSize + 7) * 10.0 / 9600.0 + kBlockRequestAfterBlockMs / 1000.0;
  return static_cast<int>(std::lround(left * perBlock));
}

std::string DownloadProgressText(int position, int maximum) {
  std::string text = StrFormat("Block %d of %d", position, maximum);
  // At or past the maximum only the block count is shown.
  if (position < maximum) text += StrFormat(", about %d s left", DownloadSecondsLeft(position, maximum));
  return text;
}

}  // namespace k7740
