// Precedence constraints between find terms, grouped by the element they
// constrain.
#include "presolve/actions/finders/MaxPrecedencesFinder.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kPrecedenceSlot = 1;

// One precedence of a group: the other find term and the constraint.
struct PrecedenceEntry {
  PNode other;
  PNode constraint;
};

// Groups of precedences by key node, iterated in the order their keys
// first occurred.
class PrecedenceGroups {
public:
  void add(PNode key, PrecedenceEntry entry) {
    const auto [it, inserted] = slotOf_.try_emplace(key.index, groups_.size());
    if (inserted) groups_.push_back({key, {}});
    groups_[it->second].second.push_back(entry);
  }
  std::size_t keyCount() const noexcept { return groups_.size(); }
  const std::vector<std::pair<PNode, std::vector<PrecedenceEntry>>>& groups() const noexcept { return groups_; }

private:
  std::unordered_map<std::uint32_t, std::size_t> slotOf_;
  std::vector<std::pair<PNode, std::vector<PrecedenceEntry>>> groups_;
};

// find(collection_family, integer constant).
PAndPattern findTermPattern() { return PAndPattern(typeFind, PChildrenPattern(typeCollectionFamily, typeIntConstant)); }

// A constraint t1 <= t2 between two find terms, written `leq` or
// `double_leq`(t1, t2) or `geq` or `double_geq`(t2, t1), captured.
PAndPattern precedencePattern() {
  const PAndPattern term = findTermPattern();
  const PChildrenPattern terms(term, term);
  const POrPattern either(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), terms),
                          PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), terms));
  return PAndPattern(either, PConstraintPattern(), PSubMatchFilter(kPrecedenceSlot));
}

// The integer code of a bound: the infinities become -+INT64_MAX, every
// finite bound its integer value.
std::int64_t boundCode(double x) noexcept { return toInt64Saturated(x); }

// K >= max(c; others) for a predecessor group, K <= min(c; others) for a
// successor group, made a constraint; the replaced constraints are
// appended to `removal`. The constant c never binds: it is at most the
// smallest lower bound (at least the largest upper bound) of the others.
void replaceGroup(PDag& dag, PNode key, const std::vector<PrecedenceEntry>& entries, bool predecessors,
                  std::vector<PNode>& removal) {
  const PNode comparison = dag.addNode(predecessors ? kind::kGeq : kind::kLeq, subvalue::kBool);
  comparison.addOperand(key);
  const PNode extremum = dag.addNode(predecessors ? kind::kMax : kind::kMin, subvalue::kInt);
  std::int64_t constant = predecessors ? kIntPlusInfinity : kIntMinusInfinity;
  for (const PrecedenceEntry& entry : entries) {
    extremum.addOperand(entry.other);
    removal.push_back(entry.constraint);
    const DoubleInterval b = entry.other.getBounds();
    if (predecessors) {
      const std::int64_t lo = b.isEmpty() ? 1 : boundCode(b.lo);
      if (lo < constant) constant = lo;
    } else {
      const std::int64_t hi = b.isEmpty() ? -1 : boundCode(b.hi);
      if (hi > constant) constant = hi;
    }
  }
  extremum.storeFloatFromInt(constant);
  comparison.addOperand(extremum);
  dag.addConstraint(comparison);
}

}  // namespace

void MaxPrecedencesFinder::run() {
  PrecedenceGroups predecessors;
  PrecedenceGroups successors;
  std::int64_t matches = 0;
  PMatcher matcher(*dag_);
  matcher.addRule(precedencePattern(), [&](const PMatcherContext& m) {
    const PNode c = m.capture(kPrecedenceSlot);
    const PNode x = c.operand(0);
    const PNode y = c.operand(1);
    if (c.type() == kind::kGeq || c.type() == kind::kDoubleGeq) {
      predecessors.add(x, {y, c});
    } else {
      successors.add(x, {y, c});
    }
    ++matches;
  });
  matcher.matchAll();
  const auto keys = static_cast<std::int64_t>(predecessors.keyCount() + successors.keyCount());
  if (matches - keys < limit_) return;
  std::vector<PNode> removal;
  for (const auto& [key, entries] : predecessors.groups()) {
    if (entries.size() >= 2) replaceGroup(*dag_, key, entries, true, removal);
  }
  for (const auto& [key, entries] : successors.groups()) {
    if (entries.size() >= 2) replaceGroup(*dag_, key, entries, false, removal);
  }
  if (removal.empty()) return;
  PDagCleaner cleaner;
  cleaner.collectRemovable(*dag_, removal);
  removeNodes(*dag_, cleaner.output());
}

}  // namespace vorlan
