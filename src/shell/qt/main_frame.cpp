// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shell/qt/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "archive/archive_index.h"
#include "archive/qt/recordings_pane.h"
#include "archive/user_config.h"
#include "common/file_io.h"
#include "common/licence.h"
#include "compare/qt/compare_commands.h"
#include "device/qt/device_dialogs.h"
#include "graph/qt/tev_view.h"
#include "library/qt/library_uploads.h"
#include "link/hex_log_port.h"
#include "link/qt/qt_serial_port.h"
#include "link/qt/qt_timer_host.h"
#include "recording/download_check.h"
#include "recording/save_files.h"
#include "settings/settings_store.h"
#include "shell/qt/about_box.h"
#include "shell/qt/analysis_commands.h"
#include "shell/qt/app_icons.h"
#include "shell/qt/file_commands.h"
#include "shell/qt/instrument_view.h"
#include "shell/qt/print_commands.h"
#include "shell/qt/qt_user_prompts.h"
#include "signature/qt/sign_commands.h"

namespace k7740 {

namespace {

// Starting width in pixels of the left column in the horizontal splitter; the graph view takes the
// remaining width, and only the view grows when the window widens.
constexpr int kTreeWidth = 130;
constexpr int kTreeHeight = 60;  // the one instrument item; the Recordings pane takes the rest

// One command's texts, turned into one QAction by CreateActions and stored under id; the texts are
// read as Latin-1.
struct CommandInfo {
  int id;
  const char* text;    // menu text, or the button's name for toolbar-only commands
  const char* prompt;  // status-bar prompt
  const char* tip;     // tooltip
};

// Row order decides nothing on screen: menus and toolbar place actions by id. Every id in
// kToolbarButtons needs a row here, because CreateActions dereferences the stored action of each
// toolbar id to give it its picture.
constexpr CommandInfo kCommands[] = {
    {kCmdSave, "&Save...",
     "Save as  record file for Datalogger software and  xls document for Windows Office Excel ", "Save"},
    {kCmdOpen, "&Open...", "Open an existing document", "Open"},
    {kCmdPrintSetup, "&Print Setup...", "Change the printer and printing options", "Print Setup"},
    {kCmdPrintPreview, "&Print Preview", "Display full pages", "Print Preview"},
    {kCmdPrint, "&Print...", "Print the active document", "Print"},
    {kCmdExit, "&Exit", "", "Exit"},
    {kCmdCorrectTime, "&Correct Time...", "Correct the DATA LOGGER time", "Correct Time"},
    {kCmdSetup, "Datalogger Setup...", "Datalogger Setup", "Datalogger Setup"},
    {kCmdDownload, "&Download Data...", "Download data from your datalogger", "Data Download"},
    {kCmdBattery, "&Battery Power", "Battery Power Status", "Battery Power Status"},
    {kCmdGraph, "Graph", "Show data as graph", "Graph"},
    {kCmdList, "List", "Show data as a list", "List"},
    {kCmdAbout, "&Info...", "Display program information, version number and copyright", "About"},
    {kCmdHelpTopics, "&Help topics...", "Help", "Help"},
};

struct ToolbarButton {
  int id;
  ToolbarPicture picture;
};

// Left-to-right toolbar order, and also where each action gets its picture; the menus hide these
// pictures.
constexpr ToolbarButton kToolbarButtons[] = {
    {kCmdSave, ToolbarPicture::Save},
    {kCmdOpen, ToolbarPicture::Open},
    {kCmdCorrectTime, ToolbarPicture::CorrectTime},
    {kCmdSetup, ToolbarPicture::Setup},
    {kCmdDownload, ToolbarPicture::Download},
    {kCmdBattery, ToolbarPicture::Battery},
    {kCmdGraph, ToolbarPicture::Graph},
    {kCmdList, ToolbarPicture::List},
    {kCmdPrint, ToolbarPicture::Print},
    {kCmdHelpTopics, ToolbarPicture::Help},
};

// Maps the link's message icons onto the prompt icons; MessageIcon::None, and any value the switch
// does not name, fall through to BoxIcon::None.
BoxIcon ToBoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return BoxIcon::Information;
    case MessageIcon::Exclamation:
      return BoxIcon::Exclamation;
    case MessageIcon::Question:
      return BoxIcon::Question;
    case MessageIcon::None:
      break;
  }
  return BoxIcon::None;
}

}  // namespace

// Any callback or folder the caller left empty gets its desktop default, so tests can inject every
// one of them. The build order below matters: settings, then timers, port and prompts, then
// FileCommands, then the view and panes that read from it, then the link, which needs the view's
// recording, then the dialogs that need the link.
CMainFrame::CMainFrame(MainFrameOptions options) : options_(std::move(options)) {
  if (!options_.runModal) options_.runModal = [](QDialog& dialog) { return dialog.exec(); };
  if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (!options_.clock) options_.clock = [] { return std::time(nullptr); };
  if (options_.programDir.isEmpty()) options_.programDir = QCoreApplication::applicationDirPath();
  if (!options_.hasViewer) options_.hasViewer = HasDefaultApplication;

  // Settings first: the rest of the window is built from them.
  ReadMainSettings(SettingsStore(options_.settingsDir), mainSettings_);

  // Each of timers, port and prompts is either borrowed from the options or owned through the
  // matching own* pointer; the raw pointer is used from here on either way.
  timers_ = options_.timers;
  if (!timers_) {
    ownTimers_ = std::make_unique<QtTimerHost>();
    timers_ = ownTimers_.get();
  }
  port_ = options_.port;
  if (!port_) {
    ownPort_ = std::make_unique<QtSerialPort>();
    port_ = ownPort_.get();
  }
  // Every byte on the line goes to a log when asked, so a failed download can be replayed.
  if (const char* log = std::getenv("K7740_SERIAL_LOG"); log && *log) {
    // Copies the timer host pointer so each logged byte is stamped with the same millisecond clock
    // the link uses.
    TimerHost* clock = timers_;
    logPort_ = std::make_unique<HexLogPort>(*port_, log, [clock] { return clock->nowMs(); });
    // From here port_ is the logging wrapper, so the link built below talks through it; the
    // wrapped port stays alive in ownPort_ or with the caller.
    port_ = logPort_.get();
  }
  prompts_ = options_.prompts;
  if (!prompts_) {
    ownPrompts_ = std::make_unique<QtUserPrompts>(this);
    prompts_ = ownPrompts_.get();
  }
  // Before the panes: they ask for the file of the recording shown.
  file_ = new FileCommands(*this, *prompts_, *timers_, options_.clock);

  QMainWindow::setWindowTitle(QString::fromLatin1(kMainWindowTitle));
  setWindowIcon(ProgramIcon());

  // The document must exist before the view, which keeps a reference to it.
  doc_ = std::make_unique<CTevDoc>();
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("paneSplitter"));
  // The graph view is created before the tree: it is the document's first view.
  ViewOptions viewOptions;
  viewOptions.timers = options_.viewTimers;
  viewOptions.prompts = prompts_;
  viewOptions.runModal = options_.runModal;
  // link_ is still null while the view is built and is only created after the panes, so the check
  // stays until then.
  viewOptions.isDownloading = [this] { return link_ && link_->downloading; };
  viewOptions.redrawAllViews = [this] { redrawAllViews(); };
  viewOptions.pointerPosition = options_.pointerPosition;
  view_ = new CTevView(splitter_, *doc_, options_.settingsDir, mainSettings_, std::move(viewOptions));
  leftPane_ = new QSplitter(Qt::Vertical, splitter_);
  leftPane_->setObjectName(QStringLiteral("leftPane"));
  tree_ = new CInstrumentView(leftPane_, *this);
  leftPane_->addWidget(tree_);
  RecordingsPaneOptions recordings;
  recordings.archiveFolder = options_.archiveDir.empty() ? DownloadArchiveDirectory() : options_.archiveDir;
  recordings.indexPath = options_.archiveIndexPath.empty() ? ArchiveIndexPath() : options_.archiveIndexPath;
  recordings.configPath = options_.userConfigPath.empty() ? UserConfigPath() : options_.userConfigPath;
  recordings.prompts = prompts_;
  // Opening from the Recordings pane goes through FileCommands, so it asks the same question and
  // loads the same way as File > Open.
  recordings.open = [this](const std::string& path) { file_->OpenRecordingFile(path); };
  recordings.openUrl = options_.openUrl;
  recordings.chooseFolder = options_.chooseFolder;
  recordings.statusBar = statusBar();
  recordings.shownRecording = [this] { return ShownRecordingOf(file_->fileSource(), view_->recording()); };
  recordings_ = new CRecordingsPane(leftPane_, std::move(recordings));
  // The file dialogs start beside the recording shown, never inside the download archive.
  SetShownRecordingFile(this, [this] {
    // With no file, or with a file inside the download archive, an empty path is returned and the
    // dialogs fall back to their own default folder.
    const std::optional<ReviewFileSource>& source = file_->fileSource();
    return source && !source->inArchive ? source->path : "";
  });
  leftPane_->addWidget(recordings_);
  // Created with the Recordings pane as its only link to this window; no pointer to it is kept
  // here.
  new CLibraryUploads(recordings_);  // the site library, when one is set: synced, then each download
  // The tree stays near its 60-pixel height while the Recordings pane below it takes any extra
  // height.
  leftPane_->setStretchFactor(0, 0);
  leftPane_->setStretchFactor(1, 1);
  leftPane_->setSizes({kTreeHeight, 1000});
  // leftPane_ was parented to the splitter after the view, so it sat to the view's right; this
  // moves it to index 0, making the column the left one.
  splitter_->insertWidget(0, leftPane_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kTreeWidth, 1000});
  setCentralWidget(splitter_);

  // The link shares the view's recording and view settings, and the window's settings and flags,
  // by reference, so a download fills what the view draws.
  link_ = std::make_unique<LoggerLink>(*port_, *timers_, *this, *doc_, view_->recording(),
                                       view_->viewSettings(), mainSettings_, flags_);
  link_->InitPort();

  // Each dialog keeps the link, which is why the destructor deletes them before resetting link_.
  setupDlg_ = new CSetupDlg(this, *link_, mainSettings_.logger, *prompts_);
  correctTimeDlg_ = new CCorrectTimeDlg(this, *link_, options_.clock);
  downloadDlg_ = new CDownloadDlg(this, *link_);
  batteryDlg_ = new CBatteryDlg(this);
  print_ = std::make_unique<PrintCommands>(this, *view_, options_.runModal, options_.clock);

  // The menus and toolbar look actions up in actions_, so CreateActions must come first; the final
  // enabling pass greys out the reading-based commands while the recording is still empty.
  CreateActions();
  CreateMenus();
  CreateToolBar();
  statusBar()->setSizeGripEnabled(true);
  UpdateCommandEnabling();
}

// The port and timer handlers are cleared first so no tick or serial notification reaches a
// half-destroyed window. When logging, port_ is the wrapper, so the caller's port is cleared
// separately.
CMainFrame::~CMainFrame() {
  // The port and the timers may outlive the window (tests own them): nothing may call back.
  port_->setNotifyHandler({});
  if (options_.port) options_.port->setNotifyHandler({});
  timers_->setHandler({});
  for (int id : kMainWindowTimers) timers_->stop(id);
  // The dialogs hold the link; they go before it does.
  delete progress_;
  delete setupDlg_;
  delete correctTimeDlg_;
  delete downloadDlg_;
  delete batteryDlg_;
  link_.reset();
}

// Builds one QAction per kCommands row, parented to the window, then attaches pictures and
// connects each action to its handler.
void CMainFrame::CreateActions() {
  for (const CommandInfo& c : kCommands) {
    auto* a = new QAction(QString::fromLatin1(c.text), this);
    a->setStatusTip(QString::fromLatin1(c.prompt));
    a->setToolTip(QString::fromLatin1(c.tip));
    // The pictures belong to the toolbar; the menus show text only.
    a->setIconVisibleInMenu(false);
    actions_[c.id] = a;
  }
  for (const ToolbarButton& b : kToolbarButtons) actions_[b.id]->setIcon(ToolbarIcon(b.picture));
  actions_[kCmdAbout]->setIcon(ProgramIcon());

  connect(actions_[kCmdSave], &QAction::triggered, file_, &FileCommands::OnSave);
  connect(actions_[kCmdOpen], &QAction::triggered, file_, &FileCommands::OnOpen);
  connect(actions_[kCmdExit], &QAction::triggered, this, &QWidget::close);
  connect(actions_[kCmdCorrectTime], &QAction::triggered, this, &CMainFrame::OnCorrectTime);
  connect(actions_[kCmdSetup], &QAction::triggered, this, &CMainFrame::OnDataloggerSetup);
  connect(actions_[kCmdDownload], &QAction::triggered, this, &CMainFrame::OnDownloadData);
  connect(actions_[kCmdBattery], &QAction::triggered, this, &CMainFrame::OnBatteryPower);
  connect(actions_[kCmdGraph], &QAction::triggered, this, &CMainFrame::OnGraph);
  connect(actions_[kCmdList], &QAction::triggered, this, &CMainFrame::OnList);
  connect(actions_[kCmdAbout], &QAction::triggered, this, &CMainFrame::OnAbout);
  connect(actions_[kCmdHelpTopics], &QAction::triggered, this, &CMainFrame::OnHelpTopics);
  actions_[kCmdPrint]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(actions_[kCmdPrintSetup], &QAction::triggered, print_.get(), &PrintCommands::OnPrintSetup);
  connect(actions_[kCmdPrintPreview], &QAction::triggered, print_.get(), &PrintCommands::OnPrintPreview);
  connect(actions_[kCmdPrint], &QAction::triggered, print_.get(), &PrintCommands::OnPrint);

  // Keyboard routes without menu entries.
  struct Accelerator {
    int id;
    QKeySequence keys;
  };
  const Accelerator accelerators[] = {
      {kCmdFileNew, QKeySequence(Qt::CTRL | Qt::Key_N)},
      {kCmdFileOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {kCmdFileSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {kCmdNextPane, QKeySequence(Qt::Key_F6)},
      {kCmdPrevPane, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
  };
  for (const Accelerator& acc : accelerators) {
    auto* a = new QAction(this);
    a->setShortcut(acc.keys);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    actions_[acc.id] = a;
  }
  connect(actions_[kCmdFileNew], &QAction::triggered, file_, &FileCommands::OnFileNew);
  connect(actions_[kCmdFileOpen], &QAction::triggered, file_, &FileCommands::OnFileOpen);
  connect(actions_[kCmdFileSave], &QAction::triggered, file_, &FileCommands::OnFileSave);
  connect(actions_[kCmdNextPane], &QAction::triggered, this, [this] { FocusPane(1); });
  connect(actions_[kCmdPrevPane], &QAction::triggered, this, [this] { FocusPane(-1); });
}

// Each of the first five File entries is followed by a separator. The signing commands and the
// audit trail read the file source through lambdas, so they see the recording shown at the moment
// they are used, not at construction.
void CMainFrame::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File(f)"));
  for (int id : {kCmdSave, kCmdOpen, kCmdPrintSetup, kCmdPrintPreview, kCmdPrint}) {
    file->addAction(actions_[id]);
    file->addSeparator();
  }
  new CSignCommands(this, file, actions_[kCmdPrintSetup], *prompts_, [this] { return file_->fileSource(); });
  file->addAction(actions_[kCmdExit]);
  AddAuditTrailMenu(file, this, [this] {
    const std::optional<ReviewFileSource>& source = file_->fileSource();
    // With no file behind the recording, the audit trail gets an empty hash.
    return source ? source->sha256 : std::string();
  });
  // Refreshed each time the File menu opens, so Save and Print match the recording's current
  // reading count.
  connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandEnabling);

  QMenu* instrument = menuBar()->addMenu(QStringLiteral("&Instrument(I)"));
  for (int id : {kCmdCorrectTime, kCmdSetup, kCmdDownload}) {
    instrument->addAction(actions_[id]);
    instrument->addSeparator();
  }
  instrument->addAction(actions_[kCmdBattery]);

  // Added after Instrument and before Help is created, which is what places it between them.
  CAnalysisMenu* analysis = AddAnalysisMenu(*this, *prompts_);  // between Instrument and Help
  new CCompareCommands(this, file, actions_[kCmdPrintSetup], *view_, *prompts_, recordings_, analysis);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help(H)"));
  help->addAction(actions_[kCmdAbout]);
  help->addSeparator();
  help->addAction(actions_[kCmdHelpTopics]);
}

// A separator goes before every button but the first, so the ten buttons get nine separators.
void CMainFrame::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
  bar->setObjectName(QStringLiteral("mainToolBar"));
  bar->setIconSize(QSize(kToolbarPictureWidth, kToolbarPictureHeight));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setMovable(true);
  bar->setFloatable(true);
  bar->setAllowedAreas(Qt::AllToolBarAreas);
  bool first = true;
  for (const ToolbarButton& b : kToolbarButtons) {
    if (!first) bar->addSeparator();
    first = false;
    bar->addAction(actions_[b.id]);
  }
}

// Uses find rather than operator[], so an unknown id returns null without adding an empty entry.
QAction* CMainFrame::action(int commandId) const {
  auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

// With zero readings, Save, Ctrl+S, Graph, List and the three print commands are disabled; Open
// and the logger commands stay enabled.
void CMainFrame::UpdateCommandEnabling() {
  const bool hasReadings = view_->recording().readingCount != 0;
  for (int id : {kCmdSave, kCmdFileSave, kCmdGraph, kCmdList, kCmdPrintSetup, kCmdPrintPreview, kCmdPrint}) {
    actions_[id]->setEnabled(hasReadings);
  }
}

// F6 cycles between two panes: the tree, and the data list when it exists and is visible,
// otherwise the graph view. Focus anywhere outside the tree counts as pane 1. From pane 1, F6
// gives (1+1+2)%2 = 0, the tree; from the tree, Shift+F6 gives (0-1+2)%2 = 1.
void CMainFrame::FocusPane(int step) {
  QWidget* panes[] = {tree_, view_->dataList() && view_->dataList()->isVisible()
                                 ? static_cast<QWidget*>(view_->dataList())
                                 : static_cast<QWidget*>(view_)};
  const bool inTree = tree_->hasFocus();
  const int current = inTree ? 0 : 1;
  panes[(current + step + 2) % 2]->setFocus(Qt::ShortcutFocusReason);
}

// ---- Other commands ----

void CMainFrame::OnGraph() { view_->SetDisplayMode(DisplayMode::Graph); }

void CMainFrame::OnList() { view_->SetDisplayMode(DisplayMode::List); }

void CMainFrame::OnAbout() { RunAboutBox(this, options_.runModal); }

// Files are tried in order and the first one that opens ends the command. When none opens, an
// empty list gets the not-found text, otherwise the message names the last file tried.
void CMainFrame::OnHelpTopics() {
  // help.chm where it can be shown, else the HTML manual in the user's browser.
  const QStringList files = HelpTopicsFiles(options_.programDir, options_.hasViewer);
  for (const QString& file : files) {
    if (options_.openUrl(QUrl::fromLocalFile(file))) return;
  }
  const QString text =
      files.isEmpty()
          ? ManualNotFoundText(options_.programDir)
          : QStringLiteral("No program could be started to show the user manual:\n") + files.last();
  prompts_->ShowMessage(text.toStdString(), BoxIcon::Exclamation);
}

// ---- Device windows ----

CDeviceDialog* CMainFrame::deviceDialog(DeviceWindow window) const {
  // Returns null for a value outside the four windows; the setters below dereference the result
  // without checking.
  switch (window) {
    case DeviceWindow::Setup:
      return setupDlg_;
    case DeviceWindow::CorrectTime:
      return correctTimeDlg_;
    case DeviceWindow::Download:
      return downloadDlg_;
    case DeviceWindow::Battery:
      return batteryDlg_;
  }
  return nullptr;
}

// The link may refuse to open the window, for example while another is busy. Prepare runs before
// the link starts its traffic, so the dialog is ready for the first reply. Only an accepted dialog
// updates the flags; a finished download is marked unsaved so later downloads and the close can
// ask about saving.
void CMainFrame::RunDeviceWindow(DeviceWindow window) {
  if (!link_->OpenDeviceWindow(window)) return;
  CDeviceDialog* dialog = deviceDialog(window);
  dialog->Prepare();
  link_->WindowStarted(window);
  const int result = options_.runModal(*dialog);
  // Closing the battery window leaves the timers to stop themselves at their next tick.
  if (window != DeviceWindow::Battery) link_->stopLinkTimers();
  if (result != QDialog::Accepted) return;
  if (window == DeviceWindow::Setup) AfterSetupSent(flags_);
  if (window == DeviceWindow::Download) flags_.downloadUnsaved = 1;
}

void CMainFrame::OnCorrectTime() { RunDeviceWindow(DeviceWindow::CorrectTime); }

void CMainFrame::OnDataloggerSetup() { RunDeviceWindow(DeviceWindow::Setup); }

void CMainFrame::OnDownloadData() {
  // A progress window means a download is still running, so a second one is ignored.
  if (progressWindowExists()) return;
  if (DownloadPromptDue(flags_, view_->recording())) {
    // A Save that failed (not one cancelled) keeps the download: no new download replaces it.
    if (prompts_->AskYesNo(kSaveBeforeContinuing, BoxIcon::Question) && !file_->OnSave() && file_->saveFailed()) return;
    AfterDownloadPrompt(flags_);
  }
  RunDeviceWindow(DeviceWindow::Download);
}

void CMainFrame::OnBatteryPower() { RunDeviceWindow(DeviceWindow::Battery); }

// ---- LinkWindows ----

bool CMainFrame::isWindowOpen(DeviceWindow window) const {
  // A null dialog counts as closed rather than crashing.
  const CDeviceDialog* dialog = deviceDialog(window);
  return dialog && dialog->isVisible();
}

void CMainFrame::setWindowTitle(DeviceWindow window, const std::string& title) {
  deviceDialog(window)->SetConnectionTitle(QString::fromStdString(title));
}

void CMainFrame::setActionEnabled(DeviceWindow window, bool enabled) {
  deviceDialog(window)->SetActionEnabled(enabled);
}

void CMainFrame::setPortStatus(DeviceWindow window, const std::string& status) {
  deviceDialog(window)->SetPortStatus(QString::fromStdString(status));
}

void CMainFrame::showBatteryPicture(int picture) { batteryDlg_->ShowPicture(picture); }

void CMainFrame::setBatteryText(const std::string& text) {
  batteryDlg_->SetLevelText(QString::fromStdString(text));
}

void CMainFrame::showMessage(const std::string& text, MessageIcon icon) {
  prompts_->ShowMessage(text, ToBoxIcon(icon));
}

// The window is reused when it already exists. Example: a view 800 wide and a window 300×100 put
// its left edge 250 right of the view's left and its top 300 below the view's top.
void CMainFrame::createProgressWindow(int maximum, int position) {
  if (!progress_) progress_ = new CProgressWindow(this);
  progress_->SetRange(maximum);
  progress_->SetPosition(position);
  progress_->show();
  // Centred over the graph view, its top three window heights below the view's top. Placed once
  // shown, when its size is final.
  const QPoint viewTop = view_->mapToGlobal(QPoint(0, 0));
  const QSize size = progress_->frameGeometry().size();
  progress_->move(viewTop.x() + (view_->width() - size.width()) / 2, viewTop.y() + 3 * size.height());
}

void CMainFrame::setProgressPosition(int position) {
  if (progress_) progress_->SetPosition(position);
}

// Reset to null so setProgressPosition and progressWindowExists see that no window exists.
void CMainFrame::destroyProgressWindow() {
  delete progress_;
  progress_ = nullptr;
}

// A new recording has no file yet; the trace comes back only when downloadFinished archives it.
void CMainFrame::recordingReplaced() {
  file_->ForgetFile();
  view_->FillDataList();
  view_->ShowPanelTexts();
  redrawAllViews();
}

// Every completed download goes to the archive at once, so that a "No" at the close question,
// a crash or a power cut loses nothing. A failure there never stops the download.
void CMainFrame::downloadFinished(DownloadOutcome outcome) {
  // A download that did not complete is only audited and never archived.
  if (outcome != DownloadOutcome::Completed) return AuditWindowDownloadFailed(*link_, outcome);
  const std::string folder = options_.archiveDir.empty() ? DownloadArchiveDirectory() : options_.archiveDir;
  std::string path;
  std::string error;
  try {
    // On success the archive copy becomes the traced file, marked as inside the archive, so the
    // file dialogs do not start there.
    if (!ArchiveDownload(folder, options_.clock(), *doc_, view_->recording(), path, error)) {
      ArchiveFailed(error);
    } else {
      file_->TraceTo(path, true);
      recordings_->DownloadKept(path);  // shown at once, without waiting for the folder watch
    }
  } catch (const std::exception& e) {
    ArchiveFailed(e.what());
  }
  // Kept either way (above and in memory); the user hears when it looks like line noise.
  const std::string implausible = ImplausibleDownloadText(*doc_, view_->recording(), options_.clock());
  if (!implausible.empty()) prompts_->ShowMessage(implausible, BoxIcon::Exclamation);
  AuditWindowDownload(*link_, view_->recording(), path, error);
}

// Goes to stderr and the status bar only, with no dialog, so the download's flow is never
// interrupted.
void CMainFrame::ArchiveFailed(const std::string& reason) {
  const std::string text = "The download was not kept in the archive: " + reason;
  std::fprintf(stderr, "k7740: %s\n", text.c_str());
  statusBar()->showMessage(QString::fromStdString(text));
}

// Also refreshes enabling, so readings arriving from a download or load enable Save and Print.
void CMainFrame::redrawAllViews() {
  view_->Redraw();
  tree_->viewport()->update();
  UpdateCommandEnabling();
}

void CMainFrame::undoZoom() { view_->UndoZoom(); }

// ---- Close ----

void CMainFrame::closeEvent(QCloseEvent* event) {
  try {
    // Settings first, whatever the answer to the question below.
    SettingsStore store(options_.settingsDir);
    if (!WriteAllSettings(store, mainSettings_, view_->viewSettings(), view_->recording().isFahrenheit)) {
      std::fprintf(stderr, "k7740: the settings were not saved to %s: %s\n", store.Path().c_str(),
                   store.LastError().c_str());
      // Said once, and the window still closes.
      prompts_->ShowMessage("The settings were not saved to " + store.Path() + ".\n" + store.LastError(),
                            BoxIcon::Exclamation);
    }
    if (ClosePromptDue(flags_, view_->recording())) {
      if (prompts_->AskYesNo(kSaveBeforeClosing, BoxIcon::Question)) {
        // A cancelled save dialog lets the window close; a Save that failed must not lose the
        // download, so the window stays open and the question comes again at the next close.
        if (!file_->OnSave() && file_->saveFailed()) {
          event->ignore();
          return;
        }
        AfterClosePromptYes(flags_);
      }
    }
    // While the preview is shown, closing ends the preview only.
    if (print_->ClosePreview()) {
      event->ignore();
      return;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "k7740: %s\n", e.what());
  }
  event->accept();
}

}  // namespace k7740
