/*
 * Collects pairs of values that must not stand together in one collection, each with the position
 * of that collection or, when the pair holds for all of them, the number of collections as its
 * scope. Collector matches the constraints one by one against a few fixed shapes and appends what
 * it finds to the output vector. findValueExclusions adds the pairs from at-most-one records on
 * sets, so the ValueAlternatives must be built before the call. Sorting and removal of repeats
 * precede the folding of full runs, which counts neighbouring records.
 */
#include "localsearch/collections/values/ValueExclusions.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "core/NumericHelpers.h"
#include "localsearch/collections/values/ValueAlternatives.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace value_exclusions_detail {

constexpr std::int64_t kUndefinedValue = std::numeric_limits<std::int64_t>::min();

bool isCollectionDecision(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kList || kernel.kind[node] == kind::kSet;
}

// A constant node of boolean or integer value type.
bool isIntegerConstant(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kConstant && kernel.valueType[node] != KernelDag::kFloatType;
}

std::int64_t constantValue(const KernelDag& kernel, NodeIndex node) noexcept {
  return toInt64Saturated(kernel.extraAsDouble(node));
}

// A constant node (of any value type when `anyType`) equal to x.
bool isConstantEqual(const KernelDag& kernel, NodeIndex node, double x, bool anyType) noexcept {
  if (kernel.kind[node] != kind::kConstant) return false;
  if (!anyType && kernel.valueType[node] == KernelDag::kFloatType) return false;
  return kernel.extraAsDouble(node) == x;
}

// Under a partition or disjoint parent a value stands in at most one member, so find(f, k) speaks
// for the only member that can hold k. The or and if forms require it.
bool hasPartitionOrDisjointParent(const KernelDag& kernel, NodeIndex family) noexcept {
  for (const NodeIndex p : kernel.parentsOf(family)) {
    if (kernel.kind[p] == kind::kPartition || kernel.kind[p] == kind::kDisjoint) return true;
  }
  return false;
}

class Collector {
public:
  Collector(const KernelDag& kernel, std::vector<ValueExclusion>& out)
      : kernel_(kernel), collections_(kernel.aggregate(KernelAggregate::ListAndSetDecisions)), out_(out) {}

  // One record for a collection decision, one per child collection for a
  // collection family.
  void record(std::int64_t a, std::int64_t b, NodeIndex node) {
    if (kernel_.kind[node] == kind::kCollectionFamily) {
      // The pair must stay apart in whichever member holds its values, hence a record for each.
      // When the members are all the collections, findValueExclusions folds them into one.
      for (const NodeIndex c : kernel_.childrenOf(node)) recordOne(a, b, c);
    } else {
      recordOne(a, b, node);
    }
  }

  void recordAt(std::int64_t a, std::int64_t b, std::uint32_t scope) {
    // One undefined value makes the whole pair undefined, so the other number is dropped and all
    // such pairs of a scope become equal records.
    if (a == kUndefinedValue || b == kUndefinedValue) {
      out_.push_back({kUndefinedValue, kUndefinedValue, scope});
    } else {
      // The smaller value comes first, so 7 with 3 and 3 with 7 give equal records that the final
      // pass can merge.
      out_.push_back({std::min(a, b), std::max(a, b), scope});
    }
  }

  void constraint(NodeIndex x) {
    switch (kernel_.kind[x]) {
      case kind::kNeq: neqForm(x); break;
      case kind::kNot: notForm(x); break;
      case kind::kOr: orForm(x); break;
      case kind::kIf: ifForm(x); break;
      case kind::kXor: xorForm(x); break;
      default: break;
    }
  }

private:
  void recordOne(std::int64_t a, std::int64_t b, NodeIndex collection) {
    const std::uint32_t position = collections_.indexOf(collection);
    if (position != Category::kNone) recordAt(a, b, position);
  }

  // contains(c, k) on a set or list c with a constant k.
  bool membership(NodeIndex node, NodeIndex& collection, std::int64_t& value) const {
    if (kernel_.kind[node] != kind::kContains || kernel_.nbChildren(node) != 2) return false;
    const NodeIndex c = kernel_.child(node, 0);
    const NodeIndex k = kernel_.child(node, 1);
    if (!isCollectionDecision(kernel_, c) || !isIntegerConstant(kernel_, k)) return false;
    collection = c;
    value = constantValue(kernel_, k);
    return true;
  }

  // find(f, k) on a collection family f with a constant k.
  bool familyFind(NodeIndex node, NodeIndex& family, std::int64_t& value) const {
    if (kernel_.kind[node] != kind::kFind || kernel_.nbChildren(node) != 2) return false;
    const NodeIndex f = kernel_.child(node, 0);
    const NodeIndex k = kernel_.child(node, 1);
    if (kernel_.kind[f] != kind::kCollectionFamily || !isIntegerConstant(kernel_, k)) return false;
    family = f;
    value = constantValue(kernel_, k);
    return true;
  }

  // family_contains(f, k) on a collection family f with a constant k.
  bool familyMembership(NodeIndex node, NodeIndex& family, std::int64_t& value) const {
    if (kernel_.kind[node] != kind::kFamilyContains || kernel_.nbChildren(node) != 2) return false;
    const NodeIndex f = kernel_.child(node, 0);
    const NodeIndex k = kernel_.child(node, 1);
    if (kernel_.kind[f] != kind::kCollectionFamily || !isIntegerConstant(kernel_, k)) return false;
    family = f;
    value = constantValue(kernel_, k);
    return true;
  }

  // neq(find(f, k1), find(f, k2)) over one family.
  bool findPair(NodeIndex node, NodeIndex& family, std::int64_t& k1, std::int64_t& k2) const {
    if (kernel_.kind[node] != kind::kNeq || kernel_.nbChildren(node) != 2) return false;
    NodeIndex f1 = 0;
    NodeIndex f2 = 0;
    // Positions in two different families say nothing about each other, so both finds must search
    // the same one. k1 and k2 may be overwritten even when the match fails, and count only after a
    // true result.
    if (!familyFind(kernel_.child(node, 0), f1, k1) || !familyFind(kernel_.child(node, 1), f2, k2) || f1 != f2) {
      return false;
    }
    family = f1;
    return true;
  }

  // The pair of a neq over two finds when one of them searches k: the
  // other's value, which must differ from k.
  bool partnerOf(NodeIndex neq, NodeIndex family, std::int64_t k, std::int64_t& partner) const {
    NodeIndex f = 0;
    std::int64_t k1 = 0;
    std::int64_t k2 = 0;
    if (!findPair(neq, f, k1, k2) || f != family) return false;
    if (k1 == k) {
      partner = k2;
    } else if (k2 == k) {
      partner = k1;
    } else {
      return false;
    }
    // find(f, k) cannot differ from itself, so k paired with k yields no partner.
    return partner != k;
  }

  void neqForm(NodeIndex x) {
    if (kernel_.nbChildren(x) != 2) return;
    NodeIndex c1 = 0;
    NodeIndex c2 = 0;
    std::int64_t k1 = 0;
    std::int64_t k2 = 0;
    // Two memberships that differ have exactly one true, so neq(contains(S, 3), contains(S, 7))
    // keeps 3 and 7 apart in S. Over two different collections it excludes no pair inside either,
    // and the form ends there.
    if (membership(kernel_.child(x, 0), c1, k1) && membership(kernel_.child(x, 1), c2, k2)) {
      if (c1 == c2) record(k1, k2, c1);
      return;
    }
    NodeIndex f = 0;
    if (findPair(x, f, k1, k2)) record(k1, k2, f);
  }

  void notForm(NodeIndex x) {
    if (kernel_.nbChildren(x) != 1) return;
    const NodeIndex a = kernel_.child(x, 0);
    // Only a conjunction of two operands excludes a pair: not(and(contains(S, 3), contains(S, 7)))
    // gives 3 and 7, while a false third operand would let both stand together.
    if (kernel_.kind[a] != kind::kAnd || kernel_.nbChildren(a) != 2) return;
    NodeIndex c1 = 0;
    NodeIndex c2 = 0;
    std::int64_t k1 = 0;
    std::int64_t k2 = 0;
    if (membership(kernel_.child(a, 0), c1, k1) && membership(kernel_.child(a, 1), c2, k2) && c1 == c2) {
      record(k1, k2, c1);
    }
  }

  // The value k whose absence from the family the operand states:
  // eq(find(f, k), -1), or an eq or not over family_contains(f, k).
  bool absenceOf(NodeIndex node, NodeIndex& family, std::int64_t& k) const {
    const NodeKind kd = kernel_.kind[node];
    if (kd != kind::kEq && kd != kind::kNot) return false;
    if (kernel_.nbChildren(node) < 1) return false;
    const NodeIndex first = kernel_.child(node, 0);
    if (familyMembership(first, family, k)) return true;
    return kd == kind::kEq && kernel_.nbChildren(node) == 2 && familyFind(first, family, k) &&
           isConstantEqual(kernel_, kernel_.child(node, 1), -1, false);
  }

  void orForm(NodeIndex x) {
    if (kernel_.nbChildren(x) != 2) return;
    // Either operand may be the absence test, so both orders are tried. or(eq(find(f, 3), -1),
    // neq(find(f, 3), find(f, 8))) says that 3, if present at all, stands apart from 8, and
    // records that pair for the members of f.
    for (std::uint32_t side = 0; side < 2; ++side) {
      const NodeIndex cond = kernel_.child(x, side);
      const NodeIndex neq = kernel_.child(x, 1 - side);
      NodeIndex f = 0;
      std::int64_t k = 0;
      std::int64_t partner = 0;
      if (!absenceOf(cond, f, k) || !hasPartitionOrDisjointParent(kernel_, f)) continue;
      if (!partnerOf(neq, f, k, partner)) continue;
      record(k, partner, f);
      return;
    }
  }

  // The value k whose presence (present true) or absence the condition of
  // an if states: neq(find(f, k), -1) or family_contains(f, k), resp.
  // eq(find(f, k), -1) or not(family_contains(f, k)).
  bool conditionOn(NodeIndex cond, bool present, NodeIndex& family, std::int64_t& k) const {
    if (present && familyMembership(cond, family, k)) return true;
    const NodeKind findTest = present ? kind::kNeq : kind::kEq;
    if (kernel_.kind[cond] == findTest && kernel_.nbChildren(cond) == 2) {
      return familyFind(kernel_.child(cond, 0), family, k) && isConstantEqual(kernel_, kernel_.child(cond, 1), -1, true);
    }
    return !present && kernel_.kind[cond] == kind::kNot && kernel_.nbChildren(cond) == 1 &&
           familyMembership(kernel_.child(cond, 0), family, k);
  }

  void ifForm(NodeIndex x) {
    if (kernel_.valueType[x] != KernelDag::kBooleanType || kernel_.nbChildren(x) != 3) return;
    const NodeIndex cond = kernel_.child(x, 0);
    for (const bool present : {true, false}) {
      // The neq must stand in the branch taken when k is present: the second child for a presence
      // test, the third for an absence test. if(neq(find(f, 3), -1), neq(find(f, 3), find(f, 8)),
      // 1) gives 3 and 8.
      const NodeIndex neq = kernel_.child(x, present ? 1 : 2);
      const NodeIndex other = kernel_.child(x, present ? 2 : 1);
      // The value of the constant does not matter: a state with k present still has to meet the
      // neq, and with k absent the pair cannot occur.
      if (kernel_.kind[other] != kind::kConstant) continue;
      NodeIndex f = 0;
      std::int64_t k = 0;
      std::int64_t partner = 0;
      if (!conditionOn(cond, present, f, k) || !hasPartitionOrDisjointParent(kernel_, f)) continue;
      if (!partnerOf(neq, f, k, partner)) continue;
      record(k, partner, f);
      return;
    }
  }

  void xorForm(NodeIndex x) {
    const std::uint32_t n = kernel_.nbChildren(x);
    if (n < 2) return;
    std::vector<std::int64_t> values(n);
    NodeIndex collection = 0;
    // Every operand is checked before a pair is recorded, so a last operand of another kind or on
    // another collection leaves no partial output.
    for (std::uint32_t i = 0; i < n; ++i) {
      NodeIndex c = 0;
      if (!membership(kernel_.child(x, i), c, values[i])) return;
      if (i > 0 && c != collection) return;
      collection = c;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = i + 1; j < n; ++j) record(values[i], values[j], collection);
    }
  }

  const KernelDag& kernel_;
  const AgregatedCategory& collections_;
  std::vector<ValueExclusion>& out_;
};

// Comparing lo and hi before scope puts the records of one pair side by side, which the run count
// in findValueExclusions needs.
bool lessRecord(const ValueExclusion& a, const ValueExclusion& b) noexcept {
  if (a.lo != b.lo) return a.lo < b.lo;
  if (a.hi != b.hi) return a.hi < b.hi;
  return a.scope < b.scope;
}

}  // namespace value_exclusions_detail

void findValueExclusions(std::vector<ValueExclusion>& out, const KernelDag& kernel,
                         const ValueAlternatives& alternatives) {
  namespace d = value_exclusions_detail;
  out.clear();
  d::Collector collector(kernel, out);
  for (const NodeIndex c : kernel.constraints) collector.constraint(c);

  const AgregatedCategory& collections = kernel.aggregate(KernelAggregate::ListAndSetDecisions);
  const std::uint32_t n = collections.count();
  // At most one of a value list in a set: every pair of the list, on the
  // positions of the sets, or everywhere when every collection has it.
  std::map<std::vector<std::uint32_t>, std::vector<std::uint32_t>> positionsByValues;
  for (const AlternativeSet* a : alternatives.setRecords()) {
    // At most 2 of 3, 7 and 9 still lets any two of them meet, so only a limit of 1 is read here.
    // setRecords also holds families of sets, which the kind test leaves out.
    if (a->upperBound != 1 || kernel.kind[a->node] != kind::kSet) continue;
    const std::uint32_t position = collections.indexOf(a->node);
    if (position != Category::kNone) positionsByValues[a->values].push_back(position);
  }
  for (auto& [values, positions] : positionsByValues) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Positions are now distinct and below n, so n of them means every collection, lists included,
    // and the single scope n replaces them.
    if (positions.size() == n) positions.assign(1, n);
    for (const std::uint32_t t : positions) {
      for (std::size_t k = 0; k < values.size(); ++k) {
        // The values 3, 7 and 9 give 3 with 7, 3 with 9 and 7 with 9.
        for (std::size_t l = k + 1; l < values.size(); ++l) collector.recordAt(values[k], values[l], t);
      }
    }
  }

  std::sort(out.begin(), out.end(), d::lessRecord);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // A pair found for every collection becomes one record for all of them.
  std::vector<ValueExclusion> collapsed;
  collapsed.reserve(out.size());
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0 && (out[i].lo != out[i - 1].lo || out[i].hi != out[i - 1].hi)) runStart = i;
    collapsed.push_back(out[i]);
    // The last n entries of collapsed all belong to the current pair at this point. With n = 3 and
    // scopes 0, 1 and 2, the third record removes all three and leaves one of scope 3. Scopes 0, 1
    // and 3 fold the same way, which holds because scope 3 already covers every collection.
    if (n > 0 && i - runStart + 1 == n) {
      collapsed.resize(collapsed.size() - n);
      collapsed.push_back({out[i].lo, out[i].hi, n});
    }
  }
  // A longer run (a collection listed besides the every-collection
  // record) may leave the collapsed record twice.
  std::sort(collapsed.begin(), collapsed.end(), d::lessRecord);
  collapsed.erase(std::unique(collapsed.begin(), collapsed.end()), collapsed.end());
  out = std::move(collapsed);
}

}  // namespace vorlan
