/*
 * Each thread gets its own libdeflate compressors, one per level and made when first needed, and
 * one decompressor; the functions here use them to deflate and inflate whole buffers in one call.
 * InflateWholeFrom reads an entry's packed bytes into a scratch set, deciphers and inflates them,
 * and on any failure rewinds the source and the cipher keys. TScratchPool lends a bounded number
 * of scratch sets under a mutex and makes a caller wait when all are lent.
 */
#include "archive/codecs/wholedeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/core/zipcrypt.h"

namespace vsk {

namespace {

// Compressors has one slot for each level from 0 up to this.
constexpr int kMaxLevel = 12;
// Deflate's densest code: a 258-byte match in two 1-bit codes.
constexpr Int64 kMaxInflateRatio = 1032;

// The calling thread's compressors, one per level used, and decompressor.
struct TThreadCodecs {
  TThreadCodecs() = default;
  TThreadCodecs(const TThreadCodecs&) = delete;
  TThreadCodecs& operator=(const TThreadCodecs&) = delete;
  ~TThreadCodecs() {
    for (auto* c : Compressors)
      if (c) libdeflate_free_compressor(c);
    if (Decompressor) libdeflate_free_decompressor(Decompressor);
  }
  // A level's compressor is made on first use; a failed allocation leaves the slot null and is
  // tried again on the next call.
  libdeflate_compressor* Compressor(int Level) {
    auto*& c = Compressors[static_cast<std::size_t>(Level)];
    if (!c) c = libdeflate_alloc_compressor(Level);
    return c;
  }
  libdeflate_decompressor* Inflater() {
    if (!Decompressor) Decompressor = libdeflate_alloc_decompressor();
    return Decompressor;
  }

  std::array<libdeflate_compressor*, kMaxLevel + 1> Compressors{};
  libdeflate_decompressor* Decompressor = nullptr;
};

TThreadCodecs& ThreadCodecs() {
  // Each thread has its own set, freed when the thread ends, so no lock is needed.
  thread_local TThreadCodecs codecs;
  return codecs;
}

}  // namespace

int WholeDeflateLevel(TDeflateType Type) {
  // By deflate type: stored, fast, normal, best.
  static constexpr int kLevels[] = {0, 1, 6, 7};
  // Types after dtDeflateX fall back to level 6.
  return Type <= dtDeflateX ? kLevels[Type] : 6;
}

std::size_t DeflateWholeBound(std::size_t Count) { return libdeflate_deflate_compress_bound(nullptr, Count); }

Int64 DeflateWhole(TDeflateType Type, const void* In, std::size_t Count, void* Out, std::size_t Room) {
  libdeflate_compressor* c = ThreadCodecs().Compressor(WholeDeflateLevel(Type));
  if (!c) return -1;
  // libdeflate returns 0 when the output does not fit in Room.
  return static_cast<Int64>(libdeflate_deflate_compress(c, In, Count, Out, Room));
}

bool WholeInflateFits(Int64 Packed, Int64 Unpacked, Int64 Bound) {
  // For example, Packed 1000 allows Unpacked up to 1,032,000 when both are within Bound.
  return Packed > 0 && Unpacked >= 0 && Packed <= Bound && Unpacked <= Bound && Unpacked <= Packed * kMaxInflateRatio;
}

bool InflateWhole(const void* In, std::size_t InSize, void* Out, std::size_t OutSize, std::size_t& InUsed) {
  InUsed = 0;
  libdeflate_decompressor* d = ThreadCodecs().Inflater();
  if (!d) return false;
  std::size_t used = 0, made = 0;
  // none gives libdeflate a valid output pointer when OutSize is 0.
  Byte none = 0;
  if (libdeflate_deflate_decompress_ex(d, In, InSize, OutSize > 0 ? Out : &none, OutSize, &used, &made) !=
          LIBDEFLATE_SUCCESS ||
      made != OutSize)
    return false;
  InUsed = used;
  return true;
}

Byte* TWholeScratch::In(std::size_t Count) {
  if (Count > FInSize) {
    std::unique_ptr<Byte[]> bigger(new Byte[Count]);
    // Old input bytes are copied across; Out drops its contents when it grows.
    if (FInSize > 0) std::memcpy(bigger.get(), FIn.get(), FInSize);
    FIn = std::move(bigger);
    FInSize = Count;
  }
  return FIn.get();
}

Byte* TWholeScratch::Out(std::size_t Count) {
  if (Count > FOutSize) {
    FOut.reset(new Byte[Count]);
    FOutSize = Count;
  }
  return FOut.get();
}

bool InflateWholeFrom(TStream32& Source, Int64 Packed, Int64 Unpacked, TZipCrypt* Decrypt, TWholeScratch& Scratch,
                      Int64 Bound) {
  if (!WholeInflateFits(Packed, Unpacked, Bound)) return false;
  const Int64 start = Source.Position();
  const Int64 size = Source.GetSize();
  // A packed size past the end of the source is damaged: no buffer for it.
  if (start < 0 || (size >= 0 && Packed > size - start)) return false;
  // Deciphering advances the keys, so they are saved here and put back by restore.
  const std::array<UInt32, 3> keys = Decrypt ? Decrypt->Keys : std::array<UInt32, 3>{};
  const auto restore = [&] {
    Source.Seek(start, soBeginning);
    if (Decrypt) Decrypt->Keys = keys;
    return false;
  };
  Byte* in = Scratch.In(static_cast<std::size_t>(Packed));
  for (Int64 got = 0; got < Packed;) {
    // Each call asks for at most 1 GiB so the count fits Int32; a short read just loops again.
    const Int32 n = Source.Read(in + got, static_cast<Int32>(std::min<Int64>(Packed - got, Int64{1} << 30)));
    if (n <= 0) return restore();
    got += n;
  }
  if (Decrypt) Decrypt->DecryptZipBuffer(in, static_cast<std::size_t>(Packed));
  std::size_t used = 0;
  if (!InflateWhole(in, static_cast<std::size_t>(Packed), Scratch.Out(static_cast<std::size_t>(Unpacked)),
                    static_cast<std::size_t>(Unpacked), used))
    return restore();
  // Packed may hold bytes past the stream's end, so Source is left right after what it used; a
  // failed seek rewinds.
  return Source.Seek(start + static_cast<Int64>(used), soBeginning) == start + static_cast<Int64>(used) || restore();
}

TScratchPool::TLease TScratchPool::Borrow() {
  std::unique_lock<std::mutex> lock(FLock);
  // Waits while no set is spare and kWholeScratchSets are already made.
  FFreed.wait(lock, [&] { return !FSpare.empty() || FMade < kWholeScratchSets; });
  if (FSpare.empty()) {
    ++FMade;
    return TLease(*this, std::make_unique<TWholeScratch>());
  }
  auto set = std::move(FSpare.back());
  FSpare.pop_back();
  return TLease(*this, std::move(set));
}

void TScratchPool::GiveBack(std::unique_ptr<TWholeScratch> Set) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSpare.push_back(std::move(Set));
  }
  // Notified after the lock is released; one waiting Borrow takes the set.
  FFreed.notify_one();
}

}  // namespace vsk
