// The set reformulator: the member of the group "Linearization" that turns
// every set decision of the presolve graph into boolean literals and the
// operators over sets into sums, extrema, disjunctions and linear rows, so
// that a mixed-integer engine can take the model.
//
// A set decision S over a universe of n elements becomes a row of n
// literals, one per element: the shared constant 0 for an element the
// domain excludes (every element when the size is at most 0), the shared
// constant 1 for a required one (every element when the set is full), and
// a new boolean decision, carrying S's model expression, otherwise. The
// required elements and the element index of each new decision are
// recorded in the linearization state's set data, so a solution of the
// linearized graph gives back the content of each set.
//
// One run, under downward rounding (restored on exit, also on error):
//  1. literals of every set decision, counting the sets with free elements
//     and the free elements when the limits are checked;
//  2. the bin-packing refinement of sums over a set guarded by a
//     non-emptiness test;
//  3. the defaulted minima and maxima, if(count(S) > 0, fun_max(S, f), c)
//     and its variants, rewritten over the literals so that the empty set
//     gives the default c;
//  4-9. find, family_contains, partition/disjoint/cover, count, contains
//     and the variadic functions and aggregates over sets, each by its own
//     reformulator handed this one's ContainsReformulation;
//  10-11. the set decisions and the operators they no longer feed are
//     removed together by the graph's cleaner.
//
// Errors: PActionError "Too many sets are present in the model: it cannot
// be linearized." and "Sets are too big: it cannot be linearized." (step
// 1, limits checked only), "Some nodes could not be removed" (step 11),
// and those of the variadic reformulation. The graph is not restored: the
// sets met before a limit error keep their literals and rows.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class LinearizationState;
class PDag;
class Preprocessor;

// One matched defaulted minimum or maximum: if(nonEmpty, fun_max(S, F), C)
// and its variants.
struct DefaultedMinMaxMatch {
  PNode ifNode;
  std::int32_t set = -1;  // index of the set decision
  PNode defaultConstant;
  PNode function;
  // The matched condition fills one of these, the other stays empty until
  // a rewrite needs the condition's negation.
  PNode nonEmpty;  // boolean, 1 when S holds an element
  PNode empty;     // its negation
};

class SetReformulator final : public Reformulator, public ContainsReformulation {
public:
  // checkLimits: whether run enforces maxNbSets and maxSetDomainsSum (the
  // engine level "minlp" below 2). maxRange goes to the variadic
  // reformulation, countUnionLimit to the count reformulation.
  SetReformulator(Preprocessor& preprocessor, PDag& dag, bool checkLimits, std::int32_t maxRange,
                  std::int32_t maxNbSets, std::int32_t maxSetDomainsSum, double countUnionLimit);

  std::string name() const override { return "SetReformulator"; }

  // The whole pass above. Throws PActionError.
  void run(LinearizationState& state);

  // --- ContainsReformulation, answered from the literal rows ---
  // The length of the collection's row. A node without a row gets an empty
  // one (so it answers 0 now and isReformulated answers true afterwards).
  std::uint32_t nbElements(std::int32_t collection) const override;
  bool isReformulated(std::int32_t collection) const override;
  // The element-th literal of the collection's row; the collection must
  // have a row and element must lie below its length.
  PNode containsLiteral(std::int32_t collection, std::uint32_t element) override;

  // --- What a run leaves behind. The literals follow the renumbering of
  // the final removal (a literal it dropped reads as the empty handle); the
  // rows stay filed under the index their set had during the pass. ---
  // The shared constants; empty until first needed.
  PNode zeroLiteral() const noexcept { return zero_; }
  PNode oneLiteral() const noexcept { return one_; }
  // The row of a set node, null when it has none.
  const std::vector<PNode>* literalRow(std::int32_t collection) const;

  bool checkLimits() const noexcept { return checkLimits_; }
  std::int32_t maxRange() const noexcept { return maxRange_; }
  std::int32_t maxNbSets() const noexcept { return maxNbSets_; }
  std::int32_t maxSetDomainsSum() const noexcept { return maxSetDomainsSum_; }
  double countUnionLimit() const noexcept { return countUnionLimit_; }

private:
  void buildLiteralsAndCheckLimits(LinearizationState& state);
  void buildSetLiterals(LinearizationState& state, PNode set);
  void refineBinPackingSums();
  void linearizeDefaultedMinMax();
  void linearizeDefaultedMax(const DefaultedMinMaxMatch& match);
  void linearizeDefaultedMin(const DefaultedMinMaxMatch& match);
  void reformulateFinds();
  void reformulateFamilyContains();
  void reformulateFamilies();
  void reformulateCounts();
  void reformulateContains();
  void reformulateVariadics();
  void scheduleSetRemovals();
  void removeScheduledNodes();

  PNode zeroConstant();
  PNode oneConstant();
  bool scheduled(std::uint32_t node) const { return removal_.count(node) != 0; }
  void schedule(const std::vector<PNode>& nodes);

  PNode zero_;
  PNode one_;
  // Nodes to remove at the end of the pass, by index.
  std::set<std::uint32_t> removal_;
  // Per set node, its literals by element.
  mutable std::unordered_map<std::int32_t, std::vector<PNode>> rows_;
  bool checkLimits_;
  std::int32_t maxRange_;
  std::int32_t maxNbSets_;
  std::int32_t maxSetDomainsSum_;
  double countUnionLimit_;
};

// Whether the set decisions of `dag` can be linearized within the limits
// the mixed-integer engine admits: no set past the maxNbSets-th (counting
// every set decision by position) has a free element, no set has more
// than maxFree free elements, the free elements total at most
// maxSetDomainsSum, and the universes of the sets that variadic functions
// (fun_sum, fun_product, fun_min, fun_max, fun_and, fun_or, fun_xor) range
// over total at most maxVariadicSum. An element is free when the set's
// domain neither requires nor excludes it.
bool isSetLinearizationWithinLimits(const PDag& dag, std::int64_t maxFree, std::int64_t maxNbSets,
                                    std::int64_t maxSetDomainsSum, std::int64_t maxVariadicSum);

}  // namespace vorlan
