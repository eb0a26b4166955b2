// Bin packings written with one integer decision per item: where[i] is the
// value of item i's bin, bin k's load is a sum over the items of
// w[i] * (where[i] == k) (or iif(where[i] == k, w[i], 0), which the
// presolve writes the same way) under a constant capacity, and the use of
// bin k is or over the items of (where[i] == k). After the presolve these
// are eq nodes between an integer decision and a constant, sums or scalar
// sums of them under leq constraints, and n-ary ors of them.
//
// Each structure becomes a candidate like one of the set spelling: one bin
// node of the detector's own per value of the items' common range (a
// constant holding the value), one weight array per capacity dimension,
// and each bin's or as its use indicator, read by the capacity and
// used-bins passes through the matches kept here. A structure any part of
// which does not fit is declined whole, and the part is named on the
// "vrp" channel at verbosity 2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_assignments_detail {

// where[i] == k: an integer decision compared with an integral constant.
struct BinTest {
  PNode decision;
  std::int64_t value = 0;
};

std::optional<BinTest> binTestOf(PNode node) {
  if (node.type() != kind::kEq || node.operandCount() != 2) return std::nullopt;
  PNode x = node.operand(0);
  PNode k = node.operand(1);
  if (x.type() == kind::kConstant) std::swap(x, k);
  if (x.type() != kind::kInteger || k.type() != kind::kConstant) return std::nullopt;
  const double v = k.value();
  if (!(std::floor(v) == v) || std::fabs(v) > 9007199254740992.0) return std::nullopt;
  return BinTest{x, static_cast<std::int64_t>(v)};
}

// Whether `node` has an operand that is a bin test.
bool readsBinTest(PNode node) {
  for (const PNode o : node.operands()) {
    if (binTestOf(o)) return true;
  }
  return false;
}

bool isUpperComparison(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

bool isLowerComparison(NodeKind k) {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

// or(where[i] == k, ...) over distinct decisions and one value.
struct Use {
  PNode node;
  std::int64_t value = 0;
  std::vector<std::uint32_t> decisions;  // node indices, increasing
};

// sum(w[i] * (where[i] == k)) + constant <= capacity.
struct Load {
  PNode load;
  PNode capacity;
  double limit = 0.0;  // the capacity less the load's constant part
  std::int64_t value = 0;
  std::vector<std::pair<std::uint32_t, double>> weights;  // decision node index -> weight
};

// What stops a structure, with the decisions it touches.
struct Refusal {
  std::string text;
  std::vector<std::uint32_t> decisions;
};

// Reads the use `node`, an or with at least one bin test among its
// operands; the refusal when it is no use of one bin.
std::optional<Use> readUse(PNode node, std::vector<Refusal>& refusals) {
  Use use;
  use.node = node;
  std::vector<std::uint32_t> touched;
  std::optional<std::int64_t> value;
  std::string problem;
  for (const PNode o : node.operands()) {
    const std::optional<BinTest> t = binTestOf(o);
    if (!t) {
      if (problem.empty()) problem = o.toShortString() + " is not an item's bin tested against a constant";
      continue;
    }
    touched.push_back(t->decision.index);
    if (value && *value != t->value && problem.empty()) problem = o.toShortString() + " tests another bin";
    value = t->value;
  }
  std::sort(touched.begin(), touched.end());
  if (problem.empty() && std::adjacent_find(touched.begin(), touched.end()) != touched.end()) {
    problem = "an item is tested twice";
  }
  if (!problem.empty()) {
    refusals.push_back({"the use " + node.toShortString() + " is not an or over the items of one bin: " + problem,
                        std::move(touched)});
    return std::nullopt;
  }
  use.value = *value;
  use.decisions = std::move(touched);
  return use;
}

// Reads the constraint `constraint` on the sum `load` against `other`;
// the refusal when it is no capacity of one bin.
std::optional<Load> readLoad(PNode constraint, PNode load, PNode other, std::vector<Refusal>& refusals) {
  Load l;
  l.load = load;
  l.capacity = other;
  std::vector<std::uint32_t> touched;
  std::optional<std::int64_t> value;
  std::string problem;
  const bool weighted = load.type() == kind::kScalarSum;
  for (std::uint32_t i = 0; i < load.operandCount(); ++i) {
    const PNode o = load.operand(i);
    const std::optional<BinTest> t = binTestOf(o);
    if (!t) {
      if (problem.empty()) problem = o.toShortString() + " is not an item's bin tested against a constant";
      continue;
    }
    touched.push_back(t->decision.index);
    const double w = weighted && i < load.coefficientCount() ? load.coefficient(i) : 1.0;
    if (value && *value != t->value && problem.empty()) problem = o.toShortString() + " tests another bin";
    if (!(w >= 0) && problem.empty()) {
      std::ostringstream text;
      text << "the weight " << w << " of " << o.toShortString() << " is negative";
      problem = text.str();
    }
    value = t->value;
    l.weights.emplace_back(t->decision.index, w);
  }
  if (problem.empty() && other.type() != kind::kConstant) {
    problem = "the capacity " + other.toShortString() + " is not a constant";
  }
  if (problem.empty() && !(other.value() - load.value() > 0)) {
    problem = "the capacity " + other.toShortString() + " leaves no room";
  }
  if (!problem.empty()) {
    refusals.push_back({"the load " + load.toShortString() + " under " + constraint.toShortString() +
                            " is not a bin's weighted count below a constant: " + problem,
                        std::move(touched)});
    return std::nullopt;
  }
  // Two tests of one item in one load add up.
  std::sort(l.weights.begin(), l.weights.end());
  std::vector<std::pair<std::uint32_t, double>> merged;
  for (const auto& [d, w] : l.weights) {
    if (!merged.empty() && merged.back().first == d) {
      merged.back().second += w;
    } else {
      merged.emplace_back(d, w);
    }
  }
  l.weights = std::move(merged);
  l.value = *value;
  l.limit = other.value() - load.value();
  return l;
}

// One capacity dimension: item weights, and per bin value the smallest
// capacity, in the dimension's own weights, with the load it bounds.
struct Dimension {
  std::vector<double> weights;  // per item
  PNode firstLoad;
  std::map<std::int64_t, std::pair<double, PNode>> limits;  // bin value -> (capacity, load)
};

// s with w = s * reference, or nothing (s > 0).
std::optional<double> scaleOf(const std::vector<double>& reference, const std::vector<double>& w) {
  std::optional<double> s;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (reference[i] == 0 || w[i] == 0) {
      if (reference[i] != w[i]) return std::nullopt;
      continue;
    }
    if (!s) s = w[i] / reference[i];
    if (!approxEqual(w[i], *s * reference[i], 1e-9)) return std::nullopt;
  }
  if (!s) return 1.0;
  return s;
}

void decline(const std::string& text) {
  if (auto* os = trace(TraceChannel::Vrp, 2)) {
    *os << "Packing: " << text << ": the integer assignment is declined" << std::endl;
  }
}

}  // namespace packing_assignments_detail

void PackingDetector::findIntegerAssignments() {
  using namespace packing_assignments_detail;
  std::vector<Use> uses;
  std::vector<Load> loads;
  std::vector<Refusal> refusals;
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode node(dag_, i);
    const NodeKind k = node.type();
    if (k == kind::kOr && readsBinTest(node)) {
      if (std::optional<Use> use = readUse(node, refusals)) uses.push_back(std::move(*use));
      continue;
    }
    if (!node.isConstraint() || node.operandCount() != 2) continue;
    const bool upper = isUpperComparison(k);
    if (!upper && !isLowerComparison(k)) continue;
    const PNode load = node.operand(upper ? 0 : 1);
    const PNode other = node.operand(upper ? 1 : 0);
    if (load.type() != kind::kSum && load.type() != kind::kScalarSum) continue;
    if (!readsBinTest(load)) continue;
    if (std::optional<Load> l = readLoad(node, load, other, refusals)) loads.push_back(std::move(*l));
  }
  if (uses.empty()) return;

  // One structure per set of decisions that the uses test, in the order of
  // their first use.
  std::map<std::vector<std::uint32_t>, std::vector<std::size_t>> byDecisions;
  std::vector<std::vector<std::uint32_t>> order;
  for (std::size_t u = 0; u < uses.size(); ++u) {
    auto [it, inserted] = byDecisions.try_emplace(uses[u].decisions);
    if (inserted) order.push_back(uses[u].decisions);
    it->second.push_back(u);
  }
  const std::uint32_t sizeLimit = std::max(maxSize_, cmaMaxSize_);
  for (const std::vector<std::uint32_t>& tested : order) {
    const std::vector<std::size_t>& mine = byDecisions[tested];
    // Items in the order of the user's decisions.
    std::vector<std::uint32_t> decisions = tested;
    std::stable_sort(decisions.begin(), decisions.end(), [this](std::uint32_t a, std::uint32_t b) {
      return PNode(dag_, a).modelIndex() < PNode(dag_, b).modelIndex();
    });
    if (mine.size() < 2 || decisions.size() > sizeLimit) continue;
    const std::unordered_set<std::uint32_t> items(decisions.begin(), decisions.end());
    const auto touches = [&items](const std::vector<std::uint32_t>& ds) {
      return std::any_of(ds.begin(), ds.end(), [&items](std::uint32_t d) { return items.contains(d); });
    };
    // The bins: the values the uses test, one use each.
    std::map<std::int64_t, PNode> useOf;
    for (const std::size_t u : mine) useOf.try_emplace(uses[u].value, uses[u].node);
    const std::int64_t lo = useOf.begin()->first;
    const std::int64_t hi = useOf.rbegin()->first;
    std::string stop;
    for (const Refusal& r : refusals) {
      if (stop.empty() && touches(r.decisions)) stop = r.text;
    }
    for (const std::uint32_t d : decisions) {
      const PNode x(dag_, d);
      if (!stop.empty()) break;
      if (x.lower() != static_cast<double>(lo) || x.upper() != static_cast<double>(hi)) {
        stop = "the range of " + x.toShortString() + " is not the bins' [" + std::to_string(lo) + ", " +
               std::to_string(hi) + "]";
      }
    }
    for (std::int64_t v = lo; v <= hi && stop.empty(); ++v) {
      if (useOf.contains(v)) continue;
      stop = "no or over every item tests bin " + std::to_string(v);
      for (const Use& other : uses) {
        if (other.value == v && touches(other.decisions)) {
          stop = "the use " + other.node.toShortString() + " of bin " + std::to_string(v) + " does not test every item";
          break;
        }
      }
    }
    // The capacity dimensions, each over every bin.
    std::unordered_map<std::uint32_t, std::uint32_t> itemOf;
    for (std::uint32_t p = 0; p < decisions.size(); ++p) itemOf.emplace(decisions[p], p);
    std::vector<Dimension> dimensions;
    for (const Load& l : loads) {
      if (!stop.empty()) break;
      std::vector<std::uint32_t> ds;
      for (const auto& [d, w] : l.weights) ds.push_back(d);
      if (!touches(ds)) continue;
      std::vector<double> w(decisions.size(), 0.0);
      for (const auto& [d, weight] : l.weights) {
        const auto it = itemOf.find(d);
        if (it == itemOf.end()) {
          stop = "the load " + l.load.toShortString() + " reads " + PNode(dag_, d).toShortString() + ", which is no item";
          break;
        }
        w[it->second] = weight;
      }
      if (!stop.empty()) break;
      if (l.value < lo || l.value > hi) continue;
      bool filed = false;
      for (Dimension& dim : dimensions) {
        const std::optional<double> s = scaleOf(dim.weights, w);
        if (!s) continue;
        const double limit = *s == 1.0 ? l.limit : l.limit / *s;
        const auto present = dim.limits.find(l.value);
        if (present == dim.limits.end() || limit < present->second.first) dim.limits[l.value] = {limit, l.load};
        filed = true;
        break;
      }
      if (!filed) dimensions.push_back({w, l.load, {{l.value, {l.limit, l.load}}}});
    }
    for (const Dimension& dim : dimensions) {
      if (!stop.empty()) break;
      for (std::int64_t v = lo; v <= hi; ++v) {
        if (dim.limits.contains(v)) continue;
        stop = "no capacity of bin " + std::to_string(v) + " reads the weights of " + dim.firstLoad.toShortString() +
               " (the weights differ between bins)";
        break;
      }
    }
    if (!stop.empty()) {
      decline(stop);
      continue;
    }
    if (dimensions.empty()) continue;

    PackingCandidate c(static_cast<std::uint32_t>(decisions.size()));
    c.optionalItems = 0;  // every decision takes one of the bins' values
    const SubValueType valueType = PNode(dag_, decisions.front()).subValueType();
    std::map<std::int64_t, PNode> binOf;
    for (std::int64_t v = lo; v <= hi; ++v) {
      const PNode bin = dag_->addNode(kind::kConstant, valueType);
      dag_->setValue(bin.index, static_cast<double>(v));
      bin.setBounds({static_cast<double>(v), static_cast<double>(v)});
      const auto id = PackingIntegerAssignment::kFirstBinId + static_cast<std::uint32_t>(c.assignment.binIds.size());
      dag_->setModelIndex(bin.index, id);
      c.bins.insert(bin);
      c.assignment.binValues.push_back(v);
      c.assignment.binIds.push_back(id);
      binOf.emplace(v, bin);
      assignmentUses_.push_back({useOf.at(v), bin});
    }
    for (const std::uint32_t d : decisions) c.assignment.itemExpressions.push_back(PNode(dag_, d).modelIndex());
    for (const Dimension& dim : dimensions) {
      const PNode array = dag_->addNode(kind::kConstArray, dim.firstLoad.subValueType());
      array.appendCoefficients(dim.weights);
      const auto [least, most] = std::minmax_element(dim.weights.begin(), dim.weights.end());
      array.setBounds({*least, *most});
      for (const auto& [v, limit] : dim.limits) {
        const PNode capacity = dag_->addNode(kind::kConstant, limit.second.subValueType());
        dag_->setValue(capacity.index, limit.first);
        capacity.setBounds({limit.first, limit.first});
        assignmentCapacities_.push_back({limit.second, binOf.at(v), array, capacity});
      }
    }
    candidates_.push_back(std::move(c));
  }
}

}  // namespace vorlan
