// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window: menus, toolbar, status bar, the instrument tree and the graph view side by
// side, the logger link with its device windows, and the settings read at start and written at
// close. The commands of one capability live in command classes of their own (FileCommands,
// PrintCommands, the Analysis menu...), built in CreateMenus.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QUrl>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "audit/qt/audit_recorder.h"
#include "link/link.h"
#include "recording/prompts.h"
#include "recording/recording.h"
#include "settings/settings_table.h"
#include "shell/qt/file_commands.h"
#include "shell/qt/manual_path.h"
#include "shell/user_prompts.h"

class QAction;
class QDialog;
class QSplitter;

namespace k7740 {

class CTevView;
class CInstrumentView;
class CRecordingsPane;
class CDeviceDialog;
class CSetupDlg;
class CCorrectTimeDlg;
class CDownloadDlg;
class CBatteryDlg;
class CProgressWindow;
class PrintCommands;

inline constexpr const char* kMainWindowTitle = "K7740 Temperature-Humidity Software";
inline constexpr const char* kAboutLine = "K7740 Temperature-Humidity Software Version " K7740_VERSION;

// Command ids of the main window.
inline constexpr int kCmdSave = 32814;
inline constexpr int kCmdOpen = 32827;
inline constexpr int kCmdExit = 57665;
inline constexpr int kCmdCorrectTime = 32840;
inline constexpr int kCmdSetup = 32869;
inline constexpr int kCmdDownload = 32847;
inline constexpr int kCmdBattery = 32882;
inline constexpr int kCmdGraph = 32835;
inline constexpr int kCmdList = 32836;
inline constexpr int kCmdAbout = 57664;
inline constexpr int kCmdHelpTopics = 32779;
// Keyboard-only routes of the document machinery.
inline constexpr int kCmdFileNew = 57600;
inline constexpr int kCmdFileOpen = 57601;
inline constexpr int kCmdFileSave = 57603;
inline constexpr int kCmdNextPane = 57680;
inline constexpr int kCmdPrevPane = 57681;

// What the main window talks to. Everything left empty gets the real implementation.
struct MainFrameOptions {
  SerialPort* port = nullptr;   // default: the serial port, hex-logged when $K7740_SERIAL_LOG names a file
  TimerHost* timers = nullptr;  // default: QTimer
  TimerHost* viewTimers = nullptr;           // the graph view's timers; default: QTimer
  std::function<QPoint()> pointerPosition;   // the mouse in graph-view pixels; default: the cursor
  UserPrompts* prompts = nullptr;            // default: message boxes and file dialogs
  std::string settingsDir;                   // folder of the settings file; empty: the machine-wide folder
  std::function<int(QDialog&)> runModal;     // default: QDialog::exec
  std::function<bool(const QUrl&)> openUrl;  // default: QDesktopServices::openUrl
  std::function<std::time_t()> clock;        // the PC's time; default: std::time
  QString programDir;  // where help.chm and the manual are looked for; default: the program's folder
  std::function<bool(const QString&)>
      hasViewer;           // something can show this file; default: its MIME type has a default application
  std::string archiveDir;  // the download archive; empty: DownloadArchiveDirectory()
  std::string archiveIndexPath;  // the Recordings pane's index; empty: ArchiveIndexPath()
  std::string userConfigPath;    // k7740.conf; empty: UserConfigPath()
  std::function<QString(const QString&)> chooseFolder;  // the Recordings pane's folder chooser
};

class CMainFrame : public QMainWindow, public LinkWindows {
  Q_OBJECT
 public:
  explicit CMainFrame(MainFrameOptions options = {});
  ~CMainFrame() override;

  // Menu and toolbar commands; Save and Open are FileCommands'.
  void OnCorrectTime();
  void OnDataloggerSetup();
  void OnDownloadData();
  void OnBatteryPower();
  void OnGraph();
  void OnList();
  void OnAbout();
  void OnHelpTopics();

  // Enables Save, Graph, List and printing exactly while the recording has readings.
  void UpdateCommandEnabling();

  CTevDoc& doc() { return *doc_; }
  CTevView* view() const { return view_; }
  CInstrumentView* instrumentView() const { return tree_; }
  CRecordingsPane* recordingsPane() const { return recordings_; }
  QSplitter* leftPane() const { return leftPane_; }
  QSplitter* splitter() const { return splitter_; }
  LoggerLink& link() { return *link_; }
  PromptFlags& promptFlags() { return flags_; }
  MainSettings& mainSettings() { return mainSettings_; }
  QAction* action(int commandId) const;
  CDeviceDialog* deviceDialog(DeviceWindow window) const;
  CProgressWindow* progressWindow() const { return progress_; }
  PrintCommands* printCommands() const { return print_.get(); }
  FileCommands* fileCommands() const { return file_; }

  // LinkWindows
  using QMainWindow::setWindowTitle;
  bool isWindowOpen(DeviceWindow window) const override;
  void setWindowTitle(DeviceWindow window, const std::string& title) override;
  void setActionEnabled(DeviceWindow window, bool enabled) override;
  void setPortStatus(DeviceWindow window, const std::string& status) override;
  void showBatteryPicture(int picture) override;
  void setBatteryText(const std::string& text) override;
  void showMessage(const std::string& text, MessageIcon icon) override;
  bool progressWindowExists() const override { return progress_ != nullptr; }
  void createProgressWindow(int maximum, int position) override;
  void setProgressPosition(int position) override;
  void destroyProgressWindow() override;
  void recordingReplaced() override;
  void downloadFinished(DownloadOutcome outcome) override;
  void redrawAllViews() override;
  void undoZoom() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void RunDeviceWindow(DeviceWindow window);
  void FocusPane(int step);
  // On standard error and in the status bar: the download itself stands.
  void ArchiveFailed(const std::string& reason);

  MainFrameOptions options_;
  std::unique_ptr<SerialPort> ownPort_;
  std::unique_ptr<SerialPort> logPort_;
  std::unique_ptr<TimerHost> ownTimers_;
  std::unique_ptr<UserPrompts> ownPrompts_;
  SerialPort* port_ = nullptr;
  TimerHost* timers_ = nullptr;
  UserPrompts* prompts_ = nullptr;

  MainSettings mainSettings_;
  PromptFlags flags_;
  std::unique_ptr<CTevDoc> doc_;
  QSplitter* splitter_ = nullptr;
  CTevView* view_ = nullptr;
  CInstrumentView* tree_ = nullptr;
  QSplitter* leftPane_ = nullptr;  // the tree over the Recordings pane
  CRecordingsPane* recordings_ = nullptr;
  std::unique_ptr<LoggerLink> link_;

  CSetupDlg* setupDlg_ = nullptr;
  CCorrectTimeDlg* correctTimeDlg_ = nullptr;
  CDownloadDlg* downloadDlg_ = nullptr;
  CBatteryDlg* batteryDlg_ = nullptr;
  CProgressWindow* progress_ = nullptr;
  std::unique_ptr<PrintCommands> print_;
  FileCommands* file_ = nullptr;

  std::map<int, QAction*> actions_;
};

}  // namespace k7740
