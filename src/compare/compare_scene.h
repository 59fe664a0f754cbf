// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The compared recordings in the graph's scene: their curves on the shown recording's positions
// (placed by time, with the column compression of its curves) and their legend along the plot's lower edge.
#pragma once

#include "compare/compare.h"
#include "graph/graph_scene.h"

namespace k7740 {

class ComparedCurves : public SceneOverlay {
 public:
  ComparedCurves(const CompareSet& set, const RecordingView& shown, const ViewSettings& vs)
      : set_(set), shown_(shown), vs_(vs) {}
  void AddCurves(GraphScene& scene, const GraphState& g, const PlotGeometry& geo) const override;
  void AddLegend(GraphScene& scene, const GraphState& g, const PlotGeometry& geo) const override;

 private:
  const CompareSet& set_;
  const RecordingView& shown_;
  const ViewSettings& vs_;
};

// Where legend entry i of count stands (its box and name), along the lower edge of the plot of geo.
struct LegendPlace {
  int x = 0, y = 0, w = 0, h = 0;
};
LegendPlace LegendEntryPlace(const PlotGeometry& geo, int i, int count);
// The legend entry at (x, y); -1 for none.
int LegendEntryAt(const PlotGeometry& geo, int count, int x, int y);

// The time of the shown axis at x (seconds since the epoch, with fractions); NaN without
// positions.
double TimeAtX(const GraphState& g, const RecordingView& shown, int x);

}  // namespace k7740
