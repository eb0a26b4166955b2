#include "presolve/symmetry/CollectionSymmetryDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace collection_symmetry_detector_test {

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// A list or set decision over `n` values.
PNode collection(PDag& dag, NodeKind k, std::int64_t n) {
  const PNode c = dag.addNode(k, subvalue::kInt);
  c.setFailable(false);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return c;
}

PNode op(PDag& dag, NodeKind k, std::vector<PNode> operands, std::vector<double> coefficients = {}) {
  const PNode n = dag.addNode(k, k == kind::kLt || k == kind::kEq || k == kind::kNeq ? subvalue::kBool : subvalue::kInt);
  for (const PNode o : operands) n.addOperand(o);
  for (const double c : coefficients) n.addCoefficient(c);
  n.setFailable(false);
  return n;
}

struct Detection {
  CollectionClasses classes;
  std::string trace;
  std::uint64_t explorationCount = 0;
  std::uint64_t explorationLimit = 0;
  std::uint64_t minClassSize = 0;
  bool limitReached = false;
};

template <class Settings>
Detection detect(PDag& dag, const Settings& settings, NodeKind k, std::int32_t verbosity = 2) {
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls) = {verbosity, &handler};
  Detection d;
  {
    ScopedTraceContext installed(&context);
    CollectionSymmetryDetector detector(dag, settings, k);
    d.explorationCount = detector.explorationCount();
    d.explorationLimit = detector.explorationLimit();
    d.minClassSize = detector.minClassSize();
    d.limitReached = detector.limitReached();
    d.classes = detector.takeClasses();
  }
  d.trace = handler.text;
  return d;
}

// Two collections of kind k over 5 values, each read by one count; the
// counts meet in `top`.
std::vector<PNode> countedPair(PDag& dag, NodeKind k, NodeKind top, std::vector<double> coefficients = {}) {
  const PNode a = collection(dag, k, 5);
  const PNode b = collection(dag, k, 5);
  const PNode t = op(dag, top, {op(dag, kind::kCount, {a}), op(dag, kind::kCount, {b})}, coefficients);
  dag.addConstraint(t);
  return {a, b};
}

struct SummaryCase {
  const char* label;
  NodeKind kind;
  // Builds the graph; returns the collections in creation order.
  std::function<std::vector<PNode>(PDag&)> build;
  // Classes as positions in the returned collections.
  std::vector<std::vector<std::size_t>> classes;
  std::string trace;
};

TEST(CollectionSymmetryDetectorTest, FindsClassesAndWritesTheSummary) {
  const std::vector<SummaryCase> cases = {
      {"two sets counted under one sum", kind::kSet,
       [](PDag& d) { return countedPair(d, kind::kSet, kind::kSum); }, {{0, 1}},
       "<ls...> --- Detecting sets symmetries ---\n"
       "<ls...> 1\t2-set class (sets are pairwise symmetric)\n"},
      {"two sets counted under one lt", kind::kSet,
       [](PDag& d) { return countedPair(d, kind::kSet, kind::kLt); }, {{0}, {1}},
       "<ls...> --- Detecting sets symmetries ---\n"
       "<ls...> 2\t1-set classes (no symmetry between sets)\n"},
      {"two lists counted under one sum", kind::kList,
       [](PDag& d) { return countedPair(d, kind::kList, kind::kSum); }, {{0, 1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 1\t2-list class (lists are pairwise symmetric)\n"},
      {"equal weights in a scalar sum", kind::kList,
       [](PDag& d) { return countedPair(d, kind::kList, kind::kScalarSum, {2, 2}); }, {{0, 1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 1\t2-list class (lists are pairwise symmetric)\n"},
      {"different weights in a scalar sum", kind::kList,
       [](PDag& d) { return countedPair(d, kind::kList, kind::kScalarSum, {2, 3}); }, {{0}, {1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 2\t1-list classes (no symmetry between lists)\n"},
      {"sets are not lists", kind::kList,
       [](PDag& d) {
         countedPair(d, kind::kSet, kind::kSum);
         return std::vector<PNode>{};
       },
       {}, ""},
      {"a single list", kind::kList,
       [](PDag& d) { return std::vector<PNode>{collection(d, kind::kList, 4)}; }, {{0}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 1\t1-list class (lists are pairwise symmetric)\n"},
      {"different domain sizes", kind::kList,
       [](PDag& d) {
         const PNode a = collection(d, kind::kList, 4);
         const PNode b = collection(d, kind::kList, 5);
         d.addConstraint(op(d, kind::kSum, {op(d, kind::kCount, {a}), op(d, kind::kCount, {b})}));
         return std::vector<PNode>{a, b};
       },
       {{0}, {1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 2\t1-list classes (no symmetry between lists)\n"},
      {"different count ranges", kind::kList,
       [](PDag& d) {
         std::vector<PNode> lists = countedPair(d, kind::kList, kind::kSum);
         dynamic_cast<CollectionDomain&>(*lists[1].domain()).restrictCount(lists[1], {1, 3});
         return lists;
       },
       {{0}, {1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 2\t1-list classes (no symmetry between lists)\n"},
      {"two empty domains", kind::kList,
       [](PDag& d) {
         std::vector<PNode> lists = countedPair(d, kind::kList, kind::kSum);
         dynamic_cast<CollectionDomain&>(*lists[0].domain()).restrictCount(lists[0], {1, -1});
         dynamic_cast<CollectionDomain&>(*lists[1].domain()).restrictCount(lists[1], {7, 8});
         return lists;
       },
       {{0, 1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 1\t2-list class (lists are pairwise symmetric)\n"},
      {"a pair and a list compared with a constant", kind::kList,
       [](PDag& d) {
         std::vector<PNode> lists = countedPair(d, kind::kList, kind::kSum);
         const PNode c = collection(d, kind::kList, 5);
         d.addConstraint(op(d, kind::kLt, {op(d, kind::kCount, {c}), d.addIntConstant(3)}));
         lists.push_back(c);
         return lists;
       },
       {{0, 1}, {2}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 1\t1-list class(es)\n"
       "<ls...> 1\t2-list class(es)\n"},
      {"different constants", kind::kList,
       [](PDag& d) {
         const PNode a = collection(d, kind::kList, 5);
         const PNode b = collection(d, kind::kList, 5);
         d.addConstraint(op(d, kind::kSum, {op(d, kind::kLt, {op(d, kind::kCount, {a}), d.addIntConstant(3)}),
                                            op(d, kind::kLt, {op(d, kind::kCount, {b}), d.addIntConstant(4)})}));
         return std::vector<PNode>{a, b};
       },
       {{0}, {1}},
       "<ls...> --- Detecting lists symmetries ---\n"
       "<ls...> 2\t1-list classes (no symmetry between lists)\n"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.label);
    PDag dag;
    const std::vector<PNode> collections = c.build(dag);
    const Detection d = detect(dag, CollectionSymmetrySettings{}, c.kind);
    CollectionClasses expected;
    for (const std::vector<std::size_t>& positions : c.classes) {
      std::vector<std::uint32_t> nodes;
      for (const std::size_t p : positions) nodes.push_back(collections[p].index);
      expected.push_back(nodes);
    }
    CollectionClasses found = d.classes;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(d.trace, c.trace);
  }
}

TEST(CollectionSymmetryDetectorTest, WritesNothingBelowVerbosityTwo) {
  PDag dag;
  const std::vector<PNode> sets = countedPair(dag, kind::kSet, kind::kSum);
  const Detection d = detect(dag, CollectionSymmetrySettings{}, kind::kSet, 1);
  EXPECT_EQ(d.trace, "");
  EXPECT_EQ(d.classes, (CollectionClasses{{sets[0].index, sets[1].index}}));
}

struct SizeCase {
  std::uint32_t small;  // collections over 3 values
  std::uint32_t large;  // collections over 4 values
  double share;
  std::uint64_t minClassSize;
  std::string summary;
};

// Unused lists of one domain size are all alike: a class larger than the
// minimum size is walked and kept whole, a smaller one is split into
// single lists.
TEST(CollectionSymmetryDetectorTest, MinimumClassSizeIsTheRoundedShareOfTheCollections) {
  const std::vector<SizeCase> cases = {
      {5, 995, 0.005, 5, "<ls...> 5\t1-list class(es)\n<ls...> 1\t995-list class(es)\n"},
      {6, 994, 0.005, 5, "<ls...> 1\t6-list class(es)\n<ls...> 1\t994-list class(es)\n"},
      {2, 98, 0.005, 1, "<ls...> 1\t2-list class(es)\n<ls...> 1\t98-list class(es)\n"},
      {2, 1, 0.5, 2, "<ls...> 3\t1-list classes (no symmetry between lists)\n"},
      {3, 1, 0.5, 2, "<ls...> 1\t1-list class(es)\n<ls...> 1\t3-list class(es)\n"},
      {2, 0, 0.0, 1, "<ls...> 1\t2-list class (lists are pairwise symmetric)\n"},
      {2, 0, -1.0, 1, "<ls...> 1\t2-list class (lists are pairwise symmetric)\n"},
      {2, 0, std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max(),
       "<ls...> 2\t1-list classes (no symmetry between lists)\n"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.small) + " + " + std::to_string(c.large) + " lists, share " + std::to_string(c.share));
    PDag dag;
    for (std::uint32_t i = 0; i < c.small; ++i) collection(dag, kind::kList, 3);
    for (std::uint32_t i = 0; i < c.large; ++i) collection(dag, kind::kList, 4);
    CollectionSymmetrySettings settings;
    settings.relMinClassSize = c.share;
    const Detection d = detect(dag, settings, kind::kList);
    EXPECT_EQ(d.minClassSize, c.minClassSize);
    EXPECT_EQ(d.trace, "<ls...> --- Detecting lists symmetries ---\n" + c.summary);
  }
}

struct ParameterCase {
  const char* label;
  std::function<void(BParameters&)> set;
  std::uint64_t limit;
  bool reached;
  std::string trace;
};

TEST(CollectionSymmetryDetectorTest, ReadsItsParameters) {
  const std::string header = "<ls...> --- Detecting sets symmetries ---\n";
  const std::string pair = "<ls...> 1\t2-set class (sets are pairwise symmetric)\n";
  const std::vector<ParameterCase> cases = {
      {"defaults", [](BParameters&) {}, 7000000, false, header + pair},
      // One comparison in the grouping and two in the first pass.
      {"limit 1", [](BParameters& p) { p.setInt("collectionSymmetriesDetectionExplorationLimit", 1); }, 1, true,
       header +
           "<ls...> Reached iterations limit (3/1) -- symmetries may not be detected\n"
           "<ls...> 2\t1-set classes (no symmetry between sets)\n"},
      {"limit 0 is none", [](BParameters& p) { p.setInt("collectionSymmetriesDetectionExplorationLimit", 0); },
       std::numeric_limits<std::uint64_t>::max(), false, header + pair},
      {"a negative limit is as good as none",
       [](BParameters& p) { p.setInt("collectionSymmetriesDetectionExplorationLimit", -1); },
       std::numeric_limits<std::uint64_t>::max(), false, header + pair},
      {"minimum class size above the pair",
       [](BParameters& p) { p.setDouble("collectionSymmetriesDetectionRelMinClassSize", 1.0); }, 7000000, false,
       header + "<ls...> 2\t1-set classes (no symmetry between sets)\n"},
      {"disabled", [](BParameters& p) { p.setBool("collectionSymmetriesDetectionEnabled", false); },
       std::numeric_limits<std::uint64_t>::max(), false, ""},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.label);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    c.set(parameters);
    PDag dag;
    const std::vector<PNode> sets = countedPair(dag, kind::kSet, kind::kSum);
    const Detection d = detect(dag, parameters, kind::kSet);
    EXPECT_EQ(d.explorationLimit, c.limit);
    EXPECT_EQ(d.limitReached, c.reached);
    EXPECT_EQ(d.trace, c.trace);
  }
}

// --- Oracle: copies of random gadgets ---
//
// A gadget is a small random expression over one list: each step applies a
// kind to earlier nodes of the gadget (at least one of them not a
// constant) and fresh constants; the steps no other step reads are summed
// into the gadget's root, and every root is an operand of one shared sum.
// Lists carrying copies of one gadget are interchangeable and must share a
// class; a variant (one constant changed) or another gadget (another
// identity constant) must never share a class with them.
struct GadgetStep {
  NodeKind kind;
  std::vector<std::int32_t> operands;  // >= 0: an earlier node (0 the list); < 0: constant -1 - k
  std::vector<double> coefficients;
};

struct Gadget {
  std::vector<GadgetStep> steps;
  std::vector<std::int64_t> constants;
};

Gadget randomGadget(std::mt19937& random, std::int64_t identity) {
  const std::vector<NodeKind> kinds = {kind::kCount, kind::kSum, kind::kLt, kind::kScalarSum, kind::kAt,
                                       kind::kEq, kind::kMax, kind::kIndexOf};
  Gadget g;
  g.constants.push_back(identity);
  const std::int32_t size = std::uniform_int_distribution<std::int32_t>(1, 5)(random);
  for (std::int32_t s = 0; s < size; ++s) {
    GadgetStep step;
    step.kind = kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(random)];
    const std::int32_t arity = step.kind == kind::kCount ? 1 : 2;
    step.operands.push_back(std::uniform_int_distribution<std::int32_t>(0, s)(random));
    for (std::int32_t k = 1; k < arity; ++k) {
      if (std::uniform_int_distribution<std::int32_t>(0, 1)(random) == 0) {
        step.operands.push_back(std::uniform_int_distribution<std::int32_t>(0, s)(random));
      } else {
        step.operands.push_back(-1 - static_cast<std::int32_t>(g.constants.size()));
        g.constants.push_back(std::uniform_int_distribution<std::int64_t>(0, 3)(random));
      }
    }
    if (std::uniform_int_distribution<std::int32_t>(0, 1)(random) == 0) {
      std::reverse(step.operands.begin(), step.operands.end());
    }
    if (step.kind == kind::kScalarSum) {
      for (std::size_t k = 0; k < step.operands.size(); ++k) {
        step.coefficients.push_back(std::uniform_int_distribution<std::int32_t>(1, 2)(random));
      }
    }
    g.steps.push_back(step);
  }
  return g;
}

// Builds the gadget over a new list; returns the list and the root.
std::pair<PNode, PNode> instantiate(PDag& dag, const Gadget& g) {
  std::vector<PNode> nodes = {collection(dag, kind::kList, 5)};
  std::vector<bool> read(g.steps.size() + 1, false);
  for (const GadgetStep& step : g.steps) {
    std::vector<PNode> operands;
    for (const std::int32_t o : step.operands) {
      if (o >= 0) {
        operands.push_back(nodes[static_cast<std::size_t>(o)]);
        read[static_cast<std::size_t>(o)] = true;
      } else {
        operands.push_back(dag.addIntConstant(g.constants[static_cast<std::size_t>(-1 - o)]));
      }
    }
    nodes.push_back(op(dag, step.kind, operands, step.coefficients));
  }
  std::vector<PNode> loose = {dag.addIntConstant(g.constants[0])};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (!read[i]) loose.push_back(nodes[i]);
  }
  return {nodes[0], op(dag, kind::kSum, loose)};
}

std::string describe(const Gadget& g) {
  std::ostringstream text;
  text << "constants";
  for (const std::int64_t c : g.constants) text << " " << c;
  for (std::size_t s = 0; s < g.steps.size(); ++s) {
    text << "; n" << s + 1 << " = " << kernelKindName(g.steps[s].kind) << "(";
    for (std::size_t k = 0; k < g.steps[s].operands.size(); ++k) {
      const std::int32_t o = g.steps[s].operands[k];
      text << (k > 0 ? ", " : "") << (o >= 0 ? "n" + std::to_string(o) : "c" + std::to_string(-1 - o));
    }
    text << ")";
    for (const double c : g.steps[s].coefficients) text << " w" << c;
  }
  return text.str();
}

TEST(CollectionSymmetryDetectorTest, CopiesOfOneGadgetShareAClassAndNothingElseDoes) {
  std::mt19937 random(20261218);
  for (std::int32_t instance = 0; instance < 400; ++instance) {
    // Gadget types: random gadgets and variants of them.
    std::vector<Gadget> types;
    const std::int32_t originals = std::uniform_int_distribution<std::int32_t>(1, 3)(random);
    for (std::int32_t t = 0; t < originals; ++t) types.push_back(randomGadget(random, 100 + t));
    const std::int32_t variants = std::uniform_int_distribution<std::int32_t>(0, 3)(random);
    for (std::int32_t v = 0; v < variants; ++v) {
      Gadget g = types[std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(originals) - 1)(random)];
      g.constants[std::uniform_int_distribution<std::size_t>(0, g.constants.size() - 1)(random)] += 10 * (v + 1);
      types.push_back(g);
    }
    std::ostringstream instanceText;
    PDag dag;
    std::vector<PNode> roots;
    std::map<std::uint32_t, std::size_t> typeOf;  // list -> type
    // Copies are built in a shuffled order so that lists of a class are
    // not adjacent.
    std::vector<std::size_t> order;
    for (std::size_t t = 0; t < types.size(); ++t) {
      const std::int32_t copies = std::uniform_int_distribution<std::int32_t>(1, 4)(random);
      instanceText << "type " << t << " x" << copies << ": " << describe(types[t]) << "\n";
      order.insert(order.end(), static_cast<std::size_t>(copies), t);
    }
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t t : order) {
      const auto [list, root] = instantiate(dag, types[t]);
      typeOf[list.index] = t;
      roots.push_back(root);
    }
    dag.addObjective(op(dag, kind::kSum, roots), 0);
    CollectionSymmetrySettings settings;
    settings.explorationLimit = 0;
    const Detection d = detect(dag, settings, kind::kList, 0);

    std::map<std::size_t, std::vector<std::uint32_t>> expectedByType;
    for (const auto& [list, t] : typeOf) expectedByType[t].push_back(list);
    CollectionClasses expected;
    for (auto& [t, lists] : expectedByType) expected.push_back(lists);
    CollectionClasses found = d.classes;
    for (std::vector<std::uint32_t>& c : found) std::sort(c.begin(), c.end());
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(found, expected) << "instance " << instance << ":\n" << instanceText.str();
    ASSERT_FALSE(d.limitReached);
  }
}

// Random graphs where lists share nodes and meet in commutative and
// ordered parents alike: without a limit the walk still ends, and every
// list lands in exactly one class.
TEST(CollectionSymmetryDetectorTest, WithoutALimitEndsWithAPartitionOfTheLists) {
  std::mt19937 random(777);
  const std::vector<NodeKind> kinds = {kind::kSum, kind::kLt, kind::kCount, kind::kScalarSum, kind::kMax, kind::kAt};
  for (std::int32_t instance = 0; instance < 300; ++instance) {
    PDag dag;
    std::ostringstream text;
    std::vector<PNode> nodes;
    std::vector<std::uint32_t> lists;
    const std::int32_t nbLists = std::uniform_int_distribution<std::int32_t>(2, 8)(random);
    for (std::int32_t i = 0; i < nbLists; ++i) {
      nodes.push_back(collection(dag, kind::kList, std::uniform_int_distribution<std::int32_t>(3, 4)(random)));
      lists.push_back(nodes.back().index);
    }
    const std::int32_t nbOps = std::uniform_int_distribution<std::int32_t>(1, 12)(random);
    for (std::int32_t i = 0; i < nbOps; ++i) {
      const NodeKind k = kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(random)];
      const std::size_t arity = k == kind::kCount ? 1 : std::uniform_int_distribution<std::size_t>(1, 3)(random);
      std::vector<PNode> operands;
      for (std::size_t a = 0; a < arity; ++a) {
        operands.push_back(nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(random)]);
      }
      std::vector<double> weights;
      if (k == kind::kScalarSum) weights.assign(arity, 1.0);
      nodes.push_back(op(dag, k, operands, weights));
      text << "n" << nodes.back().index << " = " << kernelKindName(k) << "(";
      for (std::size_t a = 0; a < arity; ++a) text << (a > 0 ? ", " : "") << "n" << operands[a].index;
      text << ")\n";
    }
    dag.addConstraint(nodes.back());
    CollectionSymmetrySettings settings;
    settings.explorationLimit = 0;
    const Detection d = detect(dag, settings, kind::kList, 0);
    std::vector<std::uint32_t> seen;
    for (const std::vector<std::uint32_t>& c : d.classes) {
      ASSERT_FALSE(c.empty());
      seen.insert(seen.end(), c.begin(), c.end());
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen, lists) << "instance " << instance << ":\n" << text.str();
    ASSERT_FALSE(d.limitReached);
    ASSERT_EQ(d.explorationLimit, std::numeric_limits<std::uint64_t>::max());
  }
}

}  // namespace collection_symmetry_detector_test
}  // namespace vorlan
