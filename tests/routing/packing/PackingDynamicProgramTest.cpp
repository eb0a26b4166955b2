/*
 * Checks the packing dynamic program against answers worked out by hand and against brute force
 * over small random instances. A plain Instance is turned into a PackingModel by build, the model
 * into a PackingDynamicProgram, and that into a PackingTestDiagram, which must be compiled before
 * its nodes and arcs are looked up. The early tests read the program's item order, groups,
 * constraints and families directly, with createAll standing in for the diagram that would
 * otherwise receive the constraints. The last test walks the root-to-terminal paths of the
 * compiled diagram and matches them in both directions with the bins the model calls feasible.
 */
#include "routing/packing/PackingDynamicProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diagrams/DecisionDiagramCompiler.h"

namespace vorlan {
namespace packing_dynamic_program_test {

// ---- instances ------------------------------------------------------------------

struct TypeSpec {
  double capacity = 10;
  // Reaches the model only when the instance has colours; build drops it otherwise.
  std::uint32_t maxColors = 0;
  std::vector<std::uint32_t> forbidden;
  std::uint32_t nbBins = 1;
  double openingCost = 0;
  // One value per item, multiplied by allocationFactor to give the item's allocation cost; empty
  // means no allocation cost.
  std::vector<double> allocationBase;
  double allocationFactor = 0;
  double wasteCost = 0;  // per unit of unused capacity; 0 gives no waste costs
};

struct Instance {
  std::vector<double> weights;                     // one capacity constraint
  // One list per item when there are any colours, so its length must match weights; build indexes
  // both by item. Each colour must lie below nbColors.
  std::vector<std::vector<std::uint32_t>> colors;  // one colour constraint when non-empty
  std::uint32_t nbColors = 3;
  bool optional = false;
  std::vector<TypeSpec> types;
};

// Text for failure messages. The optional flag and nbColors are left out; randomInstance keeps
// both at their defaults, so its instances can be rebuilt from this text.
std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << "weights:";
  for (const double w : inst.weights) out << ' ' << w;
  if (!inst.colors.empty()) {
    out << "\ncolours:";
    for (const auto& cs : inst.colors) {
      out << " {";
      for (const std::uint32_t c : cs) out << c << ',';
      out << '}';
    }
  }
  for (std::size_t t = 0; t < inst.types.size(); ++t) {
    const TypeSpec& s = inst.types[t];
    out << "\ntype " << t << ": capacity " << s.capacity << " maxColors " << s.maxColors << " bins " << s.nbBins
        << " opening " << s.openingCost << " factor " << s.allocationFactor << " waste " << s.wasteCost
        << " forbidden {";
    for (const std::uint32_t i : s.forbidden) out << i << ',';
    out << "} bases {";
    for (const double b : s.allocationBase) out << b << ',';
    out << '}';
  }
  return out.str();
}

// The order of the calls matters. The item count and the constraints come first because setWeight
// and setColor refuse an item or constraint that does not exist yet, and the bin types come last
// because addBinType compares the length of their vectors with the constraints present.
PackingModel build(const Instance& inst) {
  PackingModel model;
  model.nbItems = static_cast<std::uint32_t>(inst.weights.size());
  model.itemsOptional = inst.optional ? 1 : 0;
  model.addCapacityConstraint();
  if (!inst.colors.empty()) model.addColorConstraint();
  for (std::uint32_t i = 0; i < model.nbItems; ++i) {
    model.setWeight(i, 0, inst.weights[i]);
    if (!inst.colors.empty())
      for (const std::uint32_t c : inst.colors[i]) model.setColor(i, 0, inst.nbColors, c);
  }
  for (const TypeSpec& spec : inst.types) {
    model.addBinType([&](PackingModel::BinType& t) {
      t.capacities = {spec.capacity};
      // A colour limit without a colour constraint makes addBinType throw, so it is passed on only
      // together with colours.
      if (!inst.colors.empty()) t.maxColors = {spec.maxColors};
      t.forbiddenItems.insert(spec.forbidden.begin(), spec.forbidden.end());
      t.nbBins = spec.nbBins;
      t.openingCost = spec.openingCost;
      t.allocationCostBase = spec.allocationBase;
      t.allocationCostFactor = spec.allocationFactor;
      // An empty vector, rather than one holding 0, is how a type says that it has no waste costs.
      if (spec.wasteCost != 0) t.wasteCosts = {spec.wasteCost};
    });
  }
  return model;
}

// A compiled diagram over the program; nothing but compilation is needed.
class PackingTestDiagram
    : public DecisionDiagramCompiler<PackingState, PackingStateHash, PackingStateEqual, PackingLabel> {
  using Base = DecisionDiagramBase<PackingState, PackingStateHash, PackingStateEqual, PackingLabel>;
  using Compiler = DecisionDiagramCompiler<PackingState, PackingStateHash, PackingStateEqual, PackingLabel>;

public:
  // The base is named here because it is a virtual base, which the most derived class has to
  // construct itself. The same program object fills both roles the compiler asks for.
  explicit PackingTestDiagram(PackingDynamicProgram& program) : Base(&program), Compiler(&program, &program) {}
  // This and the two overrides below satisfy the interface with the smallest possible answers:
  // nothing is refined, no solution is extracted and no labels are written.
  bool refine(std::vector<Path>&) override { return false; }
  bool extractSolution(const FlowSolution<PackingState, PackingLabel>&, DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>&, unsigned, std::vector<PackingLabel>&) const override {}
};

// A copy of the values the tests compare, since the constraints themselves are destroyed when
// createAll returns.
struct CreatedConstraint {
  FlowConstraintKind kind;
  std::int32_t k;
  double multiplier;
};

// Plays the part of the diagram: the program hands over each constraint through the callback and
// gets back an identifier, which it stores in groupConstraint.
std::vector<CreatedConstraint> createAll(PackingDynamicProgram& program) {
  std::vector<CreatedConstraint> created;
  std::vector<std::unique_ptr<FlowConstraint<PackingState, PackingLabel>>> owned;
  program.createConstraints([&](std::unique_ptr<FlowConstraint<PackingState, PackingLabel>> c) {
    // The fields are read before the move on the next line, after which c is null.
    created.push_back({c->kind, c->bound(), c->initialMultiplier});
    owned.push_back(std::move(c));
    // The size is taken after the push, so the identifiers run 7, 8, 9 and so on. A program that
    // stored positions instead of the returned values would be caught by the groups test.
    return static_cast<unsigned>(owned.size() + 6);  // identifiers need not be positions
  });
  return created;
}

// ---- item order, groups and their constraints -------------------------------

TEST(PackingDynamicProgram, GroupsOfIdenticalItemsAndTheirConstraints) {
  struct Case {
    std::string name;
    Instance inst;
    // Heavier items come first and equal weights go by descending index: weights 5, 3, 3, 3, 1
    // give 0, 3, 2, 1, 4.
    std::vector<std::uint32_t> order;      // expected item order
    // The size stands at the group's first position and the other members hold 0, so {1, 3, 0, 0,
    // 1} describes three groups at positions 0, 1 and 4.
    std::vector<std::uint32_t> groupSize;  // expected per position
    FlowConstraintKind kind;
  };
  TypeSpec plain;
  std::vector<Case> cases;
  {
    Case c{"three identical items between two different ones", {}, {0, 3, 2, 1, 4}, {1, 3, 0, 0, 1},
           FlowConstraintKind::Exactly};
    c.inst.weights = {5, 3, 3, 3, 1};
    c.inst.types = {plain};
    cases.push_back(c);
  }
  {
    Case c = cases[0];
    c.name = "the same with optional items";
    c.inst.optional = true;
    // An optional item may stay out, so its group is bounded from above instead of being covered
    // exactly.
    c.kind = FlowConstraintKind::LessEqual;
    cases.push_back(c);
  }
  {
    // Items 3 and 1 are identical but item 2 (same weight, another colour)
    // lies between them in the order.
    Case c{"identical items separated by a differently coloured one", {}, {0, 3, 2, 1, 4}, {1, 1, 1, 1, 1},
           FlowConstraintKind::Exactly};
    c.inst.weights = {5, 3, 3, 3, 1};
    c.inst.colors = {{0}, {1}, {2}, {1}, {0}};
    // The earlier cases hold their own copies of plain, so this change reaches the coloured case
    // alone.
    plain.maxColors = 3;
    c.inst.types = {plain};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const PackingModel model = build(c.inst);
    PackingDynamicProgram program(model);
    EXPECT_EQ(program.items.itemOrder, c.order) << c.name;
    EXPECT_EQ(program.items.groupSize, c.groupSize) << c.name;
    for (std::uint32_t p = 0; p < c.order.size(); ++p) {
      EXPECT_EQ(program.items.itemPosition[c.order[p]], static_cast<std::int32_t>(p)) << c.name;
      // Group data is indexed by the group's start, with an exclusive end. In the first case
      // position 2 has start 1 and end 4, and 4 - 1 is the size 3 stored at position 1.
      const std::uint32_t g = program.items.groupStart[p];
      EXPECT_LT(p, program.items.groupEnd[g]) << c.name;
      EXPECT_EQ(program.items.groupEnd[g] - g, program.items.groupSize[g]) << c.name;
    }
    const std::vector<CreatedConstraint> created = createAll(program);
    std::vector<std::int32_t> ks;
    for (const CreatedConstraint& k : created) {
      ks.push_back(k.k);
      EXPECT_EQ(k.kind, c.kind) << c.name;
      if (c.inst.optional) {
        EXPECT_EQ(k.multiplier, 0.0) << c.name;
      }
    }
    // One constraint per group, in item order, bounded by the group size: {1, 3, 0, 0, 1} gives 1,
    // 3, 1.
    std::vector<std::int32_t> expectedKs;
    for (const std::uint32_t s : c.groupSize)
      if (s != 0) expectedKs.push_back(static_cast<std::int32_t>(s));
    EXPECT_EQ(ks, expectedKs) << c.name;
    // Every group's first position names its constraint.
    std::uint32_t id = 7;
    // Jumping to groupEnd visits the group starts only. In the first case that is positions 0, 1
    // and 4, which must hold the identifiers 7, 8 and 9 that createAll returned.
    for (std::uint32_t p = 0; p < c.order.size(); p = program.items.groupEnd[p])
      EXPECT_EQ(program.groupConstraint[p], id++) << c.name;
  }
}

// Starting multipliers: the share of a bin an item takes in the constraints
// whose weights are not all 0, 1 or the full capacity, averaged over the
// bin types and scaled by the item's allocation cost (at least 1).
TEST(PackingDynamicProgram, StartingMultipliersOfTheGroupConstraints) {
  struct Case {
    std::string name;
    std::vector<double> weights;
    std::vector<TypeSpec> types;
    // Expected flag of the single capacity constraint: true when each weight is 0, 1 or the full
    // capacity.
    bool unitWeights;
    std::vector<double> multipliers;  // in the order of the groups
  };
  TypeSpec ten;
  TypeSpec costly;
  costly.allocationBase = {3};
  costly.allocationFactor = 1;
  TypeSpec five;
  five.capacity = 5;
  TypeSpec wasteful;
  wasteful.wasteCost = 1;
  // The first row divides by the capacity: 4 / 10 and 2 / 10. In the third, the costly type gives
  // 4 / 10 * 3 = 1.2, and the type of capacity 5 gives 4 / 5 * 1 = 0.8 because it has no
  // allocation cost and the scale is at least 1; their mean is 1. Weights within a row that matter
  // are listed in descending order, so the groups follow the items.
  const std::vector<Case> cases = {
      {"shares of one bin type", {4, 2}, {ten}, false, {0.4, 0.2}},
      {"weights 0, 1 and the capacity carry no share", {1, 0, 10}, {ten}, true, {0, 0, 0}},
      {"averaged over the types, scaled by the allocation cost", {4}, {costly, five}, false, {(1.2 + 0.8) / 2}},
      {"waste costs start from 0", {4, 2}, {wasteful}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    Instance inst;
    inst.weights = c.weights;
    inst.types = c.types;
    const PackingModel model = build(inst);
    PackingDynamicProgram program(model);
    ASSERT_EQ(program.unitWeightConstraints.size(), 1u) << c.name;
    EXPECT_EQ(program.unitWeightConstraints[0], c.unitWeights) << c.name;
    const std::vector<CreatedConstraint> created = createAll(program);
    ASSERT_EQ(created.size(), c.multipliers.size()) << c.name;
    for (std::size_t g = 0; g < created.size(); ++g) {
      EXPECT_EQ(created[g].kind, FlowConstraintKind::Exactly) << c.name;
      EXPECT_NEAR(created[g].multiplier, c.multipliers[g], 1e-12) << c.name << " group " << g;
    }
  }
}

// ---- families ---------------------------------------------------------------

TEST(PackingDynamicProgram, BinTypesFormFamiliesByCostsAndCapacities) {
  Instance inst;
  inst.weights = {2, 4};
  inst.colors = {{0}, {1, 2}};
  TypeSpec a;
  a.nbBins = 2;
  a.maxColors = 1;
  a.openingCost = 3;
  // Copied before the allocation costs are set, which is why b, c and d receive them separately
  // further down; e is copied afterwards and inherits them.
  TypeSpec b = a;
  b.nbBins = 5;      // only the count differs: same family
  b.maxColors = 2;   // and the colour limit
  TypeSpec c = a;
  c.openingCost = 4;  // its own family
  TypeSpec d = a;
  d.capacity = 12;  // its own family
  a.allocationBase = {10, 9};
  a.allocationFactor = -1;
  b.allocationBase = a.allocationBase;
  b.allocationFactor = -1;
  c.allocationFactor = -1;
  d.allocationFactor = -1;
  c.allocationBase = d.allocationBase = a.allocationBase;
  TypeSpec e = b;
  // With factor -1 item 1 now costs -7 instead of -9, and one differing item cost is enough to
  // split e from b.
  e.allocationBase = {10, 7};  // item 1 earns less: its own family
  inst.types = {a, b, c, d, e};
  const PackingModel model = build(inst);
  PackingDynamicProgram program(model);
  // Families are numbered by their first bin type, so types 0 to 4 map to families 0, 0, 1, 2, 3.
  ASSERT_EQ(program.families.size(), 4u) << toString(inst);
  EXPECT_EQ(program.families[0]->binTypes, (std::vector<std::uint32_t>{0, 1}));
  // Bins of the members add up, 2 + 5, while the colour limit checked next is the largest of the
  // members, max(1, 2). A family limit is therefore looser than that of some members, and each
  // type still needs its own check with binTypeFitsColors.
  EXPECT_EQ(program.families[0]->nbBins, 7u);
  EXPECT_EQ(program.families[0]->maxColors, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(program.families[1]->binTypes, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(program.families[2]->binTypes, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(program.families[3]->binTypes, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(program.familyOfBinType, (std::vector<std::uint32_t>{0, 0, 1, 2, 3}));
  // Every bin type's items are priced at its own allocation costs.
  for (std::uint32_t t = 0; t < model.binTypes.size(); ++t)
    for (std::uint32_t i = 0; i < model.nbItems; ++i)
      EXPECT_EQ(program.itemArcCost(program.familyOfBinType[t], i), model.allocationCost(i, t))
          << "type " << t << " item " << i;
  // Item 1's two colours fit the family through its second member only.
  std::vector<VrpBitset> twoColors{VrpBitset(3)};
  twoColors[0].set(1);
  twoColors[0].set(2);
  EXPECT_TRUE(program.families[0]->fitsColors(twoColors));
  EXPECT_FALSE(binTypeFitsColors(model, 0, twoColors));
  EXPECT_TRUE(binTypeFitsColors(model, 1, twoColors));
  EXPECT_FALSE(program.families[1]->fitsColors(twoColors));
  EXPECT_TRUE(program.families[2]->fitsLoads({12}));
  // Loads are compared with a tolerance: 10.5 exceeds the capacity of 10, while 10 + 1e-9 still
  // counts as full.
  EXPECT_FALSE(program.families[0]->fitsLoads({10.5}));
  EXPECT_TRUE(program.families[0]->fitsLoads({10 + 1e-9}));
}

// ---- costs --------------------------------------------------------------------

TEST(PackingDynamicProgram, AnEmptyBinCostsNothing) {
  Instance inst;
  inst.weights = {4, 3};
  TypeSpec t;
  t.openingCost = 9;
  t.wasteCost = 2;
  t.allocationBase = {1, 5};
  t.allocationFactor = 1;
  inst.types = {t};
  const PackingModel model = build(inst);
  PackingDynamicProgram program(model);
  PackingTestDiagram diagram(program);
  ASSERT_EQ(diagram.compile(), kDiagramCompleted);
  const int32_t open = diagram.findNode(program.transition(program.rootState(), PackingLabel{kPackingOpenBin, 0}));
  ASSERT_GE(open, 0);
  // Closing straight after opening must not charge the opening cost of 9 or the waste of 2 * 10.
  const int32_t close = diagram.findOutArcByLabel(open, PackingLabel{kPackingCloseBin, 0});
  ASSERT_GE(close, 0);
  EXPECT_EQ(diagram.cost(close), 0.0);
  // Taking an item first charges the opening cost, the allocation cost and
  // the credit for the capacity it fills.
  const int32_t take = diagram.findOutArcByLabel(open, PackingLabel{kPackingItem, 0});
  ASSERT_GE(take, 0);
  // The arc costs 2. The 2 * 10 for the whole capacity is not on it, so a later arc has to add it:
  // item 0 alone then totals 22, which is 9 + 1 + 2 * (10 - 4).
  EXPECT_DOUBLE_EQ(diagram.cost(take), 9 + 1 - 2 * 4);
}

// ---- no bin type ------------------------------------------------------------

TEST(PackingDynamicProgram, WithoutBinTypesTheProgramIsEmpty) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<double>& weights : {std::vector<double>{3, 0, 3, 5}, std::vector<double>{nan, 1, 0}}) {
    Instance inst;
    inst.weights = weights;
    const PackingModel model = build(inst);
    PackingDynamicProgram program(model);
    EXPECT_TRUE(program.families.empty());
    EXPECT_TRUE(program.familyOfBinType.empty());
    // Only a permutation of the items is required here; sorting removes the order, which the other
    // tests pin down.
    std::vector<std::uint32_t> sorted = program.items.itemOrder;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> all(weights.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(sorted, all);
    PackingTestDiagram diagram(program);  // creates the constraints
    // The multiplier is an average over the bin types, so with none of them it must come out as 0
    // and not as the NaN of 0 / 0, which would fail this comparison.
    for (const auto& c : diagram.flowConstraints().constraints) EXPECT_EQ(c->initialMultiplier, 0.0);
    EXPECT_EQ(diagram.compile(), kDiagramCompleted);
    EXPECT_EQ(diagram.nbNodes(), 1u);
    EXPECT_EQ(diagram.nbArcs(), 0u);
    // A negative index means that there is no terminal: the root is the single node and no path
    // can close a bin.
    EXPECT_LT(diagram.terminal(), 0);
  }
}

// NaN compares false with everything, so ordering by plain comparison would break the strict weak
// ordering that sorting requires. Numbers come first in descending order, then the NaN items by
// descending index, and each NaN item forms its own group because NaN does not equal itself.
TEST(PackingDynamicProgram, NotANumberWeightsStillGiveAnOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Instance inst;
  inst.weights = {nan, 4, nan, 6};
  inst.types = {TypeSpec{}};
  const PackingModel model = build(inst);
  PackingDynamicProgram program(model);
  EXPECT_EQ(program.items.itemOrder, (std::vector<std::uint32_t>{3, 1, 2, 0}));
  EXPECT_EQ(program.items.groupSize, (std::vector<std::uint32_t>{1, 1, 1, 1}));
}

// ---- oracle: paths of the compiled diagram are the single-bin contents -----

Instance randomInstance(std::mt19937& rng) {
  // Both ends are included, so uniform(0, 4) == 0 holds once in five draws on average.
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance inst;
  const int n = uniform(1, 6);
  const bool colored = uniform(0, 1) == 1;
  // Items of a few classes, so that identical items occur.
  const double classWeight[3] = {static_cast<double>(uniform(0, 5)), static_cast<double>(uniform(1, 5)),
                                 static_cast<double>(uniform(2, 6))};
  std::vector<int> classOf(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int k = uniform(0, 2);
    classOf[static_cast<std::size_t>(i)] = k;
    // About one item in five gets a weight of its own, so items of one class and colour are not
    // necessarily identical.
    inst.weights.push_back(uniform(0, 4) == 0 ? uniform(0, 6) : classWeight[k]);
    // The class number doubles as the colour and is at most 2, below the default nbColors of 3.
    if (colored) inst.colors.push_back({static_cast<std::uint32_t>(k)});
  }
  const int nbTypes = uniform(1, 2);
  for (int t = 0; t < nbTypes; ++t) {
    TypeSpec s;
    if (t == 1 && uniform(0, 1) == 1) {
      s = inst.types[0];  // often a member of the first type's family
      s.nbBins = static_cast<std::uint32_t>(uniform(1, 3));
      s.maxColors = static_cast<std::uint32_t>(uniform(1, 3));
    } else {
      s.capacity = uniform(3, 12);
      s.maxColors = static_cast<std::uint32_t>(uniform(1, 3));
      s.nbBins = static_cast<std::uint32_t>(uniform(1, 3));
      s.openingCost = uniform(0, 4);
      s.wasteCost = uniform(0, 2) == 0 ? uniform(1, 3) : 0;
      if (uniform(0, 1) == 1) {
        s.allocationFactor = uniform(1, 3);
        // The base depends on the class alone, so items of one class keep equal allocation costs
        // and can still form groups.
        for (int i = 0; i < n; ++i) s.allocationBase.push_back(classOf[static_cast<std::size_t>(i)] + 1);
      }
      // Forbidding is drawn per item and not per class, so two items of equal weight and colour
      // can still differ.
      for (int i = 0; i < n; ++i)
        if (uniform(0, 5) == 0) s.forbidden.push_back(static_cast<std::uint32_t>(i));
    }
    inst.types.push_back(s);
  }
  return inst;
}

// The cost of a bin of type t priced as its family prices it: the costs of
// the family's representative (members may differ in colour limits, so the
// representative need not hold the bin itself).
double familyBinCost(const PackingModel& model, const PackingDynamicProgram& program,
                     const std::vector<std::uint32_t>& content, std::uint32_t t) {
  // Without this an empty bin would be charged the opening cost and the waste of its whole
  // capacity.
  if (content.empty()) return 0;
  const std::uint32_t rep = program.families[program.familyOfBinType[t]]->representative();
  const PackingModel::BinType& type = model.binTypes[rep];
  double cost = type.openingCost;
  double load = 0;
  for (const std::uint32_t i : content) {
    cost += model.allocationCost(i, rep);
    load += model.capacityConstraints[0].weights[i];
  }
  if (!type.wasteCosts.empty()) cost += type.wasteCosts[0] * (type.capacities[0] - load);
  return cost;
}

struct PathRecord {
  std::uint32_t binType;
  std::vector<std::uint32_t> counts;  // per position: items taken of the group starting there
  double cost;
};

// Depth-first walk that records one entry per path from node to the terminal. The counts vector is
// shared by the whole recursion: each item arc adds one before descending and takes it back
// afterwards, and a record stores its own copy. The bin type is unknown until the closing arc,
// whose label supplies it.
void collectPaths(const PackingTestDiagram& d, int32_t node, std::vector<std::uint32_t>& counts, double cost,
                  std::uint32_t binType, std::vector<PathRecord>& out) {
  if (node == d.terminal()) {
    out.push_back({binType, counts, cost});
    return;
  }
  d.forEachOutArc(node, [&](int32_t arc) {
    const PackingLabel l = d.label(arc);
    if (l.kind == kPackingItem) ++counts[l.value];
    collectPaths(d, d.target(arc), counts, cost + d.cost(arc), l.kind == kPackingCloseBin ? l.value : binType, out);
    if (l.kind == kPackingItem) --counts[l.value];
    // Returning false lets the visit go on to the next arc; the oracle needs every path.
    return false;
  });
}

TEST(PackingDynamicProgram, CompiledPathsAreExactlyTheFeasibleBins) {
  std::mt19937 rng(20261231);
  for (int round = 0; round < 300; ++round) {
    const Instance inst = randomInstance(rng);
    const PackingModel model = build(inst);
    PackingDynamicProgram program(model);
    PackingTestDiagram diagram(program);
    ASSERT_EQ(diagram.compile(), kDiagramCompleted) << toString(inst);
    // The empty bin is feasible for every type, so a terminal must exist whatever was drawn.
    ASSERT_GE(diagram.terminal(), 0) << toString(inst);
    const std::uint32_t n = model.nbItems;
    const PackingItemOrder& order = program.items;

    std::vector<PathRecord> paths;
    std::vector<std::uint32_t> counts(n, 0);
    // The bin type 0 passed here is a placeholder that the closing arc replaces.
    collectPaths(diagram, diagram.root(), counts, 0.0, 0, paths);

    // Every path holds a feasible bin of its type, at the bin's cost (an
    // empty bin reached through skips may cost more than the empty bin).
    std::map<std::pair<std::uint32_t, std::vector<std::uint32_t>>, double> cheapest;
    for (const PathRecord& path : paths) {
      std::vector<std::uint32_t> content;
      for (std::uint32_t p = 0; p < n; ++p) {
        // Since groupSize is 0 inside a group, this also proves that item labels name the first
        // position of a group.
        ASSERT_LE(path.counts[p], order.groupSize[p]) << toString(inst);
        // Members of a group are interchangeable, so the first ones stand for any choice: with
        // order 0, 3, 2, 1, 4 and a group starting at position 1, a count of 2 becomes items 3 and
        // 2.
        for (std::uint32_t k = 0; k < path.counts[p]; ++k) content.push_back(order.itemOrder[p + k]);
      }
      ASSERT_TRUE(model.isBinFeasible(content, path.binType)) << toString(inst);
      if (!content.empty()) {
        EXPECT_NEAR(path.cost, familyBinCost(model, program, content, path.binType), 1e-9) << toString(inst);
      }
      auto [it, inserted] = cheapest.emplace(std::make_pair(path.binType, path.counts), path.cost);
      if (!inserted) it->second = std::min(it->second, path.cost);
    }

    // Every feasible bin of every type has a path of its cost.
    for (std::uint32_t subset = 0; subset < (1u << n); ++subset) {
      std::vector<std::uint32_t> content;
      std::vector<std::uint32_t> groupCounts(n, 0);
      for (std::uint32_t i = 0; i < n; ++i) {
        if ((subset >> i & 1u) == 0) continue;
        content.push_back(i);
        // Item to position to group start, so subsets that differ only in which identical items
        // they hold share a key. In the example above items 1 and 3 sit at positions 3 and 1, and
        // both count towards position 1.
        ++groupCounts[order.groupStart[static_cast<std::uint32_t>(order.itemPosition[i])]];
      }
      for (std::uint32_t t = 0; t < model.binTypes.size(); ++t) {
        if (!model.isBinFeasible(content, t)) continue;
        const auto found = cheapest.find(std::make_pair(t, groupCounts));
        ASSERT_NE(found, cheapest.end()) << "subset " << subset << " type " << t << "\n" << toString(inst);
        EXPECT_NEAR(found->second, familyBinCost(model, program, content, t), 1e-9)
            << "subset " << subset << " type " << t << "\n" << toString(inst);
      }
    }

    // Flow data: item arcs carry their group's size and its constraint.
    for (lemon::ListDigraph::ArcIt a(diagram.graph()); a != lemon::INVALID; ++a) {
      const int32_t arc = diagram.graph().id(a);
      const PackingLabel l = diagram.label(arc);
      const auto& constraints = diagram.flowConstraints().constraintsOf(arc);
      if (l.kind == kPackingItem) {
        // An item arc may carry as much flow as the group has items, and its one constraint is
        // bounded by the same number.
        EXPECT_EQ(diagram.capacity(arc), static_cast<int>(order.groupSize[l.value]));
        ASSERT_EQ(constraints.size(), 1u);
        // The entries of constraintsOf index the constraints vector directly.
        EXPECT_EQ(diagram.flowConstraints().constraints[constraints[0]]->bound(),
                  static_cast<std::int32_t>(order.groupSize[l.value]));
      } else {
        EXPECT_EQ(constraints.size(), 0u);
        if (l.kind == kPackingCloseBin) {
          // A closing arc is limited by the bins of its own type, not by the family's total, so
          // members of one family keep their separate counts.
          EXPECT_EQ(diagram.capacity(arc), static_cast<int>(model.binTypes[l.value].nbBins));
        }
      }
    }
  }
}

}  // namespace packing_dynamic_program_test
}  // namespace vorlan
