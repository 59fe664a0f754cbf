// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The points of a one-pixel curve, a pixel column at a time: shared by the shown recording's
// curves and the compared ones, so that both cost the same per column.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "graph/graph_scene.h"

namespace k7740 {

// Several readings usually share a pixel column. Within a column the polyline only runs up and
// down, so its first, lowest, highest and last points cover the same pixels as all of them;
// the steps between columns keep their end points. Points come in one by one, so no list of
// every reading is ever made.
class ColumnCompressor {
 public:
  explicit ColumnCompressor(size_t expected) { out_.reserve(expected); }

  void Add(ScenePoint p) {
    ++added_;
    if (open_ && p.x == first_.x) {
      low_ = std::min(low_, p.y);
      high_ = std::max(high_, p.y);
      last_ = p;
      return;
    }
    Close();
    open_ = true;
    first_ = last_ = p;
    low_ = high_ = p.y;
  }
  bool empty() const { return added_ == 0; }
  const ScenePoint& back() const { return last_; }
  // The points added since the last Take, compressed; clears.
  std::vector<ScenePoint> Take() {
    Close();
    std::vector<ScenePoint> points;
    points.swap(out_);
    out_.reserve(points.capacity());
    added_ = 0;
    return points;
  }
  size_t added() const { return added_; }

 private:
  void Close() {
    if (!open_) return;
    for (const ScenePoint& p : {first_, ScenePoint{first_.x, low_}, ScenePoint{first_.x, high_}, last_}) {
      if (out_.empty() || !(out_.back() == p)) out_.push_back(p);
    }
    open_ = false;
  }

  std::vector<ScenePoint> out_;
  size_t added_ = 0;
  bool open_ = false;
  ScenePoint first_, last_;
  int low_ = 0, high_ = 0;
};

}  // namespace k7740
