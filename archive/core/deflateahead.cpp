/*
 * Deflates the sources of entries a writer will reach next on a worker pool, so that the writer
 * can copy ready output instead of deflating. Queue submits one DeflateSource task per key, and
 * each task yields a TDeflatedEntry. Small sources go through DeflateWholeSource in scratch
 * buffers; larger ones stream through TCompressStream into a TAheadSink. The sink keeps output in
 * the entry's memory until the per-entry cap or the shared TAheadShared budget runs out, then
 * moves it to a scratch file. Take polls the slot's future and hands over the entry; Drop sets the
 * slot's Stop flag and frees its share of the window.
 */
#include "archive/core/deflateahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/checksum.h"
#include "base/errors.h"
#include "base/keeper/runfolder.h"
#include "archive/core/readall.h"
#include "archive/codecs/wholedeflate.h"
#include "base/messages.h"

namespace vsk {

namespace {

// The read size of the writers' own deflating loop.
constexpr Int32 kReadSize = 1 << 20;
// The look-ahead: enough source bytes that the other workers stay busy
// while one deflates a large file, which also bounds what is held.
constexpr Int64 kBytesPerThread = Int64{16} << 20;
// Multiplied by max(2, Threads) in the constructor: with 4 threads the window holds up to 128
// entries or 64 MiB of source.
constexpr std::size_t kEntriesPerThread = 32;

// Each write call is capped at 1 GiB. A partial write advances P, EINTR retries, and any other
// error or a zero write gives false.
bool WriteAll(int Fd, const Byte* P, Int64 Count) {
  while (Count > 0) {
    const ssize_t n = ::write(Fd, P, static_cast<std::size_t>(std::min<Int64>(Count, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    P += n;
    Count -= n;
  }
  return true;
}

// An unnamed scratch file, or one that stands only in a run folder for a
// moment: a killed run leaves nothing at a name of its own.
int OpenSpillFile(const std::string& Dir) { return keeper::OpenScratch(Dir); }

}  // namespace

// What the workers of one look-ahead share: the buffer sets of large
// sources in work in one piece, and the count of output held in memory.
struct TAheadShared {
  TScratchPool Scratch;
  // Bytes of all entries' FHeld together, checked against kAheadHeldBudget by Hold.
  std::atomic<Int64> Held{0};

  // Counts Count more bytes held, unless that passes the budget.
  bool Hold(Int64 Count) {
    // A failed compare_exchange_weak reloads now, so the budget is checked again against the
    // current total. For example, with 7 MiB held, asking for 2 MiB gives 9 > 8 MiB, so Hold
    // returns false and the caller spills.
    Int64 now = Held.load(std::memory_order_relaxed);
    do {
      if (now + Count > kAheadHeldBudget) return false;
    } while (!Held.compare_exchange_weak(now, now + Count, std::memory_order_relaxed));
    return true;
  }
  void Release(Int64 Count) { Held.fetch_sub(Count, std::memory_order_relaxed); }
};

// The stream a worker deflates into: memory up to kAheadHeldBytes (and
// while the shared budget lasts), then an unlinked temporary file. It is
// only ever written at its end.
class TAheadSink : public TStream32 {
 public:
  // Writes go straight into Entry's fields. Attaching Shared lets the entry's destructor release
  // what is still held.
  TAheadSink(TDeflatedEntry& Entry, const std::string& Dir, const std::shared_ptr<TAheadShared>& Shared)
      : FEntry(Entry), FDir(Dir) {
    FEntry.FShared = Shared;
  }

  Int32 Read(void*, Int32) override { return -1; }
  Int32 Write(const void* Buffer, Int32 Count) override {
    if (Count <= 0) return 0;
    const auto* p = static_cast<const Byte*>(Buffer);
    // Spills the first time this write would take the entry past 4 MiB or Hold refuses it. Hold is
    // only tried when the per-entry cap allows. Once spilled, nothing more is counted.
    if (FEntry.FSpill < 0 &&
        (FEntry.FSize + Count > kAheadHeldBytes || (FEntry.FShared && !FEntry.FShared->Hold(Count)))) {
      FEntry.FSpill = OpenSpillFile(FDir);
      // Bytes held so far go to the file first, so the file holds the whole output in order.
      if (FEntry.FSpill < 0 || !WriteAll(FEntry.FSpill, FEntry.FHeld.data(), FEntry.FSize)) {
        FError = errno;
        return -1;
      }
      // Swapping frees the vector's capacity. The held FSize, which does not yet include Count,
      // then leaves the shared budget.
      std::vector<Byte>().swap(FEntry.FHeld);
      if (FEntry.FShared) FEntry.FShared->Release(FEntry.FSize);
    }
    if (FEntry.FSpill >= 0) {
      if (!WriteAll(FEntry.FSpill, p, Count)) {
        FError = errno;
        return -1;
      }
    } else {
      // With a Shared, Count was already counted by Hold above.
      FEntry.FHeld.insert(FEntry.FHeld.end(), p, p + Count);
    }
    FEntry.FSize += Count;
    return Count;
  }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    // Seeks that only report the end are the only ones supported, since the stream only grows at
    // its end.
    if ((Origin == soCurrent || Origin == soEnd) && Offset == 0) return FEntry.FSize;
    if (Origin == soBeginning && Offset == FEntry.FSize) return Offset;
    return -1;
  }
  Int64 GetSize() override { return FEntry.FSize; }
  int LastOSError() const override { return FError; }

 private:
  TDeflatedEntry& FEntry;
  // A reference: the directory string must outlive the sink.
  const std::string& FDir;
  int FError = 0;
};

namespace {

// Deflates one source as the writer's own loop would; a failure leaves Ok
// false and the writer then does the entry itself (and reports what fails).
std::shared_ptr<TDeflatedEntry> DeflateSource(const std::string& Path, TDeflateType Type, TDeflateEngine Engine,
                                              const std::string& Dir, const std::shared_ptr<TAheadShared>& Shared,
                                              const std::atomic<bool>& Stop, TAheadProgress& Progress) {
  // Ok starts false, so every early return below yields an entry the writer redoes.
  auto out = std::make_shared<TDeflatedEntry>();
  if (Stop) return out;
  Byte err = 0;
  TFileStream32 src(Path, fmOpenRead | fmShareDenyNone, err);
  struct stat st;
  // The identity comes from fstat on the open handle, so it describes the file actually read. Only
  // regular files are accepted.
  if (err != 0 || fstat(src.Handle(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  out->Dev = st.st_dev;
  out->Ino = st.st_ino;
  out->StatSize = st.st_size;
  Progress.Dev.store(out->Dev, std::memory_order_relaxed);
  Progress.Ino.store(out->Ino, std::memory_order_relaxed);
  Progress.StatSize.store(out->StatSize, std::memory_order_relaxed);
  const Int64 whole = WholeSourceLimit(Engine);
  try {
    // The path is chosen by size. For example, with zlib the limit is 256, so a 1000-byte file
    // takes the streaming branch.
    if (out->StatSize <= std::min(whole, kKeptScratchBytes)) {
      // thread_local keeps these buffers across tasks on the same worker.
      thread_local TWholeScratch kept;
      // A -1 here means the source grew past the limit; the entry is left to the writer.
      if (DeflateWholeSource(src, out->StatSize, Engine, Type, kept, *out, Shared, Dir) != 0) return out;
    } else if (out->StatSize <= whole) {
      const TScratchPool::TLease set = Shared->Scratch.Borrow();
      // Stop is checked again after borrowing, so a dropped slot does no deflating.
      if (Stop) return out;
      if (DeflateWholeSource(src, out->StatSize, Engine, Type, *set, *out, Shared, Dir) != 0) return out;
    } else {
      std::vector<Byte> buffer(static_cast<std::size_t>(kReadSize));
      TAheadSink sink(*out, Dir, Shared);
      // kCrc32 makes the stream compute the CRC of the input, read by FinalCrc after Finish.
      TCompressStream cs(sink, Type, kRawDeflateBits, kCrc32);
      if (cs.Error() != 0) return out;
      for (;;) {
        if (Stop) return out;
        const Int32 n = src.Read(buffer.data(), kReadSize);
        if (n <= 0) break;
        if (cs.Write(buffer.data(), n) != n) return out;
        out->Total += n;
        // Only this path advances Done; on the whole-source paths it stays 0 until the result is
        // ready.
        Progress.Done.store(out->Total, std::memory_order_release);
      }
      if (cs.Finish() != 0) return out;
      out->Crc = cs.FinalCrc();
    }
  } catch (const EVskError&) {
    return out;
  }
  // A Stop set during the last step still fails the entry.
  out->Ok = !Stop;
  return out;
}

}  // namespace

Int64 WholeSourceLimit(TDeflateEngine Engine) {
  return Engine == deLibdeflate ? kWholeDeflateBytes : kSmallDeflateSize;
}

int DeflateWholeSource(TStream32& Source, Int64 SizeHint, TDeflateEngine Engine, TDeflateType Type,
                       TWholeScratch& Scratch, TDeflatedEntry& Out, const std::shared_ptr<TAheadShared>& Shared,
                       const std::string& SpillDir) {
  const Int64 limit = WholeSourceLimit(Engine);
  // One byte more than the source's size shows that it grew; one more than
  // the limit, that it grew past it.
  Int64 room = std::clamp<Int64>(SizeHint, 0, limit) + 1;
  Byte* in = Scratch.In(static_cast<std::size_t>(room));
  Int64 total = 0;
  // For example, SizeHint 100 with limit 256 gives room 101. A file that grew to 101 bytes fills
  // room, so room becomes 257. Filling 257 means it passed the limit, and the function returns -1.
  for (;;) {
    if (total == room) {
      if (room > limit) return -1;
      room = limit + 1;
      in = Scratch.In(static_cast<std::size_t>(room));
    }
    // Each read is at most kReadSize and never goes past room.
    const Int32 n = Source.Read(in + total, static_cast<Int32>(std::min<Int64>(room - total, kReadSize)));
    if (n < 0) return msg::ErrorReadingFile;
    if (n == 0) break;
    total += n;
  }
  const auto count = static_cast<std::size_t>(total);
  Out.Total = total;
  Out.Crc = Crc32Of(in, count);
  Int64 packed = 0;
  Byte* out = nullptr;
  if (count > 0 && Engine == deLibdeflate) {
    // Room for less than the source: what does not fit is stored.
    out = Scratch.Out(count);
    // A negative result is taken as an allocation failure. Any other result that is not positive
    // leaves Deflated false.
    packed = DeflateWhole(Type, in, count, out, count - 1);
    if (packed < 0) return msg::OutOfMemory;
  } else if (count > 0) {
    TMemoryStream32 zipped;
    TCompressStream cs(zipped, Type, kRawDeflateBits, kCrcNone);
    if (cs.Error() != 0) return cs.Error();
    if (cs.Write(in, static_cast<Int32>(count)) != static_cast<Int32>(count) || cs.Finish() != 0)
      return cs.Error() ? cs.Error() : msg::DecompressionError;
    // Output is kept only if strictly smaller: a 200-byte source that deflates to 210 bytes gives
    // packed 0.
    packed = zipped.GetSize() < total ? zipped.GetSize() : 0;
    if (packed > 0) {
      out = Scratch.Out(static_cast<std::size_t>(packed));
      std::memcpy(out, zipped.Memory(), static_cast<std::size_t>(packed));
    }
  }
  Out.Deflated = packed > 0;
  // An empty source gets Deflated false and Store false, and writes no output.
  Out.Store = !Out.Deflated && total > kSmallDeflateSize;
  if (Out.Store) return 0;
  // With a null Shared, only the per-entry cap decides spilling.
  TAheadSink sink(Out, SpillDir, Shared);
  try {
    sink.WriteBuffer(Out.Deflated ? out : in, Out.Deflated ? packed : total);
  } catch (const EVskError&) {
    // A failed sink write surfaces as EVskError.
    return msg::ErrorReadingFile;
  }
  return 0;
}

TDeflatedEntry::~TDeflatedEntry() {
  // A spilled entry released its held bytes when it spilled, so only an entry still in memory
  // releases FSize.
  if (FSpill >= 0) {
    ::close(FSpill);
  } else if (FShared) {
    FShared->Release(FSize);
  }
}

bool TDeflatedEntry::ReadOutput(Int64 Offset, void* Buffer, Int64 Count) const {
  // Comparing Count with FSize - Offset avoids overflowing Offset + Count.
  if (Offset < 0 || Count < 0 || Offset > FSize || Count > FSize - Offset) return false;
  if (FSpill >= 0) return ReadAllAt(FSpill, Offset, Buffer, Count);
  if (Count > 0) std::memcpy(Buffer, FHeld.data() + Offset, static_cast<std::size_t>(Count));
  return true;
}

// max(2u, Threads) keeps the window at least two threads' worth, even for 0 or 1 thread.
TDeflateAhead::TDeflateAhead(unsigned Threads, TDeflateType Type, std::string SpillDir, TDeflateEngine Engine)
    : FType(Type),
      FEngine(Engine),
      FSpillDir(std::move(SpillDir)),
      FShared(std::make_shared<TAheadShared>()),
      FMaxEntries(std::max(2u, Threads) * kEntriesPerThread),
      FMaxBytes(static_cast<Int64>(std::max(2u, Threads)) * kBytesPerThread),
      FPool(Threads) {}

TDeflateAhead::~TDeflateAhead() {
  // FPool, the last member, is destroyed first, so its threads are joined after these flags are
  // set and before the slots go.
  for (auto& [key, slot] : FSlots) *slot.Stop = true;
}

bool TDeflateAhead::HasRoom(Int64 Size) const {
  // An empty window always accepts, so a 100 MiB file is still queued alone when FMaxBytes is 32
  // MiB.
  return FSlots.empty() || (FSlots.size() < FMaxEntries && FBytes + Size <= FMaxBytes);
}

void TDeflateAhead::Queue(std::size_t Key, const std::string& Path, Int64 Size) {
  // A key already queued is ignored, and FBytes is unchanged.
  if (FSlots.count(Key)) return;
  TSlot slot;
  slot.Stop = std::make_shared<std::atomic<bool>>(false);
  slot.Progress = std::make_shared<TAheadProgress>();
  slot.Size = Size;
  // The task captures copies and shared pointers, so it can run on after its slot is dropped.
  slot.Result = FPool.Submit([Path, Type = FType, Engine = FEngine, Dir = FSpillDir, Shared = FShared,
                              Stop = slot.Stop, Progress = slot.Progress] {
    return DeflateSource(Path, Type, Engine, Dir, Shared, *Stop, *Progress);
  });
  FBytes += Size;
  FSlots.emplace(Key, std::move(slot));
}

void TDeflateAhead::Drop(std::map<std::size_t, TSlot>::iterator It) {
  *It->second.Stop = true;
  FBytes -= It->second.Size;
  FSlots.erase(It);
}

std::shared_ptr<TDeflatedEntry> TDeflateAhead::Take(std::size_t Key,
                                                    const std::function<bool(const TAheadProgress&)>& KeepWaiting) {
  const auto it = FSlots.find(Key);
  if (it == FSlots.end()) return nullptr;
  auto& result = it->second.Result;
  // KeepWaiting is consulted once per 50 ms timeout until the future is ready.
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (KeepWaiting && !KeepWaiting(*it->second.Progress)) {
      Drop(it);
      return nullptr;
    }
  }
  std::shared_ptr<TDeflatedEntry> entry;
  try {
    // get rethrows an exception from the task; it is swallowed here and yields null.
    entry = result.get();
  } catch (...) {
  }
  Drop(it);
  return entry && entry->Ok ? entry : nullptr;
}

void TDeflateAhead::Forget(std::size_t Key) {
  while (!FSlots.empty() && FSlots.begin()->first < Key) Drop(FSlots.begin());
}

}  // namespace vsk
