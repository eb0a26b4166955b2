// Masters carried by their memberships. A task x on exactly one of the
// resources L_k is written as a sum of memberships contains(L_k, c) equal to
// presence(x) (or a multiple of it, a fixed number, an integer expression),
// or as a partition or disjoint family of the collections; each form
// becomes one alternative node per master and value, whose alternatives are
// the membership copies of the master.
#include "scheduling/condenser/precedences/SAlternatives.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/precedences/SImplications.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace alternatives_detail {

// Accepts a null node and answers false for it.
bool isIntValued(PNode n) {
  return !n.isEmpty() && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

// An empty range is normalised to lo = 1, hi = -1. Callers that test the ends separately then see
// both "above 0" and "below 1", which detectPresenceAlternatives turns into an inconsistent
// master.
Int64Interval intRange(PNode n) {
  const Int64Interval r = toIntInterval(n.getBounds());
  return r.isEmpty() ? Int64Interval{1, -1} : r;
}

// True when the node must be satisfied: it is a constraint of the model, or a value fixed at 1
// that cannot fail. An equality that is merely a subexpression may be false and must not be turned
// into an alternative.
bool holds(PNode n) {
  if (n.isConstraint()) return true;
  const Int64Interval r = intRange(n);
  return r.lo == 1 && r.hi == 1 && !n.isFailable();
}

bool isEqualityKind(PNode n) {
  const NodeKind k = n.type();
  return k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq;
}

// A sum of at least `minOperands` memberships of one constant.
struct MembershipSum {
  // The sum's own constant is not copied here; it stays readable through sum.value().
  PNode sum;
  PNode value;  // the constant node every membership reads
  std::vector<PNode> collections;
};

// Rejects the sum if one operand is anything but contains(list or set, integer constant), because
// an unrelated term would make the count of memberships wrong. Collections are kept in operand
// order.
std::optional<MembershipSum> readMembershipSum(PNode s, std::uint32_t minOperands) {
  if (s.isEmpty() || s.type() != kind::kSum || s.operandCount() < minOperands || s.operandCount() == 0) {
    return std::nullopt;
  }
  MembershipSum m{s, PNode(), {}};
  for (std::uint32_t i = 0; i < s.operandCount(); ++i) {
    const PNode c = s.operand(i);
    if (c.type() != kind::kContains || c.operandCount() != 2) return std::nullopt;
    const PNode collection = c.operand(0);
    const PNode value = c.operand(1);
    if (collection.type() != kind::kList && collection.type() != kind::kSet) return std::nullopt;
    if (value.type() != kind::kConstant || !isIntValued(value)) return std::nullopt;
    // The first membership fixes the value and the others must agree. Two different constant nodes
    // are accepted when they hold the same integer.
    if (m.value.isEmpty()) {
      m.value = value;
    } else if (!(m.value == value) && toInt64Saturated(m.value.value()) != toInt64Saturated(value.value())) {
      return std::nullopt;
    }
    m.collections.push_back(collection);
  }
  return m;
}

// The subtraction is done in 128 bits, where it cannot overflow, and is then clamped to the
// engine's infinities. For instance, 0 minus INT64_MIN does not fit in 64 bits.
std::int64_t saturatedDifference(std::int64_t a, std::int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  if (d > kIntPlusInfinity) return kIntPlusInfinity;
  if (d < kIntMinusInfinity) return kIntMinusInfinity;
  return static_cast<std::int64_t>(d);
}

std::int64_t valueOf(PNode constant) { return toInt64Saturated(constant.value()); }

// presence(x) of an interval-valued node, or a one-operand integer product
// of it: x and the factor.
std::optional<std::pair<PNode, std::int64_t>> readPresenceSide(PNode b) {
  // Gives the interval x of presence(x), or a null node if the operand has another shape.
  const auto presenceOperand = [](PNode p) -> PNode {
    if (p.type() != kind::kPresence || p.operandCount() != 1) return PNode();
    const PNode x = p.operand(0);
    return nodeValueTypeOf(x.type()) == NodeValueType::Interval ? x : PNode();
  };
  const PNode x = presenceOperand(b);
  if (!x.isEmpty()) return std::make_pair(x, std::int64_t{1});
  // For example, 3 * presence(x) gives x with factor 3, meaning that three memberships hold when x
  // is present.
  if (b.type() == kind::kProduct && b.subValueType() == subvalue::kInt && b.operandCount() == 1) {
    const PNode y = presenceOperand(b.operand(0));
    if (!y.isEmpty()) return std::make_pair(y, toInt64Saturated(b.value()));
  }
  return std::nullopt;
}

// Sides (A, B) of a required equality, (op0, op1) tried before (op1, op0).
template <class ReadA, class ReadB>
auto eitherOrder(PNode root, ReadA readA, ReadB readB)
    -> std::optional<std::pair<typename decltype(readA(PNode()))::value_type,
                               typename decltype(readB(PNode()))::value_type>> {
  // The equality must hold, otherwise neither order is tried. An order counts only if both sides
  // can be read; if B fails after A succeeded, the swapped order is still tested.
  if (!isEqualityKind(root) || root.operandCount() != 2 || !holds(root)) return std::nullopt;
  for (int order = 0; order < 2; ++order) {
    const PNode a = root.operand(order == 0 ? 0 : 1);
    const PNode b = root.operand(order == 0 ? 1 : 0);
    auto ra = readA(a);
    if (!ra) continue;
    auto rb = readB(b);
    if (!rb) continue;
    return std::make_pair(*ra, *rb);
  }
  return std::nullopt;
}

// For example, contains(L0, 4) + contains(L1, 4) == 2 * presence(x) gives the two collections, the
// value 4, and x with factor 2.
std::optional<std::pair<MembershipSum, std::pair<PNode, std::int64_t>>> readPresenceRoot(PNode root) {
  return eitherOrder(
      root, [](PNode a) { return readMembershipSum(a, 2); }, readPresenceSide);
}

// Looser than the presence form: one membership is enough, and the other side may be any scalar
// integer or boolean expression, which becomes the count.
std::optional<std::pair<MembershipSum, PNode>> readEqualSumRoot(PNode root) {
  return eitherOrder(
      root, [](PNode a) { return readMembershipSum(a, 1); },
      [](PNode b) -> std::optional<PNode> {
        if (nodeValueTypeOf(b.type()) != NodeValueType::Scalar || !isIntValued(b)) return std::nullopt;
        return b;
      });
}

// partition or disjoint of one collection family.
PNode familyOf(PNode root) {
  // Requires a single collection family as operand and a root that must hold; other roots give a
  // null node.
  if (root.type() != kind::kPartition && root.type() != kind::kDisjoint) return PNode();
  if (root.operandCount() != 1 || !holds(root)) return PNode();
  const PNode f = root.operand(0);
  return f.type() == kind::kCollectionFamily ? f : PNode();
}

SIntervalVar* engineInterval(SchedulingTranslator& t, std::uint32_t index) { return t.intervalVarOf(index); }

}  // namespace alternatives_detail

// A negative value is answered with false without asking the collection variable, so false does
// not mean that the collection can hold c.
bool SCondenser::excludesValue(PNode collection, std::int64_t c) {
  if (c < 0) return false;
  return collectionVarOf(collection).isExcluded(c);
}

// Gives the copy of x for value c in each collection that does not exclude c. The result can be
// shorter than the list, or empty, while the caller's cardinality stays as it is.
std::vector<std::uint32_t> SCondenser::alternativesOf(PNode x, const std::vector<PNode>& collections,
                                                      std::int64_t c) {
  std::vector<std::uint32_t> result;
  for (const PNode l : collections) {
    if (excludesValue(l, c)) continue;
    const std::uint32_t v = intervalVarOf(VarKey(x, l, static_cast<std::int32_t>(c)));
    // Set before the node exists: callers hand the result straight to addAlternativeNode, which
    // links these copies to their master.
    intervalVars[v].flags |= kNodeLinkExpressed;
    result.push_back(v);
  }
  return result;
}

// Creates one of the three forms that build() tells apart: a count variable, a defined sum, or
// neither. cpNodes owns the node; alternativeNodes and the returned pointer merely refer to it, so
// they are valid only while cpNodes keeps it.
CPNodeAlternativeCt* SCondenser::addAlternativeNode(std::uint32_t master, std::vector<std::uint32_t> alternatives,
                                                    std::int64_t cardinality, std::int32_t countVar, PNode defined) {
  auto node = std::make_unique<CPNodeAlternativeCt>(master, std::move(alternatives), cardinality, countVar);
  if (!defined.isEmpty()) node->defined.push_back(defined);
  const auto addRead = [&node](PNode n) {
    if (!n.isEmpty()) node->read.push_back(n);
  };
  addRead(intervalVars[master].key.node);
  // The argument has been moved into the node, so the node's own list is the one to read here.
  for (const std::uint32_t a : node->alternatives) addRead(intervalVars[a].key.node);
  if (countVar >= 0) addRead(integerVars[static_cast<std::size_t>(countVar)].key.node);
  CPNodeAlternativeCt* raw = node.get();
  cpNodes.push_back(std::move(node));
  alternativeNodes.push_back(raw);
  return raw;
}

// Works backwards from the collections: each copy recorded for value c leads to its interval, and
// that interval to its variable outside any collection. The set merges an interval found in
// several collections and gives masters in increasing index order.
std::set<std::uint32_t> SCondenser::mastersOfValue(const std::vector<PNode>& collections, std::int64_t c) {
  std::set<std::uint32_t> masters;
  for (const PNode l : collections) {
    if (excludesValue(l, c)) continue;
    // The key with a null interval node lists the copies of all intervals for this collection and
    // value.
    const auto it = elementIntervals_.find(VarKey(PNode(), l, static_cast<std::int32_t>(c)));
    if (it == elementIntervals_.end()) continue;
    for (const std::uint32_t v : it->second) {
      const PNode x = intervalVars[v].key.node;
      // A copy without a model node has no master to name and is passed over.
      if (x.isEmpty()) continue;
      masters.insert(intervalVarOf(VarKey(x)));
    }
  }
  return masters;
}

void SCondenser::detectPresenceAlternatives() {
  using namespace alternatives_detail;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readPresenceRoot(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const auto found = readPresenceRoot(context.root);
    if (!found) return;
    const MembershipSum& sum = found->first;
    const auto [x, a] = found->second;
    // A factor below 1 gives no usable number of alternatives, so the equality is left as it is.
    if (a < 1) return;
    const std::int64_t c = valueOf(sum.value);
    const std::uint32_t m = intervalVarOf(VarKey(x));
    IntervalVar& master = intervalVars[m];
    const Int64Interval r = intRange(sum.sum);
    // The sum is either a or 0, so its bounds decide the presence. With a = 2, a range [0, 1]
    // makes the master absent and [1, 2] makes it present; an empty range sets both flags and so
    // marks the master inconsistent.
    if (r.hi < a) master.absent = 1;
    if (r.lo > 0) master.present = 1;
    if (master.present != 0 && master.absent != 0) master.consistent = 0;
    addAlternativeNode(m, alternativesOf(x, sum.collections, c), a, -1, PNode());
    // The marks keep later steps from translating this equality or its sum again:
    // detectEqualSumAlternatives and detectSumExpressionAlternatives skip condensed roots, so they
    // have to run after this method.
    markCondensed(context.root);
    markCondensed(sum.sum);
  });
  matcher.matchAll();
}

void SCondenser::detectFixedSumAlternatives() {
  using namespace alternatives_detail;
  if (dag_ == nullptr) return;
  const auto read = [](PNode n) -> std::optional<MembershipSum> {
    if (!isIntValued(n)) return std::nullopt;
    const Int64Interval r = toIntInterval(n.getBounds());
    // Only a sum whose bounds meet in one value has a fixed count.
    if (r.isEmpty() || r.lo != r.hi) return std::nullopt;
    return readMembershipSum(n, 2);
  };
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kSum}),
                         PLambdaPatternWithoutMatcher([read](const PNode& n) { return read(n).has_value(); }));
  matcher.addRule(rule, [this, read](const PMatcherContext& context) {
    const auto sum = read(context.root);
    if (!sum) return;
    // Removes the sum's constant to leave the number of memberships: a sum fixed at 3 with
    // constant 1 needs 2 of them.
    const std::int64_t h = saturatedDifference(toIntInterval(sum->sum.getBounds()).lo, toInt64Saturated(sum->sum.value()));
    if (h < 1) return;
    const std::int64_t c = valueOf(sum->value);
    const std::set<std::uint32_t> masters = mastersOfValue(sum->collections, c);
    // The copies found may belong to several intervals, and each master gets its own node with the
    // same cardinality h. With no master, no node is added and the sum stays uncondensed.
    for (const std::uint32_t m : masters) {
      addAlternativeNode(m, alternativesOf(intervalVars[m].key.node, sum->collections, c), h, -1, PNode());
    }
    if (!masters.empty()) markCondensed(sum->sum);
  });
  matcher.matchAll();
}

void SCondenser::detectEqualSumAlternatives() {
  using namespace alternatives_detail;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readEqualSumRoot(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    // An equality taken by the presence form can also be readable here, and a second set of
    // alternative nodes must not be built for it.
    if (isCondensed(context.root)) return;
    const auto found = readEqualSumRoot(context.root);
    if (!found) return;
    const MembershipSum& sum = found->first;
    const PNode b = found->second;
    const std::int64_t d = toInt64Saturated(sum.sum.value());
    const std::uint32_t w = integerVarOf(VarKey(b));
    IntegerVar& count = integerVars[w];
    const Int64Interval r = intRange(sum.sum);
    Int64Interval& range = count.valueRange;
    // The equality lets the count variable inherit the sum's bounds: [0, 5] and [1, 3] give [1,
    // 3]. Disjoint ranges such as [0, 1] and [3, 4] give [3, 1], which is empty and marks the
    // count absent. This narrowing stays in place even if no master is found below.
    if (r.isEmpty() || range.isEmpty()) {
      range = Int64Interval{1, -1};
    } else {
      range = Int64Interval{std::max(range.lo, r.lo), std::min(range.hi, r.hi)};
    }
    if (range.isEmpty()) count.absent = 1;
    if (count.present != 0 && count.absent != 0) count.consistent = 0;
    const std::int64_t c = valueOf(sum.value);
    const std::set<std::uint32_t> masters = mastersOfValue(sum.collections, c);
    for (const std::uint32_t m : masters) {
      // Since b = count + d, the number present is b - d, so -d is stored as the cardinality that
      // build() adds to the count variable. With d = 2 and b = 5, three alternatives are present.
      addAlternativeNode(m, alternativesOf(intervalVars[m].key.node, sum.collections, c), saturatedDifference(0, d),
                         static_cast<std::int32_t>(w), PNode());
    }
    if (!masters.empty()) {
      markCondensed(context.root);
      markCondensed(sum.sum);
    }
  });
  matcher.matchAll();
}

void SCondenser::detectSumExpressionAlternatives() {
  using namespace alternatives_detail;
  if (dag_ == nullptr) return;
  const auto read = [](PNode n) -> std::optional<MembershipSum> {
    // The form gives the sum a plain count plus constant, which has no way to express failure, so
    // a sum that can fail is refused.
    if (n.isFailable()) return std::nullopt;
    return readMembershipSum(n, 2);
  };
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kSum}),
                         PLambdaPatternWithoutMatcher([read](const PNode& n) { return read(n).has_value(); }));
  matcher.addRule(rule, [this, read](const PMatcherContext& context) {
    if (isCondensed(context.root)) return;
    const auto sum = read(context.root);
    if (!sum) return;
    const std::int64_t d = toInt64Saturated(sum->sum.value());
    const std::int64_t c = valueOf(sum->value);
    for (const std::uint32_t m : mastersOfValue(sum->collections, c)) {
      // In this form the cardinality is not a required number but the sum's constant d, and
      // passing the sum as the defined node is what tells build() so.
      addAlternativeNode(m, alternativesOf(intervalVars[m].key.node, sum->collections, c), d, -1, sum->sum);
    }
  });
  matcher.matchAll();
}

void SCondenser::detectFamilyAlternatives() {
  using namespace alternatives_detail;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kPartition, kind::kDisjoint}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return !familyOf(n).isEmpty(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    if (isCondensed(context.root)) return;
    const PNode family = familyOf(context.root);
    if (family.isEmpty()) return;
    const bool partition = context.root.type() == kind::kPartition;
    std::vector<PNode> collections;
    for (std::uint32_t i = 0; i < family.operandCount(); ++i) collections.push_back(family.operand(i));
    // The size of the first collection's universe sets the range of values, 0 to n - 1, examined
    // for the whole family.
    const std::int64_t n = collections.empty() ? 0 : collectionVarOf(collections.front()).universeSize;
    bool failed = false;
    for (std::int64_t j = 0; j < n; ++j) {
      std::set<std::uint32_t> masters = mastersOfValue(collections, j);
      // A disjoint family allows a value to be in no collection. A master is therefore kept only
      // if its presence is equivalent to membership of j in the family; otherwise a present master
      // would be forced into a collection the model does not demand.
      if (!partition) {
        for (auto it = masters.begin(); it != masters.end();) {
          it = presenceEquivalentToContains(family, static_cast<std::int32_t>(j), *it) ? std::next(it)
                                                                                      : masters.erase(it);
        }
      }
      // A value without a master is not covered by any alternative, so the root must stay in
      // force. The loop goes on, because the other values still gain their nodes.
      if (masters.empty()) {
        failed = true;
        continue;
      }
      for (const std::uint32_t m : masters) {
        const PNode x = intervalVars[m].key.node;
        CPNodeAlternativeCt* node = addAlternativeNode(m, alternativesOf(x, collections, j), 1, -1, PNode());
        if (!partition) {
          // The alternative also ties the master's presence to its copies, so the implication
          // recorded for the same family, value and interval is flagged as ignored.
          const auto it = implicationTable.find({family.index, static_cast<std::int32_t>(j), x.index});
          if (it != implicationTable.end()) it->second->flags |= CPNodeImplicationCt::kIgnored;
        } else if (!SCondenser::literalIsTrue(Literal(x, -1))) {
          // A master that may be absent keeps the partition's own statement
          // unless every alternative's interval is surely present.
          for (const std::uint32_t a : node->alternatives) {
            if ((intervalVars[a].flags & kNodePresent) == 0) failed = true;
          }
        }
      }
    }
    // The root is condensed only if each value was fully taken over. Otherwise the nodes already
    // added remain beside the original constraint.
    if (!failed) markCondensed(context.root);
  });
  matcher.matchAll();
}

// Posts the master and its copies in one of three forms: a fixed count, a new count variable that
// defines a sum, or a count derived from an existing variable. A missing engine interval makes it
// return false before anything is posted.
bool CPNodeAlternativeCt::build(SchedulingTranslator& translator) {
  using namespace alternatives_detail;
  SModel& m = translator.model();
  SIntervalVar* p = engineInterval(translator, master);
  if (p == nullptr) return false;
  std::vector<SIntervalVar*> bs;
  for (const std::uint32_t a : alternatives) {
    SIntervalVar* b = engineInterval(translator, a);
    if (b == nullptr) return false;
    bs.push_back(b);
  }
  if (countVar < 0 && defined.empty()) {
    m.postAlternativeCount(p, bs, cardinality);
    return true;
  }
  if (countVar < 0) {
    // The expression form: the sum is the count of present alternatives
    // plus the constant; the count is 0 when the master is absent.
    SIntegerVar* count = m.createIntegerVar(false, 0, static_cast<std::int64_t>(bs.size()));
    // The count constraint is skipped for an absent count variable, here and in the last form.
    if (!count->isAbsent()) m.postAlternativeCountVar(p, bs, count);
    // When the master may be absent, this demands "master present or count equal to 0". With an
    // absent master the first part is the constant 0, so the count is forced to 0 and the sum
    // reduces to its constant.
    if (!p->isPresent()) {
      SIntegerVar* none = m.createEqualConstant(count, 0);
      SIntegerVar* present = p->isAbsent() ? static_cast<SIntegerVar*>(m.getIntegerConstant(0)) : p->makePresenceVar();
      m.postLessOrEqual(m.getIntegerConstant(1), m.createOr(present, none));
    }
    // With constant 4 and two alternatives present, the recorded sum is 2 + 4 = 6.
    SIntegerVar* e = m.createPlusConstant(count, cardinality);
    translator.recordTranslation(defined.front(), e, true, false);
    return true;
  }
  // The count variable is a condenser index, not a model node, so it is resolved through the
  // translator. The node is refused if no integer variable comes back.
  auto* a = dynamic_cast<SIntegerVar*>(translator.condensedIntegerVarOf(static_cast<std::uint32_t>(countVar)));
  if (a == nullptr) return false;
  SIntegerVar* e = m.createPlusConstant(a, cardinality);
  if (!e->isAbsent()) m.postAlternativeCountVar(p, bs, e);
  return true;
}

}  // namespace vorlan
