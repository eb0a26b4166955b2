// The used-collections objective: the six forms of a non-emptiness test,
// which sum node the set-up keeps (none without an integer sum counting
// the collections of one family), the bound on the collections that can be
// empty at once (checked against a brute force over the capacities), and
// the set-up through the shared structures, whose trace verbosity decides
// only whether the report is written.
#include "localsearch/collections/structure/UsedCollectionsObjective.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/values/ValueAlternatives.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::used_collections_objective_test {

using testing_nodes::kFloat;
using testing_nodes::kInt;
using testing_nodes::NodeModelBuilder;

constexpr std::uint32_t kNone = UsedCollectionsObjective::kNone;

struct FormCase {
  const char* name;
  // Given the builder, a set A and a list L over 0 .. 4, builds the operand.
  std::function<NodeIndex(NodeModelBuilder&, NodeIndex, NodeIndex)> operand;
  int counted;  // 0: A, 1: L, -1: none
};

TEST(UsedCollectionsObjectiveTest, UsedCollectionOfReadsTheSixNonEmptinessTests) {
  using B = NodeModelBuilder;
  const FormCase cases[] = {
      {"gt(count(A), 0)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kGt, b.count(a), b.constant(0)); }, 0},
      {"neq(count(A), 0)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kNeq, b.count(a), b.constant(0)); }, 0},
      {"geq(count(A), 1)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kGeq, b.count(a), b.constant(1)); }, 0},
      {"lt(0, count(A))", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kLt, b.constant(0), b.count(a)); }, 0},
      {"neq(0, count(A))", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kNeq, b.constant(0), b.count(a)); }, 0},
      {"leq(1, count(A))", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kLeq, b.constant(1), b.count(a)); }, 0},
      {"gt(count(L), 0)", [](B& b, NodeIndex, NodeIndex l) { return b.compare(kind::kGt, b.count(l), b.constant(0)); }, 1},
      {"gt(count(A), 1)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kGt, b.count(a), b.constant(1)); }, -1},
      {"geq(count(A), 0)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kGeq, b.count(a), b.constant(0)); }, -1},
      {"gt(0, count(A))", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kGt, b.constant(0), b.count(a)); }, -1},
      {"leq(count(A), 1)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kLeq, b.count(a), b.constant(1)); }, -1},
      {"eq(count(A), 1)", [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kEq, b.count(a), b.constant(1)); }, -1},
      {"gt(count(A), 0.5)",
       [](B& b, NodeIndex a, NodeIndex) { return b.compare(kind::kGt, b.count(a), b.constant(0.5, kFloat)); }, -1},
      {"gt(count(intersection(A, {1, 2})), 0)",
       [](B& b, NodeIndex a, NodeIndex) {
         return b.compare(kind::kGt, b.count(b.intersection(a, b.constArray({1, 2}))), b.constant(0));
       },
       -1},
      {"gt(x, 0) for an integer decision x",
       [](B& b, NodeIndex, NodeIndex) {
         return b.compare(kind::kGt, b.node(kind::kInteger, kInt, {}, {}, 0, 0, 3), b.constant(0));
       },
       -1},
      {"count(A)", [](B& b, NodeIndex a, NodeIndex) { return b.count(a); }, -1},
  };
  for (const FormCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    NodeModelBuilder b;
    const NodeIndex a = b.set(5);
    const NodeIndex l = b.list(5);
    const NodeIndex operand = fc.operand(b, a, l);
    b.objective(b.sum({operand}));
    const std::unique_ptr<KernelDag> kernel = b.build();
    const std::int64_t expected = fc.counted < 0 ? -1 : static_cast<std::int64_t>(fc.counted == 0 ? a : l);
    EXPECT_EQ(usedCollectionOf(*kernel, operand), expected);
  }
}

// A bin-packing model: k sets over n values under one family (tied by
// `tie`), optionally a weight function with a capacity per set, and an
// objective sum of gt(count(set), 0) over the first `counted` sets (the
// constant 0 alone when none is counted).
struct BinModel {
  std::uint32_t nbSets = 5;
  std::uint32_t nbValues = 6;
  NodeKind tie = kind::kPartition;
  std::vector<double> weights;     // by value; empty: no weight function
  std::vector<double> capacities;  // by set
  bool floatWeights = false;
  std::uint32_t counted = 5;
  std::uint8_t objectiveType = kInt;
  bool objectiveListed = true;  // else a constraint sum <= k, and count(set 0) the objective

  std::string describe() const {
    std::ostringstream os;
    os << nbSets << " sets over " << nbValues << " values, tie kind " << int(tie) << ", " << counted
       << " counted; weights {";
    for (std::size_t i = 0; i < weights.size(); ++i) os << (i ? ", " : "") << weights[i];
    os << "} capacities {";
    for (std::size_t i = 0; i < capacities.size(); ++i) os << (i ? ", " : "") << capacities[i];
    os << "}";
    return os.str();
  }
};

struct BuiltBins {
  NodeModelBuilder b;
  std::vector<NodeIndex> sets;
  NodeIndex family = 0;
  NodeIndex sum = 0;
  std::unique_ptr<KernelDag> kernel;

  // `extra` adds nodes before the model is finalised.
  explicit BuiltBins(const BinModel& m, const std::function<void(BuiltBins&)>& extra = {}) {
    for (std::uint32_t i = 0; i < m.nbSets; ++i) sets.push_back(b.set(m.nbValues));
    family = b.family(sets, m.nbValues, m.tie);
    if (!m.weights.empty()) {
      const NodeIndex w = b.weightFunction(m.weights, m.floatWeights);
      for (std::uint32_t i = 0; i < m.nbSets; ++i) b.weightSum(sets[i], w, m.capacities[i], m.floatWeights);
    }
    if (extra) extra(*this);
    std::vector<NodeIndex> terms;
    for (std::uint32_t i = 0; i < m.counted; ++i) terms.push_back(b.compare(kind::kGt, b.count(sets[i]), b.constant(0)));
    if (terms.empty()) terms.push_back(b.constant(0));
    sum = b.sum(terms, m.objectiveType);
    if (m.objectiveListed) {
      b.objective(sum);
    } else {
      b.constraint(b.compare(kind::kLeq, sum, b.constant(static_cast<double>(m.nbSets))));
      b.objective(b.count(sets[0]));
    }
    kernel = b.build();
  }
};

// The record over a built model, its packing weights detected, then the
// used-collections step.
struct Detected {
  BuiltBins bins;
  CollectionVarFixedFields fields;

  explicit Detected(const BinModel& m, const std::function<void(BuiltBins&)>& extra = {})
      : bins(m, extra), fields(*bins.kernel, {}, {}) {
    Dag dag(*bins.kernel, nullptr, DagSettings{});
    detectPackingWeightFunctions(fields, dag);
    fields.detectUsedCollectionsObjective();
  }
};

TEST(UsedCollectionsObjectiveTest, NoIntegerSumCountingOneFamilyLeavesTheObjectiveEmpty) {
  struct Case {
    const char* name;
    BinModel model;
    bool found;
  };
  BinModel floatSum;
  floatSum.objectiveType = kFloat;
  BinModel notAnObjective;
  notAnObjective.objectiveListed = false;
  BinModel nothingCounted;
  nothingCounted.counted = 0;
  const Case cases[] = {
      {"an integer objective sum over the family", BinModel{}, true},
      {"a float sum", floatSum, false},
      {"an integer sum that is no objective", notAnObjective, false},
      {"an objective sum counting nothing", nothingCounted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detected d(c.model);
    EXPECT_EQ(d.fields.usedCollectionsObjective() != nullptr, c.found);
  }

  // No sum node at all: the objective is one non-emptiness test.
  NodeModelBuilder b;
  const NodeIndex a = b.set(4);
  const NodeIndex c = b.set(4);
  b.family({a, c}, 4, kind::kPartition);
  b.objective(b.compare(kind::kGt, b.count(a), b.constant(0)));
  const std::unique_ptr<KernelDag> kernel = b.build();
  CollectionVarFixedFields fields(*kernel, {}, {});
  fields.detectUsedCollectionsObjective();
  EXPECT_EQ(fields.usedCollectionsObjective(), nullptr);
}

TEST(UsedCollectionsObjectiveTest, TheFamilyHoldsEveryCountedCollection) {
  // Two families; the counted sets 0 and 1 share only the second one, the
  // sets 1 and 3 none.
  NodeModelBuilder b;
  std::vector<NodeIndex> s;
  for (int i = 0; i < 4; ++i) s.push_back(b.set(4));
  const NodeIndex first = b.family({s[0], s[2]}, 4, kind::kPartition);
  const NodeIndex second = b.family({s[0], s[1]}, 4, kind::kCollectionFamily);
  const auto used = [&](NodeIndex x) { return b.compare(kind::kGeq, b.count(x), b.constant(1)); };
  const NodeIndex unshared = b.sum({used(s[1]), used(s[3])});
  const NodeIndex shared = b.sum({b.constant(0), used(s[0]), used(s[1])});
  b.objective(unshared);
  b.objective(shared);
  const std::unique_ptr<KernelDag> kernel = b.build();
  CollectionVarFixedFields fields(*kernel, {}, {});
  const UsedCollectionsObjective none(fields, unshared);
  EXPECT_EQ(none.family, kNone);
  EXPECT_EQ(none.collections, (std::vector<NodeIndex>{s[1], s[3]}));
  EXPECT_EQ(none.objective, 0u);
  fields.detectUsedCollectionsObjective();
  const UsedCollectionsObjective* kept = fields.usedCollectionsObjective();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->family, second);
  EXPECT_NE(kept->family, first);
  EXPECT_EQ(kept->collections, (std::vector<NodeIndex>{s[0], s[1]}));
  EXPECT_EQ(kept->objective, 1u);
  EXPECT_EQ(kept->structure, &fields);
  // The second family is tied by no partition or cover: every counted
  // collection may be empty.
  EXPECT_EQ(kept->maxEmpty, 2u);
  // A sum that is no objective gets no position and no family.
  const UsedCollectionsObjective direct(fields, s[0]);
  EXPECT_EQ(direct.objective, kNone);
  EXPECT_EQ(direct.family, kNone);
  EXPECT_TRUE(direct.collections.empty());
}

TEST(UsedCollectionsObjectiveTest, MaxEmptyFollowsTheTieAndTheCapacities) {
  // Weights total 25; capacities 10, 9, 8, 3, 2: the three largest are
  // needed, so two sets can be empty.
  BinModel packed;
  packed.weights = {5, 5, 5, 4, 3, 3};
  packed.capacities = {3, 10, 8, 9, 2};
  packed.nbValues = 6;
  BinModel packedFloat = packed;
  packedFloat.floatWeights = true;
  BinModel untied = packed;
  untied.tie = kind::kCollectionFamily;
  BinModel disjoint = packed;
  disjoint.tie = kind::kDisjoint;
  BinModel cover;
  cover.tie = kind::kCover;
  BinModel partition;
  BinModel partlyCounted;
  partlyCounted.counted = 4;
  BinModel roomy = packed;
  roomy.capacities = {30, 30, 30, 30, 30};
  struct Case {
    const char* name;
    BinModel model;
    std::uint32_t maxEmpty;
  };
  const Case cases[] = {
      {"partition, integer weights needing three capacities", packed, 2},
      {"partition, float weights needing three capacities", packedFloat, 2},
      {"partition, one capacity holds everything", roomy, 4},
      {"partition without weights", partition, 4},
      {"cover without weights", cover, 4},
      {"family tied by nothing", untied, 5},
      {"disjoint family", disjoint, 5},
      {"partition with an uncounted child", partlyCounted, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detected d(c.model);
    const UsedCollectionsObjective* u = d.fields.usedCollectionsObjective();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->family, d.bins.family);
    EXPECT_EQ(u->collections.size(), c.model.counted);
    EXPECT_EQ(u->maxEmpty, c.maxEmpty);
  }

  // A weight function over another family's collections answers 0 for
  // this family, and so drives maxEmpty to 0.
  const Detected other(partition, [](BuiltBins& bins) {
    const NodeIndex x = bins.b.set(6);
    const NodeIndex y = bins.b.set(6);
    bins.b.family({x, y}, 6, kind::kPartition);
    const NodeIndex w = bins.b.weightFunction({1, 1, 1, 1, 1, 1});
    bins.b.weightSum(x, w, 6);
    bins.b.weightSum(y, w, 6);
  });
  const UsedCollectionsObjective* u = other.fields.usedCollectionsObjective();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->family, other.bins.family);
  EXPECT_EQ(u->maxEmpty, 0u);
}

// Random partitions of 2 to 6 sets with random weights and capacities: the
// bound equals the largest number of sets whose removal leaves capacities
// that hold the total weight (at most all sets but one).
TEST(UsedCollectionsObjectiveTest, MaxEmptyMatchesABruteForceOverTheCapacities) {
  std::mt19937 rng(126);
  for (int round = 0; round < 300; ++round) {
    BinModel m;
    m.nbSets = 2 + rng() % 5;
    m.counted = m.nbSets;
    m.nbValues = 1 + rng() % 8;
    m.floatWeights = rng() % 4 == 0;
    double total = 0;
    double heaviest = 0;
    for (std::uint32_t v = 0; v < m.nbValues; ++v) {
      m.weights.push_back(1 + static_cast<double>(rng() % 9));
      total += m.weights.back();
      heaviest = std::max(heaviest, m.weights.back());
    }
    for (std::uint32_t i = 0; i < m.nbSets; ++i) m.capacities.push_back(heaviest + static_cast<double>(rng() % 20));
    SCOPED_TRACE(m.describe());
    std::uint32_t best = 0;
    for (std::uint32_t empty = 0; empty < (1u << m.nbSets); ++empty) {
      double left = 0;
      std::uint32_t size = 0;
      for (std::uint32_t i = 0; i < m.nbSets; ++i) {
        if ((empty >> i) & 1) {
          ++size;
        } else {
          left += m.capacities[i];
        }
      }
      if (left >= total) best = std::max(best, size);
    }
    best = std::min(best, m.nbSets - 1);
    const Detected d(m);
    const UsedCollectionsObjective* u = d.fields.usedCollectionsObjective();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->maxEmpty, best);
  }
}

// The set-up through the shared structures: the value alternatives, the
// super groups, the packing weights and the used-collections objective of
// one model; the trace verbosity decides only whether the report is
// written.
namespace set_up {

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

std::string recordText(const CollectionVarFixedFields& fields) {
  std::ostringstream os;
  const ValueAlternatives* a = fields.alternatives();
  os << "alternatives";
  if (a != nullptr) {
    for (std::size_t i = 0; i < a->nbRecords(); ++i) {
      const AlternativeSet& r = a->record(i);
      os << " " << r.node << "{";
      for (const std::uint32_t v : r.values) os << v << ",";
      os << "}[" << r.lowerBound << "," << r.upperBound << "]";
    }
    os << " index " << a->hasValueIndex();
  }
  os << "; used";
  if (const UsedCollectionsObjective* u = fields.usedCollectionsObjective()) {
    os << " family " << u->family << " objective " << u->objective << " maxEmpty " << u->maxEmpty << " over";
    for (const NodeIndex c : u->collections) os << " " << c;
  }
  os << "; weights " << fields.packingWeights().intWeights.size() << ", excluded " << fields.excludedCount()
     << ", super groups " << fields.nbSuperGroups();
  return os.str();
}

}  // namespace set_up

TEST(UsedCollectionsObjectiveTest, SetUpVerbosityDecidesOnlyWhetherTheReportIsWritten) {
  BinModel m;
  m.nbSets = 3;
  m.counted = 3;
  m.weights = {4, 3, 3, 2, 2, 7};
  m.capacities = {12, 10, 6};  // 7 is too heavy for the third set
  const auto alternative = [](BuiltBins& bins) {
    const NodeIndex s = bins.sets[0];
    bins.b.constraint(bins.b.compare(
        kind::kLeq, bins.b.sum({bins.b.contains(s, bins.b.constant(1)), bins.b.contains(s, bins.b.constant(2))}),
        bins.b.constant(1)));
  };
  std::string reference;
  for (const std::int32_t verbosity : {0, 1, 2, 5}) {
    for (const int cap : {20000000, 1}) {
      SCOPED_TRACE(testing::Message() << "verbosity " << verbosity << ", alternativesVectorMaxSize " << cap);
      BuiltBins bins(m, alternative);
      BParameters parameters{nullptr};
      parameters.registerParameters();
      parameters.setInt("alternativesVectorMaxSize", cap);
      RulesNetworkParameters rulesParameters;
      StructureDetection detection;
      LsSharedStructures shared;
      set_up::TextHandler handler;
      TraceContext trace;
      trace.channel(TraceChannel::Ls) = {verbosity, &handler};
      {
        ScopedTraceContext installed(&trace);
        buildSharedStructures(shared, *bins.kernel, parameters, rulesParameters, detection, {}, {});
      }
      ASSERT_NE(shared.collectionVarFixedFields, nullptr);
      EXPECT_EQ(handler.text.empty(), verbosity < 2) << handler.text;
      const CollectionVarFixedFields& fields = *shared.collectionVarFixedFields;
      ASSERT_NE(fields.alternatives(), nullptr);
      EXPECT_EQ(fields.alternatives()->hasValueIndex(), cap > 1);
      std::string text = set_up::recordText(fields);
      if (cap == 1) {
        const std::size_t at = text.find(" index 0");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 8, " index 1");
      }
      if (reference.empty()) reference = text;
      EXPECT_EQ(text, reference);
    }
  }
  // One record on the first set; the three sets counted, the weights total
  // 21 and take the two largest capacities: one set can be empty.
  std::ostringstream expected;
  BuiltBins bins(m, alternative);
  expected << "alternatives " << bins.sets[0] << "{1,2,}[0,1] index 1; used family " << bins.family
           << " objective 0 maxEmpty 1 over " << bins.sets[0] << " " << bins.sets[1] << " " << bins.sets[2]
           << "; weights 1, excluded 1, super groups 0";
  EXPECT_EQ(reference, expected.str());
}

}  // namespace vorlan::used_collections_objective_test
