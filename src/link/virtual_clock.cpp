// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/virtual_clock.h"

namespace k7740 {

uint64_t VirtualClock::post(int64_t delayMs, std::function<void()> fn) {
  // seq_ is incremented first, so ids start at 1; the same number also orders events due at the
  // same time in the order they were posted.
  const uint64_t id = ++seq_;
  // A negative delay counts as zero: post(-5, fn) at now 100 runs fn at 100, after anything
  // already queued for 100.
  const Key key{now_ + (delayMs < 0 ? 0 : delayMs), id};
  events_.emplace(key, std::move(fn));
  // byId_ maps an id back to its key so cancel() can erase the event without a search; cancelling
  // an id that is unknown or has already run does nothing.
  byId_.emplace(id, key);
  return id;
}

void VirtualClock::cancel(uint64_t id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  events_.erase(it->second);
  byId_.erase(it);
}

bool VirtualClock::runNext(int64_t until) {
  if (events_.empty()) return false;
  auto it = events_.begin();
  if (it->first.when > until) return false;
  now_ = it->first.when;
  // The callback is moved out and both entries are erased before it runs, so the callback may post
  // or cancel events, its own id included.
  auto fn = std::move(it->second);
  byId_.erase(it->first.seq);
  events_.erase(it);
  fn();
  return true;
}

void VirtualClock::advance(int64_t ms) {
  const int64_t until = now_ + ms;
  while (runNext(until)) {
  }
  // now ends at until even when the last event ran earlier, so advance(ms) always moves the clock
  // by exactly ms.
  now_ = until;
}

bool VirtualClock::runUntilIdle(int64_t limitMs) {
  const int64_t until = now_ + limitMs;
  while (runNext(until)) {
  }
  // When the queue drains before the limit, now stays at the time of the last event instead of
  // jumping to the limit.
  if (events_.empty()) return true;
  now_ = until;
  return false;
}

bool VirtualClock::runUntil(const std::function<bool()>& pred, int64_t limitMs) {
  const int64_t until = now_ + limitMs;
  // A predicate that already holds returns at once, without running any event or moving the clock.
  if (pred()) return true;
  while (runNext(until)) {
    if (pred()) return true;
  }
  now_ = until;
  return pred();
}

VirtualTimerHost::~VirtualTimerHost() {
  // Pending events capture this, so they are cancelled before the host goes away.
  for (auto& [id, r] : running_) clock_.cancel(r.eventId);
}

void VirtualTimerHost::schedule(int id) {
  auto& r = running_[id];
  // The generation is captured so that an event left over from a timer that has since been stopped
  // or restarted finds a different generation and does nothing.
  const uint64_t gen = r.generation;
  r.eventId = clock_.post(r.periodMs, [this, id, gen] {
    auto it = running_.find(id);
    if (it == running_.end() || it->second.generation != gen) return;
    // Re-arm before firing so a handler that stops or restarts the timer wins.
    schedule(id);
    fire(id);
  });
}

void VirtualTimerHost::start(int id, int periodMs) {
  stop(id);
  starts_.push_back({clock_.now(), id, periodMs});
  // A period below 1 becomes 1, so the timer cannot re-arm at the same instant forever; the
  // eventId of 0 is overwritten by schedule().
  running_[id] = Running{periodMs < 1 ? 1 : periodMs, 0, ++generation_};
  schedule(id);
}

void VirtualTimerHost::stop(int id) {
  auto it = running_.find(id);
  if (it == running_.end()) return;
  clock_.cancel(it->second.eventId);
  running_.erase(it);
}

bool VirtualTimerHost::isRunning(int id) const { return running_.count(id) != 0; }

}  // namespace k7740
