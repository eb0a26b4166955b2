// Energy sums over time windows: for a window W, the sum over tasks of
// height x count(interval_intersection(W, task)), written as an explicit
// sum or as a fun_sum over a list, a set or a range of task indices. The
// sums over exactly the same weighted tasks form one group, and each group
// becomes one bucket-energy expression of the engine computing the energy
// of every window of the group at once. The sums stay in the model; each
// gets the engine energy of its window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

namespace bucket_energy {

// One weighted task: the interval variable's key, a coefficient and the
// condenser integer variable of the height (-1 when the coefficient alone
// is the height).
struct BucketTerm {
  SCondenser::VarKey key;
  std::int64_t coefficient = 1;
  std::int32_t heightVar = -1;
};

// The order of terms: interval node (by index, a missing node first), then
// collection node the same way, then the key value as unsigned 32 bits,
// then the height variable (one with a variable first, two by index), then
// the coefficient.
bool termBefore(const BucketTerm& a, const BucketTerm& b) noexcept;
bool sameTerms(const std::vector<BucketTerm>& a, const std::vector<BucketTerm>& b) noexcept;

// Whether a node can be a window: range(a, b) of two constants, or an
// interval that is never absent with a fixed start and a fixed end.
bool isBucketWindow(PNode node);
// The window [s, e] of such a node (the ends of the range, or the fixed
// start and end of the interval); [1, -1] when e < s.
std::pair<std::int64_t, std::int64_t> windowRangeOf(PNode window);

// A term of an energy sum read from its node: the interval, the height
// node (empty when there is none), the overlap count node and the constant
// factor.
struct OverlapTerm {
  PNode interval;
  PNode height;
  PNode count;
  PNode window;
  std::int64_t factor = 1;
};
// h x count(interval_intersection(W, I)) in any operand order,
// c x count(...) as a product with one operand, or the count alone; the
// window must be `window` when that is given.
std::optional<OverlapTerm> readOverlapTerm(PNode term, PNode window);

// The terms of a fun_sum root over a list, set or range whose body is an
// overlap term of an interval array element (and of a height array
// element) selected by the argument: valid, and the sorted terms.
std::pair<bool, std::vector<BucketTerm>> bucketTermsOfFunSum(SCondenser& condenser, PNode root);

}  // namespace bucket_energy

class CPNodeBucketExpr final : public SCondenser::CPNode {
 public:
  std::int32_t kind() const override { return kindCode(CPNodeKind::Bucket); }
  bool skip() const override { return false; }
  // The engine energies of the windows, one per root: each root gets its
  // window's energy plus the root's constant part.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "bucket_energy_expr"; }

  // Condenser interval variables, one per term in term order.
  std::vector<std::uint32_t> intervals;
  // (coefficient, height variable or -1), one per term.
  std::vector<std::pair<std::int64_t, std::int32_t>> heights;
  // The interned pair vector of the windows.
  std::uint32_t windows = 0;
  // One per window, in window order.
  std::vector<PNode> roots;
};

}  // namespace vorlan
