#include "app/main/typelists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/settings.h"
#include "app/main/shellreg.h"

namespace brevane {
namespace {

std::string Joined(const std::vector<std::string>& List) {
  std::string all;
  for (const std::string& e : List) all += (all.empty() ? "" : " ") + e;
  return all;
}

// The lists the shell and the association settings take, as the program
// has always written them: the InfoTip keys of every extension known (".uue"
// before ".uu"), the settings' extensions sorted, the window's component
// also holding ".ha", and the enabled ones in the settings' order.
TEST(TypeLists, AssociationListsKeepTheirMembersAndOrder) {
  EXPECT_EQ(Joined(kInfoTipExtensions),
            ".ace .arc .arj .bh .cab .enc .gz .ha .jar .lha .lzh .pak .pk3 .pk_ .rar .tar .tgz .uue .uu .xxe .z .zip "
            ".zoo");
  EXPECT_EQ(Joined(kAssociationExtensions),
            ".ace .arc .arj .bh .cab .gz .jar .lha .lzh .rar .tar .tgz .uu .uue .xxe .z .zip .zoo");
  EXPECT_EQ(Joined(ProgramRegArchive().ArcExtensions()),
            ".ace .arc .arj .bh .cab .gz .ha .jar .lha .lzh .rar .tar .tgz .uu .uue .xxe .z .zip .zoo");
  TOptions o;
  EXPECT_EQ(EnabledAssociationExtensions(o), kAssociationExtensions);
  o.Associate.fill(false);
  o.Associate[OfferedExtensionIndex(".UU")] = o.Associate[OfferedExtensionIndex(".zip")] = true;
  EXPECT_EQ(Joined(EnabledAssociationExtensions(o)), ".uu .zip");
  EXPECT_EQ(AssociationSettingName(".uue"), "Uue");
  EXPECT_EQ(AssociationSettingName(".z"), "Z");
  EXPECT_EQ(OfferedExtensionIndex(".ace"), 0);
  EXPECT_EQ(OfferedExtensionIndex(".pk3"), -1);
}

// What the convert and batch runs make of each output choice, as they
// always did: the converter's type (LHA is written as LZH), the name a batch
// conversion gives the converter (a gzip-compressed tar's tar) and the name
// a batch creation makes (".gz" for the gzip-compressed tar).
TEST(TypeLists, OutputChoicesMakeWhatTheyAlwaysMade) {
  const std::vector<TOutputChoice>& choices = OutputChoices();
  ASSERT_EQ(choices.size(), 8u);
  const vsk::TOutArcType types[] = {vsk::tyBh,  vsk::tyCab, vsk::tyTarGzip, vsk::tyJar,
                                    vsk::tyLzh, vsk::tyLzh, vsk::tyTar,     vsk::tyZip};
  const char* const converted[] = {".bh", ".cab", ".tar", ".jar", ".lha", ".lzh", ".tar", ".zip"};
  const char* const created[] = {".bh", ".cab", ".gz", ".jar", ".lha", ".lzh", ".tar", ".zip"};
  const char* const names[] = {"Bh", "Cab", "Gz", "Jar", "Lha", "Lzh", "Tar", "Zip"};
  for (std::size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(ConverterOutputType(choices[i].Type), types[i]) << i;
    EXPECT_EQ(BatchConvertExtension(choices[i]), converted[i]) << i;
    EXPECT_EQ(BatchCreateExtension(choices[i]), created[i]) << i;
    EXPECT_EQ(BatchChoiceName(choices[i]), names[i]) << i;
  }
  EXPECT_EQ(&OutputChoice(-1), &choices.back());
  EXPECT_EQ(&OutputChoice(8), &choices.back());
  EXPECT_EQ(OutputChoiceIndex(vsk::atZipExe), -1);
  // The new-archive dialogs' types: their default extensions by position.
  const char* const extensions[] = {"", "bh", "cab", "jar", "lha", "lzh", "tar", "zip", ""};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(NewArchiveTypeExtension(i), extensions[i]) << i;
  EXPECT_EQ(NewArchiveTypeIndex(vsk::atZip), 7);
  EXPECT_EQ(NewArchiveTypeIndex(vsk::atGZip), 0);
}

}  // namespace
}  // namespace brevane
