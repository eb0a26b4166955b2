#include "presolve/actions/finders/ContainsFinder.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// The value side of a membership: a scalar with boolean or integer values.
bool cfIsIntegerScalar(PNode v) {
  if (nodeValueTypeOf(v.type()) != NodeValueType::Scalar) return false;
  return v.subValueType() == subvalue::kBool || v.subValueType() == subvalue::kInt;
}

bool cfIsCollectionDecision(PNode c) { return c.type() == kind::kList || c.type() == kind::kSet; }

bool cfIsIntConstant(PNode c) {
  return c.type() == kind::kConstant && (c.subValueType() == subvalue::kBool || c.subValueType() == subvalue::kInt);
}

// An integer constant holding exactly `value`.
bool cfIsIntConstantEqualTo(PNode c, std::int64_t value) {
  return cfIsIntConstant(c) && c.value() == static_cast<double>(value);
}

// index_of(C, v) (kind kIndexOf) or find(F, v) (kind kFind) with the
// operands each one takes.
bool cfIsLookup(PNode x, NodeKind k) {
  if (x.type() != k || x.operandCount() != 2 || !cfIsIntegerScalar(x.operand(1))) return false;
  const PNode c = x.operand(0);
  return k == kind::kIndexOf ? cfIsCollectionDecision(c) : c.type() == kind::kCollectionFamily;
}

// The comparison with the operands swapped: geq(a, b) is leq(b, a).
NodeKind cfMirrored(NodeKind k) {
  using namespace kind;
  switch (k) {
    case kGeq: return kLeq;
    case kLeq: return kGeq;
    case kGt: return kLt;
    case kLt: return kGt;
    case kDoubleGeq: return kDoubleLeq;
    case kDoubleLeq: return kDoubleGeq;
    case kDoubleGt: return kDoubleLt;
    case kDoubleLt: return kDoubleGt;
    default: return k;  // eq and neq are symmetric
  }
}

// Whether comparison r, written as "x op c" with c an integer constant,
// says that an index is valid (x >= 0, x > -1, x != -1: +1) or that it is
// the missing index (x < 0, x <= -1, x == -1: -1); 0 for anything else.
// x receives the non-constant side.
int cfIndexTest(PNode r, PNode& x) {
  using namespace kind;
  if (r.operandCount() != 2) return 0;
  NodeKind k = r.type();
  PNode c = r.operand(1);
  x = r.operand(0);
  if (!cfIsIntConstant(c)) {
    std::swap(c, x);
    k = cfMirrored(k);
    if (!cfIsIntConstant(c)) return 0;
  }
  switch (k) {
    case kGeq: case kDoubleGeq: return cfIsIntConstantEqualTo(c, 0) ? 1 : 0;
    case kGt: case kDoubleGt: return cfIsIntConstantEqualTo(c, -1) ? 1 : 0;
    case kNeq: case kDoubleNeq: return cfIsIntConstantEqualTo(c, -1) ? 1 : 0;
    case kLt: case kDoubleLt: return cfIsIntConstantEqualTo(c, 0) ? -1 : 0;
    case kLeq: case kDoubleLeq: return cfIsIntConstantEqualTo(c, -1) ? -1 : 0;
    case kEq: case kDoubleEq: case kIntervalEq: return cfIsIntConstantEqualTo(c, -1) ? -1 : 0;
    default: return 0;
  }
}

// What a comparison rule captured: the collection (or family), the value
// and the family member of the constant rules.
struct CfCapture {
  PNode collection;
  PNode value;
};

// The rule (1 to 6) that root r matches, with its capture; 0 when none.
//  1: index valid -> contains        2: index missing -> not(contains)
//  3: find valid -> family_contains  4: find missing -> not(family_contains)
//  5: find == c -> contains(K_c)     6: find != c -> not(contains(K_c))
int cfComparisonRule(PNode r, CfCapture& out) {
  using namespace kind;
  PNode x;
  int sign = 0;
  if (r.type() == kNot && r.operandCount() == 1) {
    sign = cfIndexTest(r.operand(0), x) == -1 ? 1 : 0;
  } else {
    sign = cfIndexTest(r, x);
  }
  if (sign != 0 && (cfIsLookup(x, kIndexOf) || cfIsLookup(x, kFind))) {
    out = {x.operand(0), x.operand(1)};
    const bool family = x.type() == kFind;
    return (family ? 3 : 1) + (sign < 0 ? 1 : 0);
  }
  const bool equal = r.type() == kEq || r.type() == kDoubleEq || r.type() == kIntervalEq;
  const bool notEqual = r.type() == kNeq || r.type() == kDoubleNeq;
  if ((!equal && !notEqual) || r.operandCount() != 2) return 0;
  PNode fd = r.operand(0);
  PNode c = r.operand(1);
  if (!cfIsLookup(fd, kFind)) std::swap(fd, c);
  if (!cfIsLookup(fd, kFind) || !cfIsIntConstant(c)) return 0;
  const double position = c.value();
  if (std::isnan(position) || position < 0) return 0;
  const PNode family = fd.operand(0);
  if (position >= static_cast<double>(family.operandCount())) return 0;
  if (family.operandCount() >= 2 && !family.isDisjointFamily()) return 0;
  out = {family.operand(static_cast<std::uint32_t>(c.getIntValue())), fd.operand(1)};
  return equal ? 5 : 6;
}

// A new boolean node of kind k over (collection, value), with the bounds
// and failability its operands give it.
PNode cfAddMembership(PDag& dag, NodeKind k, PNode collection, PNode value) {
  const PNode m = dag.addNode(k, subvalue::kBool);
  m.addOperand(collection);
  m.addOperand(value);
  m.refreshFloatBounds();
  m.updateFailableByKind();
  return m;
}

// Resets r in place to kind k of sub value type s over `operands`, then
// narrows its bounds to what they give and clears a failability they rule
// out.
void cfReset(PNode r, NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
  resetNodeWith(r, k, s, [&] {
    for (const PNode o : operands) r.addOperand(o);
  });
  r.refreshFloatBounds();
  r.updateFailableByKind();
}

// The universe size of a list, set or family, or -1 when it has no size.
std::int64_t cfUniverseSize(PNode c) {
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(c.dataSet());
  return size == nullptr ? -1 : size->domainSize;
}

// or(...) whose operands are all contains(C, v) over a list or set, or
// family_contains(F, v) over a family, with one value v.
bool cfIsMembershipDisjunction(PNode r) {
  using namespace kind;
  if (r.type() != kOr || r.operandCount() == 0) return false;
  const PNode v = r.operand(0).operandCount() == 2 ? r.operand(0).operand(1) : PNode();
  if (v.isEmpty() || !cfIsIntegerScalar(v)) return false;
  for (const PNode m : r.operands()) {
    if (m.operandCount() != 2 || !(m.operand(1) == v)) return false;
    if (m.type() == kContains && cfIsCollectionDecision(m.operand(0))) continue;
    if (m.type() == kFamilyContains && m.operand(0).type() == kCollectionFamily) continue;
    return false;
  }
  return true;
}

}  // namespace

void ContainsFinder::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  rewriteComparisons();
  rewriteSingleCollectionFamilies();
  mergeDisjunctions();
}

void ContainsFinder::rewriteComparisons() {
  using namespace kind;
  std::vector<std::pair<int, std::uint32_t>> matches;
  CfCapture capture;
  const std::uint32_t n = dag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const int rule = cfComparisonRule(dag_.node(i), capture);
    if (rule != 0) matches.emplace_back(rule, i);
  }
  for (int rule = 1; rule <= 6; ++rule) {
    for (const auto& [matched, index] : matches) {
      const PNode r = dag_.node(index);
      // A match found on the graph as it was stays valid: a rewrite changes
      // only its own root. The test is repeated to keep that a checked fact.
      if (matched != rule || cfComparisonRule(r, capture) != rule) continue;
      const bool negated = rule % 2 == 0;
      const NodeKind k = rule == 3 || rule == 4 ? kFamilyContains : kContains;
      if (!negated) {
        cfReset(r, k, subvalue::kBool, {capture.collection, capture.value});
      } else {
        const PNode m = cfAddMembership(dag_, k, capture.collection, capture.value);
        cfReset(r, kNot, subvalue::kBool, {m});
      }
    }
  }
}

void ContainsFinder::rewriteSingleCollectionFamilies() {
  using namespace kind;
  const auto single = [](PNode r) {
    if ((r.type() != kFamilyContains && r.type() != kFind) || r.operandCount() != 2) return false;
    const PNode f = r.operand(0);
    return f.type() == kCollectionFamily && f.operandCount() == 1 && cfIsCollectionDecision(f.operand(0)) &&
           cfIsIntegerScalar(r.operand(1));
  };
  std::vector<std::uint32_t> matches;
  const std::uint32_t n = dag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (single(dag_.node(i))) matches.push_back(i);
  }
  for (const NodeKind rootKind : {kFamilyContains, kFind}) {
    for (const std::uint32_t index : matches) {
      const PNode r = dag_.node(index);
      if (r.type() != rootKind || !single(r)) continue;
      const PNode collection = r.operand(0).operand(0);
      const PNode value = r.operand(1);
      if (rootKind == kFamilyContains) {
        cfReset(r, kContains, subvalue::kBool, {collection, value});
        continue;
      }
      // find over one collection is 0 when the value is in it, else -1.
      const PNode m = cfAddMembership(dag_, kContains, collection, value);
      resetNodeWith(r, kSum, subvalue::kInt, [&] {
        r.addOperand(m);
        dag_.setValue(r.index, -1.0);
      });
      r.refreshFloatBounds();
      r.updateFailableByKind();
    }
  }
}

void ContainsFinder::mergeDisjunctions() {
  using namespace kind;
  const std::uint32_t n = dag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode r = dag_.node(i);
    if (!cfIsMembershipDisjunction(r)) continue;
    std::vector<PNode> collections;
    std::int64_t size = -1;
    bool sameSize = true;
    const auto take = [&](PNode c) {
      const std::int64_t s = cfUniverseSize(c);
      if (collections.empty()) size = s;
      if (s < 0 || s != size) sameSize = false;
      collections.push_back(c);
    };
    for (const PNode m : r.operands()) {
      if (!sameSize) break;
      if (m.type() == kContains) {
        take(m.operand(0));
      } else {
        for (const PNode c : m.operand(0).operands()) {
          if (!sameSize) break;
          take(c);
        }
      }
    }
    if (!sameSize || collections.size() < 2) continue;
    const PNode value = r.operand(0).operand(1);
    const PNode family = dag_.addNode(kCollectionFamily, subvalue::kInt);
    for (const PNode c : collections) family.addOperand(c);
    if (auto* data = dynamic_cast<DomainSizeDataSet*>(family.dataSet())) data->domainSize = size;
    if (auto* domain = dynamic_cast<CollectionFamilyDomain*>(family.domain())) domain->init(size);
    family.refreshFloatBounds();
    family.updateFailableByKind();
    cfReset(r, kFamilyContains, subvalue::kBool, {family, value});
  }
}

}  // namespace vorlan
