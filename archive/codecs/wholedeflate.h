#pragma once
// Raw deflate and inflate of whole buffers through libdeflate. An entry
// that fits kWholeDeflateBytes is deflated in one call from a buffer
// holding all of it, and one whose stored sizes fit is inflated in one call
// into a buffer of exactly its size: libdeflate's deflate at the levels
// below gives output no larger than zlib's at the level of the same deflate
// type, in about half the time, and its inflate takes about half of zlib's.
// Larger entries and every stream that must flow or carry a dictionary
// stay with zlib (archive/core/codecstreams.h).
//
// The compressors and decompressors are kept per thread: making one costs
// more than deflating a small file.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/core/codecstreams.h"
#include "archive/core/deflateengine.h"
#include "base/types.h"

namespace vsk {

// The largest entry deflated whole, and inflated whole on worker threads.
// Each thread that does so holds its input and its output; the workers
// share kWholeScratchSets sets of buffers for entries of that size.
inline constexpr Int64 kWholeDeflateBytes = Int64{4} << 20;
// The largest entry a reader inflates whole on its own thread, which holds
// one entry's input and output at a time.
inline constexpr Int64 kWholeInflateBytes = Int64{16} << 20;

// libdeflate's level for a deflate type: 1, 6 and 7 for dtDeflateF, N and
// X; each deflates a tree of real files (headers, documents, libraries)
// into fewer bytes than zlib's 1, 6 and 9. dtDeflateS gives 0 (stored).
int WholeDeflateLevel(TDeflateType Type);

// Deflates Count bytes at In in one call into Out, which has Room bytes.
// Returns the output size; 0 when the output would not fit in Room (a
// Room below Count asks for the output only when it is smaller than the
// input); -1 when no compressor could be made (out of memory).
Int64 DeflateWhole(TDeflateType Type, const void* In, std::size_t Count, void* Out, std::size_t Room);

// Room that holds the deflate output of Count bytes whatever they are.
std::size_t DeflateWholeBound(std::size_t Count);

// Whether stored sizes are fit for inflating whole: both within Bound, and
// no more output than deflate can make of that much input (1032 bytes per
// byte), so a damaged size never asks for a buffer its data cannot fill.
bool WholeInflateFits(Int64 Packed, Int64 Unpacked, Int64 Bound = kWholeDeflateBytes);

// Inflates the raw deflate stream at In (InSize bytes, possibly more than
// the stream takes) into exactly OutSize bytes at Out. True only when the
// stream is complete and valid and makes exactly OutSize bytes; InUsed is
// then the bytes it took. Anything else (damaged or truncated data, a
// stream shorter or longer than OutSize, no memory) gives false, and the
// caller inflates through the zlib stream, which reports what it meets.
bool InflateWhole(const void* In, std::size_t InSize, void* Out, std::size_t OutSize, std::size_t& InUsed);

// The buffers of a thread that deflates or inflates whole entries. They
// grow to the largest entry met and are not filled before use, so only the
// bytes used take memory.
class TWholeScratch {
 public:
  // Room for Count bytes of input, keeping those already in it.
  Byte* In(std::size_t Count);
  // Room for Count bytes of output.
  Byte* Out(std::size_t Count);

 private:
  std::unique_ptr<Byte[]> FIn, FOut;
  std::size_t FInSize = 0, FOutSize = 0;
};

// Entries up to this size use buffers each worker thread keeps; larger ones
// borrow a set from the run's TScratchPool.
inline constexpr Int64 kKeptScratchBytes = 256 << 10;
// Buffer sets of one run's pool: as many large entries in work at once,
// which bounds their memory at 32 MiB. libdeflate takes about half of
// zlib's time, so four keep pace with eight threads streaming through zlib.
inline constexpr int kWholeScratchSets = 4;

// Buffer sets that worker threads borrow for large whole entries: a set
// is made when one is wanted and none is free, up to kWholeScratchSets;
// beyond that a worker waits for one to come back, which happens within
// one entry's deflating or inflating.
class TScratchPool {
 public:
  // A borrowed set, given back when the lease ends; empty when default-made.
  class TLease {
   public:
    TLease() = default;
    TLease(TLease&& Other) noexcept = default;
    TLease& operator=(TLease&& Other) noexcept {
      Return();
      FPool = Other.FPool;
      FSet = std::move(Other.FSet);
      return *this;
    }
    ~TLease() { Return(); }
    TWholeScratch& operator*() const { return *FSet; }

   private:
    friend class TScratchPool;
    TLease(TScratchPool& Pool, std::unique_ptr<TWholeScratch> Set) : FPool(&Pool), FSet(std::move(Set)) {}
    void Return() {
      if (FPool && FSet) FPool->GiveBack(std::move(FSet));
    }

    TScratchPool* FPool = nullptr;
    std::unique_ptr<TWholeScratch> FSet;
  };

  TLease Borrow();

 private:
  void GiveBack(std::unique_ptr<TWholeScratch> Set);

  std::mutex FLock;
  std::condition_variable FFreed;
  std::vector<std::unique_ptr<TWholeScratch>> FSpare;
  int FMade = 0;
};

class TZipCrypt;

// Reads Packed bytes of raw deflate data from Source at its position
// (deciphering them with Decrypt's keys when given) and inflates them whole
// into Scratch.Out(Unpacked), when WholeInflateFits(Packed, Unpacked, Bound), the
// bytes are there and InflateWhole succeeds. Source is then right after
// the bytes the stream took. Otherwise false, with Source back where it was
// and the keys as they were: the zlib stream then takes the entry and
// meets its damage as it always did.
bool InflateWholeFrom(TStream32& Source, Int64 Packed, Int64 Unpacked, TZipCrypt* Decrypt, TWholeScratch& Scratch,
                      Int64 Bound = kWholeDeflateBytes);

}  // namespace vsk
