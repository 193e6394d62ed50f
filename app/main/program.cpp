/*
 * Starts and ends the program. RunProgram builds the application object and stores the
 * command-line arguments for ParamCount and ParamStr. StartProgram then sets the icon theme, the
 * date and time formats and the library hooks, and creates the shared windows. The arguments
 * decide whether the main window shows, runs its context-menu path or reports a missing file. The
 * event loop runs only if the main window is still open, and EndProgram then deletes the windows
 * in the reverse of their creation order and clears both hooks.
 */
#include "app/main/program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLocale>
#include <filesystem>

#include "app/dialogs/addpanels.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/application.h"
#include "app/main/filetypes.h"
#include "app/main/formatsettings.h"
#include "app/main/mainform.h"
#include "app/main/userinterface.h"
#include "base/pump.h"
#include "archive/core/zipcommon.h"

namespace brevane {

// Created in StartProgram with fmMain as parent and deleted in EndProgram; null outside that span,
// which the event handlers check before use.
TfmProgress* fmProgress = nullptr;
TfmViewOutput* fmViewOutput = nullptr;

namespace {

// The arguments after the program name, left after QApplication has removed its own options;
// element 0 is what ParamStr(1) returns.
std::vector<std::string> g_params;

// The locale's short date and time patterns in the program's notation. The
// year is always written with four digits so that dates read back.
void TakeLocaleFormats() {
  // The C locale keeps the program's own default formats rather than rebuilding them from Qt's
  // patterns.
  const QLocale locale;
  if (locale.language() == QLocale::C) {
    FormatSettings = TFormatSettings{};
    return;
  }
  TFormatSettings s;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  struct TPart {
    qsizetype Pos;
    char Letter;
  };
  std::vector<TPart> parts;
  // The first position of each letter in Qt's pattern gives the field order, which is rebuilt only
  // when all three letters are found. For example "dd.MM.yy" gives positions 0, 3 and 6, which
  // become "dd/mm/yyyy" with '.' as the separator.
  for (char letter : {'d', 'M', 'y'}) {
    const qsizetype pos = date.indexOf(QLatin1Char(letter));
    if (pos >= 0) parts.push_back({pos, letter});
  }
  if (parts.size() == 3) {
    std::sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) { return a.Pos < b.Pos; });
    std::string pattern;
    for (const TPart& p : parts) {
      if (!pattern.empty()) pattern += '/';
      // Padded means the letter appears twice at its first position, as in "dd" but not "d.".
      const bool padded = date.mid(p.Pos, 2) == QString(2, QLatin1Char(p.Letter));
      if (p.Letter == 'd') pattern += padded ? "dd" : "d";
      if (p.Letter == 'M') pattern += padded ? "mm" : "m";
      if (p.Letter == 'y') pattern += "yyyy";
    }
    s.ShortDateFormat = pattern;
    // The separator is the first ASCII character that is neither a letter nor a space; if there is
    // none, the default from TFormatSettings stays.
    for (const QChar c : date)
      if (!c.isLetter() && !c.isSpace() && c.unicode() < 128) {
        s.DateSeparator = static_cast<char>(c.unicode());
        break;
      }
  }
  const QString time = locale.timeFormat(QLocale::ShortFormat);
  // An 'a' or 'A' in a Qt time pattern marks AM/PM, so "h:mm AP" becomes "h:nn AMPM" and "HH:mm"
  // becomes "hh:nn".
  const bool twelve = time.contains(QLatin1Char('a'), Qt::CaseInsensitive);
  const bool padded = time.contains(QLatin1String("hh"), Qt::CaseInsensitive);
  s.ShortTimeFormat = std::string(padded ? "hh" : "h") + ":nn" + (twelve ? " AMPM" : "");
  if (twelve) {
    s.TimeAMString = locale.amText().toStdString();
    s.TimePMString = locale.pmText().toStdString();
  }
  FormatSettings = s;
}

void InstallLibraryHooks() {
  vsk::SetMessagePump([] {
    static QElapsedTimer since;
    // At most one pass of the event loop every 25 ms; calls in between return at once, and the
    // first call always runs because the timer starts out invalid.
    if (since.isValid() && since.elapsed() < 25) return;
    since.start();
    // While an operation runs the main window is disabled and only the
    // progress window takes input; otherwise input waits for the run's end,
    // so no command starts inside another.
    const bool operation = fmMain && !fmMain->isEnabled();
    QCoreApplication::processEvents(operation ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  });
  // The library's yes/no questions become a confirmation dialog, and only Yes counts as true.
  vsk::SetQuestionHook([](const std::string& Text) { return UI().MessageDlg(Text, mtConfirmation, mbYesNo) == mrYes; });
}

}  // namespace

void SetParams(std::vector<std::string> Params) { g_params = std::move(Params); }

int ParamCount() { return static_cast<int>(g_params.size()); }

std::string ParamStr(int Index) {
  // The index is 1-based, and any index outside 1..ParamCount gives an empty string.
  return Index >= 1 && Index <= ParamCount() ? g_params[static_cast<std::size_t>(Index - 1)] : std::string();
}

bool CleanUpRun() { return ParamCount() >= 1 && ParamStr(1) == "-SYS"; }

// The main window is shown only for zero or one argument, and never for a "-SYS" run.
bool ShowMainForm() { return ParamCount() < 2 && !CleanUpRun(); }

bool StartProgram(const std::vector<std::string>& Params) {
  SetParams(Params);
  QCoreApplication::setApplicationName(QStringLiteral("Brevane"));
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  QApplication::setWindowIcon(ThemeIcon("package-x-generic"));
  TakeLocaleFormats();
  InstallLibraryHooks();

  fmMain = new TfmMain();
  fmProgress = new TfmProgress(fmMain);
  fmAddBottom = new TfmAddBottom();
  fmAddOptionsBottom = new TfmAddOptionsBottom();
  // Both add panels hold a pointer to the main window's run password, so fmMain must outlive them,
  // which EndProgram ensures by deleting it last.
  fmAddBottom->FPassword = &fmMain->Run().Password;
  fmAddOptionsBottom->FPassword = &fmMain->Run().Password;
  fmViewOutput = new TfmViewOutput(fmMain);

  std::error_code ec;
  // With two or more arguments, or "-SYS", the context-menu path runs instead. A single argument
  // naming a path that does not exist is reported; exists with an error_code does not throw, and
  // an error counts as missing.
  if (!ShowMainForm())
    fmMain->ProcContextMenu();
  else if (ParamCount() == 1 && !std::filesystem::exists(ParamStr(1), ec))
    fmMain->ReportMissingParameter(ParamStr(1));
  else
    fmMain->show();
  // False when the chosen path has already closed the main window; RunProgram then skips the event
  // loop and returns the window's exit code.
  return !fmMain->Closed();
}

void EndProgram() {
  delete fmViewOutput;
  fmViewOutput = nullptr;
  delete fmAddOptionsBottom;
  fmAddOptionsBottom = nullptr;
  delete fmAddBottom;
  fmAddBottom = nullptr;
  delete fmProgress;
  fmProgress = nullptr;
  delete fmMain;
  fmMain = nullptr;
  vsk::SetMessagePump(nullptr);
  vsk::SetQuestionHook(nullptr);
}

int RunProgram(int argc, char** argv) {
  TApplication app(argc, argv);
  // Closing the last window does not end the event loop by itself.
  app.setQuitOnLastWindowClosed(false);
  // QApplication has taken out the options that are its own.
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  int result = 0;
  if (StartProgram(params))
    result = QApplication::exec();
  else if (fmMain)
    result = fmMain->ExitCode();
  // Runs after either path, so the windows and hooks are always torn down before the program
  // returns.
  EndProgram();
  return result;
}

}  // namespace brevane
