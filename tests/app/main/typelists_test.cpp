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

}  // namespace
}  // namespace brevane
