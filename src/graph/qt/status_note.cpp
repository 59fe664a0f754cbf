// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "graph/qt/status_note.h"

#include <QMainWindow>
#include <QStatusBar>

#include "graph/graph_state.h"

namespace k7740 {

namespace {
// Each note stays eight seconds (8000 ms) before the status bar clears it.
constexpr int kNoteMilliseconds = 8000;
}

void ShowStatusNote(QWidget* inside, const std::string& text) {
  // Only a widget whose window is a QMainWindow gets a note; a null widget, another window or an
  // empty text shows nothing.
  auto* frame = inside ? qobject_cast<QMainWindow*>(inside->window()) : nullptr;
  if (frame && !text.empty()) {
    frame->statusBar()->showMessage(QString::fromStdString(text), kNoteMilliseconds);
  }
}

void ShowZoomRefusal(QWidget* view, GraphState& g) {
  const std::string why = TakeZoomRefusal(g);
  // An empty reason shows nothing.
  if (!why.empty()) ShowStatusNote(view, why);
}

}  // namespace k7740
