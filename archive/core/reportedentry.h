#pragma once
// The record of the entry a component reports to its handlers: OnBegin,
// OnRead and OnEnd are given it. A writer fills it for the entry it wrote,
// the lister for the entry it walked, a reader for the entry in work.

#include <string>

#include "base/types.h"

namespace vsk {

// How an accepted entry ended, for the handlers of OnEnd and OnError and for
// the caller after the run. Set before the entry's last event fires.
enum TEntryOutcome : Byte {
  eoWritten,        // written (when testing: decoded and its check passed)
  eoSkipped,        // skipped by the user (OnBegin, OnFileExists) or the overwrite mode
  eoRefusedName,    // its name is unsafe, or a link or folder stands at it
  eoRefusedVolume,  // its output is the archive itself or one of its volumes
  eoEncrypted,      // encrypted, and no password (or no supported encryption) opened it
  eoCannotWrite,    // the output could not be made or put in place; OutcomeReason says why
  eoFailedCheck,    // failed its check, nothing of it kept (an existing file of its name stays)
  eoCancelled,      // the run was cancelled while the entry was in work: nothing of it is left
  eoUnsupported,    // its method cannot be decoded
  eoRefusedLink,    // a link entry: never made, nor written as a file of its target's name
  eoKeptDamaged,    // failed its check and kept for salvage at KeptAs, a name that was free,
                    // without its stored date or attributes
  eoPending,        // no outcome yet (the entry is in work, or no entry was taken)
};

// A component fills it as it works: its handlers, and the caller after a
// run, read it through Reported(). The lister's entry is valid during
// OnRead; a writer's is the entry it reports through OnRead and OnEnd; a
// reader's is the entry in work (or the last one).
struct TReportedEntry {
  // The entry's name as stored, after the format's name translation (a
  // reader: after OEM translation).
  std::string Name;
  // Its date (writer, lister) and its stored local DOS date-time (reader,
  // as its header describes it: an overwrite question shows it).
  TDateTime FileDate = 0;
  UInt32 DosDateTime = 0;
  Int64 PackedSize = 0;
  // Its unpacked size (a reader: as its header describes it, which an
  // overwrite question shows).
  Int64 UnpackedSize = 0;
  Byte Ratio = 0;
  UInt32 CRC = 0;
  bool Encrypted = false;
  UInt16 MethodNumber = 0;
  std::string MethodText;
  UInt32 ExternalAttr = 0;
  UInt16 InternalAttr = 0;
  UInt16 VersionMadeBy = 0;
  UInt16 VersionNeeded = 0;
  // The entry's comment (writer, lister).
  std::string Comment;
  // The lister: the volume the entry starts on, and the host system of the
  // entry (ACE, RAR) for the attribute text.
  std::string VolumeName;
  Byte HostSystem = 0;
  // A reader: the file being written, or the entry name when testing.
  std::string OutputName;
  // A reader: the outcome of the current (or last) entry, and for
  // eoCannotWrite the system's reason ("No space left on device"...), for
  // eoFailedCheck or eoKeptDamaged of an entry that could not be checked
  // "not checked", else empty. Readable in OnBegin (eoPending),
  // OnFileExists, OnEnd and OnError.
  TEntryOutcome Outcome = eoPending;
  std::string OutcomeReason;
  // A reader: the file an eoKeptDamaged entry was kept as; else empty.
  std::string KeptAs;
};

}  // namespace vsk
