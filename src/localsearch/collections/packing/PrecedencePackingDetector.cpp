/*
 * Scans the presolved graph for order constraints between blocks of one collection family, then
 * for the costs of placing those blocks. Two searches share one comparison scan and feed
 * precedences into a row per family; the row number indexes the family record and its cost slots
 * alike. The cost step comes second because it attaches costs only to families that already have a
 * row. The reports read the results without changing them.
 */
#include "localsearch/collections/packing/PrecedencePackingDetector.h"

#include <cmath>
#include <ostream>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/collections/patterns/FindPatterns.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace precedence_packing_detection {

// Returns 0 without domain-size data or with a size that is not positive; the family then has no
// blocks and blockOf rejects every constant. Larger sizes are clamped to the 32-bit maximum.
std::uint32_t domainSizeOf(const PDag& g, std::uint32_t node) {
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(g.dataSet(node));
  if (data == nullptr || data->domainSize <= 0) return 0;
  return data->domainSize > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data->domainSize);
}

// Calls visit(kind, operands) on every constraint comparing two operands
// with <= or >=.
template <class Visit>
void forEachComparison(PDag& g, Visit visit) {
  for (std::uint32_t node = 0; node < g.nodeCount(); ++node) {
    // A comparison that is not a constraint may be false in a solution, so it orders nothing.
    if (!g.node(node).isConstraint()) continue;
    const NodeKind k = g.type(node);
    if (k != kind::kLeq && k != kind::kGeq) continue;
    const PNodeList& ops = g.operands(node);
    if (ops.size() != 2) continue;
    visit(k, ops);
  }
}

}  // namespace precedence_packing_detection

void PrecedencePackingDetector::detect() {
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) *os << "--- Detecting precedence packing relation ---" << std::endl;
  detectPrecedences();
  detectMinMaxPrecedences();
  reportFamilies();
  // A row is created before the constants are checked, so a family can be present here with no
  // recorded precedence.
  if (families_.empty()) return;
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    *os << "--- Detecting allocation costs for precedence packing families ---" << std::endl;
  }
  detectAllocationCosts();
  reportAllocationCosts();
}

// The result is 64 bits wide so that -1 stays apart from any 32-bit node index.
std::int64_t PrecedencePackingDetector::findFamily(std::uint32_t node) const { return constantFindFamily(*model_, node); }

void PrecedencePackingDetector::detectPrecedences() {
  PDag& g = *model_;
  precedence_packing_detection::forEachComparison(g, [&](NodeKind k, const PNodeList& ops) {
    const std::int64_t f0 = findFamily(ops[0]);
    const std::int64_t f1 = findFamily(ops[1]);
    // When neither side is a find, both values are -1 and equal, so the sign test is needed as
    // well as the comparison.
    if (f0 < 0 || f0 != f1) return;
    const std::uint32_t row = familyRow(static_cast<std::uint32_t>(f0));
    if (k == kind::kLeq) {
      addPrecedence(row, ops[0], ops[1]);
    } else {
      // The operands are swapped for >=: find(F, 3) >= find(F, 5) records block 5 before block 3.
      addPrecedence(row, ops[1], ops[0]);
    }
  });
}

void PrecedencePackingDetector::detectMinMaxPrecedences() {
  PDag& g = *model_;
  precedence_packing_detection::forEachComparison(g, [&](NodeKind k, const PNodeList& ops) {
    // find(F, c0) >= max(...) and find(F, c0) <= min(...), either way round.
    std::uint32_t single = 0;
    std::uint32_t group = 0;
    bool matched = false;
    for (const std::uint32_t side : {0u, 1u}) {
      const std::uint32_t other = 1 - side;
      const NodeKind groupKind = g.type(ops[other]);
      const bool findFirst = side == 0;
      // The find must be the larger side to face a max and the smaller side to face a min. For
      // max(...) <= find(F, 4) the find is at side 1, so both comparisons are false, their
      // equality is true, and a max is wanted.
      const bool wantsMax = (k == kind::kGeq) == findFirst;
      if (groupKind != (wantsMax ? kind::kMax : kind::kMin)) continue;
      if (findFamily(ops[side]) < 0) continue;
      single = ops[side];
      group = ops[other];
      matched = true;
      break;
    }
    if (!matched) return;
    const std::int64_t family = findFamily(single);
    const PNodeList& members = g.operands(group);
    // Over an empty group sameFamily would stay true and a row would be created for nothing.
    if (members.size() == 0) return;
    bool sameFamily = true;
    // One member outside the family rejects the whole constraint, including the members that do
    // match.
    for (const std::uint32_t m : members) sameFamily = sameFamily && findFamily(m) == family;
    if (!sameFamily) return;
    const std::uint32_t row = familyRow(static_cast<std::uint32_t>(family));
    const bool isMax = g.type(group) == kind::kMax;
    // A bound on a max or min holds for each member, so the constraint splits: find(F, 2) <=
    // min(find(F, 5), find(F, 6)) records 2 before 5 and 2 before 6.
    for (const std::uint32_t m : members) {
      if (isMax) {
        addPrecedence(row, m, single);
      } else {
        addPrecedence(row, single, m);
      }
    }
  });
}

std::uint32_t PrecedencePackingDetector::familyRow(std::uint32_t familyNode) {
  const auto it = familyIndex_.find(familyNode);
  if (it != familyIndex_.end()) return it->second;
  const PDag& g = *model_;
  // The row is the size before the append. The record, its cost slots and its index entry must be
  // added together, or rows would no longer match. The append may reallocate families_, so don't
  // hold a reference to a family across a call.
  const auto row = static_cast<std::uint32_t>(families_.size());
  PrecedencePackingFamily family;
  family.familyNode = static_cast<std::int32_t>(familyNode);
  const PNodeList& collections = g.operands(familyNode);
  // The block count is taken from the first collection alone; a family without collections gets 0.
  family.n = collections.size() == 0 ? 0 : precedence_packing_detection::domainSizeOf(g, collections[0]);
  family.predecessors.assign(family.n, {});
  family.successors.assign(family.n, {});
  families_.push_back(std::move(family));
  costSlots_.emplace_back(collections.size(), -1);
  familyIndex_.emplace(familyNode, row);
  return row;
}

std::int64_t PrecedencePackingDetector::blockOf(std::uint32_t row, std::uint32_t find) const {
  const PDag& g = *model_;
  const double v = std::trunc(g.value(g.operands(find)[1]));
  // The negated test also turns NaN into -1. The upper bound is exclusive: with n = 10, constant 9
  // is a block and 10 is not.
  if (!(v >= 0) || v >= static_cast<double>(families_[row].n)) return -1;
  return static_cast<std::int64_t>(v);
}

void PrecedencePackingDetector::addPrecedence(std::uint32_t row, std::uint32_t findA, std::uint32_t findB) {
  const std::int64_t a = blockOf(row, findA);
  const std::int64_t b = blockOf(row, findB);
  // A constant outside the blocks names no block of the family.
  if (a < 0 || b < 0) return;
  PrecedencePackingFamily& family = families_[row];
  // Both lists are written for each arc so that they stay mirror images, which the level and
  // attributed-value computations rely on. A repeated constraint adds a repeated entry to both.
  family.predecessors[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(a));
  family.successors[static_cast<std::size_t>(a)].push_back(static_cast<std::uint32_t>(b));
}

void PrecedencePackingDetector::reportFamilies() const {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  if (families_.empty()) {
    *os << "No precedence packing families detected" << std::endl;
    return;
  }
  for (std::size_t i = 0; i < families_.size(); ++i) {
    std::size_t k = 0;
    // Each recorded precedence has exactly one predecessor entry, so the summed lengths give the
    // count, repeats included.
    for (const auto& list : families_[i].predecessors) k += list.size();
    *os << "- family " << i << ": " << k << " precedence constraints" << std::endl;
  }
}

// Matches from the sum down to the array access, checking operand counts before indexing. The
// outputs are written only on a full match.
bool PrecedencePackingDetector::costTerm(std::uint32_t node, std::uint32_t& set, std::uint32_t& array) const {
  const PDag& g = *model_;
  if (g.type(node) != kind::kFunSum) return false;
  const PNodeList& ops = g.operands(node);
  if (ops.size() != 2 || g.type(ops[0]) != kind::kSet || g.type(ops[1]) != kind::kFunction) return false;
  const PNodeList& fn = g.operands(ops[1]);
  if (fn.size() != 2 || !isIntegralArgument(g, fn[0])) return false;
  const std::uint32_t body = fn[1];
  if (g.type(body) != kind::kAt) return false;
  const PNodeList& at = g.operands(body);
  if (at.size() != 2 || g.type(at[0]) != kind::kConstArray ||
      !isIntegralArgument(g, at[1])) {
    return false;
  }
  set = ops[0];
  array = at[0];
  return true;
}

// Depth-first search over operands with an explicit stack, so a deep graph does not use up the
// call stack. The seen marks keep shared operands from being expanded twice. A node counts as
// depending on itself.
bool PrecedencePackingDetector::dependsOn(std::uint32_t from, std::uint32_t target) const {
  const PDag& g = *model_;
  std::vector<char> seen(g.nodeCount(), 0);
  std::vector<std::uint32_t> stack{from};
  while (!stack.empty()) {
    const std::uint32_t x = stack.back();
    stack.pop_back();
    if (x == target) return true;
    if (seen[x] != 0) continue;
    seen[x] = 1;
    for (const std::uint32_t c : g.operands(x)) {
      if (seen[c] == 0) stack.push_back(c);
    }
  }
  return false;
}

// The family must already have a row, since at() throws otherwise. With neither a disjoint nor a
// partition parent, the family keeps its defaults: partition, dummy position 0.
void PrecedencePackingDetector::detectModelType(std::uint32_t familyNode, std::uint32_t objectiveNode) {
  PDag& g = *model_;
  PrecedencePackingFamily& family = families_[familyIndex_.at(familyNode)];
  const PNodeList& parents = g.parents(familyNode);
  const std::vector<std::uint32_t> walk(parents.begin(), parents.end());
  // A disjoint parent decides before a partition parent.
  for (const std::uint32_t p : walk) {
    if (g.type(p) != kind::kDisjoint) continue;
    family.modelType = PrecedencePackingFamily::kDisjoint;
    family.dummySet = -1;
    return;
  }
  for (const std::uint32_t p : walk) {
    if (g.type(p) == kind::kPartition) {
      family.modelType = PrecedencePackingFamily::kPartition;
      const PNodeList& collections = g.operands(familyNode);
      const std::uint32_t T = collections.size();
      family.dummySet = static_cast<std::int32_t>(T) - 1;
      // With four collections the candidate is position 3, and it becomes -1 if the objective
      // reaches that collection. With no collections, T - 1 is already -1.
      if (T > 0 && dependsOn(objectiveNode, collections[T - 1])) family.dummySet = -1;
      return;
    }
  }
}

void PrecedencePackingDetector::detectAllocationCosts() {
  PDag& g = *model_;
  std::vector<std::uint32_t> objectives;
  for (std::uint32_t node = 0; node < g.nodeCount(); ++node) {
    if (!g.node(node).isObjective()) continue;
    if (g.type(node) != kind::kSum && g.type(node) != kind::kScalarSum) continue;
    std::uint32_t set = 0;
    std::uint32_t array = 0;
    bool any = false;
    for (const std::uint32_t z : g.operands(node)) any = any || costTerm(z, set, array);
    if (any) objectives.push_back(node);
  }
  // The model type is settled once per family, at its first accepted cost term, so the dummy set
  // is judged against that term's objective.
  std::vector<char> typePending(families_.size(), 1);
  for (const std::uint32_t v : objectives) {
    bool maximized = false;
    for (std::size_t i = 0; i < g.objectives().size(); ++i) {
      if (g.objectives()[i] == v) maximized = g.objectiveDirections()[i] == 1;
    }
    const std::vector<std::uint32_t> terms(g.operands(v).begin(), g.operands(v).end());
    for (const std::uint32_t z : terms) {
      std::uint32_t set = 0;
      std::uint32_t array = 0;
      if (!costTerm(z, set, array)) continue;
      std::int64_t family = -1;
      const PNodeList& parents = g.parents(set);
      for (const std::uint32_t p : parents) {
        // If several parents are registered families, the last one listed is kept.
        if (g.type(p) == kind::kCollectionFamily && familyIndex_.count(p) != 0) family = p;
      }
      if (family < 0) continue;
      const std::uint32_t row = familyIndex_.at(static_cast<std::uint32_t>(family));
      // The copy below reads positions 0 to n - 1, so a shorter array is refused before it can
      // reach a slot.
      if (g.node(array).nbValues() < families_[row].n) continue;
      const PNodeList& collections = g.operands(static_cast<std::uint32_t>(family));
      for (std::uint32_t t = 0; t < collections.size(); ++t) {
        if (collections[t] == set) {
          // A later term on the same collection replaces the array stored by an earlier one.
          costSlots_[row][t] = array;
          break;
        }
      }
      if (typePending[row] != 0) {
        detectModelType(static_cast<std::uint32_t>(family), v);
        typePending[row] = 0;
      }
      families_[row].maximize = maximized;
    }
  }
  for (std::size_t row = 0; row < families_.size(); ++row) {
    PrecedencePackingFamily& family = families_[row];
    const std::vector<std::int64_t>& slots = costSlots_[row];
    bool complete = true;
    for (std::size_t t = 0; t < slots.size(); ++t) {
      // Only the dummy position may lack an array. With three collections and dummy set 2, slots
      // {7, 7, -1} are complete and {7, -1, -1} are not.
      if (slots[t] < 0 && static_cast<std::int64_t>(t) != family.dummySet) complete = false;
    }
    const std::size_t source = family.dummySet == 0 ? 1 : 0;
    // A single collection that is the dummy set leaves no array to read.
    if (!complete || source >= slots.size() || slots[source] < 0) continue;
    const PNode array = g.node(static_cast<std::uint32_t>(slots[source]));
    family.costs.resize(family.n);
    for (std::uint32_t j = 0; j < family.n; ++j) family.costs[j] = array.valueAt(j);
  }
}

void PrecedencePackingDetector::reportAllocationCosts() const {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  bool any = false;
  for (std::size_t i = 0; i < families_.size(); ++i) {
    const PrecedencePackingFamily& f = families_[i];
    if (f.costs.empty()) continue;
    any = true;
    *os << "- allocation costs detected for family " << i << ":\n   * model type: "
        << (f.modelType == PrecedencePackingFamily::kDisjoint ? "disjoint" : "partition")
        << "\n   * dummy set: " << (f.dummySet == -1 ? "no" : "yes")
        << "\n   * objective direction: " << (f.maximize ? "maximize" : "minimize") << std::endl;
  }
  if (!any) *os << "No allocation costs detected on precedence packing families" << std::endl;
}

}  // namespace vorlan
