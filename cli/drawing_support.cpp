// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/drawing_support.h"

#include <QtGlobal>

#include "settings/settings_store.h"

namespace k7740 {

namespace {

QtMessageHandler g_qtMessages = nullptr;

// Drawing offscreen needs no runtime folder. Qt's notice that none is set (as under cron or
// ssh) would be the only line on a command's error stream, mailed by cron every night.
void WithoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (g_qtMessages) g_qtMessages(type, context, message);
}

}  // namespace

std::unique_ptr<QGuiApplication> MakeDrawingApplication() {
  if (QGuiApplication::instance()) return nullptr;
  if (g_qtMessages == nullptr) g_qtMessages = qInstallMessageHandler(WithoutRuntimeFolderNotice);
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
