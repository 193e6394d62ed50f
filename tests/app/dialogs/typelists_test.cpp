// The lists of archive types the dialogs show, made from the table of
// archive types: each keeps the members, order and text it always had.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <string>

#include "app/dialogs/backupdlg.h"
#include "app/dialogs/batchdlg.h"
#include "app/dialogs/configdlg.h"
#include "app/dialogs/tooldialogs.h"
#include "app/dialogs/wizard.h"
#include "app/main/messages.h"
#include "scriptedui.h"

namespace brevane {
namespace {

using testing::TScriptedUi;

// Two filter styles are checked: the "text|pattern|text|pattern" pairs of the fixed message texts,
// and the "Name (patterns);;…" form of the generated ones.
TEST(TypeLists, FileFiltersKeepTheirTexts) {
  EXPECT_EQ(msgtext::kOpenArchiveFilter,
            "All Archive Files|*.ace;*.arc;*.arj;*.bh;*.cab;*.gz;*.jar;*.lha;*.lzh;*.rar;*.tar;*.tgz;*.uu;*.uue;*.xxe;*.z;"
            "*.zip;*.zoo|Archive Files and EXE|*.ace;*.arc;*.arj;*.bh;*.cab;*.gz;*.jar;*.lha;*.lzh;*.rar;*.tar;*.tgz;*.uu;"
            "*.uue;*.xxe;*.z;*.zip;*.zoo;*.exe|All Files|*.*");
  EXPECT_EQ(msgtext::kNewArchiveFilter,
            "BlakHole Archive (*.bh)|*.bh|Microsoft Cabinet (*.cab)|*.cab|Javasoft Archive (*.jar)|*.jar|LHA Archive "
            "(*.lha)|*.lha|LZH Archive (*.lzh)|*.lzh|Unix Tape Archive (*.tar)|*.tar|Zip Archive (*.zip)|*.zip");
  EXPECT_EQ(ConvertInputFilter(),
            "All Archive Files (*.ace *.arc *.arj *.bh *.cab *.gz *.jar *.lha *.lzh *.rar *.tar *.tgz *.uu *.uue *.xxe "
            "*.z *.zip *.zoo);;All Files (*)");
  EXPECT_EQ(WizardCreateFilter(), "Supported Archive Files (*.zip *.tar *.jar *.lha *.tgz *.bh *.lzh *.cab *.gz *.z)");
  EXPECT_EQ(WizardArchiveFilter(),
            "All Archive Types (*.ace *.arc *.arj *.bh *.cab *.gz *.jar *.lha *.lzh *.rar *.tar *.tgz *.uu *.uue *.xxe "
            "*.z *.zip *.zoo);;Archives and Programs (*.ace *.arc *.arj *.bh *.cab *.gz *.jar *.lha *.lzh *.rar *.tar "
            "*.tgz *.uu *.uue *.xxe *.z *.zip *.zoo *.exe);;All Files (*)");

  TScriptedUi ui;
  TfmBatch batch;
  const std::string all =
      "Supported Archive Files|*.ace;*.arc;*.arj;*.bh;*.cab;*.gz;*.jar;*.lha;*.lzh;*.rar;*.tar;*.tgz;*.uu;*.uue;*.xxe;"
      "*.z;*.zip;*.zoo|";
  // Most batch operations share the full list; making a self-extracting archive and adding take
  // fewer types, and creating takes any file with no trailing separator.
  const std::pair<int, std::string> filters[] = {
      {boTest, all},
      {boVirusScan, all},
      {boMakeSFX, "Supported Archive Files|*.ace;*.arj;*.bh;*.jar;*.lha;*.lzh;*.rar;*.zip|"},
      {boConvert, all},
      {boExtract, all},
      {boCreate, "All Files (*.*)|*.*"},
      {boAdd, "Supported Archive Files|*.bh;*.jar;*.lha;*.lzh;*.tar;*.zip|"},
  };
  // SetUp runs on one dialog for every operation in turn, so a filter left by an earlier operation
  // would show up as a mismatch.
  for (const auto& [operation, filter] : filters) {
    batch.SetUp(operation);
    EXPECT_EQ(batch.FileFilter(), filter) << operation;
  }
}

// Joins every item text with "|" so a whole list compares as one string; an empty box gives an
// empty string.
QString Items(const QComboBox* Box) {
  QStringList items;
  for (int i = 0; i < Box->count(); ++i) items << Box->itemText(i);
  return items.join(QStringLiteral("|"));
}

// The lists of types to make: the convert dialog's formats (and the
// extension each gives the output), the batch dialog's buttons in its tab
// order, the backup editor's and the shell options' type lists, and the
// extension of each backup type.
TEST(TypeLists, TypesToMakeKeepTheirItemsAndOrder) {
  TScriptedUi ui;
  TfmConvertArc convert;
  EXPECT_EQ(Items(convert.cbFormat), QStringLiteral("BlakHole|Cabinet|GZipTar|Jar|Lha|Lzh|Tar|Zip"));
  // Index 7 is the last format, Zip, which is the default.
  EXPECT_EQ(convert.cbFormat->currentIndex(), 7);
  // Each format replaces the ".arj" extension; GZipTar is the only one giving a double extension,
  // ".tar.gz".
  convert.rxfedInput->setText(QStringLiteral("/d/in.arj"));
  const char* const outputs[] = {"/d/in.bh",  "/d/in.cab", "/d/in.tar.gz", "/d/in.jar",
                                 "/d/in.lha", "/d/in.lzh", "/d/in.tar",    "/d/in.zip"};
  for (int i = 0; i < 8; ++i) {
    convert.cbFormat->setCurrentIndex(i);
    EXPECT_EQ(convert.OutputName(), outputs[i]);
    // Verify is disabled for Cabinet alone, index 1, the value kConvertCabinet must keep.
    EXPECT_EQ(convert.ckVerify->isEnabled(), i != 1) << i;
  }
  EXPECT_EQ(kConvertGZipTar, 2);
  EXPECT_EQ(kConvertCabinet, 1);

  TfmBatch batch;
  const char* const buttons[][2] = {
      {"rbBh", "BlakHole Archive (*.bh)"},         {"rbCab", "Microsoft Cabinet (*.cab)"},
      {"rbGz", "Gzip Tar Archive (*.tar.gz)"},     {"rbJar", "Javasoft Archive (*.jar)"},
      {"rbLha", "LHA Archive (*.lha)"},            {"rbLzh", "LZH Archive (*.lzh)"},
      {"rbTar", "Unix Tape Archive (*.tar)"},      {"rbZip", "Zip Archive (*.zip)"},
  };
  // The format page is found by its object name, and its buttons must be the first eight items of
  // its box layout.
  auto* page = batch.findChild<QWidget*>(QStringLiteral("SelectArcFmt"));
  ASSERT_NE(page, nullptr);
  auto* layout = qobject_cast<QBoxLayout*>(page->layout());
  ASSERT_NE(layout, nullptr);
  for (int i = 0; i < 8; ++i) {
    auto* button = qobject_cast<QRadioButton*>(layout->itemAt(i)->widget());
    ASSERT_NE(button, nullptr) << i;
    EXPECT_EQ(button->objectName().toStdString(), buttons[i][0]);
    EXPECT_EQ(button->text().toStdString(), buttons[i][1]);
    EXPECT_EQ(button->isChecked(), i == 7) << i;
    // Focus passes from button to button in layout order and from the last one to ckDeleteSource,
    // which is layout item 8.
    EXPECT_EQ(button->nextInFocusChain(), i < 7 ? layout->itemAt(i + 1)->widget() : batch.ckDeleteSource) << i;
  }
  EXPECT_EQ(layout->itemAt(8)->widget(), batch.ckDeleteSource);
  EXPECT_EQ(batch.FormatIndex(), 7);
  // FormatIndex follows the checked button: the gzip-compressed tar button gives 2, its place in
  // the convert list.
  batch.FormatButton(vsk::atTarGZip)->setChecked(true);
  EXPECT_EQ(batch.FormatIndex(), 2);
  // Setting up for creating disables the gzip-compressed tar button and puts the choice back on
  // Zip, index 7.
  batch.SetUp(boCreate);
  EXPECT_FALSE(batch.FormatButton(vsk::atTarGZip)->isEnabled());
  EXPECT_EQ(batch.FormatIndex(), 7);

  // This list has no gzip-compressed tar, so it holds seven items and its indices differ from the
  // convert list's: Jar is 2 here, not 3.
  const QString types = QStringLiteral(
      "BlakHole Archive (*.bh)|Microsoft Cabinet (*.cab)|Javasoft Archive (*.jar)|LHA Archive (*.lha)|LZH Archive "
      "(*.lzh)|Unix Tape Archive (*.tar)|Zip Archive (*.zip)");
  TfmBackupEditor editor;
  EXPECT_EQ(Items(editor.cbArcType), types);
  EXPECT_EQ(editor.cbArcType->currentIndex(), 6);
  for (int i = 0; i < 7; ++i) {
    editor.cbArcType->setCurrentIndex(i);
    // Compression is offered only for indices 0, 2 and 6.
    EXPECT_EQ(editor.cbCompression->isEnabled(), i == 0 || i == 2 || i == 6) << i;
  }
  TBackupScript script;
  EXPECT_EQ(script.ArcType, 6);
  // An out-of-range type of 9 falls back to Zip, index 6, when the editor shows the script.
  script.ArcType = 9;
  editor.SetScript(script);
  EXPECT_EQ(editor.cbArcType->currentIndex(), 6);
  const char* const extensions[] = {".bh", ".cab", ".jar", ".lha", ".lzh", ".tar", ".zip", ".zip", ".zip"};
  // Index 8 of the table stands for -1: -1 and 7 both give ".zip", as the default does.
  for (int i = -1; i < 8; ++i) EXPECT_EQ(BackupExtension(i), extensions[i < 0 ? 8 : i]) << i;
  // The filter index is one-based: type 0 gives 1 and type 6 gives 7; any value outside 0..6 gives
  // 7, the last entry of kNewArchiveFilter, which is Zip.
  for (int i = -1; i < 9; ++i) EXPECT_EQ(NewArchiveFilterIndex(i), i >= 0 && i < 7 ? i + 1 : 7) << i;

  TOptions options;
  EXPECT_EQ(options.adArcType, 6);
  TfmConfiguration config(nullptr, options);
  // The shell options' combo box, found by its object name, lists the same seven types as the
  // backup editor.
  EXPECT_EQ(Items(config.Control<QComboBox>("cbSxArcType")), types);
}

}  // namespace
}  // namespace brevane
