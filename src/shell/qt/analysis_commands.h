// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window's Analysis menu: the summary and exports over the recording shown and the
// review report of its file, wired to the window's view and file.
#pragma once

namespace k7740 {

class CAnalysisMenu;
class CMainFrame;
class UserPrompts;

// Appends the menu to the window's menu bar; the window owns what it builds. Returns the menu
// for the commands that add to its Summary.
CAnalysisMenu* AddAnalysisMenu(CMainFrame& frame, UserPrompts& prompts);

}  // namespace k7740
