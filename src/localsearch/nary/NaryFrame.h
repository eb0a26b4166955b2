// What the incremental n-ary handlers share: how they read their constant
// and their coefficients (the selectors), the operations over their sets
// of child positions, the random choice of a candidate position and the
// construction of a handler over the subset representation its child count
// selects.
//
// An n-ary handler is a class template over a subset representation S
// (SubsetMask, SubsetBits or Subset, see kernel/Subset.h) and, for the
// weighted kinds, over a selector pair. Instances differ only in how they
// store their position sets and in the weight a position gets; their
// behaviour is written once. All sets hold child positions 0 .. n-1, never
// node indices: a child standing at two positions is tracked twice.
//
// A selector pair is fixed by the node's kind, never by its coefficients:
// the unweighted kinds (sum, min, max) weigh every child 1 even when the
// kernel model carries a coefficient row for the node.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/collections/Subset.h"

namespace vorlan {

// The constant term (or factor, or operand) of an n-ary node: its extra
// word. The two selectors are the same reading; the weighted kinds name
// the second one.
struct ConstantSelector {
  static double constant(const KernelDag& kernel, NodeIndex node) noexcept { return kernel.extraAsDouble(node); }
};
struct CoefficientConstantSelector {
  static double constant(const KernelDag& kernel, NodeIndex node) noexcept { return kernel.extraAsDouble(node); }
};

// Every position weighs 1.
struct OneCoefficientSelector {
  static constexpr bool kWeighted = false;
  static double coefficient(const KernelDag&, NodeIndex, std::uint32_t) noexcept { return 1.0; }
};

// Position i weighs the i-th coefficient of the node's row; a node with an
// empty row (the child checks accept an empty row or one entry per child)
// weighs every position 1.
struct CoefficientSelector {
  static constexpr bool kWeighted = true;
  static double coefficient(const KernelDag& kernel, NodeIndex node, std::uint32_t position) noexcept {
    const std::span<const double> row = kernel.coefficientsOf(node);
    return row.empty() ? 1.0 : row[position];
  }
};

// The child checks of the weighted kinds, in this order: "Node <d> must
// contain at least one child." for a node without children, "Node
// <d><rowEnding>" unless the coefficient row is empty or has one entry per
// child, and "Child #<i> of <d><childEnding>" for the first child i that
// accepts(kernel, child) rejects.
template <typename Accepts>
void checkWeightedChildren(const KernelDag& kernel, NodeIndex node, const char* rowEnding, Accepts&& accepts,
                           const char* childEnding) {
  const std::uint32_t n = kernel.nbChildren(node);
  if (n == 0) throwChildError(kernel, node, "Node ", " must contain at least one child.");
  const std::size_t coefficients = kernel.coefficientsOf(node).size();
  if (coefficients != 0 && coefficients != n) throwChildError(kernel, node, "Node ", rowEnding);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!accepts(kernel, kernel.child(node, i))) {
      throwChildError(kernel, node, ("Child #" + std::to_string(i) + " of ").c_str(), childEnding);
    }
  }
}

// Makes membership of every position 0 .. n-1, in increasing order, equal
// to holds(position).
template <typename S, typename Predicate>
void fillPositions(S& subset, std::uint32_t n, Predicate&& holds) {
  for (std::uint32_t p = 0; p < n; ++p) {
    if (holds(p)) {
      subset.promote(p);
    } else {
      subset.demote(p);
    }
  }
}

// Whether membership equals holds(position) for every position 0 .. n-1;
// the predicate is not evaluated past the first difference.
template <typename S, typename Predicate>
bool positionsMatch(const S& subset, std::uint32_t n, Predicate&& holds) {
  for (std::uint32_t p = 0; p < n; ++p) {
    if (subset.contains(p) != static_cast<bool>(holds(p))) return false;
  }
  return true;
}

// Writes the label, then " <position>" for each member (masks and bit
// arrays in increasing order, lists in their stored order), stopping at a
// member n or beyond, then a newline, and flushes.
template <typename S>
void printPositions(std::ostream& os, const char* label, const S& subset, std::uint32_t n) {
  os << label;
  const std::uint32_t members = subset.count();
  for (std::uint32_t k = 0; k < members; ++k) {
    const std::uint32_t p = subset.at(k, n);
    if (p >= n) break;
    os << ' ' << p;
  }
  os << '\n';
  os.flush();
}

// A uniformly drawn member of a node's set over n positions, drawn on the
// caller's generator state: Node::kNoCandidate for an empty set and the
// single member for a set of one, both leaving the state alone; otherwise
// one generator step.
template <typename S>
std::uint32_t drawCandidate(const S& subset, std::uint32_t& randomState, std::uint32_t n) {
  RandomGenerator rng(randomState);
  const std::uint32_t drawn = drawMember(subset, rng, n);
  randomState = rng.state();
  return drawn == kNoMember ? Node::kNoCandidate : drawn;
}

// Builds Handler<S>(n) in the context's arena for `node`, S being the
// representation the subset rule selects for its child count n, and
// returns it. Handler's constructor takes n and sizes its sets (empty).
template <template <typename> class Handler>
Node& emplaceOverSubset(Dag& dag, NodeIndex node) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  return withSubsetFor(n, [&](auto representation) -> Node& {
    using S = typename decltype(representation)::type;
    return dag.emplaceHandler<Handler<S>>(node, n);
  });
}

}  // namespace vorlan
