// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Help > About: the program's line, its icon and the licence notice.
#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace k7740 {

// Shows the box over parent through runModal.
void RunAboutBox(QWidget* parent, const std::function<int(QDialog&)>& runModal);

}  // namespace k7740
