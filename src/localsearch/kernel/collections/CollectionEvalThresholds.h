// The size limits by which the set operators (distinct, union,
// intersection) choose an evaluation strategy: a merge of their children,
// membership tests into the children, or iteration over bitsets.
//
// The search task reads them once from its parameters and hands them to the
// evaluation context it builds, whose node factory gives each operator the
// limits it compares against.
#pragma once

#include <cstdint>

namespace vorlan {

struct CollectionEvalThresholds {
  // The widest value range iterated as a bitset ("maxSizeIterableBitSet").
  std::uint64_t maxSizeIterableBitSet = 0;
  // The most children a union evaluates by membership tests
  // ("maxNbChildrenUnionContainsEval").
  std::uint64_t maxNbChildrenUnionContainsEval = 0;
  // The cost of membership tests above which the merge is preferred
  // ("containsComplexityThreshold").
  std::uint64_t containsComplexityThreshold = 0;

  bool operator==(const CollectionEvalThresholds&) const = default;
};

}  // namespace vorlan
