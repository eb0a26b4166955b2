// What limits the contents of a bin: knapsack constraints on the weighted
// load of a bin (summed over the bin's items, or over every item with its
// membership in the bin), collected over the whole graph and then sorted
// into the candidates by weight array, and bounds on the number of items
// of a bin.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/routing/RoutingPatterns.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/CapacityReading.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_capacities_detail {

bool isUpperComparison(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// A double truncated toward zero to a signed 32-bit integer, saturated
// (NaN reads as the smallest value).
std::int32_t truncatedInt32(double x) {
  if (std::isnan(x)) return std::numeric_limits<std::int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

bool isLowerComparison(NodeKind k) {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

// An integral constant within [0, 2^53].
std::optional<std::int64_t> naturalConstant(PNode node) {
  if (node.type() != kind::kConstant) return std::nullopt;
  const double v = node.value();
  if (!(v >= 0 && v <= 9007199254740992.0) || std::floor(v) != v) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Whether item `item` is in bin `bin`: contains(bin, item), or, the bins
// being a partition, find(bins, item) == k for bin k (either way round);
// `inside` is false for find(bins, item) != k.
struct Membership {
  PNode bin;
  std::int64_t item = 0;
  bool inside = true;
};

std::optional<Membership> membershipOf(PNode node, const std::unordered_map<std::uint32_t, PNode>& partitions) {
  if (node.operandCount() != 2) return std::nullopt;
  if (node.type() == kind::kContains) {
    const std::optional<std::int64_t> item = naturalConstant(node.operand(1));
    if (node.operand(0).type() != kind::kSet || !item) return std::nullopt;
    return Membership{node.operand(0), *item, true};
  }
  if (node.type() != kind::kEq && node.type() != kind::kNeq) return std::nullopt;
  PNode find = node.operand(0);
  PNode k = node.operand(1);
  if (find.type() == kind::kConstant) std::swap(find, k);
  if (find.type() != kind::kFind || find.operandCount() != 2) return std::nullopt;
  const auto family = partitions.find(find.operand(0).index);
  const std::optional<std::int64_t> item = naturalConstant(find.operand(1));
  const std::optional<std::int64_t> bin = naturalConstant(k);
  if (family == partitions.end() || !item || !bin) return std::nullopt;
  if (*bin >= static_cast<std::int64_t>(family->second.operandCount())) return std::nullopt;
  return Membership{family->second.operand(static_cast<std::uint32_t>(*bin)), *item, node.type() == kind::kEq};
}

// The load of one bin written over the items, each operand (with its
// coefficient c) one item's membership m or if(m, a, b) with constants a
// and b: c * (m ? a : b), m alone reading as if(m, 1, 0). The weight of an
// item is what its operands add when it is in the bin less what they add
// when it is not; the latter goes to the constant part.
struct MembershipLoad {
  PNode bin;
  std::vector<std::pair<std::int64_t, double>> weights;  // item -> weight, one entry per operand
  double constant = 0.0;
  std::vector<PNode> wrappers;  // the iifs read
};

// The membership read by operand `o` of a load: m alone, a constant times
// m (`scale`: 1 * product(25, contains(bin, i)) beside the float weights
// of its table), or the test of if(m, a, b) with constants a and b
// (`wrapped`).
std::optional<Membership> operandMembership(PNode o, const std::unordered_map<std::uint32_t, PNode>& partitions,
                                            bool& wrapped, double& scale) {
  wrapped = false;
  scale = 1.0;
  if (std::optional<Membership> m = membershipOf(o, partitions)) return m;
  if (o.type() == kind::kProduct && o.operandCount() == 1 && std::isfinite(o.value())) {
    if (std::optional<Membership> m = membershipOf(o.operand(0), partitions)) {
      scale = o.value();
      return m;
    }
  }
  if (o.type() != kind::kIf || o.operandCount() != 3 || o.operand(1).type() != kind::kConstant ||
      o.operand(2).type() != kind::kConstant)
    return std::nullopt;
  wrapped = true;
  return membershipOf(o.operand(0), partitions);
}

// The load `sum`, or nothing; `stop` receives why a sum with the
// memberships of one bin among its operands is no load of that bin, and
// `touched` that bin. A sum over several bins' memberships is no load, and
// nothing is said of it.
std::optional<MembershipLoad> membershipLoad(PNode sum, const std::unordered_map<std::uint32_t, PNode>& partitions,
                                             std::string& stop, PNode& touched) {
  stop.clear();
  touched = PNode{};
  if (sum.type() != kind::kSum && sum.type() != kind::kScalarSum) return std::nullopt;
  if (sum.operandCount() == 0) return std::nullopt;
  const bool weighted = sum.type() == kind::kScalarSum;
  MembershipLoad load;
  load.constant = sum.value();
  for (const PNode o : sum.operands()) {
    bool wrapped = false;
    double scale = 1.0;
    const std::optional<Membership> m = operandMembership(o, partitions, wrapped, scale);
    if (m && touched.isEmpty()) touched = m->bin;
  }
  if (touched.isEmpty()) return std::nullopt;
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
    const PNode o = sum.operand(i);
    bool wrapped = false;
    double scale = 1.0;
    const std::optional<Membership> m = operandMembership(o, partitions, wrapped, scale);
    const double c = (weighted && i < sum.coefficientCount() ? sum.coefficient(i) : 1.0) * scale;
    if (!m) {
      if (stop.empty()) stop = o.toShortString() + " is no item's membership in a bin";
      continue;
    }
    double whenIn = wrapped ? o.operand(1).value() : 1.0;
    double whenOut = wrapped ? o.operand(2).value() : 0.0;
    if (wrapped) load.wrappers.push_back(o);
    if (!m->inside) std::swap(whenIn, whenOut);
    if (load.bin.isEmpty()) load.bin = m->bin;
    if (m->bin != load.bin) {
      touched = PNode{};
      return std::nullopt;
    }
    load.weights.emplace_back(m->item, c * (whenIn - whenOut));
    load.constant += c * whenOut;
  }
  if (!stop.empty()) return std::nullopt;
  return load;
}

}  // namespace packing_capacities_detail

void PackingDetector::findMembershipLoads() {
  using namespace packing_capacities_detail;
  // The families of bins under a partition, by node, and the number of
  // items of each bin's candidate.
  std::unordered_map<std::uint32_t, PNode> partitions;
  std::unordered_map<std::uint32_t, std::uint32_t> itemsOfBin;
  for (const PackingCandidate& c : candidates_) {
    if (!c.assignment.empty()) continue;
    if (c.optionalItems == 0) partitions.emplace(c.family.index, c.family);
    for (const PNode bin : c.bins) itemsOfBin.emplace(bin.index, c.nbItems);
  }
  std::vector<std::pair<std::vector<double>, PNode>> tables;
  for (std::uint32_t k = 0; k < dag_->nodeCount(); ++k) {
    const PNode p = dag_->node(k);
    if (!p.isConstraint() || p.operandCount() != 2) continue;
    const bool upper = isUpperComparison(p.type());
    const bool lower = isLowerComparison(p.type());
    std::string stop;
    PNode touched;
    // A comparison of a load that is not the load bounded above by a
    // constant: the load must not be taken for a capacity, nor left out
    // of a model that would then state less than the user's.
    const auto declineOther = [&](PNode other, const char* why) {
      if (!itemsOfBin.contains(touched.index)) return;
      unreadLoads_.set(touched, p);
      if (auto* os = trace(TraceChannel::Vrp, 2)) {
        *os << "Packing: the load " << other.toShortString() << " under " << p.toShortString()
            << " is not read as a bin's weighted load: " << why << std::endl;
      }
    };
    const auto readsBin = [&](PNode side) {
      membershipLoad(side, partitions, stop, touched);
      return !touched.isEmpty();
    };
    if (!upper && !lower) {
      if (p.type() != kind::kEq && p.type() != kind::kNeq && p.type() != kind::kDoubleEq) continue;
      for (const PNode side : {p.operand(0), p.operand(1)}) {
        if (readsBin(side)) {
          declineOther(side, "it is compared for equality, not bounded by a capacity");
          break;
        }
      }
      continue;
    }
    // 4 * load < 400 bounds the load at four times its value.
    double factor = 1.0;
    const PNode sum = unscaledSide(p.operand(upper ? 0 : 1), factor);
    const PNode bound = p.operand(upper ? 1 : 0);
    if (readsBin(bound)) {
      declineOther(bound, "it is bounded from below, not by a capacity");
      continue;
    }
    if (bound.type() != kind::kConstant) {
      if (readsBin(sum)) declineOther(sum, ("its bound " + bound.toShortString() + " is no constant").c_str());
      continue;
    }
    const auto decline = [&]() {
      if (!itemsOfBin.contains(touched.index)) return;
      unreadLoads_.set(touched, p);
      if (auto* os = trace(TraceChannel::Vrp, 2)) {
        *os << "Packing: the load " << sum.toShortString() << " under " << p.toShortString()
            << " is not read as a bin's weighted load: " << stop << std::endl;
      }
    };
    const std::optional<MembershipLoad> load = membershipLoad(sum, partitions, stop, touched);
    if (!load) {
      if (!stop.empty()) decline();
      continue;
    }
    const auto items = itemsOfBin.find(load->bin.index);
    if (items == itemsOfBin.end()) continue;
    std::vector<double> weights(items->second, 0.0);
    for (const auto& [item, w] : load->weights) {
      if (item >= static_cast<std::int64_t>(weights.size())) {
        stop = "item " + std::to_string(item) + " is none of the bin's " + std::to_string(weights.size()) + " items";
        break;
      }
      weights[static_cast<std::size_t>(item)] += w;
    }
    for (std::size_t i = 0; i < weights.size() && stop.empty(); ++i) {
      if (!(weights[i] >= 0) || !std::isfinite(weights[i])) {
        std::ostringstream text;
        text << "the weight " << weights[i] << " of item " << i << " is negative";
        stop = text.str();
      }
    }
    if (!stop.empty()) {
      decline();
      continue;
    }
    const bool integral = std::all_of(weights.begin(), weights.end(), [](double w) { return std::floor(w) == w; });
    // The largest load the model's own check accepts (rounded up: the
    // packing model may only be looser than the user's).
    const double capacity = acceptedCapacity(p.type(), bound.value(), load->constant,
                                             integral && load->constant == std::floor(load->constant), factor);
    if (!(capacity > 0)) {
      stop = "the capacity " + bound.toShortString() + " leaves no room";
      decline();
      continue;
    }
    PNode array;
    for (const auto& [values, node] : tables) {
      if (values == weights) array = node;
    }
    if (array.isEmpty()) {
      array = dag_->addNode(kind::kConstArray, integral ? subvalue::kInt : subvalue::kFloat);
      array.appendCoefficients(weights);
      array.refreshFloatBounds();
      array.updateFailableByKind();
      tables.emplace_back(weights, array);
    }
    const bool whole = integral && std::floor(capacity) == capacity;
    const PNode limit = dag_->addNode(kind::kConstant, whole ? subvalue::kInt : subvalue::kFloat);
    dag_->setValue(limit.index, capacity);
    limit.setBounds({capacity, capacity});
    capacityMatches_.push_back({sum, load->bin, array, limit});
    readLoadNodes_.insert(sum.index);
    for (const PNode w : load->wrappers) readLoadNodes_.insert(w.index);
  }
}

void PackingDetector::findCapacityConstraints() {
  using namespace packing_capacities_detail;
  capacityMatches_.clear();
  std::vector<CapacityMatch> loads;
  {
    std::vector<vorlan::CapacityMatch> found;
    PMatcher matcher(*dag_);
    addCapacityRule(matcher, found, 1);
    matcher.matchAll();
    for (const vorlan::CapacityMatch& m : found) loads.push_back({m.sum, m.list, m.weights, PNode{}});
  }
  for (const CapacityMatch& m : loads) {
    const PNode weights = m.weights;
    const bool nonNegative = weights.lower() <= weights.upper() && weights.lower() >= 0;
    if (!nonNegative) continue;
    // The comparisons of the load, or of a positive multiple of it.
    std::vector<std::pair<PNode, double>> comparisons;
    for (const PNode p : parentsOf(m.load)) {
      double factor = 1.0;
      if (p.type() == kind::kProduct && unscaledSide(p, factor) == m.load && factor != 1.0) {
        for (const PNode q : parentsOf(p)) comparisons.emplace_back(q, factor);
      } else {
        comparisons.emplace_back(p, 1.0);
      }
    }
    for (const auto& [p, factor] : comparisons) {
      if (!p.isConstraint() || !isUpperComparison(p.type()) || p.operandCount() != 2) continue;
      double read = 1.0;
      if (unscaledSide(p.operand(0), read) != m.load || read != factor) continue;
      const PNode c = p.operand(1);
      if (c.type() != kind::kConstant || !(c.value() > 0)) continue;
      // A strict bound stops where the model's check does (load < C over
      // integral weights is load <= C - 1, over doubles 2e-6 C short of C).
      bool integral = true;
      for (std::uint32_t i = 0; integral && i < weights.nbValues(); ++i) {
        integral = weights.valueAt(i) == std::floor(weights.valueAt(i));
      }
      const double capacity = acceptedCapacity(p.type(), c.value(), 0.0, integral, factor);
      PNode limit = c;
      if (capacity != c.value()) {
        limit = dag_->addNode(kind::kConstant, integral ? subvalue::kInt : subvalue::kFloat);
        dag_->setValue(limit.index, capacity);
        limit.setBounds({capacity, capacity});
      }
      // Every bound is kept: the tightest of them is the bin's (the
      // presolve's load <= 100 beside the written load < 100.0).
      if (!(capacity > 0)) continue;
      capacityMatches_.push_back({m.load, m.set, weights, limit});
    }
  }
  findMembershipLoads();
  capacityMatches_.insert(capacityMatches_.end(), assignmentCapacities_.begin(), assignmentCapacities_.end());
}

void PackingDetector::findCardinalityBounds() {
  using namespace packing_capacities_detail;
  struct Bound {
    PNode set;
    std::int32_t upper;
  };
  std::vector<Bound> bounds;
  {
    PMatcher matcher(*dag_);
    const PAndPattern rule(PTypePattern({kind::kCount}),
                           PChildrenPattern(PAndPattern(PTypePattern({kind::kSet}), PSubMatchFilter(1))));
    matcher.addRule(rule, [&bounds](const PMatcherContext& context) {
      const PNode k = context.root;
      const bool upperMarked = (k.restrictionMarks() & kMarkUpper) != 0 || (k.keepMarks() & kMarkUpper) != 0;
      if (!upperMarked || !(k.lower() <= k.upper())) return;
      bounds.push_back({context.capture(1), truncatedInt32(k.upper())});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const Bound& b : bounds) {
      if (!c.bins.contains(b.set) || static_cast<std::uint32_t>(b.upper) >= c.nbItems) continue;
      std::int32_t* present = c.maxCounts.find(b.set);
      if (present != nullptr && b.upper >= *present) continue;
      c.maxCounts.set(b.set, b.upper);
      c.unconstrainedItems.resetAll();
    }
  }
}

void PackingDetector::buildCapacities() {
  for (PackingCandidate& c : candidates_) {
    NodeOrderedMap<NodeOrderedMap<PackingCapacity::BinLimit>> groups;
    for (const CapacityMatch& m : capacityMatches_) {
      if (!c.bins.contains(m.set) || m.weights.nbValues() < c.nbItems) continue;
      NodeOrderedMap<PackingCapacity::BinLimit>& group = groups[m.weights];
      const PackingCapacity::BinLimit* present = group.find(m.set);
      if (present == nullptr || m.capacity.value() < present->capacity.value()) {
        group.set(m.set, {m.capacity, m.load});
      }
    }
    for (const auto& [weights, group] : groups) {
      double total = 0.0;
      for (std::uint32_t i = 0; i < c.nbItems; ++i) {
        const double w = weights.valueAt(i);
        if (!approxEqual(w, 0.0, 1e-6)) c.unconstrainedItems.reset(i);
        total += w;
      }
      for (const auto& [bin, limit] : group) {
        const double cap = limit.capacity.value();
        if (cap < total && !approxEqual(total, cap, 1e-6)) {
          c.capacities.push_back({weights, group, total});
          break;
        }
      }
    }
  }
}

}  // namespace vorlan
