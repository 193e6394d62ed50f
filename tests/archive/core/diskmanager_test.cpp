/*
 * Tests the disk manager of spanned archives against a fake volume service and temporary files. It
 * covers the span-label helpers, and drive preparation that calls the not-ready and write-protect
 * handlers until the disk can be used. It also covers disk changes that keep asking for the last
 * disk until an end record appears. A handler that returns false lets the step retry; one that
 * returns true cancels it.
 */
#include "archive/core/diskmanager.h"

#include <gtest/gtest.h>

#include "archive/core/zipcommon.h"
#include "tests/support/fakevolume.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

using vsktest::TempDir;
using vsktest::WriteFile;

TEST(DiskManager, LabelsNumberTheDisks) {
  EXPECT_EQ(SpanVolumeLabel(3), "PKBACK# 003");
  EXPECT_EQ(DiskNumberFromLabel("PKBACK# 003"), 3);
  // Only the prefix followed by decimal digits yields a number; another label, no digits or a hex
  // form all give 0.
  EXPECT_EQ(DiskNumberFromLabel("BACKUP"), 0);
  EXPECT_EQ(DiskNumberFromLabel("PKBACK# "), 0);
  EXPECT_EQ(DiskNumberFromLabel("PKBACK# 0x1"), 0);
  EXPECT_EQ(DriveKindText(5), "CD-ROM");
  EXPECT_EQ(DriveKindText(7), "3\xC2\xBD Floppy");
}

TEST(DiskManager, PrepareDriveWaitsForAReadyWritableDisk) {
  vsktest::FakeVolumeService fake;
  TZipCommon c;
  std::vector<int> errors;
  c.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int code) {
    errors.push_back(code);
  };
  fake.Ready = false;
  // Without the event the missing disk is an error.
  EXPECT_FALSE(c.DiskManager->PrepareDrive("/media/a/x.zip"));
  EXPECT_EQ(errors.back(), 25170);

  int inDrv = 0, protect = 0;
  // Returning false means "not cancelled", so PrepareDrive checks the drive again after the fake
  // becomes ready.
  c.OnDiskInDrvErr = [&](TZipCommon&) {
    ++inDrv;
    fake.Ready = true;  // the user inserts a disk
    return false;
  };
  c.OnDiskWriteProtectErr = [&](TZipCommon&) {
    ++protect;
    fake.WriteProtected = false;
    return false;
  };
  fake.WriteProtected = true;
  fake.Info.Label = "PKBACK# 002";
  // Each handler fires once before the disk passes, and the disk number 2 is read from the label
  // set above.
  ASSERT_TRUE(c.DiskManager->PrepareDrive("/media/a/x.zip"));
  EXPECT_EQ(inDrv, 1);
  EXPECT_EQ(protect, 1);
  EXPECT_EQ(c.DiskManager->DiskNumber, 2);
  EXPECT_EQ(c.DiskManager->Serial, 0x1234ABCDu);
  EXPECT_EQ(c.DiskManager->DriveType, DRIVE_REMOVABLE);
  EXPECT_EQ(c.DiskManager->DriveKindName, "Floppy");
  EXPECT_EQ(c.DiskManager->FreeSpace, 1440 * 1024);

  // An abort is a cancel.
  fake.WriteProtected = true;
  c.OnDiskWriteProtectErr = [](TZipCommon&) { return true; };
  EXPECT_FALSE(c.DiskManager->PrepareDrive("/media/a/x.zip"));
  EXPECT_EQ(errors.back(), 25443);
}

TEST(DiskManager, ReadingAsksForTheLastDiskUntilItHasTheDirectory) {
  TempDir dir;
  const auto name = (dir / "set.zip").string();
  // Disk 1 of a set: a span marker and a local header, no end record.
  WriteFile(name, std::string("PK\x07\x08PK\x03\x04", 8) + std::string(40, '\0'));
  TZipCommon c;
  c.SetArchiveFile(name);
  std::unique_ptr<TStream32> s;
  std::vector<int> errors;
  c.OnError = [&](TZipCommon&, const std::string&, const std::string& x, const std::string&, int code) {
    errors.push_back(code);
    if (code == 25270) {
      EXPECT_EQ(x, "OnGetZipLastDisk");
    }
  };
  // With no OnGetZipLastDisk handler set, the last disk cannot be requested and the error names
  // that event.
  EXPECT_FALSE(c.DiskManager->ChangeDisk(s));
  EXPECT_EQ(errors.back(), 25270);

  *c.CancelRef() = false;
  int asked = 0;
  c.OnGetZipLastDisk = [&](TZipCommon&) {
    if (++asked == 3) {
      // The last disk: the end record is now there.
      WriteFile(name, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    }
    return false;
  };
  ASSERT_TRUE(c.DiskManager->ChangeDisk(s));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(c.DiskManager->Step, 1);
  ASSERT_TRUE(s);
  // 22 is the four-byte end signature plus the eighteen zero bytes written on the third request.
  EXPECT_EQ(c.ArcSize, 22);

  // The first disk: the user cancels.
  c.OnGetZipFirstDisk = [](TZipCommon&) { return true; };
  // With a first-entry offset set, ChangeDisk asks OnGetZipFirstDisk, and the handler's true
  // answer leaves the cancel flag set.
  c.DiskManager->FirstEntryOffset = 4;
  EXPECT_FALSE(c.DiskManager->ChangeDisk(s));
  EXPECT_TRUE(c.GetCancel());
}

}  // namespace
}  // namespace vsk
