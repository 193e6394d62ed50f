#pragma once
// A file stream that never loses its target: with fmCreate the content goes
// to a file staged by the keeper in the target's folder, and Commit()
// flushes it and puts it in the target's place, in place of the very file
// that stood there when the stream was made or that the user agreed to
// (which goes to the Trash). A link at the target's name is replaced as a
// link: the file it names is never written or trashed.
// Without a commit the scratch file goes and the target stays exactly as
// it was.

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>

#include "base/keeper/keeper.h"
#include "base/stream.h"

namespace vsk::keeper {
class TStagedFile;
}

namespace vsk {

// The process's umask, read without changing it (setting it to read it
// would race with files made on other threads).
UInt32 ProcessUmask();

class TTempFileStream : public TFileStream32 {
 public:
  // fmCreate: the scratch file is an unnamed file in the target's folder
  // (linked at the commit), so a killed run leaves nothing behind; where
  // the file system cannot make one, or Named asks for a file a library
  // opens by name, it is a file in the staging run folder of the target's
  // folder, which the next run sweeps after a kill (TempDir is not used:
  // the commit must stay within one file system). Any other mode opens
  // FileName itself; there is nothing to commit then. A failed open leaves
  // the handle at -1; later reads and writes show it.
  TTempFileStream(UInt16 Mode, const std::string& FileName, const std::string& TempDir = {}, bool Named = false);
  ~TTempFileStream() override;

  Int32 Read(void* Buffer, Int32 Count) override;
  Int32 CopyChunkSize() const override { return 100000; }
  const char* ClassName() const override { return "TTempFileStream"; }

  // Flushes the scratch file and puts it at the target's name, with the
  // replaced file's permissions, owner and group; the replaced file goes to
  // the Trash, or as Replaced says. Throws EWriteError (25136 "Error writing to file") and
  // leaves the target untouched when that fails, or when what stands at
  // the target's name is no longer what stood there when the stream was
  // made (TargetChanged() then). The committed file is in the keeper's
  // ledger: the run may remove it again. A stream opened without fmCreate
  // commits nothing.
  void Commit();
  // Drops the scratch file now; the target stays as it was.
  void Discard();
  // What the commit is to find at the target's name: the file the user
  // agreed to replace when they answered (not Present: the name must be
  // free). Without it, what stood there when the stream was made.
  void Agree(const keeper::TFileId& Agreed);
  const keeper::TFileId& Agreed() const { return FAgreed; }

  bool IsTemp() const { return FTemp; }
  bool Committed() const { return FCommitted; }
  // The last commit stopped because another file took the target's name.
  bool TargetChanged() const { return FTargetChanged; }
  const std::string& TargetName() const { return FTarget; }
  // The file actually opened: the scratch name, or the given name; empty
  // for an unnamed scratch file.
  const std::string& OpenedName() const { return FFileName; }
  // A name that opens the scratch file again while this stream holds it
  // (the process's own view of an unnamed file); empty when there is none.
  std::string ReopenName() const;

  // What becomes of the file a commit replaces: the Trash, or (when the
  // user chose final deletion of replaced archives) nothing that stays.
  keeper::TReplaced Replaced = keeper::rpTrash;

  // Called after every read with the count asked for, so the owner can lower
  // its bytes left and report progress.
  std::function<void(TTempFileStream& Sender, Int32 Count)> OnReadProgress;

 protected:
  void CloseFolder();
  // Opens the target's folder again by its path after CloseFolder, and
  // takes what stands at the target's name now as what the commit is to
  // find there. False with the error kept.
  bool ReopenFolder();
  // Closes a named scratch file, keeping it; Unmount lets go of its
  // folders too.
  void ParkScratch(bool Unmount);
  // Opens a parked scratch file again; false when it is gone.
  bool ResumeScratch();

 private:
  std::string FTarget;
  std::string FTargetPart;  // its name within its folder
  int FDir = -1;            // the target's folder, as it was at the start
  keeper::TFileId FAgreed;  // what stood at the target's name then
  bool FAgreedSet = false;  // FAgreed was given by Agree
  std::unique_ptr<keeper::TStagedFile> FStaged;
  bool FTemp = false;
  bool FCommitted = false;
  bool FTargetChanged = false;
};

// A scratch file that can be closed until its commit: a text of many parts
// holds one descriptor at a time, and a part of a spanned set stays on its
// disk while other disks are in the drive.
class TParkableTempFile : public TTempFileStream {
 public:
  // Named: a parked part is opened again by its name.
  explicit TParkableTempFile(const std::string& Target) : TTempFileStream(fmCreate, Target, {}, true) {}
  // Closes the scratch file; it keeps its name and content. Unmount: its
  // disk is to leave the drive, so the folder is let go of too (a held
  // folder would keep the disk busy, and a disk put back may be mounted
  // anew); Resume then finds the folder by its path again.
  void Park(bool Unmount = false) { ParkScratch(Unmount); }
  // Opens the parked scratch file again for writing; false when it is gone.
  // After a Park that let go of the folder, the caller has checked that the
  // disk in the drive is the one the part was written on: what stands at
  // the target's name then is what the commit expects, unless Agree named
  // the file agreed to (then that file, known by its type, size and time:
  // a disk mounted anew may give it another device and inode number).
  bool Resume() { return ResumeScratch(); }
};

}  // namespace vsk
