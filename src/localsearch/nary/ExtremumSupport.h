// The bookkeeping of one extremum (the minimum or the maximum of a value
// taken over the children of a node) kept incrementally across moves.
//
// After a move only a few children change. The record finds the new
// extremum in time proportional to them: it keeps the supports, the child
// positions whose committed value is the committed extremum (the same value,
// zeros of the same sign), and as long as one support is left unchanged the
// extremum cannot get worse, so nothing is rescanned. A full scan runs only
// when the extremum was undefined, or when every support changed and no
// changed child reached the old extremum. It also keeps the improve
// candidates, the positions whose static bounds let them carry the extremum
// further in its direction; the moves draw from both sets.
//
// The direction is a compile-time argument of every operation: `increase`
// for a maximum (a better value is a larger one, the neutral value -inf),
// `decrease` for a minimum (smaller is better, neutral +inf). Values are
// combined and ordered with the signed-zero operations (-0 below +0); NaN
// makes the better-of NaN and is the same as nothing.
//
// The owner passes its views to each operation, an object V with
//   std::uint32_t size() const;                 // n, the child count
//   double committedView(std::uint32_t p) const;  // value child p offers
//   double tentativeView(std::uint32_t p) const;  // the same, tentative
//   double fullScan() const;    // the extremum over every tentative view
//                               // (from the owner's constant, if any)
//   double nodeBound() const;   // the node's own bound in the direction
//   double childBound(std::uint32_t p) const;   // child p's bound likewise
//
// Lifecycle: init sets the committed state; during a move childModified
// accumulates each re-evaluated child and tentativeValue gives the new
// extremum; the move ends with refreshSupport on every committed child and
// then commit, or with rollback.
//
// Invariants in the committed state (after init, commit or rollback, before
// the next childModified):
//   1. tSupportValue is supportValue, which is the full scan (or both NaN);
//   2. supports holds exactly the positions p where isSupport(p);
//   3. improveCandidates holds exactly the positions p where
//      isImproveCandidate(p, tSupportValue);
//   4. bestOfModifiedNodes is neutral, modifiedSupportsCount 0 and
//      childrenModified false.
// No operation allocates: the Subset<T> storage is sized once by allocate.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/nary/NaryFrame.h"
#include "model/NodeKinds.h"

namespace vorlan {

enum class SupportDirection : std::uint8_t {
  increase,  // the record holds a maximum
  decrease,  // the record holds a minimum
};

// The worst value of the direction: the start of a fold.
template <SupportDirection D>
constexpr double neutralOf() noexcept {
  return D == SupportDirection::increase ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
}

// The better of a and b in the direction (signed-zero maximum or minimum);
// NaN when either is NaN.
template <SupportDirection D>
double betterOf(double a, double b) noexcept {
  return D == SupportDirection::increase ? maxSignedZero(a, b) : minSignedZero(a, b);
}

// a is at least as good as b (signed zeros ordered); false with a NaN.
template <SupportDirection D>
bool atLeastAsGood(double a, double b) noexcept {
  return D == SupportDirection::increase ? geqSignedZero(a, b) : leqSignedZero(a, b);
}

// Empties a subset over n positions. A list keeps its stored order: its
// members are dropped from the last one, which moves no entry.
template <typename S>
void emptySubset(S& subset, std::uint32_t n) {
  subset.init(n);
}
template <typename T>
void emptySubset(Subset<T>& subset, std::uint32_t n) {
  for (std::uint32_t k = subset.size(); k > 0; --k) subset.remove(subset.at(k - 1, n));
}

template <typename S>
struct ExtremumSupport {
  S supports;           // positions whose committed view is supportValue
  S improveCandidates;  // positions that can carry tSupportValue further
  double bestOfModifiedNodes = std::numeric_limits<double>::infinity();  // better-of of changed views
  double supportValue = std::numeric_limits<double>::infinity();         // committed extremum
  double tSupportValue = std::numeric_limits<double>::infinity();        // tentative extremum
  std::uint32_t modifiedSupportsCount = 0;  // changed children that were supports
  bool childrenModified = false;            // a child changed in this move

  // Both subsets sized for n positions and empty; the three values at the
  // direction's neutral value.
  template <SupportDirection D>
  void allocate(std::uint32_t n) {
    supports.init(n);
    improveCandidates.init(n);
    bestOfModifiedNodes = supportValue = tSupportValue = neutralOf<D>();
    modifiedSupportsCount = 0;
    childrenModified = false;
  }

  template <SupportDirection D, class V>
  bool isSupport(const V& views, std::uint32_t p) const {
    return sameValue(views.committedView(p), supportValue);
  }

  template <SupportDirection D, class V>
  bool isTentativeSupport(const V& views, std::uint32_t p) const {
    return sameValue(views.tentativeView(p), tSupportValue);
  }

  // Child p can carry t further: t is a number, not at or beyond the
  // node's bound, and strictly short of the child's bound (a NaN bound
  // makes no candidate, a NaN node bound stops nothing).
  template <SupportDirection D, class V>
  bool isImproveCandidate(const V& views, std::uint32_t p, double t) const {
    if (std::isnan(t)) return false;
    const double node = views.nodeBound();
    if (D == SupportDirection::increase ? t >= node : t <= node) return false;
    const double child = views.childBound(p);
    if (std::isnan(child)) return false;
    return D == SupportDirection::increase ? t < child : t > child;
  }

  template <SupportDirection D, class V>
  void init(const V& views) {
    supportValue = tSupportValue = views.fullScan();
    rebuildSupports<D>(views);
    rebuildImproveCandidates<D>(views);
    resetAccumulators<D>();
  }

  // Child p was re-evaluated in the current move.
  template <SupportDirection D, class V>
  void childModified(const V& views, std::uint32_t p) {
    const double now = views.tentativeView(p);
    const double before = views.committedView(p);
    if (sameValue(now, before)) return;
    childrenModified = true;
    bestOfModifiedNodes = betterOf<D>(bestOfModifiedNodes, now);
    if (sameValue(before, supportValue)) ++modifiedSupportsCount;
  }

  // Sets and returns the tentative extremum from the move's changes.
  template <SupportDirection D, class V>
  double tentativeValue(const V& views) {
    if (!childrenModified) return tSupportValue;
    const std::uint32_t k = supports.size();
    if (std::isnan(bestOfModifiedNodes)) {
      tSupportValue = bestOfModifiedNodes;
    } else if (std::isnan(supportValue)) {
      tSupportValue = views.fullScan();  // no support then: k is 0
    } else if (atLeastAsGood<D>(bestOfModifiedNodes, supportValue)) {
      tSupportValue = bestOfModifiedNodes;  // unchanged children are no better than the old extremum
    } else if (modifiedSupportsCount >= k) {
      tSupportValue = views.fullScan();  // every support moved away and nothing reached them
    }
    // Otherwise an unchanged support still holds the old extremum.
    return tSupportValue;
  }

  // Child p has been committed: when the extremum stays, its membership in
  // the supports follows its new view (a changed extremum is rebuilt by
  // commit instead).
  template <SupportDirection D, class V>
  void refreshSupport(const V& views, std::uint32_t p) {
    if (!sameValue(tSupportValue, supportValue)) return;
    if (isTentativeSupport<D>(views, p)) {
      supports.add(p);
    } else {
      supports.remove(p);
    }
  }

  // The children are committed: the tentative extremum becomes committed.
  template <SupportDirection D, class V>
  void commit(const V& views) {
    if (!sameValue(tSupportValue, supportValue)) {
      rebuildSupports<D>(views);
      updateImproveCandidates<D>(views);  // still sees the old supportValue
    }
    supportValue = tSupportValue;
    bestOfModifiedNodes = neutralOf<D>();
    modifiedSupportsCount = 0;
    childrenModified = false;
  }

  // Drops the move; the subsets stay as they are.
  template <SupportDirection D>
  void rollback() {
    tSupportValue = supportValue;
    resetAccumulators<D>();
  }

  // The committed-state invariants against the views, in a fixed order,
  // false at the first that fails; childrenModified is not judged, and
  // bestOfModifiedNodes may be either infinity.
  template <SupportDirection D, class V>
  bool isCorrectlyCommitted(const V& views) const {
    const std::uint32_t n = views.size();
    if (!positionsMatch(supports, n, [&](std::uint32_t p) { return isSupport<D>(views, p); })) return false;
    if (!positionsMatch(improveCandidates, n,
                        [&](std::uint32_t p) { return isImproveCandidate<D>(views, p, tSupportValue); })) {
      return false;
    }
    if (modifiedSupportsCount != 0) return false;
    if (!std::isinf(bestOfModifiedNodes)) return false;
    const double scan = views.fullScan();
    return sameValue(supportValue, scan) || (std::isnan(supportValue) && std::isnan(scan));
  }

  // The record's lines of a node dump; the coefficient and constant lines
  // come from the kernel model of `node`. Every line is flushed.
  template <SupportDirection D, class V>
  void writeDump(const V& views, const KernelDag& kernel, NodeIndex node, std::ostream& os) const {
    const std::uint32_t n = views.size();
    os << "Direction=" << (D == SupportDirection::increase ? "increase" : "decrease") << std::endl;
    os << "supportsCorrectlyCommitted="
       << (positionsMatch(supports, n, [&](std::uint32_t p) { return isTentativeSupport<D>(views, p); }) ? 1 : 0)
       << std::endl;
    os << "improveCandidatesCorrectlyInitialized="
       << (positionsMatch(improveCandidates, n,
                          [&](std::uint32_t p) { return isImproveCandidate<D>(views, p, tSupportValue); })
               ? 1
               : 0)
       << std::endl;
    printPositions(os, "supports=", supports, n);
    os << "support value= " << supportValue << " tSupport value= " << tSupportValue << std::endl;
    printPositions(os, "improveCandidates=", improveCandidates, n);
    os << "modifiedSupportsCount=" << modifiedSupportsCount << std::endl;
    os << "bestOfModifiedNodes=" << bestOfModifiedNodes << std::endl;
    os << "childrenModified=" << (childrenModified ? 1 : 0) << std::endl;
    const std::span<const double> row = kernel.coefficientsOf(node);
    for (std::size_t j = 0; j < row.size(); ++j) os << "coeff[" << j << "]=" << row[j] << " " << std::endl;
    if (printsConstant(kernel.kind[node])) os << "constant=" << kernel.extraAsDouble(node) << std::endl;
    os << std::endl;
  }

  // Every position's membership becomes isTentativeSupport, in increasing
  // position order.
  template <SupportDirection D, class V>
  void rebuildSupports(const V& views) {
    fillPositions(supports, views.size(), [&](std::uint32_t p) { return isTentativeSupport<D>(views, p); });
  }

  // Every position's membership becomes isImproveCandidate with
  // tSupportValue, in increasing position order.
  template <SupportDirection D, class V>
  void rebuildImproveCandidates(const V& views) {
    fillPositions(improveCandidates, views.size(),
                  [&](std::uint32_t p) { return isImproveCandidate<D>(views, p, tSupportValue); });
  }

  // At a commit that moves the extremum from supportValue to tSupportValue.
  // Candidacy depends only on the extremum and static bounds, so moving
  // away from the node's bound can only admit non-members and moving toward
  // it can only evict members; each side is visited once in the
  // members-first order of the subset.
  template <SupportDirection D, class V>
  void updateImproveCandidates(const V& views) {
    const double t = tSupportValue;
    const double v = supportValue;
    const std::uint32_t n = views.size();
    const double bound = views.nodeBound();
    if (std::isnan(t) || (D == SupportDirection::increase ? t >= bound : t <= bound)) {
      emptySubset(improveCandidates, n);
      return;
    }
    if (std::isnan(v)) {
      rebuildImproveCandidates<D>(views);
      return;
    }
    const bool awayFromBound = D == SupportDirection::increase ? t < v : t > v;
    const bool towardBound = D == SupportDirection::increase ? t > v : t < v;
    const auto passes = [&](std::uint32_t p) { return isImproveCandidate<D>(views, p, t); };
    if (awayFromBound) {
      addPassingNonMembers(improveCandidates, n, passes);
    } else if (towardBound) {
      removeFailingMembers(improveCandidates, n, passes);
    }
    // Otherwise t and v are zeros of opposite signs: nothing changes.
  }

  // The kinds whose dump ends with their constant.
  static bool printsConstant(NodeKind k) noexcept {
    switch (k) {
      case kind::kConstant: case kind::kMax: case kind::kMin: case kind::kProduct: case kind::kScalarMax:
      case kind::kScalarMin: case kind::kScalarSum: case kind::kSum: case kind::kXor:
        return true;
      default:
        return false;
    }
  }

 private:
  template <SupportDirection D>
  void resetAccumulators() {
    bestOfModifiedNodes = neutralOf<D>();
    modifiedSupportsCount = 0;
    childrenModified = false;
  }
};

}  // namespace vorlan
