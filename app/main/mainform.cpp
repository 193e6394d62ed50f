/*
 * Runs the program's main window: the constructor builds the list view, menus, status bar and
 * icons, wires every command to a helper object (FList, FAdding, FFiles, FTools, FExtraction,
 * FCheckout, FSfx and others), then FormCreate settles first-run and damaged-settings cases and
 * loads the saved window state. Qt's show, close, activation and status-tip events are routed to
 * FormShow, FormClose and FormActivate, and one event filter serves the LED, the list view's
 * drag-or-click presses, its Insert and Delete keys, Enter in the filter box and toolbar tooltips.
 * Work runs between ApplicationBusy and ApplicationWaiting, which nest through FBusyDepth, and
 * between StartProgress and EndProgress, which disable the window while the progress window stays
 * usable. The globals fmMain, CurrentReader and CurrentWriter are shared with the rest of the
 * program.
 */
#include "app/main/mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "app/components/apopendlg.h"
#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/archivemodel.h"
#include "app/main/folders.h"
#include "app/main/formatsettings.h"
#include "app/main/messages.h"
#include "app/main/setaside.h"
#include "app/main/program.h"
#include "app/main/runprogram.h"
#include "app/main/settings.h"
#include "app/main/shortcuts.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "archive/core/compbase.h"
#include "archive/core/unbase.h"
#include "platform/dynlib.h"
#include "platform/registry.h"

namespace brevane {

// FormDestroy sets this back to null, but only while it still points at the window being
// destroyed.
TfmMain* fmMain = nullptr;
// The component running now: acCancelTaskExecute cancels the writer when there is one, else the
// reader; StartProgress and EndProgress check the writer's run switch; FormDestroy clears both.
vsk::TUnBase* CurrentReader = nullptr;
vsk::TCompBase* CurrentWriter = nullptr;

// The bare window title; ShowTitle adds " - " and the archive's path to it, and closing an archive
// brings back this text alone.
std::string TitleText() { return "Brevane"; }

namespace {

// Registry key that LoadFormState reads and SaveFormState writes: window position, size, maximized
// state and the explorer pane's height and collapse.
constexpr const char* kFormKey = "\\Software\\Brevane\\Form";
// Minimum widths of status panels 0 to 4. Entry 1 sizes the ratio gauge, which sits where panel 1
// would be; panel 5 takes no minimum and stretches instead.
constexpr int kStatusPanelWidths[] = {110, 120, 80, 130, 150};

// Short converters to QString, so the many std::string and C-string texts below read briefly.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// The low byte is red, the next green and the third blue: 0x0000FF gives QColor(255, 0, 0) and
// 0x00FF00 gives QColor(0, 255, 0); any higher byte is ignored.
QColor FromTColor(int Color) { return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF); }

// A status-bar text that never widens the window: it asks for no more than
// its minimum width and is cut with an ellipsis to the width it is given.
// text() keeps the whole text.
class TStatusText : public QLabel {
 public:
  using QLabel::QLabel;

  // Only the width set by setMinimumWidth counts, so a long text cannot raise the layout's minimum
  // and push the window wider; the height still comes from QLabel.
  QSize minimumSizeHint() const override { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

 protected:
  // The frame is drawn first, then the text cut to fit the contents rectangle, so what is painted
  // may be shorter than text().
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    drawFrame(&p);
    // The label's margin is taken off each side, the same inset QLabel keeps around its text.
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, r.width()), foregroundRole());
  }
};

// The list view's row styles: full-row or first-cell selection, grid lines
// and the underlined hot or cold rows of one-click activation.
class TArchiveItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Set by ApplyListStyles from the options each time settings are applied; paint reads it for
  // every cell.
  TLVExtendedStyles Styles;

  // Works on a copy of the option, so the selection and font changes stay within this one paint
  // call.
  void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyleOptionViewItem o(Option);
    // Without full-row selection only the first column looks selected: the other cells lose the
    // selected and focus states before they are drawn.
    if (!Styles.Contains(lvxFullRowSelect) && Index.column() > 0)
      o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    // A row is hot while it is under the mouse; underline-hot underlines only that row,
    // underline-cold underlines every other one.
    const bool hot = (o.state & QStyle::State_MouseOver) != 0;
    if ((hot && Styles.Contains(lvxUnderlineHot)) || (!hot && Styles.Contains(lvxUnderlineCold))) {
      o.font.setUnderline(true);
    }
    QStyledItemDelegate::paint(P, o, Index);
    // Grid lines are drawn over the finished cell along its bottom and right edges in the
    // palette's Mid colour; save and restore keep that pen from reaching the next cell's painting.
    if (Styles.Contains(lvxGridLines)) {
      P->save();
      P->setPen(Option.palette.color(QPalette::Mid));
      P->drawLine(Option.rect.bottomLeft(), Option.rect.bottomRight());
      P->drawLine(Option.rect.topRight(), Option.rect.bottomRight());
      P->restore();
    }
  }
};

// Replaces the connected region of one colour around a pixel.
void FloodFill(QImage& Image, int X, int Y, QRgb Color) {
  // A point outside the image changes nothing.
  if (!Image.rect().contains(X, Y)) return;
  const QRgb target = Image.pixel(X, Y);
  // Filling with the colour already there would never stop: each painted pixel would still match
  // the target and push its neighbours again.
  if (target == Color) return;
  // An explicit stack rather than recursion, so a large region cannot exhaust the call stack; each
  // popped point is checked, so neighbours off the image or of another colour are dropped there.
  std::vector<QPoint> stack{{X, Y}};
  while (!stack.empty()) {
    const QPoint p = stack.back();
    stack.pop_back();
    if (!Image.rect().contains(p) || Image.pixel(p) != target) continue;
    Image.setPixel(p, Color);
    stack.push_back({p.x() + 1, p.y()});
    stack.push_back({p.x() - 1, p.y()});
    stack.push_back({p.x(), p.y() + 1});
    stack.push_back({p.x(), p.y() - 1});
  }
}

// A 13 by 13 transparent image with a white disc in a dark outline. Without antialiasing every
// pixel inside the outline is the same white, so SetLedColor's flood fill from the centre reaches
// the whole disc and, the next time, the whole of the colour it left.
QImage MakeLedImage() {
  QImage img(13, 13, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(Qt::white);
  p.drawEllipse(0, 0, 12, 12);
  return img;
}

}  // namespace

// setupUi must run first, since every FUi member is created there. The model must be set before
// the selection model is connected, since the view has no selection model before setModel.
// BuildStatusBar comes before SetIcons, which gives icons to the two status-bar buttons it
// creates.
TfmMain::TfmMain(QWidget* Parent) : QMainWindow(Parent) {
  FUi.setupUi(this);
  // Hands TSetAside a way to report a failed restore, naming both the path and where the file was
  // put.
  TSetAside::OnRestoreFailed = [](const std::string& Path, const std::string& Trashed) {
    ShowError(msgtext::kRestoreFailed + Path + msgtext::kRestoreFailedMiddle + Trashed + msgtext::kRestoreFailedEnd);
  };
  FModel = new TArchiveViewModel(this);
  // The model asks the window for each row's icon by file-type index and encryption, and
  // FFileTypes supplies it.
  FModel->IconOf = [this](int Index, bool Encrypted) { return FFileTypes.Icon(Index, Encrypted); };
  FUi.dfelvArchiveView->setModel(FModel);
  // The totals follow the selection however it is made: mouse, keyboard
  // or the selection commands.
  connect(FUi.dfelvArchiveView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // While a busy bracket is open (FBusyDepth above zero) the rows change many at a time, and the
    // totals are not recomputed for each intermediate selection.
    if (FBusyDepth == 0) FList.dfelvArchiveViewClick();
  });
  // The delegate is parented to the view and goes with it; ApplyListStyles finds it again through
  // itemDelegate().
  FUi.dfelvArchiveView->setItemDelegate(new TArchiveItemDelegate(FUi.dfelvArchiveView));
  FUi.dfelvArchiveView->header()->setSortIndicatorShown(true);
  FUi.dfelvArchiveView->header()->setSectionsClickable(true);
  FUi.dfelvArchiveView->header()->setStretchLastSection(false);
  // The filter box keeps up to 10 entries under its own registry key and writes them at exit;
  // Loaded() runs only after the key and limits are set.
  FUi.rcbFilter->SetRegKey("\\Software\\Brevane\\Filters");
  FUi.rcbFilter->RegMaxCount = 10;
  FUi.rcbFilter->RegSaveOnExit = true;
  FUi.rcbFilter->Loaded();
  // The recent-files list is loaded here, before FormCreate trims it and builds its menu.
  dfmruMainList.Load();
  // The LED image must exist before FormCreate's SetLedColor fills it.
  FImgLed = MakeLedImage();
  BuildMenus();
  BuildStatusBar();
  SetIcons();
  ConnectHandlers();
  // FormCreate runs last, once menus, status bar and handlers are all in place.
  FormCreate();
}

// Deletes the temporary folders and clears the shared globals through FormDestroy.
TfmMain::~TfmMain() { FormDestroy(); }

void TfmMain::FormCreate() {
  // Temporary folders recorded from here on are deleted by FormDestroy.
  FTempFolders.clear();
  // FInteractive decides whether the explorer, toolbar, columns and saved layout are built below,
  // and whether the LED is ever updated.
  FInteractive = ShowMainForm();
  // Archives mailed by an earlier run have long been read by now.
  SweepMailSpool();
  // The favourites menu measures its entries' texts on a bitmap made here,
  // and the check-out state starts empty here.
  FSavedDateSeparator = FormatSettings.DateSeparator;
  // The previous separator is kept in FSavedDateSeparator before dates switch to '-'.
  FormatSettings.DateSeparator = '-';
  // The list view's icons come from FFileTypes, the desktop's file types.
  // A registry that cannot be written is told about; the program runs on
  // with the defaults.
  // The uninstaller's clean-up ("-SYS") runs no first-run step: what it
  // registered or created would outlive the program it points at.
  const bool cleanUp = CleanUpRun();
  // A settings file holding no settings at all is set aside (here or by
  // a write before), wherever it is kept (behind a link too): the program
  // ran before, so only the defaults come back, not the first-run steps.
  vsk::SetAsideDamagedHive(vsk::HKEY_CURRENT_USER);
  // Three cases follow: settings found, none of the branches below runs; no settings and no
  // damaged file set aside, a first run; no settings but damaged files set aside, only the
  // defaults come back, with a warning for each file.
  const bool settingsFound = SettingsExist();
  const std::vector<std::string> damaged = vsk::TakeDamagedHives(vsk::HKEY_CURRENT_USER);
  // A profile is new only when nothing was found and nothing had to be set aside.
  const bool firstRun = !settingsFound && damaged.empty();
  if (firstRun && !cleanUp) {
    // ShowExceptions shows any failure and lets the start go on, so a failed write skips only that
    // one step.
    ShowExceptions(WriteDefaultSettings);
    ShowExceptions([] { RegisterShellExtensions(); });
    // Both shortcuts point at the running program's own file.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // A shortcut of that name there already is not the first run's to replace.
    CreateShortcut(GetSpecialFolderPath(sfStartMenu), "Brevane", program, false);
    CreateShortcut(GetSpecialFolderPath(sfDesktopDirectory), "Brevane", program, false);
  } else if (!settingsFound && !cleanUp) {
    ShowExceptions(WriteDefaultSettings);
    // The association question was answered at the first run.
    ShowExceptions([] { WriteSettingBool("FileAssociations", "CheckAssociations", false); });
    // One warning for each damaged settings file that was set aside, naming it.
    for (const std::string& file : damaged) MessageDlg(msgtext::kSettingsDamaged + file, mtWarning, mbOK);
  }
  // Rebuilds the Favourites menu from the settings, which now hold the defaults if they were just
  // written.
  RefreshFavourites();
  // Loading would bring the settings' sections into being, and the next
  // start would take them for a finished first run: the clean-up on a
  // profile without settings runs on the defaults.
  if (settingsFound || !cleanUp) ShowExceptions(LoadSettings);
  // Carries the loaded options, or the defaults, into the window: list styles, filter bar, toolbar
  // style, recent-list size, thread counts and staying on top.
  ApplyRegSettings();
  // The self-extractor builder takes the program's "Data" folder for its
  // stubs (the temporary folder, where it has none); the help commands
  // would take the program's help file here.
  FSfx.vskMakeSFX.SetSfxStubDir(vsk::ProgramDataDir());
  CheckFileAssociations();
  // Only an interactive start builds the explorer and toolbar and restores the window. Columns are
  // generated before the saved layout is applied to them, and obsolete recent entries are removed
  // before the menu is rebuilt, so it lists only what remains.
  if (FInteractive) {
    BuildExplorer();
    GenerateToolbar();
    setWindowTitle(Q(TitleText()));
    FList.GenerateColumns();
    FList.GenerateSortMenu();
    FBackups.GenerateBackupMenu();
    LoadFormState();
    FList.LoadLayout();
    if (Options.ClearMRU) dfmruMainList.RemoveObsolete();
    RebuildMruMenu();
    SetLedColor(kLedIdle);
    // With StartupWizard the window is hidden here until the wizard shows it.
  }
  // No archive is open yet, so commands are enabled for the empty state, and the totals start
  // cleared.
  EnableMenus();
  FList.ResetTotals();
}

// Runs from the destructor. The help handler and file-type icons are released before anything else
// goes.
void TfmMain::FormDestroy() {
  SetHelpHandler(nullptr);
  FFileTypes.Clear();
  // Every folder recorded in FTempFolders is deleted with its contents, along with anything
  // extracted into it.
  for (const auto& folder : FTempFolders) DeleteFolderTree(folder);
  FTempFolders.clear();
  // Another window may have taken the global by now; only this window's own entry is cleared.
  if (fmMain == this) fmMain = nullptr;
  // The current components are this window's own.
  CurrentReader = nullptr;
  CurrentWriter = nullptr;
}

// Runs once, from the first non-spontaneous show. A single argument naming an existing file is
// opened; with no arguments, or a single one that is not a file, the startup options may open the
// dialog or the wizard; two or more arguments open nothing here.
void TfmMain::FormShow() {
  raise();
  activateWindow();
  if (ParamCount() == 1 && IsFile(ParamStr(1))) {
    DisplayArchive(ParamStr(1));
    if (Options.CommentsOpen) FFiles.DisplayCommentIfExist();
  } else if (ParamCount() < 2) {
    if (Options.StartupOpen) acOpenArchiveExecute();
    if (Options.StartupWizard) acWizardExecute();
  }
  // The explorer command's text and check follow the collapse state that LoadFormState restored.
  FUi.acExplorerView->setText(Q(FSplitterMaximized ? msgtext::kShowExplorer : msgtext::kHideExplorer));
  FUi.acExplorerView->setChecked(!FSplitterMaximized);
}

void TfmMain::FormActivate() {
  // Keeps a visible progress window above the main window whenever the main window is activated.
  if (fmProgress && fmProgress->isVisible()) fmProgress->raise();
}

// Returning false keeps the window open; closeEvent then ignores the close.
bool TfmMain::FormClose() { return ExitCheckoutCheck(); }

void TfmMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // FShown makes FormShow run once; spontaneous shows, such as the window system restoring the
  // window, are ignored.
  if (FShown || Event->spontaneous()) return;
  FShown = true;
  FormShow();
}

// A refused check-out check keeps the window open. Otherwise the form state and list layout are
// saved, for interactive windows only and when their flags allow, before the application is told
// to quit.
void TfmMain::closeEvent(QCloseEvent* Event) {
  if (!FormClose()) {
    Event->ignore();
    return;
  }
  if (FSaveFormState && FInteractive) SaveFormState();
  if (FSaveListLayout && FInteractive) FList.SaveLayout();
  Event->accept();
  FClosed = true;
  // hide() rather than close(), as in EndProgress, so the progress dialog is not rejected on the
  // way out.
  if (fmProgress) fmProgress->hide();
  QCoreApplication::quit();
}

void TfmMain::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  // Only activation that leaves this window active counts; losing focus changes nothing.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

bool TfmMain::event(QEvent* Event) {
  if (Event->type() == QEvent::StatusTip) {
    // Hints go to panel 5 only while the panels are shown; the event is consumed either way, so
    // QMainWindow does not show the tip as a status-bar message over the panels.
    if (FInteractive && !FSimplePanel && FPanels[5]) FPanels[5]->setText(static_cast<QStatusTipEvent*>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

bool TfmMain::eventFilter(QObject* Watched, QEvent* Event) {
  // The LED widget has no paint code of its own; returning true skips QWidget's painting after
  // pbxLedPaint has drawn the image.
  if (Watched == pbxLed && Event->type() == QEvent::Paint) {
    pbxLedPaint();
    return true;
  }
  // The viewport gets the mouse, so the drag-or-click handling sits here and not on the view.
  if (Watched == FUi.dfelvArchiveView->viewport()) {
    if (Event->type() == QEvent::MouseButtonRelease) {
      if (FDragArmed) {
        // A click on a selected row that did not become a drag selects that row alone.
        const QModelIndex under = FUi.dfelvArchiveView->indexAt(static_cast<QMouseEvent*>(Event)->position().toPoint());
        if (under.isValid()) {
          FUi.dfelvArchiveView->selectionModel()->setCurrentIndex(
              under, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
      }
      // The release is still passed on (false), so the view finishes the click and the totals are
      // recomputed.
      FDragArmed = false;
      FList.dfelvArchiveViewClick();
      return false;
    }
    // A left press on a selected row without Shift or Ctrl is held back from the view, so a
    // multi-row selection survives for a drag; any other press reaches the view unchanged.
    if (Event->type() == QEvent::MouseButtonPress) {
      auto* e = static_cast<QMouseEvent*>(Event);
      const QModelIndex under = FUi.dfelvArchiveView->indexAt(e->position().toPoint());
      // A press on a selected row may start dragging the selection out.
      FDragArmed = e->button() == Qt::LeftButton && under.isValid() &&
                   FUi.dfelvArchiveView->selectionModel()->isRowSelected(under.row(), QModelIndex()) &&
                   !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
      // Recorded on every press, since the move check below measures from it.
      FDragStart = e->position().toPoint();
      if (FDragArmed) return true;  // keep the selection as it is
      return false;
    }
    // While armed, a move with the left button up disarms; a move whose horizontal plus vertical
    // distance reaches the start-drag distance starts the extraction drag. With a distance of 10,
    // moving 6 right and 5 down (11) starts it. Moves are swallowed so the view does not start a
    // rubber-band selection meanwhile.
    if (Event->type() == QEvent::MouseMove && FDragArmed) {
      auto* e = static_cast<QMouseEvent*>(Event);
      if (!(e->buttons() & Qt::LeftButton)) {
        FDragArmed = false;
      } else if ((e->position().toPoint() - FDragStart).manhattanLength() >= QApplication::startDragDistance()) {
        FDragArmed = false;
        FExtraction.dfelvArchiveViewMouseDown();
      }
      return true;
    }
  }
  if (Watched == FUi.dfelvArchiveView && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    // Insert and Delete go to the add and delete commands and are consumed, so the view does not
    // act on them itself.
    if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
      dfelvArchiveViewKeyDown(key);
      return true;
    }
  }
  if (Watched == FUi.rcbFilter->lineEdit() && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    // Enter is passed on as character 13 and consumed, so the combo box does not handle it itself.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      FList.rcbFilterKeyPress(13);
      return true;
    }
  }
  // With tooltips turned off, a tooltip event for the toolbar or anything inside it is swallowed;
  // the parent walk reaches tbMain from each button, since ApplyToolbarStyle installs this filter
  // on every button.
  if (Event->type() == QEvent::ToolTip && !Options.ToolTips) {
    for (QObject* o = Watched; o; o = o->parent())
      if (o == FUi.tbMain) return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- building the window

void TfmMain::BuildMenus() {
  // The toolbar's context menu: text, tooltips and flat buttons, then the configure command.
  FToolbarMenu = new QMenu(this);
  FToolbarMenu->setObjectName(QStringLiteral("pmToolbar"));
  FToolbarMenu->addAction(FUi.miShowText);
  FToolbarMenu->addAction(FUi.miShowToolTips);
  FToolbarMenu->addAction(FUi.miUseFlatButtons);
  FToolbarMenu->addSeparator();
  FToolbarMenu->addAction(FUi.miConfigureToolbar);
  // The explorer file list's context menu holds a single open command; pmExplorerFilePopup sets
  // its state before each popup.
  FExplorerMenu = new QMenu(this);
  FExplorerMenu->setObjectName(QStringLiteral("pmExplorerFile"));
  FExplorerMenu->addAction(FUi.miExplorerOpen);
  // The placeholder entry stays disabled; FBackups decides which of the two backup entries
  // applies.
  FUi.miNoBackupsConfigured->setEnabled(false);
  FBackups.Connect(*FUi.miQuickBackup, *FUi.miNoBackupsConfigured);
}

// The simple label (hidden, stretching) is added first, then panels 0 to 5 with the ratio gauge
// added in place of panel 1, then the comment and properties buttons and the LED as permanent
// widgets on the right. Panel 1 is created but never added or shown: StatusPanelText(1) reads the
// gauge's text instead.
void TfmMain::BuildStatusBar() {
  QStatusBar* bar = FUi.dfstbMainStatus;
  bar->setSizeGripEnabled(true);
  FSimpleLabel = new TStatusText(bar);
  FSimpleLabel->setObjectName(QStringLiteral("laSimpleText"));
  FSimpleLabel->hide();
  bar->addWidget(FSimpleLabel, 1);
  for (int i = 0; i < 6; ++i) {
    // The gauge is added just before panel 1 would be, which puts it second in the bar, after
    // panel 0.
    if (i == 1) {
      FRatioGauge = new QProgressBar(bar);
      FRatioGauge->setObjectName(QStringLiteral("pgRatio"));
      FRatioGauge->setRange(0, 100);
      FRatioGauge->setTextVisible(true);
      FRatioGauge->setAlignment(Qt::AlignCenter);
      FRatioGauge->setFixedWidth(kStatusPanelWidths[1]);
      FRatioGauge->setMaximumHeight(18);
      bar->addWidget(FRatioGauge);
    }
    FPanels[i] = new TStatusText(bar);
    FPanels[i]->setObjectName(QStringLiteral("laPanel%1").arg(i));
    FPanels[i]->setFrameShape(QFrame::StyledPanel);
    FPanels[i]->setFrameShadow(QFrame::Sunken);
    // Panel 1 stays hidden and out of the bar; the gauge holds its place.
    if (i == 1) {
      FPanels[i]->hide();
      continue;
    }
    // Panel 5, the hint panel, takes no minimum width and stretches over whatever the others
    // leave.
    if (i < 5) FPanels[i]->setMinimumWidth(kStatusPanelWidths[i]);
    bar->addWidget(FPanels[i], i == 5 ? 1 : 0);
  }
  sbViewComments = new QToolButton(bar);
  sbViewComments->setObjectName(QStringLiteral("sbViewComments"));
  sbViewComments->setToolTip(QStringLiteral("Archive comment"));
  sbViewComments->setAutoRaise(true);
  sbProperties = new QToolButton(bar);
  sbProperties->setObjectName(QStringLiteral("sbProperties"));
  sbProperties->setToolTip(QStringLiteral("Archive properties"));
  sbProperties->setAutoRaise(true);
  // A bare widget; eventFilter paints it through pbxLedPaint.
  pbxLed = new QWidget(bar);
  pbxLed->setObjectName(QStringLiteral("pbxLed"));
  pbxLed->setFixedSize(18, 18);
  pbxLed->installEventFilter(this);
  bar->addPermanentWidget(sbViewComments);
  bar->addPermanentWidget(sbProperties);
  bar->addPermanentWidget(pbxLed);
}

// Two file-system models: the tree lists folders and drives with only the name column, and the
// list lists just the files matching the archive extensions. Both start at the current directory,
// and moving in the tree re-roots the list.
void TfmMain::BuildExplorer() {
  FFolderModel = new QFileSystemModel(this);
  FFolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FFolderModel->setRootPath(QStringLiteral("/"));
  FUi.dfstvExplorer->setModel(FFolderModel);
  for (int c = 1; c < FFolderModel->columnCount(); ++c) FUi.dfstvExplorer->hideColumn(c);
  FFileModel = new QFileSystemModel(this);
  FFileModel->setFilter(QDir::Files);
  QStringList masks;
  // Each extension is lowercased behind a "*": an entry ".ABC" gives the mask "*.abc".
  for (const auto& ext : vsk::ArchiveExtensions) masks << QStringLiteral("*") + QString::fromLatin1(ext).toLower();
  FFileModel->setNameFilters(masks);
  // Files that do not match are hidden rather than shown greyed out.
  FFileModel->setNameFilterDisables(false);
  FUi.dfslvExplorer->setModel(FFileModel);
  const QString here = QDir::currentPath();
  // setRootPath returns the index of that folder, which becomes the list's root.
  FUi.dfslvExplorer->setRootIndex(FFileModel->setRootPath(here));
  const QModelIndex current = FFolderModel->index(here);
  FUi.dfstvExplorer->setCurrentIndex(current);
  // The folders are read in the background; the current one is shown once
  // its parent has been read.
  connect(FFolderModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& Path) {
    const QModelIndex index = FUi.dfstvExplorer->currentIndex();
    if (!index.isValid()) return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) FUi.dfstvExplorer->expand(p);
    if (FFolderModel->filePath(index.parent()) == Path)
      QTimer::singleShot(0, FUi.dfstvExplorer, [this] {
        FUi.dfstvExplorer->scrollTo(FUi.dfstvExplorer->currentIndex(), QAbstractItemView::PositionAtCenter);
      });
  });
  connect(FUi.dfstvExplorer->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Index) {
            // The file list follows the tree: each new current folder becomes the list's root.
            FUi.dfslvExplorer->setRootIndex(FFileModel->setRootPath(FFolderModel->filePath(Index)));
          });
  connect(FUi.dfslvExplorer, &QListView::doubleClicked, this, [this] { dfslvExplorerDblClick(); });
  connect(FUi.dfslvExplorer, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
    // The open item is enabled or disabled for the current entry before the menu appears.
    pmExplorerFilePopup();
    FExplorerMenu->popup(FUi.dfslvExplorer->viewport()->mapToGlobal(Pos));
  });
  connect(FUi.miExplorerOpen, &QAction::triggered, this, [this] { dfslvExplorerDblClick(); });
  FUi.pnExplorer->setSizes({220, 420});
  // The first pane of the main splitter is the explorer; FExplorerHeight holds its open height.
  FUi.dfsplMain->setSizes({FExplorerHeight, 360});
}

void TfmMain::SetIcons() {
  // Each action gets a desktop theme icon by its standard name.
  const std::pair<QAction*, const char*> icons[] = {
      {FUi.acNewArchive, "document-new"},
      {FUi.acOpenArchive, "document-open"},
      {FUi.acCloseArchive, "window-close"},
      {FUi.acExtract, "document-save"},
      {FUi.acAdd, "list-add"},
      {FUi.acDelete, "edit-delete"},
      {FUi.acViewSelected, "document-edit"},
      {FUi.acCheckOut, "folder-open"},
      {FUi.acInstall, "system-software-install"},
      {FUi.acWizard, "applications-utilities"},
      {FUi.acTest, "emblem-ok"},
      {FUi.acVirusScan, "security-high"},
      {FUi.acMakeSFX, "application-x-executable"},
      {FUi.acExplorerView, "folder"},
      {FUi.acShowFilter, "edit-find"},
      {FUi.acProperties, "document-properties"},
      {FUi.acViewComment, "accessories-text-editor"},
      {FUi.acPrint, "document-print"},
      {FUi.acConfiguration, "preferences-system"},
      {FUi.acHelpContents, "help-contents"},
      {FUi.acExit, "application-exit"},
      {FUi.acRefresh, "view-refresh"},
      {FUi.acSelectAll, "edit-select-all"},
  };
  for (const auto& [action, name] : icons) action->setIcon(ThemeIcon(name));
  // These status-bar buttons exist only after BuildStatusBar, which runs before this.
  sbViewComments->setIcon(ThemeIcon("accessories-text-editor"));
  sbProperties->setIcon(ThemeIcon("document-properties"));
  FUi.sbApplyFilter->setIcon(ThemeIcon("edit-find"));
  FUi.sbRemoveFilter->setIcon(ThemeIcon("edit-clear"));
  FUi.sbApplyFilter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FUi.sbRemoveFilter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

// Nearly every command only forwards to the helper object that owns it; the helpers' own Connect
// calls wire the rest.
void TfmMain::ConnectHandlers() {
  FList.Connect();
  connect(FUi.acOpenArchive, &QAction::triggered, this, &TfmMain::acOpenArchiveExecute);
  // The command asks about a pending check-out; closing an archive that
  // vanished or was deleted does not.
  connect(FUi.acCloseArchive, &QAction::triggered, this, [this] {
    // Closing from the command needs the check-out check to pass first.
    if (ExitCheckoutCheck()) acCloseArchiveExecute();
  });
  connect(FUi.acExit, &QAction::triggered, this, &TfmMain::acExitExecute);
  connect(FUi.acSelectAll, &QAction::triggered, this, [this] { FList.acSelectAllExecute(); });
  connect(FUi.acDeselectAll, &QAction::triggered, this, [this] { FList.acDeselectAllExecute(); });
  connect(FUi.acInvertSelection, &QAction::triggered, this, [this] { FList.acInvertSelectionExecute(); });
  connect(FUi.acSelectGroup, &QAction::triggered, this, [this] { FList.acSelectGroupExecute(); });
  connect(FUi.acDeselectGroup, &QAction::triggered, this, [this] { FList.acDeselectGroupExecute(); });
  connect(FUi.acRefresh, &QAction::triggered, this, [this] { FList.acRefreshExecute(); });
  connect(FUi.acExplorerView, &QAction::triggered, this, &TfmMain::acExplorerViewExecute);
  connect(FUi.acShowFilter, &QAction::triggered, this, &TfmMain::acShowFilterExecute);
  connect(FUi.acViewLastOutput, &QAction::triggered, this, &TfmMain::acViewLastOutputExecute);
  connect(FUi.acCancelTask, &QAction::triggered, this, &TfmMain::acCancelTaskExecute);
  connect(FUi.miShowText, &QAction::triggered, this, &TfmMain::miShowTextClick);
  connect(FUi.miShowToolTips, &QAction::triggered, this, &TfmMain::miShowToolTipsClick);
  connect(FUi.miUseFlatButtons, &QAction::triggered, this, &TfmMain::miUseFlatButtonsClick);
  connect(FUi.miConfigureToolbar, &QAction::triggered, this, &TfmMain::miConfigureToolbarClick);
  FEvents.Connect();
  ConnectExtractCommands();
  connect(FUi.acNewArchive, &QAction::triggered, this, [this] { FAdding.acNewArchiveExecute(); });
  connect(FUi.acAdd, &QAction::triggered, this, [this] { FAdding.acAddExecute(); });
  connect(FUi.acDelete, &QAction::triggered, this, [this] { FAdding.acDeleteExecute(); });
  FUi.dfelvArchiveView->setAcceptDrops(true);
  // Drops arrive at the viewport, where FAdding listens for them.
  FAdding.Connect(*FUi.dfelvArchiveView->viewport());
  connect(FUi.acMailArchive, &QAction::triggered, this, [this] { FFiles.acMailArchiveExecute(); });
  connect(FUi.acMoveArchive, &QAction::triggered, this, [this] { FFiles.acMoveArchiveExecute(); });
  connect(FUi.acCopyArchive, &QAction::triggered, this, [this] { FFiles.acCopyArchiveExecute(); });
  connect(FUi.acDeleteArchive, &QAction::triggered, this, [this] { FFiles.acDeleteArchiveExecute(); });
  connect(FUi.acProperties, &QAction::triggered, this, [this] { FFiles.acPropertiesExecute(); });
  connect(FUi.acPrint, &QAction::triggered, this, [this] { FFiles.acPrintExecute(); });
  connect(FUi.acViewComment, &QAction::triggered, this, [this] { FFiles.acViewCommentExecute(); });
  connect(sbViewComments, &QToolButton::clicked, this, [this] {
    // The status-bar buttons are not actions, so they follow the command's enabled state by
    // checking it when clicked.
    if (FUi.acViewComment->isEnabled()) FFiles.acViewCommentExecute();
  });
  // Export formats are passed as numbers: 1 plain text, 2 comma-separated values, 3 HTML.
  connect(FUi.miASCIITextFile, &QAction::triggered, this, [this] { FFiles.ExportContentListClick(1); });
  connect(FUi.miCommaSeparatedValues, &QAction::triggered, this, [this] { FFiles.ExportContentListClick(2); });
  connect(FUi.miHTMLFile, &QAction::triggered, this, [this] { FFiles.ExportContentListClick(3); });
  ConnectToolCommands();
  ConnectHelpCommands();
  connect(FUi.acConfiguration, &QAction::triggered, this, &TfmMain::acConfigurationExecute);
  connect(FUi.acCheckOut, &QAction::triggered, this, [this] { FCheckout.acCheckOutExecute(); });
  connect(FUi.acMakeSFX, &QAction::triggered, this, [this] { FSfx.acMakeSFXExecute(); });
  ConnectJobCommands();
  connect(sbProperties, &QToolButton::clicked, this, [this] {
    if (FUi.acProperties->isEnabled()) FFiles.acPropertiesExecute();
  });
  connect(FUi.sbApplyFilter, &QToolButton::clicked, this, [this] { FList.sbApplyFilterClick(); });
  connect(FUi.sbRemoveFilter, &QToolButton::clicked, this, [this] { FList.sbRemoveFilterClick(); });
  connect(FUi.rcbFilter, qOverload<int>(&QComboBox::activated), this, [this](int) { FList.rcbFilterSelect(); });
  // Lets eventFilter see Enter in the filter box.
  FUi.rcbFilter->lineEdit()->installEventFilter(this);
  connect(FUi.dfelvArchiveView->header(), &QHeaderView::sectionClicked, this,
          [this](int Column) { FList.dfelvArchiveViewColumnClick(Column); });
  connect(FUi.dfelvArchiveView->header(), &QHeaderView::sectionResized, this,
          [this](int Column, int, int) { FList.ColumnResized(Column); });
  // The viewport filter serves the drag-or-click handling, the view filter its Insert and Delete
  // keys.
  FUi.dfelvArchiveView->viewport()->installEventFilter(this);
  FUi.dfelvArchiveView->installEventFilter(this);
  connect(FUi.tbMain, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& Pos) { FToolbarMenu->popup(FUi.tbMain->mapToGlobal(Pos)); });
  FUi.tbMain->installEventFilter(this);
  // Acts only on a change of state: a first pane dragged to zero counts as collapsing the
  // explorer; dragging it open again records its new height and restores the command's text and
  // check.
  connect(FUi.dfsplMain, &QSplitter::splitterMoved, this, [this] {
    const QList<int> sizes = FUi.dfsplMain->sizes();
    const bool collapsed = !sizes.isEmpty() && sizes.front() == 0;
    if (collapsed && !FSplitterMaximized) {
      FSplitterMaximized = true;
      dfsplMainMaximize();
    } else if (!collapsed && FSplitterMaximized) {
      FSplitterMaximized = false;
      FExplorerHeight = sizes.front();
      dfsplMainRestore();
    }
  });
}

// ---- busy state and progress

void TfmMain::ApplicationBusy() {
  FUi.dfelvArchiveView->setCursor(Qt::WaitCursor);
  FModel->BeginUpdate();
  ++FBusyDepth;
  SetLedColor(kLedBusy);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// FBusyDepth is lowered, and the model update closed, only while it is above zero, so an unmatched
// call does not close an update that was never opened.
void TfmMain::ApplicationWaiting() {
  FUi.dfelvArchiveView->unsetCursor();
  if (FBusyDepth > 0) {
    --FBusyDepth;
    FModel->EndUpdate();
  }
  SetLedColor(kLedIdle);
}

// FPaint begins for every run. A writer running its delete switch gets no progress window and
// leaves the main window enabled; every other run resets the cancel flag, clears the status text,
// enables Cancel and disables the main window.
void TfmMain::StartProgress() {
  FPaint.Begin();
  if (CurrentWriter && CurrentWriter->RunSwitch() == vsk::swDelete) return;
  FRun.CancelTask = false;
  SetSimpleText(QString());
  if (fmProgress) fmProgress->buCancel->setEnabled(true);
  setEnabled(false);
  // The progress window is a window of its own: it stays usable, so its
  // Cancel can stop the run.
  if (fmProgress) fmProgress->setEnabled(true);
  if (fmProgress) fmProgress->show();
  setCursor(Qt::WaitCursor);
}

// FPaint ends for every run; a delete run returns here, having never shown the progress window or
// disabled the main window.
void TfmMain::EndProgress() {
  // The run's last state is shown before the window goes.
  FPaint.End();
  if (CurrentWriter && CurrentWriter->RunSwitch() == vsk::swDelete) return;
  // hide(), not close(): closing a dialog rejects it, which asks to cancel.
  if (fmProgress) fmProgress->hide();
  // Pending events are processed before the main window is enabled again.
  QCoreApplication::processEvents();
  unsetCursor();
  setEnabled(true);
}

// A non-interactive start has no LED to show. The fill starts at the centre pixel (6, 6) of the 13
// by 13 image and replaces the disc's current colour.
void TfmMain::SetLedColor(int Color) {
  if (!FInteractive) return;
  FLedColor = Color;
  FloodFill(FImgLed, 6, 6, FromTColor(Color).rgba());
  // repaint() rather than update(), so the new colour shows at once, even while a run is holding
  // the event loop.
  if (pbxLed) pbxLed->repaint();
}

void TfmMain::pbxLedPaint() {
  QPainter p(pbxLed);
  // Centres the image: in the 18 by 18 widget the 13 by 13 image is drawn at (2, 2), from (18 -
  // 13) / 2.
  p.drawImage((pbxLed->width() - FImgLed.width()) / 2, (pbxLed->height() - FImgLed.height()) / 2, FImgLed);
}

// ---- settings applied to the window

void TfmMain::ApplyListStyles() {
  // The delegate gets the styles it reads while painting; the header, mouse tracking and focus
  // drawing are set from the same styles.
  const TLVExtendedStyles styles = ExtendedStylesFor(Options);
  if (auto* d = dynamic_cast<TArchiveItemDelegate*>(FUi.dfelvArchiveView->itemDelegate())) d->Styles = styles;
  FUi.dfelvArchiveView->header()->setSectionsMovable(styles.Contains(lvxHeaderDragDrop));
  // Hot rows need mouse-move events, which the view receives only with mouse tracking on.
  const bool tracking = styles.Contains(lvxTrackSelect) || styles.Contains(lvxUnderlineHot);
  FUi.dfelvArchiveView->setMouseTracking(tracking);
  FUi.dfelvArchiveView->setAllColumnsShowFocus(styles.Contains(lvxFullRowSelect));
  // Repaints the rows at once with the new styles.
  FUi.dfelvArchiveView->viewport()->update();
}

void TfmMain::ApplyToolbarStyle() {
  // With button text, text sits under a 16 by 16 icon and buttons are at least 46 by 36; without
  // it they are at least 21 by 21.
  FUi.tbMain->setToolButtonStyle(Options.ButtonText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  const QSize button = Options.ButtonText ? QSize(46, 36) : QSize(21, 21);
  FUi.tbMain->setIconSize(QSize(16, 16));
  for (QAction* a : FUi.tbMain->actions())
    if (auto* b = qobject_cast<QToolButton*>(FUi.tbMain->widgetForAction(a))) {
      b->setMinimumSize(button);
      b->setAutoRaise(Options.FlatButtons);
      // Each button gets this window's event filter, so its tooltip events meet the toolbar check
      // in eventFilter.
      b->installEventFilter(this);
    }
  // The toolbar menu's checks show the options' current values.
  FUi.miShowText->setChecked(Options.ButtonText);
  FUi.miShowToolTips->setChecked(Options.ToolTips);
  FUi.miUseFlatButtons->setChecked(Options.FlatButtons);
}

void TfmMain::ApplyRegSettings() {
  ApplyListStyles();
  FUi.acShowFilter->setChecked(Options.ShowFilter);
  FUi.tbFilter->setVisible(Options.ShowFilter);
  FUi.acShowFilter->setText(Q(Options.ShowFilter ? msgtext::kHideFilter : msgtext::kShowFilter));
  ApplyToolbarStyle();
  dfmruMainList.SetMaxItems(Options.MRUList);
  RebuildMruMenu();
  // Every reader and writer, the check and encode tools included, gets the same thread count.
  for (vsk::TUnBase* r : ArchiveReaders()) r->Configure({.ThreadCount = Options.ThreadCount});
  for (vsk::TCompBase* w : ArchiveWriters()) w->Configure({.ThreadCount = Options.ThreadCount});
  // The converter hands it to the reader and the writer it runs; the lister
  // and the self-extractor builder run no threads.
  FTools.vskArc2Arc.ThreadCount = Options.ThreadCount;
  // Changing a window flag hides a widget, so a window that was visible is shown again; an
  // unchanged flag is left alone.
  const bool onTop = (windowFlags() & Qt::WindowStaysOnTopHint) != 0;
  if (onTop != Options.StayOnTop) {
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, Options.StayOnTop);
    if (visible) show();
  }
}

// The archive check tool counts as a reader beside the components' own readers.
std::vector<vsk::TUnBase*> TfmMain::ArchiveReaders() {
  std::vector<vsk::TUnBase*> all = {&FTools.vskZipCheck};
  all.insert(all.end(), FComponents.Readers().begin(), FComponents.Readers().end());
  return all;
}

// The encode tool counts as a writer beside the components' own writers.
std::vector<vsk::TCompBase*> TfmMain::ArchiveWriters() {
  std::vector<vsk::TCompBase*> all = {&FTools.vskUUEncode};
  all.insert(all.end(), FComponents.Writers().begin(), FComponents.Writers().end());
  return all;
}

// Buttons are taken from the options in order and found by object name; a name without an action
// is skipped. The open command's button also drops down the recent-files menu, and a toolbar with
// no buttons is hidden.
void TfmMain::GenerateToolbar() {
  FUi.tbMain->clear();
  const auto buttons = ToolbarButtons(Options);
  for (const auto& b : buttons) {
    auto* action = findChild<QAction*>(Q(b.Action));
    if (!action) continue;
    action->setIconText(Q(b.Caption));
    FUi.tbMain->addAction(action);
    if (action == FUi.acOpenArchive)
      if (auto* button = qobject_cast<QToolButton*>(FUi.tbMain->widgetForAction(action))) {
        button->setMenu(FUi.pmMRUList);
        button->setPopupMode(QToolButton::MenuButtonPopup);
      }
  }
  FUi.tbMain->setVisible(!buttons.empty());
  ApplyToolbarStyle();
}

// A toolbar toggle changes its option only once the registry holds the new
// value; otherwise the error is shown and both keep the old one.
void TfmMain::ToggleToolbarOption(bool& Option, const char* Name) {
  const bool value = !Option;
  if (ShowExceptions([&] { WriteSettingBool("Toolbar", Name, value); })) Option = value;
  // Runs either way, so the menu checks show the option's value, the old one when the write
  // failed.
  ApplyToolbarStyle();
}

void TfmMain::miShowTextClick() { ToggleToolbarOption(Options.ButtonText, "ButtonText"); }

void TfmMain::miShowToolTipsClick() { ToggleToolbarOption(Options.ToolTips, "ToolTips"); }

void TfmMain::miUseFlatButtonsClick() { ToggleToolbarOption(Options.FlatButtons, "FlatButtons"); }

// ---- small window commands

void TfmMain::SetExplorerMaximized(bool Maximized) {
  QList<int> sizes = FUi.dfsplMain->sizes();
  if (sizes.size() < 2) return;
  const int total = sizes[0] + sizes[1];
  if (Maximized) {
    // Only an open pane's height is remembered, so collapsing twice does not store zero.
    if (sizes[0] > 0) FExplorerHeight = sizes[0];
    FUi.dfsplMain->setSizes({0, total});
  } else {
    const int h = std::clamp(FExplorerHeight, 40, std::max(40, total - 40));
    FUi.dfsplMain->setSizes({h, std::max(0, total - h)});
  }
  // The flag and the command's text and check are updated on every call, even when the sizes were
  // already so.
  FSplitterMaximized = Maximized;
  if (Maximized)
    dfsplMainMaximize();
  else
    dfsplMainRestore();
}

void TfmMain::acExplorerViewExecute() { SetExplorerMaximized(!FSplitterMaximized); }

void TfmMain::dfsplMainMaximize() {
  FUi.acExplorerView->setChecked(false);
  FUi.acExplorerView->setText(Q(msgtext::kShowExplorer));
}

void TfmMain::dfsplMainRestore() {
  FUi.acExplorerView->setChecked(true);
  FUi.acExplorerView->setText(Q(msgtext::kHideExplorer));
}

void TfmMain::acShowFilterExecute() {
  // isVisibleTo(this) follows the bar's own state even while the window itself is hidden. The
  // option is not written here; only the bar, text and check change.
  const bool show = !FUi.tbFilter->isVisibleTo(this);
  FUi.tbFilter->setVisible(show);
  FUi.acShowFilter->setText(Q(show ? msgtext::kHideFilter : msgtext::kShowFilter));
  FUi.acShowFilter->setChecked(show);
}

void TfmMain::acViewLastOutputExecute() {
  // Output FPaint still holds reaches the output window before it is shown.
  FPaint.Flush();
  if (fmViewOutput) UI().ShowModal(*fmViewOutput);
}

void TfmMain::pmExplorerFilePopup() {
  const QModelIndex index = FUi.dfslvExplorer->currentIndex();
  // Open is enabled only for a selected file, never for a folder.
  FUi.miExplorerOpen->setEnabled(FFileModel && index.isValid() && !FFileModel->isDir(index) &&
                             FUi.dfslvExplorer->selectionModel()->isSelected(index));
}

void TfmMain::acCancelTaskExecute() {
  // The writer is cancelled when one is running, otherwise the reader; with neither there is
  // nothing to cancel and the status text stays.
  vsk::TZipCommon* running =
      CurrentWriter ? static_cast<vsk::TZipCommon*>(CurrentWriter) : static_cast<vsk::TZipCommon*>(CurrentReader);
  if (!running) return;
  running->SetCancel(true);
  ShowAborting();
}

void TfmMain::ShowAborting() {
  SetSimpleText(Q(msgtext::kAborting));
  // Repainted at once, so the text shows before the run reaches its next step.
  FUi.dfstbMainStatus->repaint();
  FUi.dfelvArchiveView->unsetCursor();
}

void TfmMain::SetListBusy(bool Busy) {
  if (Busy)
    FUi.dfelvArchiveView->setCursor(Qt::WaitCursor);
  else
    FUi.dfelvArchiveView->unsetCursor();
}

void TfmMain::BringToFront() {
  raise();
  activateWindow();
}

void TfmMain::acExitExecute() {
  // The close asks about a pending check-out (FormClose).
  close();
}

// ---- the status bar

void TfmMain::SetSimplePanel(bool Simple) {
  // A job begins with a clear text and leaves no hint of what was pointed at
  // before it: the hints it passed over while running were not shown.
  if (Simple && !FSimplePanel) FSimpleLabel->clear();
  // A hint left in panel 5 from before the job is cleared when the panels come back.
  if (!Simple && FSimplePanel) FPanels[5]->clear();
  FSimplePanel = Simple;
  FSimpleLabel->setVisible(Simple);
  FRatioGauge->setVisible(!Simple);
  // Panel 1 stays hidden in both modes; the gauge takes its place.
  for (int i = 0; i < 6; ++i)
    if (i != 1) FPanels[i]->setVisible(!Simple);
}

void TfmMain::SetSimpleText(const QString& Text) {
  // Any status FPaint holds is dropped before the text is set.
  FPaint.DropStatus();
  FSimpleLabel->setText(Text);
}

// Never less than 40: a 500-pixel bar with margin 200 leaves 300, a 200-pixel bar with margin 180
// leaves 40.
int TfmMain::StatusTextWidth(int Margin) const { return std::max(40, FUi.dfstbMainStatus->width() - Margin); }

QString TfmMain::StatusElided(const QString& Text, int Margin) const {
  // Shortened in the middle, so both the start and the end of a long path stay visible.
  return QFontMetrics(FUi.dfstbMainStatus->font()).elidedText(Text, Qt::ElideMiddle, StatusTextWidth(Margin));
}

void TfmMain::ShowRunStatus(const QString& Prefix, const std::string& Name, int Margin) {
  // The text goes through FPaint, whose status sink shows it; a negative Margin shows the name
  // whole.
  FPaint.Status({Prefix, Q(Name), Margin});
}

void TfmMain::OutputLine(const std::string& Line) { FPaint.Line(Q(Line)); }

void TfmMain::ClearOutput() {
  FPaint.DropLines();
  if (fmViewOutput) fmViewOutput->meOutput->clear();
}

// The four callbacks FPaint calls: progress, status, output lines and event pumping.
TProgressThrottle::TSinks TfmMain::PaintSinks() {
  TProgressThrottle::TSinks sinks;
  sinks.Progress = [](int ByFile, int ByArchive) {
    if (!fmProgress) return;
    // The archive value handed to the progress window is at least 1 while its label shows the real
    // value: ByArchive 0 gives 1 to SetProgress and "0%" on the label.
    fmProgress->SetProgress(ByFile, std::max(1, ByArchive));
    fmProgress->laTotal->setText(QString::number(ByArchive) + QLatin1Char('%'));
    fmProgress->repaint();
  };
  sinks.Status = [this](const TProgressThrottle::TStatus& Text) {
    // A negative margin shows the name whole; any other is elided to the bar's width less that
    // margin.
    FSimpleLabel->setText(Text.Prefix + (Text.Margin < 0 ? Text.Name : StatusElided(Text.Name, Text.Margin)));
    FUi.dfstbMainStatus->repaint();
  };
  sinks.Output = [](const QStringList& Lines) {
    // The batch of lines is joined and appended in one call.
    if (fmViewOutput) fmViewOutput->meOutput->appendPlainText(Lines.join(QLatin1Char('\n')));
  };
  sinks.Pump = [] { QCoreApplication::processEvents(); };
  return sinks;
}

QString TfmMain::SimpleText() const { return FSimpleLabel->text(); }

QString TfmMain::StatusPanelText(int Panel) const {
  // Panel 1 is never shown, so its slot is read from the gauge's text, which ShowTotals sets to
  // the ratio.
  if (Panel == 1) return FRatioGauge->format();
  // Panel numbers outside 0 to 5 give an empty text.
  return Panel >= 0 && Panel < 6 ? FPanels[Panel]->text() : QString();
}

int TfmMain::StatusGaugePosition() const { return FRatioGauge->value(); }

// The ratio goes to the gauge's text and position, the rest to panels 0, 2, 3 and 4.
void TfmMain::ShowTotals(const TTotalsTexts& Texts) {
  FPanels[0]->setText(Q(Texts.ArcType));
  FRatioGauge->setFormat(Q(Texts.Ratio));
  FRatioGauge->setValue(Texts.RatioPosition);
  FPanels[2]->setText(Q(Texts.Files));
  FPanels[3]->setText(Q(Texts.Packed));
  FPanels[4]->setText(Q(Texts.Unpacked));
}

void TfmMain::UpdateStatusBar() { FUi.dfstbMainStatus->update(); }

// ---- commands enabled for the listed archive

void TfmMain::SetCommandEnabled(const std::string& Name, bool Enabled) {
  const QString name = Q(Name);
  if (auto* a = findChild<QAction*>(name)) {
    a->setEnabled(Enabled);
  } else if (auto* m = findChild<QMenu*>(name)) {
    m->menuAction()->setEnabled(Enabled);
  } else if (auto* w = findChild<QWidget*>(name)) {
    w->setEnabled(Enabled);
  }
}

// Same lookup order as SetCommandEnabled; a name matching nothing counts as disabled.
bool TfmMain::CommandEnabled(const std::string& Name) const {
  const QString name = Q(Name);
  if (auto* a = findChild<QAction*>(name)) return a->isEnabled();
  if (auto* m = findChild<QMenu*>(name)) return m->menuAction()->isEnabled();
  if (auto* w = findChild<QWidget*>(name)) return w->isEnabled();
  return false;
}

void TfmMain::EnableMenus() {
  // The table gives each command's state from the archive type and whether the archive has a setup
  // file.
  for (const auto& [name, enabled] : EnableMenusTable(vskVorsk.ArcType(), !FList.SetupFile().empty()))
    SetCommandEnabled(name, enabled);
}

void TfmMain::dfelvArchiveViewKeyDown(int Key) {
  // The add and delete commands are connected to these actions.
  if (Key == Qt::Key_Insert && FUi.acAdd->isEnabled()) FUi.acAdd->trigger();
  if (Key == Qt::Key_Delete && FUi.acDelete->isEnabled()) FUi.acDelete->trigger();
}

// ---- opening and closing

TOpenDialog& TfmMain::odgOpen() {
  // Made on first use and kept, so later uses reuse the same dialog with its object name already
  // set.
  if (!FOpenDialog) {
    FOpenDialog = std::make_unique<TOpenDialog>(this);
    FOpenDialog->setObjectName(QStringLiteral("odgOpen"));
  }
  return *FOpenDialog;
}

TSaveDialog& TfmMain::sdgSave() {
  if (!FSaveDialog) {
    FSaveDialog = std::make_unique<TSaveDialog>(this);
    FSaveDialog->setObjectName(QStringLiteral("sdgSave"));
  }
  return *FSaveDialog;
}

// Clears earlier output, then makes the name absolute and normal: "a/../b.zip" from /home/u
// becomes "/home/u/b.zip". With OpenLast set, that archive's folder is remembered for the next
// open dialog.
void TfmMain::OpenChosenArchive(const std::string& FileName) {
  ClearOutput();
  std::error_code ec;
  const std::string path = std::filesystem::absolute(FileName, ec).lexically_normal().string();
  if (Options.OpenLast) ShowExceptions([&] { WriteSettingString("Folders", "OpenLastPath", ParentFolder(path)); });
  DisplayArchive(path);
  // The desktop's recent documents learn of the archive here.
  if (Options.CommentsOpen) FFiles.DisplayCommentIfExist();
}

void TfmMain::acOpenArchiveExecute() {
  // A pending check-out that is not settled stops the open before the dialog appears.
  if (!ExitCheckoutCheck()) return;
  // A new archive starts with the filter showing every entry.
  FUi.rcbFilter->SetText("*.*");
  TOpenDialog& d = odgOpen();
  d.Filter = msgtext::kOpenArchiveFilter;
  d.SetTitle(msgtext::kOpenArchiveTitle);
  d.Options = {ofHideReadOnly, ofPathMustExist, ofFileMustExist};
  d.FileName.clear();
  std::string folder;
  // The dialog starts in the last archive's folder when OpenLast is set, else in the configured
  // folder if it exists; when that leaves nothing, the current directory.
  if (Options.OpenLast)
    ShowExceptions([&] { folder = ReadSettingString("Folders", "OpenLastPath"); });
  else if (QFileInfo(Q(Options.OpenFolder)).isDir())
    folder = Options.OpenFolder;
  d.InitialDir = folder.empty() ? QDir::currentPath().toStdString() : folder;
  if (!d.Execute()) return;
  // A file that vanished after it was chosen is reported instead of opened.
  if (IsFile(d.FileName))
    OpenChosenArchive(d.FileName);
  else
    ShowError(d.FileName + msgtext::kDoesNotExistSuffix);
}

void TfmMain::dfmruMainListMRUItemClick(const std::string& FileName) {
  // Same order as the open command: check-out check, filter reset, existence check, then the open.
  if (!ExitCheckoutCheck()) return;
  FUi.rcbFilter->SetText("*.*");
  if (IsFile(FileName))
    OpenChosenArchive(FileName);
  else
    ShowError(msgtext::kMruFileMissing);
}

void TfmMain::dfslvExplorerDblClick() {
  if (!FFileModel) return;
  const QModelIndex index = FUi.dfslvExplorer->currentIndex();
  // Folders and an empty selection are ignored; only files are opened.
  if (!index.isValid() || FFileModel->isDir(index)) return;
  const std::string path = FFileModel->filePath(index).toStdString();
  if (!IsFile(path)) {
    ShowError(path + msgtext::kDoesNotExistSuffix);
    return;
  }
  ClearOutput();
  DisplayArchive(path);
}

void TfmMain::acCloseArchiveExecute() {
  // The archive name and its password are both forgotten, so the next archive does not inherit
  // them.
  vskVorsk.SetArchiveFile("");
  FRun.Password.clear();
  // The model is cleared inside a busy bracket, so the selection handler does not recompute totals
  // row by row.
  ApplicationBusy();
  FModel->Clear();
  ApplicationWaiting();
  setWindowTitle(Q(TitleText()));
  EnableMenus();
  FList.ResetTotals();
}

void TfmMain::RebuildMruMenu() {
  // Entries are numbered from 1 with that digit as accelerator, and each "&" of a path is doubled
  // so it shows: "a&b" gives "&1 a&&b", shown as "1 a&b". Each entry keeps its own copy of its
  // path, and the menu is enabled only when it has entries.
  FUi.pmMRUList->clear();
  int n = 0;
  for (const auto& file : dfmruMainList.Items()) {
    ++n;
    QString label = Q(file);
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* item = FUi.pmMRUList->addAction(QStringLiteral("&%1 %2").arg(n).arg(label));
    connect(item, &QAction::triggered, this, [this, file] { dfmruMainListMRUItemClick(file); });
  }
  FUi.pmMRUList->menuAction()->setEnabled(n > 0);
}

// ---- window state and list layout in the registry

void TfmMain::LoadFormState() {
  // Any registry error leaves the window as it is. A value counts only when stored as an integer;
  // a size under 200 by 150 is ignored, the position is used only when both coordinates exist, and
  // the explorer height is at least 40.
  try {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(kFormKey)) return;
    const auto integer = [&](const char* name, int fallback) {
      return reg.ValueExists(name) && reg.GetDataType(name) == vsk::rdInteger ? reg.ReadInteger(name) : fallback;
    };
    const int w = integer("Width", width()), h = integer("Height", height());
    if (w >= 200 && h >= 150) resize(w, h);
    if (reg.ValueExists("Left") && reg.ValueExists("Top")) move(integer("Left", x()), integer("Top", y()));
    FExplorerHeight = std::max(40, integer("ExplorerHeight", FExplorerHeight));
    const bool maximized = integer("Maximized", 0) != 0;
    const bool collapsed = integer("SplitterMaximized", 0) != 0;
    reg.CloseKey();
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The second pane gets at least 100 pixels whatever the window's height; a saved collapse is
    // applied after these sizes.
    FUi.dfsplMain->setSizes({FExplorerHeight, std::max(100, height() - FExplorerHeight)});
    if (collapsed) SetExplorerMaximized(true);
  } catch (const vsk::ERegistryException&) {
  }
}

void TfmMain::SaveFormState() {
  try {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    if (!reg.OpenKey(kFormKey, true)) return;
    // A maximized window saves its normal geometry, so the next start restores the unmaximized
    // size and place.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    reg.WriteInteger("Left", g.x());
    reg.WriteInteger("Top", g.y());
    reg.WriteInteger("Width", g.width());
    reg.WriteInteger("Height", g.height());
    reg.WriteBool("Maximized", isMaximized());
    const QList<int> sizes = FUi.dfsplMain->sizes();
    // A collapsed pane leaves the remembered open height as it was.
    if (!sizes.isEmpty() && sizes.front() > 0) FExplorerHeight = sizes.front();
    reg.WriteBool("SplitterMaximized", FSplitterMaximized);
    reg.WriteBool("ExplorerVisible", !FSplitterMaximized);
    reg.WriteInteger("ExplorerHeight", FExplorerHeight);
    reg.CloseKey();
  } catch (const vsk::ERegistryException&) {
  }
}

// ---- extracting

void TfmMain::ConnectExtractCommands() {
  // Either function is set only if nothing else has set it already.
  if (!ShellOpen)
    ShellOpen = [](const std::string& FileName) {
      return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(FileName)));
    };
  if (!FExtraction.DragExecutor)
    FExtraction.DragExecutor = [this](QMimeData* Data) {
      auto* drag = new QDrag(FUi.dfelvArchiveView);
      drag->setMimeData(Data);
      // Offers the data for copying only; exec returns the action the drop target chose.
      return drag->exec(Qt::CopyAction, Qt::CopyAction);
    };
  connect(FUi.acExtract, &QAction::triggered, this, [this] { FExtraction.acExtractExecute(); });
  connect(FUi.acViewSelected, &QAction::triggered, this, [this] { FExtraction.acViewSelectedExecute(); });
  // Activating a row, by double click or Enter, views the selection when viewing is enabled.
  connect(FUi.dfelvArchiveView, &QAbstractItemView::activated, this, [this] {
    if (FUi.acViewSelected->isEnabled()) FExtraction.acViewSelectedExecute();
  });
}

void TfmMain::OpenWithDesktop(const std::string& File) {
  if (ShellOpen) ShellOpen(File);
}

// Paths come in row order whatever the order of selecting: rows chosen as 5 then 2 come out as 2,
// 5. Each is the row's folder followed by its caption.
std::vector<std::string> TfmMain::SelectedEntryPaths() const {
  std::vector<int> rows;
  for (const QModelIndex& i : FUi.dfelvArchiveView->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (int r : rows) {
    const TViewRow& row = FModel->Row(r);
    paths.push_back(row.Data.Folder + row.Caption.toStdString());
  }
  return paths;
}

std::string TfmMain::ArchiveFolderToOffer(const std::string& Archive) {
  // An archive in one of the program's temporary folders (a viewed entry)
  // stands for the archive it came from: its folder goes when the program
  // ends, and with it whatever is extracted there.
  std::string fallback = Options.ExtractFolder;
  // The configured extract folder is used only if it is absolute and exists; otherwise the user's
  // profile folder takes its place.
  if (fallback.empty() || fallback[0] != '/' || !QFileInfo(Q(fallback)).isDir())
    fallback = GetSpecialFolderPath(sfProfile);
  return LastingFolderOf(Archive, fallback);
}

std::string TfmMain::OutputBeside(const std::string& Archive, const std::string& Name) {
  const std::string folder = ArchiveFolderToOffer(Archive);
  // The root folder already ends in a slash: "/" gives "/name", "/home/u" gives "/home/u/name".
  return (folder == "/" ? folder : folder + "/") + PathFilePart(Name);
}

// ---- adding

std::string TfmMain::DialogStartFolder() {
  // The current directory is offered unless it is one of the program's temporary folders; then the
  // open archive's folder stands in, or, when the archive is not in a temporary folder either, the
  // current directory's lasting counterpart.
  const std::string current = QDir::currentPath().toStdString();
  if (!InTempFolder(current)) return current;
  const std::string open = vskVorsk.ArchiveFile();
  return ArchiveFolderToOffer(InTempFolder(open) ? open : AppendSlash(current));
}

void TfmMain::ShowTitle(const std::string& Archive) {
  setWindowTitle(Q(Archive.empty() ? TitleText() : TitleText() + " - " + Archive));
}

void TfmMain::AddRecent(const std::string& Archive) {
  // The recent-files menu is rebuilt at once, so it shows the new entry.
  dfmruMainList.Add(Archive);
  RebuildMruMenu();
}

// ---- tools

void TfmMain::ConnectToolCommands() {
  connect(FUi.acTest, &QAction::triggered, this, [this] { FTools.acTestExecute(); });
  connect(FUi.acRepair, &QAction::triggered, this, [this] { FTools.acRepairExecute(); });
  connect(FUi.acVirusScan, &QAction::triggered, this, [this] { FTools.acVirusScanExecute(); });
  connect(FUi.acInstall, &QAction::triggered, this, [this] { FTools.acInstallExecute(); });
  connect(FUi.acRenameArchive, &QAction::triggered, this, [this] { FTools.acRenameArchiveExecute(); });
  connect(FUi.acPassword, &QAction::triggered, this, [this] { FTools.acPasswordExecute(); });
  connect(FUi.acUUencode, &QAction::triggered, this, [this] { FTools.acUUencodeExecute(); });
  connect(FUi.acConvert, &QAction::triggered, this, [this] { FTools.acConvertExecute(); });
  FTools.Connect();
  // Both help commands show a fixed information text.
  connect(FUi.acAbout, &QAction::triggered, this, [] { ShowInformation(msgtext::kAboutText); });
  connect(FUi.acHelpUsage, &QAction::triggered, this, [] { ShowInformation(msgtext::kHelpNextRelease); });
  // A web address goes to the desktop as it is: made into a file name it
  // would name a local file.
  if (!OpenUrl)
    OpenUrl = [](const std::string& Url) {
      const std::string opener = FindProgram("xdg-open");
      if (!opener.empty()) return QProcess::startDetached(QString::fromStdString(opener), {QString::fromStdString(Url)});
      return QDesktopServices::openUrl(QUrl(QString::fromStdString(Url)));
    };
  connect(FUi.acHomepage, &QAction::triggered, this, [this] {
    if (OpenUrl) OpenUrl(kProductHomePage);
  });
}

// Unlike SetListBusy, this sets the cursor of the whole window.
void TfmMain::SetWaitCursor(bool Busy) {
  if (Busy)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

}  // namespace brevane
