/*
 * Maps each archive type to its walker factory through a table built from the type list, and lets
 * walkers reach the lister's reported entry.
 */
#include "archive/formats/lister/walker.h"

#include <array>

#include "archive/formats/lister/vorsk.h"

namespace vsk {

namespace {

using TMakeWalker = std::unique_ptr<TListWalker> (*)();

constexpr std::array<TMakeWalker, kArcTypeCount> kWalkers = {{
#define VSK_ARC_TYPE(Type, Name, Walker, ...) Walker,
#include "archive/core/arctypes.inc"
#undef VSK_ARC_TYPE
}};

}  // namespace

TReportedEntry& TListWalker::Entry(TVorsk& L) { return L.FReported; }

std::unique_ptr<TListWalker> MakeListWalker(TArcType Type) {
  // A type at or past kArcTypeCount, or one with a null slot, gets no walker.
  const TMakeWalker make = static_cast<int>(Type) < kArcTypeCount ? kWalkers[Type] : nullptr;
  return make ? make() : nullptr;
}

}  // namespace vsk
