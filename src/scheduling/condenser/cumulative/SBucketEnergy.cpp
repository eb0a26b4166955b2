/*
 * Turns sums of height times overlap with a constant time window into shared engine expressions.
 * The detection pass runs two collectors, one for explicit sums and one for fun_sums. Both reduce
 * a root to a sorted list of weighted tasks plus a window and put it in one table, where roots
 * with equal lists meet whatever their operand order was. Each group of the table becomes a node
 * that holds only condenser indices. Its build step later resolves those indices through a
 * translator and records one engine energy for each root.
 */
#include "scheduling/condenser/cumulative/SBucketEnergy.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace bucket_energy {

namespace detail {

// Booleans count as integers, so a 0/1 decision can serve as a height or a factor.
bool isIntSub(PNode n) noexcept { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

bool isIntScalar(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Scalar && isIntSub(n); }

bool isIntConstant(PNode n) { return n.type() == kind::kConstant && isIntSub(n); }

bool isIntervalValued(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

// A saturated or undefined coefficient has no exact integer value.
bool isSaturated(std::int64_t v) noexcept {
  return v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity;
}

// Compares two optional node references: a missing one first, two present
// ones by index.
int compareNodes(PNode a, PNode b) noexcept {
  if (a.isEmpty() != b.isEmpty()) return a.isEmpty() ? -1 : 1;
  if (a.isEmpty() || a.index == b.index) return 0;
  return a.index < b.index ? -1 : 1;
}

// The interval and the window of count(interval_intersection(W, I)) in
// either operand order; the window must be `window` when given.
std::optional<std::pair<PNode, PNode>> overlapOf(PNode o, PNode window) {
  // Operand 0 is tried as the window first, so with no window given an intersection of two fixed
  // intervals takes its first operand as the window and the second as the task.
  if (o.type() != kind::kCount || o.operandCount() != 1) return std::nullopt;
  const PNode x = o.operand(0);
  if (x.type() != kind::kIntervalIntersection || x.operandCount() != 2) return std::nullopt;
  for (std::uint32_t side = 0; side < 2; ++side) {
    const PNode w = x.operand(side);
    const PNode i = x.operand(1 - side);
    // A given window is compared as a node, not by its bounds, while a free one only has to have
    // constant ends.
    const bool windowOk = window.isEmpty() ? isBucketWindow(w) : w == window;
    if (windowOk && isIntervalValued(i)) return std::make_pair(i, w);
  }
  return std::nullopt;
}

// The value of a constant index leaf: none (the argument is the only term).
std::int64_t noValue(PNode) { return kIntUndefined; }

// The terms are stable-sorted: insertion sort for short lists, a buffered
// merge sort above.
template <class T, class Less>
void stableSort(std::vector<T>& v, Less less) {
  if (v.size() <= 32) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      // An element moves left only past strictly greater ones, so equal elements keep their order,
      // as they do with std::stable_sort below.
      T x = v[i];
      std::size_t j = i;
      for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
      v[j] = x;
    }
    return;
  }
  std::stable_sort(v.begin(), v.end(), less);
}

// The terms and the window of a fun_sum root; the window is empty when
// the root does not match.
std::pair<std::vector<BucketTerm>, PNode> funSumTerms(SCondenser& condenser, PNode root, bool& valid) {
  // Stays false on every early return and turns true only once all terms are built and sorted.
  valid = false;
  std::vector<BucketTerm> terms;
  if (root.type() != kind::kFunSum || root.subValueType() != subvalue::kInt || root.operandCount() != 2) return {};
  const PNode collection = root.operand(0);
  const PNode function = root.operand(1);
  if (function.type() != kind::kFunction || !isIntSub(function) || function.operandCount() != 2) return {};
  const PNode argument = function.operand(0);
  const PNode body = function.operand(1);
  if (argument.type() != kind::kFunArg || !isIntSub(argument)) return {};
  // The empty second argument lets the body choose its own window; the terms built below all share
  // it.
  const std::optional<OverlapTerm> term = readOverlapTerm(body, PNode());
  if (!term) return {};
  const AffineAtSumMatch intervals = AffineAtSumMatch::forElementNodes(term->interval, argument, &noValue, nullptr);
  if (!intervals.valid()) return {};
  // A height read from an array of decisions or expressions gives a height
  // variable per task; one read from a constant table multiplies the
  // coefficient.
  std::optional<AffineAtSumMatch> heightNodes;
  std::optional<AffineAtSumMatch> heightValues;
  if (!term->height.isEmpty()) {
    const PNode table = term->height.operandCount() > 0 ? term->height.operand(0) : PNode();
    const bool constantTable = !table.isEmpty() && (table.type() == kind::kConstArray || table.type() == kind::kCompactArray);
    // Values of a constant table are folded into the coefficient, so such terms keep heightVar at
    // -1 and need no engine variable for the height.
    if (constantTable && term->height.type() == kind::kAt && isIntSub(term->height)) {
      AffineAtSumMatch values(term->height, argument, &noValue, nullptr);
      if (!values.valid()) return {};
      heightValues.emplace(std::move(values));
    } else {
      AffineAtSumMatch nodes = AffineAtSumMatch::forElementNodes(term->height, argument, &noValue, nullptr);
      if (!nodes.valid()) return {};
      heightNodes.emplace(std::move(nodes));
    }
  }
  std::int64_t first = 0;
  std::int64_t last = 0;
  const bool overCollection = collection.type() == kind::kList || collection.type() == kind::kSet;
  if (overCollection) {
    // A list or set contributes one term for each index from 0 to domainSize - 1, whichever
    // elements end up in it. Without a known size the terms cannot be enumerated and the root is
    // given up.
    const auto* size = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
    if (size == nullptr || size->domainSize < 0) return {};
    last = size->domainSize;
  } else if (collection.type() == kind::kRange && collection.operandCount() == 2 &&
             isIntConstant(collection.operand(0)) && isIntConstant(collection.operand(1))) {
    // The range is half open: range(2, 5) gives the terms for 2, 3 and 4. A negative start or an
    // empty range is refused.
    first = collection.operand(0).getIntValue();
    last = collection.operand(1).getIntValue();
    if (first < 0 || last <= first) return {};
  } else {
    return {};
  }
  for (std::int64_t i = first; i < last; ++i) {
    const PNode interval = intervals.buildNode(i);
    // One element that cannot be rebuilt as an interval rejects the whole root, because the energy
    // of a partial task list would differ from the sum.
    if (interval.isEmpty() || !isIntervalValued(interval)) return {};
    BucketTerm t;
    // Over a collection the key also carries the collection and the index, so the same interval
    // reached through another list or as a plain interval is a different term.
    t.key = overCollection ? SCondenser::VarKey(interval, collection, static_cast<std::int32_t>(i))
                           : SCondenser::VarKey(interval);
    t.coefficient = term->factor;
    if (heightNodes) {
      const PNode h = heightNodes->buildNode(i);
      if (h.isEmpty() || !isIntScalar(h)) return {};
      // The factor stays in the coefficient, so the full height is coefficient times this
      // variable.
      t.heightVar = static_cast<std::int32_t>(condenser.integerVarOf(SCondenser::VarKey(h)));
    } else if (heightValues) {
      const std::int64_t v = heightValues->collectTerms(i);
      if (v == kIntUndefined) return {};
      // With a factor of 2 and a table value of 3 the coefficient becomes 6. A product that
      // saturates has lost its exact value, so the root is refused.
      t.coefficient = multiplyInt64Saturated(t.coefficient, v);
      if (isSaturated(t.coefficient)) return {};
    }
    terms.push_back(t);
  }
  stableSort(terms, termBefore);
  valid = true;
  return {std::move(terms), term->window};
}

// The groups of the pass: one per term list, in the order first met, with
// the (window, root) pairs of its sums.
struct BucketGroup {
  std::vector<BucketTerm> terms;
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, PNode>> sums;
};

// Groups roots by term list. The window is left out of the hash, since sums over the same tasks
// with different windows are meant to share a group. Lists must be sorted by termBefore before
// they are added: both the hash and sameTerms depend on the order.
class BucketTable {
 public:
  void add(std::vector<BucketTerm> terms, std::pair<std::int64_t, std::int64_t> window, PNode root) {
    std::uint64_t h = terms.size();
    for (const BucketTerm& t : terms) {
      h = SCondenser::hashCombine(h, SCondenser::hashVarKey(t.key));
      h = SCondenser::hashCombine(h, static_cast<std::uint64_t>(t.coefficient));
      h = SCondenser::hashCombine(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(t.heightVar)));
    }
    // Holds positions in groups rather than pointers, because groups may reallocate as it grows. A
    // hash match is confirmed by sameTerms, so a collision cannot merge different lists.
    std::vector<std::size_t>& candidates = byHash_[h];
    for (const std::size_t g : candidates) {
      if (sameTerms(groups[g].terms, terms)) {
        groups[g].sums.emplace_back(window, root);
        return;
      }
    }
    candidates.push_back(groups.size());
    groups.push_back(BucketGroup{std::move(terms), {{window, root}}});
  }

  std::vector<BucketGroup> groups;

 private:
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> byHash_;
};

// Explicit sums and scalar sums whose every operand is an overlap term on
// one window.
void collectExplicitBucketSums(SCondenser& condenser, BucketTable& table) {
  PDag& dag = *condenser.dag();
  const std::uint32_t count = dag.nodeCount();
  for (std::uint32_t q = 0; q < count; ++q) {
    const PNode root(&dag, q);
    const NodeKind k = root.type();
    if ((k != kind::kSum && k != kind::kScalarSum) || root.subValueType() != subvalue::kInt) continue;
    if (root.operandCount() == 0 || condenser.isCondensed(root)) continue;
    std::vector<OverlapTerm> read;
    // Empty until the first operand is read; that operand then fixes the window which
    // readOverlapTerm demands of the later ones. A sum mixing two windows is therefore not
    // matched.
    PNode window;
    bool matched = true;
    for (std::uint32_t i = 0; i < root.operandCount() && matched; ++i) {
      const std::optional<OverlapTerm> t = readOverlapTerm(root.operand(i), window);
      if (!t) {
        matched = false;
        break;
      }
      window = t->window;
      read.push_back(*t);
    }
    if (!matched) continue;
    std::vector<BucketTerm> terms;
    // The second pass starts only after every operand has matched, so a sum that fails to match
    // asks the condenser for no height variables.
    bool representable = true;
    for (std::uint32_t i = 0; i < root.operandCount(); ++i) {
      const OverlapTerm& t = read[i];
      // A scalar sum's own coefficient multiplies the factor inside the operand: 3 times the
      // product 2 x h x count(...) gives coefficient 6 with height variable h.
      const std::int64_t c = k == kind::kScalarSum ? root.getIntCoefficient(i) : 1;
      BucketTerm term;
      term.key = SCondenser::VarKey(t.interval);
      term.coefficient = multiplyInt64Saturated(c, t.factor);
      if (detail::isSaturated(term.coefficient)) representable = false;
      if (!t.height.isEmpty()) term.heightVar = static_cast<std::int32_t>(condenser.integerVarOf(SCondenser::VarKey(t.height)));
      terms.push_back(term);
    }
    // Leaves before any node is marked, so a sum with an inexact coefficient keeps its operands
    // uncondensed.
    if (!representable) continue;
    for (std::uint32_t i = 0; i < root.operandCount(); ++i) {
      const OverlapTerm& t = read[i];
      const PNode intersection = t.count.operand(0);
      // The intersection and the count are tested for restriction and keep marks before they are
      // marked condensed; the sum's direct operand is marked without that test. The root itself is
      // not marked here.
      if (intersection.restrictionMarks() == 0 && intersection.keepMarks() == 0) condenser.markCondensed(intersection);
      if (t.count.restrictionMarks() == 0 && t.count.keepMarks() == 0) condenser.markCondensed(t.count);
      condenser.markCondensed(root.operand(i));
    }
    stableSort(terms, termBefore);
    table.add(std::move(terms), windowRangeOf(window), root);
  }
}

// Handles the fun_sum roots. Unlike the explicit sums, it marks no node of the body as condensed.
void collectFunSums(SCondenser& condenser, BucketTable& table) {
  PDag& dag = *condenser.dag();
  // The count is read once, so nodes that might be appended while elements are rebuilt are not
  // visited as roots.
  const std::uint32_t count = dag.nodeCount();
  for (std::uint32_t q = 0; q < count; ++q) {
    const PNode root(&dag, q);
    if (root.type() != kind::kFunSum || condenser.isCondensed(root)) continue;
    bool valid = false;
    auto [terms, window] = funSumTerms(condenser, root, valid);
    // A list or set of domain size 0 is valid but yields no terms, and is dropped here.
    if (!valid || terms.empty()) continue;
    table.add(std::move(terms), windowRangeOf(window), root);
  }
}

// Gives null for a missing object or one that is not an integer variable, testing category and
// type before each cast. The build step treats null as failure.
SIntegerVar* integerOf(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* v = static_cast<SVar*>(object);
  return v->type() == SVarType::Integer ? static_cast<SIntegerVar*>(v) : nullptr;
}

}  // namespace detail

bool termBefore(const BucketTerm& a, const BucketTerm& b) noexcept {
  if (const int c = detail::compareNodes(a.key.node, b.key.node); c != 0) return c < 0;
  if (const int c = detail::compareNodes(a.key.collection, b.key.collection); c != 0) return c < 0;
  // Elements compare as unsigned, so a negative one sorts after the non-negative ones: -1 becomes
  // 4294967295.
  const auto ea = static_cast<std::uint32_t>(a.key.element);
  const auto eb = static_cast<std::uint32_t>(b.key.element);
  if (ea != eb) return ea < eb;
  if ((a.heightVar >= 0) != (b.heightVar >= 0)) return a.heightVar >= 0;
  if (a.heightVar != b.heightVar) return a.heightVar < b.heightVar;
  return a.coefficient < b.coefficient;
}

// Compares position by position, so it recognises equal task sets only when both lists are in
// termBefore order.
bool sameTerms(const std::vector<BucketTerm>& a, const std::vector<BucketTerm>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].key == b[i].key) || a[i].coefficient != b[i].coefficient || a[i].heightVar != b[i].heightVar) {
      return false;
    }
  }
  return true;
}

bool isBucketWindow(PNode node) {
  if (node.type() == kind::kRange) {
    // The order of the two constants is not checked: range(5, 3) is accepted and windowRangeOf
    // turns it into the empty window.
    return node.operandCount() == 2 && detail::isIntConstant(node.operand(0)) &&
           detail::isIntConstant(node.operand(1));
  }
  if (!detail::isIntervalValued(node)) return false;
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
  if (domain == nullptr) return false;
  const IntervalBounds& b = domain->bounds();
  // An interval that might be absent is refused, as its overlap with a task would then depend on
  // its presence and not on the fixed bounds alone.
  const bool neverAbsent = b.void_.lo == 0 && b.void_.hi == 0;
  return neverAbsent && b.start.lo == b.start.hi && b.end.lo == b.end.hi;
}

std::pair<std::int64_t, std::int64_t> windowRangeOf(PNode window) {
  std::int64_t s = 1;
  std::int64_t e = -1;
  if (window.type() == kind::kRange) {
    s = window.operand(0).getIntValue();
    e = window.operand(1).getIntValue();
  } else if (const auto* domain = dynamic_cast<const IntervalDomain*>(window.domain())) {
    // The lower bound is enough, since isBucketWindow accepts only intervals whose start and end
    // are fixed.
    s = toIntInterval(domain->bounds().start).lo;
    e = toIntInterval(domain->bounds().end).lo;
  }
  // range(5, 3) becomes [1, -1], while range(4, 4) stays [4, 4] because only e < s counts as
  // empty.
  if (e < s) return {1, -1};
  return {s, e};
}

std::optional<OverlapTerm> readOverlapTerm(PNode term, PNode window) {
  OverlapTerm t;
  if (term.type() == kind::kProduct) {
    if (!detail::isIntSub(term)) return std::nullopt;
    // A product node carries its constant apart from its operands: 3 x h x count(...) has the
    // value 3 and the two operands h and count(...).
    t.factor = term.getIntValue();
    if (detail::isSaturated(t.factor)) return std::nullopt;
    if (term.operandCount() == 1) {
      const auto o = detail::overlapOf(term.operand(0), window);
      if (!o) return std::nullopt;
      t.interval = o->first;
      t.window = o->second;
      t.count = term.operand(0);
      return t;
    }
    if (term.operandCount() != 2) return std::nullopt;
    // Either operand may be the overlap. If both qualify, the first is taken as the count and the
    // other becomes the height, provided it is an integer scalar.
    for (std::uint32_t side = 0; side < 2; ++side) {
      const PNode h = term.operand(1 - side);
      const auto o = detail::overlapOf(term.operand(side), window);
      if (!o || !detail::isIntScalar(h)) continue;
      t.interval = o->first;
      t.window = o->second;
      t.count = term.operand(side);
      t.height = h;
      return t;
    }
    return std::nullopt;
  }
  const auto o = detail::overlapOf(term, window);
  if (!o) return std::nullopt;
  t.interval = o->first;
  t.window = o->second;
  t.count = term;
  return t;
}

std::pair<bool, std::vector<BucketTerm>> bucketTermsOfFunSum(SCondenser& condenser, PNode root) {
  bool valid = false;
  // The window is dropped; when valid is false the list is empty.
  auto terms = detail::funSumTerms(condenser, root, valid).first;
  return {valid, std::move(terms)};
}

}  // namespace bucket_energy

// Both collectors fill the same table. A fun_sum over a constant range makes keys without a
// collection, so it can join the group of an explicit sum over the same intervals.
void SCondenser::detectBucketEnergies() {
  using namespace bucket_energy;
  if (dag_ == nullptr) return;
  detail::BucketTable table;
  detail::collectExplicitBucketSums(*this, table);
  detail::collectFunSums(*this, table);
  for (detail::BucketGroup& group : table.groups) {
    auto node = std::make_unique<CPNodeBucketExpr>();
    for (const BucketTerm& t : group.terms) {
      // intervals and heights grow in step, and build pairs them by position.
      node->intervals.push_back(intervalVarOf(t.key));
      node->heights.emplace_back(t.coefficient, t.heightVar);
    }
    auto& sums = group.sums;
    // Orders by window start, then end, then root index. Windows and roots are then filled from
    // this one order, which is what lets build assign energies[k] to roots[k].
    detail::stableSort(sums, [](const auto& a, const auto& b) {
      if (a.first.first != b.first.first) return a.first.first < b.first.first;
      if (a.first.second != b.first.second) return a.first.second < b.first.second;
      return a.second.index < b.second.index;
    });
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    for (const auto& [w, root] : sums) {
      windows.push_back(w);
      node->roots.push_back(root);
      node->defined.push_back(root);
    }
    node->windows = internPairVector(SIntervalSetEntry::fromPairs(std::move(windows)));
    for (const std::uint32_t v : node->intervals) {
      const PNode n = intervalVars[v].key.node;
      if (!n.isEmpty()) node->read.push_back(n);
    }
    for (const auto& h : node->heights) {
      // A negative index means the coefficient alone is the height, so there is no variable node
      // to read.
      if (h.second < 0) continue;
      const PNode n = integerVars[static_cast<std::size_t>(h.second)].key.node;
      if (!n.isEmpty()) node->read.push_back(n);
    }
    cpNodes.push_back(std::move(node));
  }
}

bool CPNodeBucketExpr::build(SchedulingTranslator& translator) {
  // One condenser serves the translations of every task's engine model:
  // what was built belongs to a translator, not to this node. The roots are
  // recorded together, so a recorded root means this translator built the
  // expression already.
  for (const PNode r : roots) {
    if (translator.hasNodeObject(r)) return true;
  }
  SModel& m = translator.model();
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> ys;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    SIntervalVar* x = translator.intervalVarOf(intervals[i]);
    // Each return of false comes before the first recordTranslation below, so a refused expression
    // leaves no root recorded and the early check above stays reliable.
    if (x == nullptr) return false;
    const auto [coefficient, var] = heights[i];
    SIntegerVar* y = nullptr;
    // The pair (6, -1) gives the constant height 6; the pair (2, 4) gives twice condenser integer
    // variable 4.
    if (var < 0) {
      y = m.getIntegerConstant(coefficient);
    } else {
      SIntegerVar* h = bucket_energy::detail::integerOf(translator.condensedIntegerVarOf(static_cast<std::uint32_t>(var)));
      if (h == nullptr) return false;
      y = m.createTimesConstant(h, coefficient);
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  // The windows index was interned in the condenser and is used here to look up the translator's
  // engine set, so it must lie within that list.
  if (windows >= translator.engineIntervalSets().size()) return false;
  SConstantIntervalSet* set = translator.engineIntervalSets()[windows];
  const std::vector<SIntegerVar*> energies = m.createBucketEnergy(xs, ys, set);
  // Roots and energies are matched by position, so a differing count would attach energies to the
  // wrong windows.
  if (energies.size() != roots.size()) return false;
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const PNode r = roots[k];
    // A sum may carry a constant beside its operands, which the bucket energy does not include:
    // for 7 + h x count(...) with energy 12 the root gets 19. A fun_sum adds 0.
    const bool sum = (r.type() == kind::kSum || r.type() == kind::kScalarSum) && bucket_energy::detail::isIntSub(r);
    SIntegerVar* e = m.createPlusConstant(energies[k], sum ? r.getIntValue() : 0);
    e->setPresent();
    translator.recordTranslation(r, e, true, false);
  }
  return true;
}

}  // namespace vorlan
