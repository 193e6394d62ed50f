// The lists of archive types the dialogs show, made from the table of
// archive types: each keeps the members, order and text it always had.

#include <gtest/gtest.h>

#include <string>

#include "app/dialogs/batchdlg.h"
#include "app/dialogs/tooldialogs.h"
#include "app/dialogs/wizard.h"
#include "app/main/messages.h"
#include "scriptedui.h"

namespace brevane {
namespace {

using testing::TScriptedUi;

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
  const std::pair<int, std::string> filters[] = {
      {boTest, all},
      {boVirusScan, all},
      {boMakeSFX, "Supported Archive Files|*.ace;*.arj;*.bh;*.jar;*.lha;*.lzh;*.rar;*.zip|"},
      {boConvert, all},
      {boExtract, all},
      {boCreate, "All Files (*.*)|*.*"},
      {boAdd, "Supported Archive Files|*.bh;*.jar;*.lha;*.lzh;*.tar;*.zip|"},
  };
  for (const auto& [operation, filter] : filters) {
    batch.SetUp(operation);
    EXPECT_EQ(batch.FileFilter(), filter) << operation;
  }
}

}  // namespace
}  // namespace brevane
