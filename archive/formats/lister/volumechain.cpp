#include "archive/formats/lister/volumechain.h"

#include "archive/formats/lister/vorsk.h"

namespace vsk {

void StartVolumeChain(TVorsk& L) {
  L.StartVolumeNaming();
}

bool FollowVolumeChain(TVorsk& L) {
  if (!L.OnNextVolume) {
    L.ReportError(L.ArchiveFile(), "OnNextVolume", "0", msg::RequiredEventNotAssigned);
    *L.CancelRef() = true;
    return false;
  }
  if (!L.NextVolume()) {
    *L.CancelRef() = true;
    return false;
  }
  L.EndOffset = L.ArcSize;
  L.VolumeSwitched();
  if (L.ArcSize == 0) {
    // The volume could not be opened (reported by the switch).
    *L.CancelRef() = true;
    return false;
  }
  return true;
}

}  // namespace vsk
