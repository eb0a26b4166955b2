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
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "core/UnionFind.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/CapacityReading.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_assignments_detail {

// where[i] == k: an integer decision compared with an integral constant.
struct BinTest {
  PNode decision;
  std::int64_t value = 0;
};

// A decision of the two values 0 and 1 (a boolean, or an integer the
// presolve made of one) is tested against 1 by the decision itself.
std::optional<BinTest> binTestOf(PNode node) {
  const bool zeroOrOne = node.type() == kind::kBoolean || (node.type() == kind::kInteger && node.lower() >= 0 && node.upper() <= 1);
  if (zeroOrOne) return BinTest{node, 1};
  if (node.type() != kind::kEq || node.operandCount() != 2) return std::nullopt;
  PNode x = node.operand(0);
  PNode k = node.operand(1);
  if (x.type() == kind::kConstant) std::swap(x, k);
  if ((x.type() != kind::kInteger && x.type() != kind::kBoolean) || k.type() != kind::kConstant) return std::nullopt;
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

// What stops a structure, with the decisions it touches; its text is
// only made when the structure is declined.
struct Refusal {
  enum class Why : std::uint8_t { NotATest, OtherBin, TestedTwice, NegativeWeight, CapacityNotConstant, NoRoom };
  PNode subject;     // the or, or the load
  PNode constraint;  // the load's constraint, null for an or
  Why why = Why::NotATest;
  PNode part;        // the operand or the capacity in question
  double weight = 0.0;
  std::vector<std::uint32_t> decisions;

  std::string text() const {
    std::ostringstream out;
    if (constraint.isEmpty()) {
      out << "the use " << subject.toShortString() << " is not an or over the items of one bin: ";
    } else {
      out << "the load " << subject.toShortString() << " under " << constraint.toShortString()
          << " is not a bin's weighted count below a constant: ";
    }
    switch (why) {
      case Why::NotATest: out << part.toShortString() << " is not an item's bin tested against a constant"; break;
      case Why::OtherBin: out << part.toShortString() << " tests another bin"; break;
      case Why::TestedTwice: out << "an item is tested twice"; break;
      case Why::NegativeWeight: out << "the weight " << weight << " of " << part.toShortString() << " is negative"; break;
      case Why::CapacityNotConstant: out << "the capacity " << part.toShortString() << " is not a constant"; break;
      case Why::NoRoom: out << "the capacity " << part.toShortString() << " leaves no room"; break;
    }
    return out.str();
  }
};

// Reads the use `node`, an or with at least one bin test among its
// operands; the refusal when it is no use of one bin.
std::optional<Use> readUse(PNode node, std::vector<Refusal>& refusals) {
  Use use;
  use.node = node;
  std::vector<std::uint32_t> touched;
  std::optional<std::int64_t> value;
  std::optional<Refusal> problem;
  for (const PNode o : node.operands()) {
    const std::optional<BinTest> t = binTestOf(o);
    if (!t) {
      if (!problem) problem = Refusal{node, PNode{}, Refusal::Why::NotATest, o, 0.0, {}};
      continue;
    }
    touched.push_back(t->decision.index);
    if (value && *value != t->value && !problem) problem = Refusal{node, PNode{}, Refusal::Why::OtherBin, o, 0.0, {}};
    value = t->value;
  }
  std::sort(touched.begin(), touched.end());
  if (!problem && std::adjacent_find(touched.begin(), touched.end()) != touched.end()) {
    problem = Refusal{node, PNode{}, Refusal::Why::TestedTwice, PNode{}, 0.0, {}};
  }
  if (problem) {
    problem->decisions = std::move(touched);
    refusals.push_back(std::move(*problem));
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
  std::optional<Refusal> problem;
  const auto refuse = [&](Refusal::Why why, PNode part, double weight) {
    if (!problem) problem = Refusal{load, constraint, why, part, weight, {}};
  };
  const bool weighted = load.type() == kind::kScalarSum;
  for (std::uint32_t i = 0; i < load.operandCount(); ++i) {
    const PNode o = load.operand(i);
    const std::optional<BinTest> t = binTestOf(o);
    if (!t) {
      refuse(Refusal::Why::NotATest, o, 0.0);
      continue;
    }
    touched.push_back(t->decision.index);
    const double w = weighted && i < load.coefficientCount() ? load.coefficient(i) : 1.0;
    if (value && *value != t->value) refuse(Refusal::Why::OtherBin, o, 0.0);
    if (!(w >= 0)) refuse(Refusal::Why::NegativeWeight, o, w);
    value = t->value;
    l.weights.emplace_back(t->decision.index, w);
  }
  if (other.type() != kind::kConstant) refuse(Refusal::Why::CapacityNotConstant, other, 0.0);
  if (!(other.value() - load.value() > 0)) refuse(Refusal::Why::NoRoom, other, 0.0);
  if (problem) {
    problem->decisions = std::move(touched);
    refusals.push_back(std::move(*problem));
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
  // The largest load the model's own check accepts, rounded up: the
  // packing model may only be looser than the user's.
  bool integral = load.value() == std::floor(load.value());
  for (const auto& [d, w] : l.weights) integral = integral && w == std::floor(w);
  l.limit = acceptedCapacity(constraint.type(), other.value(), load.value(), integral);
  return l;
}

// One capacity dimension: item weights (known once a bin that allows the
// item has been read), and per bin value the smallest capacity, in the
// dimension's own weights, with the load it bounds.
struct Dimension {
  std::vector<double> weights;  // per item
  std::vector<char> known;      // per item
  PNode firstLoad;
  std::map<std::int64_t, std::pair<double, PNode>> limits;  // bin value -> (capacity, load)
};

// s > 0 with w = s * the dimension's weights on the items known to both,
// or nothing.
std::optional<double> scaleOf(const Dimension& dim, const std::vector<double>& w, const std::vector<char>& known) {
  std::optional<double> s;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (known[i] == 0 || dim.known[i] == 0) continue;
    const double r = dim.weights[i];
    if (r == 0 || w[i] == 0) {
      if (r != w[i]) return std::nullopt;
      continue;
    }
    if (!s) s = w[i] / r;
    if (!(*s > 0) || !approxEqual(w[i], *s * r, 1e-9)) return std::nullopt;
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
  // A use over one item is its test alone once the presolve has dropped
  // the or: a test beside an or-use among the operands of a sum.
  {
    std::unordered_set<std::uint32_t> seen;
    const std::size_t ors = uses.size();
    for (std::size_t u = 0; u < ors; ++u) {
      const PNode orNode = uses[u].node;
      for (const PNode sum : orNode.parents()) {
        if (sum.type() != kind::kSum || !seen.insert(sum.index).second) continue;
        for (const PNode o : sum.operands()) {
          const std::optional<BinTest> t = binTestOf(o);
          if (t) uses.push_back({o, t->value, {t->decision.index}});
        }
      }
    }
  }

  // One structure per group of decisions that the uses tie together, in
  // the order of their first use.
  std::unordered_map<std::uint32_t, std::uint32_t> slotOf;  // decision -> union-find slot
  std::vector<std::uint32_t> decisionAt;
  for (const Use& u : uses) {
    for (const std::uint32_t d : u.decisions) {
      if (slotOf.try_emplace(d, static_cast<std::uint32_t>(decisionAt.size())).second) decisionAt.push_back(d);
    }
  }
  UnionFind groups(static_cast<std::uint32_t>(decisionAt.size()));
  for (const Use& u : uses) {
    for (const std::uint32_t d : u.decisions) groups.unite(slotOf.at(u.decisions.front()), slotOf.at(d));
  }
  std::map<std::uint32_t, std::vector<std::uint32_t>> membersOf;  // root -> decisions
  std::vector<std::uint32_t> roots;
  for (std::uint32_t k = 0; k < decisionAt.size(); ++k) {
    const std::uint32_t root = groups.find(k);
    auto [it, inserted] = membersOf.try_emplace(root);
    if (inserted) roots.push_back(root);
    it->second.push_back(decisionAt[k]);
  }
  // The uses, loads and refusals of each group, by the groups of their
  // decisions.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> usesOf, loadsOf, refusalsOf;
  const auto file = [&](std::unordered_map<std::uint32_t, std::vector<std::size_t>>& into, std::size_t what,
                        const auto& ds) {
    std::unordered_set<std::uint32_t> filed;
    for (const auto d : ds) {
      const auto slot = slotOf.find(d);
      if (slot == slotOf.end()) continue;
      const std::uint32_t r = groups.find(slot->second);
      if (filed.insert(r).second) into[r].push_back(what);
    }
  };
  for (std::size_t u = 0; u < uses.size(); ++u) file(usesOf, u, uses[u].decisions);
  for (std::size_t r = 0; r < refusals.size(); ++r) file(refusalsOf, r, refusals[r].decisions);
  for (std::size_t l = 0; l < loads.size(); ++l) {
    std::vector<std::uint32_t> ds;
    for (const auto& [d, w] : loads[l].weights) ds.push_back(d);
    file(loadsOf, l, ds);
  }
  const std::uint32_t sizeLimit = std::max(maxSize_, cmaMaxSize_);
  for (const std::uint32_t root : roots) {
    // Items in the order of the user's decisions.
    std::vector<std::uint32_t> decisions = membersOf[root];
    std::stable_sort(decisions.begin(), decisions.end(), [this](std::uint32_t a, std::uint32_t b) {
      return PNode(dag_, a).modelIndex() < PNode(dag_, b).modelIndex();
    });
    if (decisions.size() > sizeLimit) continue;
    // The bins: the values the uses test, the first use of each.
    std::map<std::int64_t, const Use*> useOf;
    for (const std::size_t u : usesOf[root]) useOf.try_emplace(uses[u].value, &uses[u]);
    if (useOf.size() < 2) continue;
    std::string stop;
    if (const auto r = refusalsOf.find(root); r != refusalsOf.end()) stop = refusals[r->second.front()].text();
    // Every value an item may take is a bin; the presolve may have taken
    // bins out of an item's range (it fits none of them), which keeps it
    // out of those bins.
    const auto allows = [this](std::uint32_t d, std::int64_t v) {
      const PNode x(dag_, d);
      return x.lower() <= static_cast<double>(v) && static_cast<double>(v) <= x.upper();
    };
    for (const std::uint32_t d : decisions) {
      if (!stop.empty()) break;
      const PNode x(dag_, d);
      bool within = x.lower() <= x.upper() && std::floor(x.lower()) == x.lower() && std::floor(x.upper()) == x.upper();
      for (double v = x.lower(); within && v <= x.upper(); v += 1) within = useOf.contains(static_cast<std::int64_t>(v));
      if (!within) {
        stop = "the range of " + x.toShortString() + " is not within the bins' values " +
               std::to_string(useOf.begin()->first) + " to " + std::to_string(useOf.rbegin()->first);
      }
    }
    for (const auto& [v, use] : useOf) {
      if (!stop.empty()) break;
      std::vector<std::uint32_t> expected;
      for (const std::uint32_t d : decisions) {
        if (allows(d, v)) expected.push_back(d);
      }
      std::sort(expected.begin(), expected.end());
      if (use->decisions != expected) {
        stop = "the use " + use->node.toShortString() + " of bin " + std::to_string(v) + " does not test every item";
      }
    }
    // The capacity dimensions, each over every bin: the weights of one
    // dimension are those of every bin, up to a positive factor, on the
    // items both bins allow.
    std::unordered_map<std::uint32_t, std::uint32_t> itemOf;
    for (std::uint32_t p = 0; p < decisions.size(); ++p) itemOf.emplace(decisions[p], p);
    std::vector<Dimension> dimensions;
    for (const std::size_t index : loadsOf[root]) {
      if (!stop.empty()) break;
      const Load& l = loads[index];
      std::vector<double> w(decisions.size(), 0.0);
      std::vector<char> known(decisions.size(), 0);
      for (std::uint32_t p = 0; p < decisions.size(); ++p) known[p] = allows(decisions[p], l.value) ? 1 : 0;
      for (const auto& [d, weight] : l.weights) {
        const auto it = itemOf.find(d);
        if (it == itemOf.end()) {
          stop = "the load " + l.load.toShortString() + " reads " + PNode(dag_, d).toShortString() + ", which is no item";
          break;
        }
        w[it->second] = weight;
      }
      if (!stop.empty()) break;
      if (!useOf.contains(l.value)) continue;
      bool filed = false;
      for (Dimension& dim : dimensions) {
        const std::optional<double> s = scaleOf(dim, w, known);
        if (!s) continue;
        for (std::size_t p = 0; p < w.size(); ++p) {
          if (known[p] != 0 && dim.known[p] == 0) {
            dim.weights[p] = w[p] / *s;
            dim.known[p] = 1;
          }
        }
        double limit = l.limit;
        if (*s != 1.0) {
          const RoundingModeGuard upward(RoundingModeGuard::kUpward);
          limit = l.limit / *s;
        }
        const auto present = dim.limits.find(l.value);
        if (present == dim.limits.end() || limit < present->second.first) dim.limits[l.value] = {limit, l.load};
        filed = true;
        break;
      }
      if (!filed) dimensions.push_back({w, known, l.load, {{l.value, {l.limit, l.load}}}});
    }
    // A bin without any capacity is unlimited (the presolve drops a
    // capacity no load of the bin can exceed); one with a capacity has one
    // in every dimension.
    const auto limited = [&dimensions](std::int64_t v) {
      return std::any_of(dimensions.begin(), dimensions.end(), [v](const Dimension& d) { return d.limits.contains(v); });
    };
    for (const Dimension& dim : dimensions) {
      if (!stop.empty()) break;
      for (const auto& [v, use] : useOf) {
        if (dim.limits.contains(v) || !limited(v)) continue;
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
    for (const auto& [v, use] : useOf) {
      const PNode bin = dag_->addNode(kind::kConstant, valueType);
      dag_->setValue(bin.index, static_cast<double>(v));
      bin.setBounds({static_cast<double>(v), static_cast<double>(v)});
      const auto id = PackingIntegerAssignment::kFirstBinId + static_cast<std::uint32_t>(c.assignment.binIds.size());
      dag_->setModelIndex(bin.index, id);
      c.bins.insert(bin);
      c.assignment.binValues.push_back(v);
      c.assignment.binIds.push_back(id);
      binOf.emplace(v, bin);
      assignmentUses_.push_back({use->node, bin});
      for (std::uint32_t p = 0; p < decisions.size(); ++p) {
        if (!allows(decisions[p], v)) c.forbiddenItems[bin].insert(static_cast<std::int32_t>(p));
      }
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
