// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/qt/qt_timer_host.h"

namespace k7740 {

QtTimerHost::QtTimerHost() { clock_.start(); }

void QtTimerHost::start(int id, int periodMs) {
  // The first use of an id inserts an empty entry, so each id gets one QTimer that is built once
  // and then reused; a later start() on a running id only restarts its period.
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    // The connection captures this and the id, so every timeout reaches the single handler through
    // fire(id).
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { fire(id); });
  }
  timer->start(periodMs);
}

void QtTimerHost::stop(int id) {
  auto it = timers_.find(id);
  // Stopping an id that was never started does nothing; a stopped timer stays in the map for the
  // next start().
  if (it != timers_.end()) it->second->stop();
}

bool QtTimerHost::isRunning(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

}  // namespace k7740
