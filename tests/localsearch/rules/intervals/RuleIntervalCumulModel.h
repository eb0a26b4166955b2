// Kernel models of cumulative resource limits over interval decisions for
// the tests of the cumul rule and its structure: interval decisions with
// their domains, cumuls with constant, compact, list or set membership, a
// capacity given by its values from time 0, and a fun_cumulative over a
// range with a constant or makespan end. The bench builds the Dag at the
// committed values, then the rules network, with collection contents read
// from the Dag so that member intervals are attached to the rule; the
// brute-force profile recounts the constraint time by time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/collections/DagCollectionContents.h"
#include "localsearch/rules/intervals/RuleCumulStructure.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RuleIntervalCumul.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArray.h"

namespace vorlan::testing_interval_cumul {

using testing_kernel::appendKernelRow;
using testing_kernel::KernelRow;

inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Membership { Constant, Compact, List, Set };

struct IntervalDesc {
  double start = 0;
  double end = 0;
  bool present = true;
  double startMin = -1000, startMax = 1000;
  double endMin = -1000, endMax = 1000;
  std::int32_t presenceMode = NodeIntervalStructure::kOptional;
};

struct CumulDesc {
  std::vector<std::uint32_t> intervals;  // model intervals, by position
  std::vector<double> heights;           // one shared, or one per position
  Membership membership = Membership::Constant;
  // The constant array's values, or the collection's committed elements.
  std::vector<double> members;
  std::uint8_t absentMode = kind::kContains;
  // The domain of a list or set membership; 0: the number of positions.
  std::uint32_t domain = 0;
  // A cumul whose membership node this one shares (-1: its own).
  int sharesMembershipOf = -1;
};

struct CumulModelDesc {
  std::vector<IntervalDesc> intervals;
  std::vector<CumulDesc> cumuls;
  std::vector<std::int64_t> capacity = {10};  // from time 0; one value: constant
  std::uint8_t relation = kind::kLeq;
  bool capacityFromChild = false;
  double offset = 0;
  double windowStart = 0;
  double windowEnd = 40;
  bool makespanEnd = false;  // the range ends at max(end(i)) over every interval
  int makespanLeavesOut = -1;  // but this one
  // The fun_cumulative is a constraint, offered to detection.
  bool constraint = true;

  std::string text() const {
    std::ostringstream os;
    os << "window [" << windowStart << ", " << (makespanEnd ? std::string("makespan") : std::to_string(windowEnd))
       << "), relation " << int(relation) << ", offset " << offset << ", capacity";
    for (const std::int64_t c : capacity) os << ' ' << c;
    os << "\nintervals:";
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const IntervalDesc& d = intervals[i];
      os << "\n  " << i << ": [" << d.start << ", " << d.end << ") " << (d.present ? "present" : "absent")
         << " start in [" << d.startMin << ", " << d.startMax << "] end in [" << d.endMin << ", " << d.endMax
         << "] mode " << d.presenceMode;
    }
    for (std::size_t c = 0; c < cumuls.size(); ++c) {
      const CumulDesc& d = cumuls[c];
      os << "\ncumul " << c << " membership " << int(d.membership) << " absent mode " << int(d.absentMode)
         << " intervals";
      for (const std::uint32_t i : d.intervals) os << ' ' << i;
      os << " heights";
      for (const double h : d.heights) os << ' ' << h;
      os << " members";
      for (const double m : d.members) os << ' ' << m;
    }
    return os.str();
  }
};

// The kernel model of a description; the Dag is at its committed values.
struct CumulModel {
  explicit CumulModel(const CumulModelDesc& d) : desc(d) {
    KernelDagBuilder b;
    const auto add = [&](NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {},
                         std::vector<double> coefficients = {}, double constant = 0, double lo = -kInf,
                         double hi = kInf, std::unique_ptr<NodeStructure> structure = nullptr) {
      return appendKernelRow(b, KernelRow{k, type, lo, hi, std::move(children), std::move(coefficients), constant,
                                          std::move(structure), false});
    };
    const auto constant = [&](double x) { return add(kind::kConstant, kInt, {}, {}, x, x, x); };
    for (const IntervalDesc& i : d.intervals) {
      auto s = std::make_unique<NodeIntervalStructure>();
      s->start = {i.startMin, i.startMax};
      s->end = {i.endMin, i.endMax};
      s->length = {0, kInf};
      s->presenceMode = i.presenceMode;
      intervals.push_back(add(kind::kInterval, kInt, {}, {}, 0, -kInf, kInf, std::move(s)));
    }
    const NodeIndex start = constant(d.windowStart);
    NodeIndex end = 0;
    if (d.makespanEnd) {
      std::vector<NodeIndex> ends;
      for (std::size_t i = 0; i < intervals.size(); ++i) {
        if (static_cast<int>(i) != d.makespanLeavesOut) ends.push_back(add(kind::kEnd, kInt, {intervals[i]}));
      }
      end = add(kind::kMax, kInt, ends);
    } else {
      end = constant(d.windowEnd);
    }
    range = add(kind::kRange, kInt, {start, end});
    const NodeIndex arg = add(kind::kFunArg, kInt);
    const NodeIndex body = constant(1);
    function = add(kind::kFunction, kInt, {arg, body});
    const NodeIndex bound = constant(0);
    const auto membershipNode = [&](const CumulDesc& c, std::uint32_t domain) {
      const auto node = static_cast<NodeIndex>(b.kinds.size());
      switch (c.membership) {
        case Membership::Constant: return add(kind::kConstArray, kInt, {}, c.members);
        case Membership::Compact: {
          std::vector<std::int64_t> values;
          for (const double v : c.members) values.push_back(static_cast<std::int64_t>(v));
          const CompactArray<std::int64_t> a = CompactArray<std::int64_t>::fromValues(values);
          return add(kind::kCompactArray, kInt, {}, {}, 0, -kInf, kInf,
                     NodeCompactArrayStructure::fromIntegerRuns(a.runs()));
        }
        case Membership::List:
          return add(kind::kList, kInt, {}, {}, 0, -kInf, kInf, collection<NodeListStructure>(node, domain));
        case Membership::Set:
          return add(kind::kSet, kInt, {}, {}, 0, -kInf, kInf, collection<NodeSetStructure>(node, domain));
      }
      return node;
    };
    for (const CumulDesc& c : d.cumuls) {
      const auto n = static_cast<std::uint32_t>(c.intervals.size());
      const std::uint32_t domain = c.domain != 0 ? c.domain : n;
      const NodeIndex m = c.sharesMembershipOf >= 0 ? memberships[static_cast<std::size_t>(c.sharesMembershipOf)]
                                                    : membershipNode(c, domain);
      memberships.push_back(m);
      std::vector<NodeIndex> children = {range, m};
      for (const std::uint32_t i : c.intervals) children.push_back(intervals[i]);
      IntervalCumulDataSet data;
      data.values = c.heights;
      data.kind = c.absentMode;
      data.firstGroupSize = n;
      cumuls.push_back(add(kind::kIntervalCumul, kInt, children, {}, 0, -kInf, kInf,
                           std::make_unique<NodeIntervalCumulStructure>(data)));
    }
    CumulativeDataSet data;
    data.profile = CompactArray<std::int64_t>::fromValues(d.capacity);
    data.firstFlag = d.capacityFromChild;
    data.secondFlag = d.relation;
    data.value = d.offset;
    std::vector<NodeIndex> children = {range, function, bound};
    children.insert(children.end(), cumuls.begin(), cumuls.end());
    cumulative = appendKernelRow(b, KernelRow{kind::kFunCumulative, kBool, 0, 1, children, {}, 0,
                                              std::make_unique<NodeFunCumulativeStructure>(data), d.constraint});
    const auto nbNodes = static_cast<std::uint32_t>(b.kinds.size());
    b.failable.resize(nbNodes);
    for (NodeIndex i = 0; i < nbNodes; ++i) b.failable.set(i);
    b.objectives = {cumulative};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
    for (std::size_t i = 0; i < d.intervals.size(); ++i) {
      const IntervalDesc& v = d.intervals[i];
      dag->setIntervalValue(intervals[i], v.start, v.end, v.present);
    }
    for (std::size_t c = 0; c < d.cumuls.size(); ++c) {
      if (d.cumuls[c].sharesMembershipOf >= 0) continue;
      for (const double v : d.cumuls[c].members) {
        if (d.cumuls[c].membership == Membership::List) dag->appendListElement(memberships[c], v);
        if (d.cumuls[c].membership == Membership::Set) dag->addSetElement(memberships[c], v);
      }
    }
    dag->commit();
  }

  template <class Structure>
  static std::unique_ptr<NodeStructure> collection(NodeIndex node, std::uint32_t n) {
    auto s = std::make_unique<Structure>();
    s->node = node;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    return s;
  }

  // The rule over the model's nodes with a window of our choosing, built
  // as detection would build it.
  std::unique_ptr<RuleIntervalCumul> handRule(std::int64_t windowStart, std::int64_t windowEnd) const {
    std::vector<NodeIndex> statics;
    std::vector<NodeIndex> all;
    std::vector<NodeIndex> collections;
    const auto once = [](std::vector<NodeIndex>& v, NodeIndex x) {
      if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
    };
    for (std::size_t c = 0; c < desc.cumuls.size(); ++c) {
      const bool constant = desc.cumuls[c].membership == Membership::Constant;
      for (const std::uint32_t i : desc.cumuls[c].intervals) {
        if (constant) once(statics, intervals[i]);
        once(all, intervals[i]);
      }
      if (!constant) collections.push_back(memberships[c]);
    }
    return std::make_unique<RuleIntervalCumul>(statics, all, collections, cumulative, cumuls, windowStart, windowEnd);
  }

  // The tentative interval of model interval i.
  IntervalCell cell(std::size_t i) const { return tentativeIntervalOf(collectionViewOf(*dag, intervals[i])); }

  CumulModelDesc desc;
  std::vector<NodeIndex> intervals;
  std::vector<NodeIndex> memberships;
  std::vector<NodeIndex> cumuls;
  NodeIndex range = 0;
  NodeIndex function = 0;
  NodeIndex cumulative = 0;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The model, the fixed fields over it (the detected rule, or a hand-made
// one) and the network.
struct CumulBench {
  // Detection finds the rule on the constraint.
  explicit CumulBench(const CumulModelDesc& d, std::uint32_t seed = 12345)
      : model(d), parameters(testing_rules::defaultParameters()), random(seed), contents(*model.dag) {
    fixedFields = std::make_unique<RulesNetworkFixedFields>(*model.kernel, parameters, DetectedRules{});
    network = std::make_unique<RulesNetwork>(*fixedFields, *model.dag, random, true, &contents);
  }
  // The rule is handed over with the given window (the description should
  // not list the constraint).
  CumulBench(const CumulModelDesc& d, std::int64_t windowStart, std::int64_t windowEnd, std::uint32_t seed = 12345)
      : model(d), parameters(testing_rules::defaultParameters()), random(seed), contents(*model.dag) {
    DetectedRules detected;
    detected.rules.push_back(model.handRule(windowStart, windowEnd));
    fixedFields = std::make_unique<RulesNetworkFixedFields>(*model.kernel, parameters, std::move(detected));
    network = std::make_unique<RulesNetwork>(*fixedFields, *model.dag, random, true, &contents);
  }

  bool hasRule() const { return !fixedFields->rules().empty(); }
  const RuleIntervalCumul& rule() const { return static_cast<const RuleIntervalCumul&>(*fixedFields->rules()[0]); }
  RuleIntervalCumulStructure& structure() const { return rule().structure(*network); }
  Dag& dag() const { return *model.dag; }
  // Evaluates the move: the network propagates it first.
  void evaluate() const { model.dag->evaluateUpToLevel(EvaluationRequest{1, false}); }

  CumulModel model;
  RulesNetworkParameters parameters;
  RandomGenerator random;
  DagCollectionContents contents;
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;
};

// P(t) recounted from the Dag's tentative values: the offset plus the
// heights of the present members covering t minus the capacity, inside
// the window; 0 outside. Each listed position counts once.
struct BruteProfile {
  BruteProfile(const CumulModel& m, std::int64_t windowStart, std::int64_t windowEnd)
      : model(m), w0(windowStart), w1(windowEnd) {}

  std::vector<bool> members(std::size_t c) const {
    const CumulDesc& d = model.desc.cumuls[c];
    std::vector<bool> in(d.intervals.size(), false);
    const CollectionData<double>* view = collectionDataOf<double>(*model.dag, model.memberships[c]);
    view->forEachTentative([&](double x) {
      const std::int64_t p = toInt64Saturated(x);
      if (p >= 0 && p < static_cast<std::int64_t>(in.size())) in[static_cast<std::size_t>(p)] = true;
    });
    return in;
  }
  static std::int64_t height(const CumulDesc& d, std::size_t p) {
    return static_cast<std::int64_t>(d.heights.size() == 1 ? d.heights[0] : d.heights[p]);
  }
  std::int64_t capacity(std::int64_t t) const {
    const std::vector<std::int64_t>& g = model.desc.capacity;
    if (g.size() == 1) return g[0];
    return t >= 0 && t < static_cast<std::int64_t>(g.size()) ? g[static_cast<std::size_t>(t)] : 0;
  }
  std::int64_t at(std::int64_t t) const {
    if (t < w0 || t >= w1) return 0;
    std::int64_t v = static_cast<std::int64_t>(model.desc.offset) - capacity(t);
    for (std::size_t c = 0; c < model.desc.cumuls.size(); ++c) {
      const CumulDesc& d = model.desc.cumuls[c];
      const std::vector<bool> in = members(c);
      for (std::size_t p = 0; p < d.intervals.size(); ++p) {
        const IntervalCell cell = model.cell(d.intervals[p]);
        if (in[p] && cell.present && cell.start <= static_cast<double>(t) && static_cast<double>(t) < cell.end) {
          v += height(d, p);
        }
      }
    }
    return v;
  }
  std::int64_t absentMembers() const {
    std::int64_t count = 0;
    for (std::size_t c = 0; c < model.desc.cumuls.size(); ++c) {
      const CumulDesc& d = model.desc.cumuls[c];
      if (d.absentMode == IntervalCumulEntry::kSkipsAbsentMode) continue;
      const std::vector<bool> in = members(c);
      for (std::size_t p = 0; p < d.intervals.size(); ++p) count += in[p] && !model.cell(d.intervals[p]).present;
    }
    return count;
  }
  // The first time of [from, to) where the structure's profile differs
  // from the recount, with both values; empty when they agree.
  std::string firstDifference(const RuleIntervalCumulStructure& s, std::int64_t from, std::int64_t to) const {
    for (std::int64_t t = from; t < to; ++t) {
      if (s.profile().valueAt(t) != at(t)) {
        return "t = " + std::to_string(t) + ": profile " + std::to_string(s.profile().valueAt(t)) + ", recount " +
               std::to_string(at(t));
      }
    }
    return "";
  }

  const CumulModel& model;
  std::int64_t w0;
  std::int64_t w1;
};

}  // namespace vorlan::testing_interval_cumul
