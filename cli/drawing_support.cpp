// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/drawing_support.h"

#include "settings/settings_store.h"

namespace k7740 {

std::unique_ptr<QGuiApplication> MakeDrawingApplication() {
  if (QGuiApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "k7740-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

DrawingSettings ReadDrawingSettings() {
  const SettingsStore store;
  DrawingSettings s;
  ReadMainSettings(store, s.main);
  uint8_t settingsUnit = 0;
  ReadViewSettings(store, s.view, settingsUnit);
  return s;
}

bool ReadPaper(const CommandArgs& args, QPageSize::PageSizeId& paper, std::ostream& err) {
  const std::optional<std::string> value = args.value(kPaperOption.name);
  if (!value) return true;
  if (*value == "a4") {
    paper = QPageSize::A4;
  } else if (*value == "letter") {
    paper = QPageSize::Letter;
  } else {
    err << "Unknown paper \"" << *value << "\": give a4 or letter.\n";
    return false;
  }
  return true;
}

}  // namespace k7740
