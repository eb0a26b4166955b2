/*
 * Compares the verdicts of CollectionPackingChecker with expected values worked out by hand or by
 * brute force. Bins turns a BinsSpec into a kernel, a dag, a record holding the weight functions
 * and a move structure; a test writes contents, resets a checker on one set and questions it. The
 * checker starts from nothing, from the committed content or from the tentative one, so contents
 * have to be written before the reset. The last test drives checkers through random changes beside
 * plain lists of the counted values, and recomputes each verdict from those lists.
 */
#include "localsearch/collections/packing/CollectionPackingChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::collection_packing_checker_test {

// Used as a capacity, this means an undefined one: an integer function then refuses everything,
// even an empty content.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A weight function of the bins model: a weight per value and a capacity
// per bin it ranges over.
struct WeightSpec {
  bool isFloat = false;
  std::vector<double> weights;        // by value
  std::vector<std::uint32_t> bins;    // the sets it ranges over
  // Entry j belongs to set bins[j], which need not be set j.
  std::vector<double> capacities;     // by entry of `bins`
};

struct BinsSpec {
  std::uint32_t nbValues = 0;
  // Its length is also the number of sets. A set with no bound here may hold up to nbValues
  // values.
  std::vector<std::optional<double>> countUpper;  // per set: its count node's upper bound, if any
  std::vector<WeightSpec> functions;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> excluded;  // (set, value)

  // Goes into the failure messages, so that a failing random model can be rebuilt by hand.
  std::string describe() const {
    std::ostringstream os;
    os << countUpper.size() << " sets over " << nbValues << " values\n";
    for (std::size_t i = 0; i < countUpper.size(); ++i) {
      os << "  s" << i << (countUpper[i] ? " count <= " + std::to_string(*countUpper[i]) : "") << "\n";
    }
    for (const WeightSpec& f : functions) {
      os << "  " << (f.isFloat ? "float" : "int") << " weights";
      for (double w : f.weights) os << " " << w;
      os << "; bins";
      for (std::size_t j = 0; j < f.bins.size(); ++j) os << " s" << f.bins[j] << "<=" << f.capacities[j];
      os << "\n";
    }
    os << "  excluded";
    for (const auto& [s, v] : excluded) os << " (s" << s << ", " << v << ")";
    return os.str();
  }
};

// The kernel model (sets, their count nodes, one node per (function, bin)
// whose upper bound is the bin's capacity, a constant objective), a search
// context, the collection record with the weight functions written in as
// detection would leave them, and a move structure.
class Bins {
public:
  explicit Bins(BinsSpec spec) : spec_(std::move(spec)) {
    KernelDagBuilder b;
    // Returns the index of the appended row, so the children of a row have to be appended before
    // it: first the sets, then the count nodes over them.
    const auto add = [&](NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children,
                         std::unique_ptr<NodeStructure> structure, bool constraint) {
      return testing_kernel::appendKernelRow(
          b, {k, type, lo, hi, std::move(children), {}, 0, std::move(structure), constraint});
    };
    const std::uint32_t n = spec_.nbValues;
    for (std::uint32_t i = 0; i < spec_.countUpper.size(); ++i) {
      auto s = std::make_unique<NodeSetStructure>();
      // Matches the row index because the sets are the first rows appended; a row added before
      // this loop would shift them.
      s->node = i;
      s->domainSize = n;
      s->minSize = 0;
      s->maxSize = n;
      sets_.push_back(add(kind::kSet, KernelDag::kIntegerType, 0, 0, {}, std::move(s), false));
    }
    for (std::uint32_t i = 0; i < spec_.countUpper.size(); ++i) {
      if (spec_.countUpper[i]) {
        // The upper bound may be fractional: a bound of 3.5 allows three values.
        add(kind::kCount, KernelDag::kIntegerType, 0, *spec_.countUpper[i], {sets_[i]}, nullptr, false);
      }
    }
    for (const WeightSpec& f : spec_.functions) {
      sumNodes_.emplace_back();
      for (double c : f.capacities) {
        // The capacity goes in unchanged as the upper bound, undefined ones included; the integer
        // rounding happens in writeFunctions.
        sumNodes_.back().push_back(add(kind::kConstant, f.isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType,
                                       -kInf, c, {}, nullptr, false));
      }
    }
    const NodeIndex objective = add(kind::kConstant, KernelDag::kIntegerType, 0, 0, {}, nullptr, false);
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized from the number of rows, so this has to follow the last append.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    // The builder is moved away here; nothing may be appended after this line.
    kernel_ = std::make_unique<KernelDag>(std::move(b));
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    record_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                         std::vector<std::vector<std::uint32_t>>{});
    // The weight functions and exclusions enter the record before the tracker and the move
    // structure are built over it.
    writeFunctions();
    // Passing false fixes the value as excluded from the set.
    for (const auto& [s, v] : spec_.excluded) record_->fixValue(sets_[s], v, false);
    tracker_ = std::make_unique<OccurrenceTracker>(*record_, *dag_);
    structure_ = std::make_unique<CollectionVarMoveStructure>(*dag_, *record_, *tracker_, nullptr, rng_);
  }

  const BinsSpec& spec() const { return spec_; }
  NodeIndex set(std::uint32_t i) const { return sets_[i]; }
  Dag& dag() { return *dag_; }
  CollectionVarFixedFields& record() { return *record_; }
  const CollectionVarMoveStructure& structure() const { return *structure_; }

  // Writes the contents tentatively; commits them when asked.
  void write(const std::vector<std::vector<std::uint32_t>>& contents, bool commit) {
    // Replaces the contents of the first contents.size() sets only: with {{0, 1, 2}} the second
    // set keeps what it had.
    for (std::uint32_t i = 0; i < contents.size(); ++i) {
      dag_->clearSet(sets_[i]);
      for (std::uint32_t v : contents[i]) dag_->addSetElement(sets_[i], v);
    }
    // Without a commit the new contents stay tentative over the committed ones, which is how a
    // test gives a set two different contents.
    if (!commit) return;
    // The dag is evaluated over its one priority level before the commit, so that the committed
    // state is an evaluated one.
    dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false});
    dag_->commit();
  }

  // The brute-force verdicts over a content of set i.
  std::int64_t maxSize(std::uint32_t i) const {
    // The smaller of the number of values and the rounded-down count bound, never below 0: over 14
    // values, a bound of 3.5 gives 3.
    double upper = spec_.nbValues;
    if (spec_.countUpper[i]) upper = std::min(upper, std::floor(*spec_.countUpper[i]));
    return upper >= 0 ? static_cast<std::int64_t>(upper) : 0;
  }
  bool excluded(std::uint32_t i, std::uint32_t v) const {
    for (const auto& [s, x] : spec_.excluded) {
      if (s == i && x == v) return true;
    }
    return false;
  }
  // Whether every capacity holds the values' weights (`extra` is added to
  // each load: the lightest weight for isFull).
  bool weightsFit(std::uint32_t i, const std::vector<std::uint32_t>& values, bool lightestToo) const {
    for (const WeightSpec& f : spec_.functions) {
      const auto it = std::find(f.bins.begin(), f.bins.end(), i);
      // A function that does not range over the set puts no limit on it.
      if (it == f.bins.end()) continue;
      const double cap = f.capacities[static_cast<std::size_t>(it - f.bins.begin())];
      double load = 0;
      // A value listed twice weighs twice, as in the checker, which counts what it is given.
      for (std::uint32_t v : values) load += f.weights[v];
      // The minimum is taken over all values of the function, held or excluded ones too. With
      // weights 1 to 5 it adds 1, so a load of 10 in a capacity of 10 leaves no room.
      if (lightestToo) load += *std::min_element(f.weights.begin(), f.weights.end());
      if (f.isFloat) {
        // A float load may pass the capacity by the tolerance, so a load reached by rounding still
        // fits. Integer loads are compared exactly, below.
        if (!(cap >= load || approxEqual(load, cap, 1e-6))) return false;
      } else if (std::isnan(cap) || static_cast<double>(toInt64Saturated(cap)) < load) {
        return false;
      }
    }
    return true;
  }
  // The sum over the functions of the excess of the values' weight over the
  // capacity; +infinity past the maximum size or for an undefined capacity.
  double overload(std::uint32_t i, const std::vector<std::uint32_t>& values) const {
    // The size comes first: past it the result is infinite whatever the weights are.
    if (static_cast<std::int64_t>(values.size()) > maxSize(i)) return kInf;
    double total = 0;
    for (const WeightSpec& f : spec_.functions) {
      const auto it = std::find(f.bins.begin(), f.bins.end(), i);
      if (it == f.bins.end()) continue;
      const double cap = f.capacities[static_cast<std::size_t>(it - f.bins.begin())];
      double load = 0;
      for (std::uint32_t v : values) load += f.weights[v];
      if (f.isFloat) {
        // An excess within the tolerance adds nothing, so the overload is 0 exactly when the
        // weights fit.
        if (!(cap >= load || approxEqual(load, cap, 1e-6))) total += load - cap;
      } else if (std::isnan(cap)) {
        return kInf;
      } else if (static_cast<double>(toInt64Saturated(cap)) < load) {
        // A load of 11 in a capacity of 5 adds 6.
        total += load - static_cast<double>(toInt64Saturated(cap));
      }
    }
    return total;
  }
  // Looks at size and weights only; callers test the exclusions separately through excluded().
  bool fits(std::uint32_t i, const std::vector<std::uint32_t>& values) const {
    if (static_cast<std::int64_t>(values.size()) > maxSize(i)) return false;
    return weightsFit(i, values, false);
  }

private:
  // Fills in the record, for each function of the spec, the function object, its entry in the row
  // of each set it ranges over, and the table of weights and capacities. The kernel has to exist
  // already, because the functions point to it.
  void writeFunctions() {
    PackingWeightRecords& r = record_->packingWeights();
    const std::uint32_t positions = record_->nbCollections();
    // These rows are indexed by the position of a collection in the record, not by its node index;
    // positionOf translates below.
    r.intFunctionsByCollection.assign(positions, {});
    r.floatFunctionsByCollection.assign(positions, {});
    for (std::size_t k = 0; k < spec_.functions.size(); ++k) {
      const WeightSpec& f = spec_.functions[k];
      auto fn = std::make_unique<PackingWeightFunction>();
      fn->kernel = kernel_.get();
      fn->valueCount = spec_.nbValues;
      fn->ordinal = static_cast<std::int64_t>(k);
      for (std::size_t j = 0; j < f.bins.size(); ++j) {
        fn->addSumNode(sumNodes_[k][j], sets_[f.bins[j]], sumNodes_[k][j]);
      }
      // Generic so that the same steps fill the integer and the float table; T is the element type
      // of whichever table is passed.
      const auto fill = [&](auto& table) {
        using T = typename decltype(table->weights)::value_type;
        // Stays valid when fn is moved into the record later, since moving a unique_ptr does not
        // move the object it owns.
        table->function = fn.get();
        for (double w : f.weights) table->weights.push_back(static_cast<T>(w));
        // Needs at least one weight: min_element on an empty range returns its end, which must not
        // be read.
        table->minWeight = *std::min_element(table->weights.begin(), table->weights.end());
        table->maxWeight = *std::max_element(table->weights.begin(), table->weights.end());
        for (double c : f.capacities) {
          // Integer capacities go through packingWeightToInt, which gives kIntUndefined for an
          // undefined capacity; casting such a double straight to an integer has no defined
          // result.
          table->capacities.push_back(f.isFloat ? static_cast<T>(c) : static_cast<T>(packingWeightToInt(c)));
          table->constrained.push_back(true);
        }
      };
      auto& rows = f.isFloat ? r.floatFunctionsByCollection : r.intFunctionsByCollection;
      // Stores plain pointers, and has to do so before fn is moved to its owner, after which
      // fn.get() would be null.
      for (std::uint32_t bin : f.bins) rows[record_->positionOf(sets_[bin])].push_back(fn.get());
      if (f.isFloat) {
        auto table = std::make_unique<PackingWeights<double>>();
        // The table is filled while fn still holds the function, and only then do both move into
        // the record. The two vectors grow together, so a table and its function share an index.
        fill(table);
        r.floatWeights.push_back(std::move(table));
        r.floatFunctions.push_back(std::move(fn));
      } else {
        auto table = std::make_unique<PackingWeights<long long>>();
        fill(table);
        r.intWeights.push_back(std::move(table));
        r.intFunctions.push_back(std::move(fn));
      }
    }
  }

  BinsSpec spec_;
  // Each object is built over those declared above it and destroyed before them: the move
  // structure goes first, the kernel last.
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<CollectionVarFixedFields> record_;
  std::unique_ptr<OccurrenceTracker> tracker_;
  RandomGenerator rng_{7};
  std::unique_ptr<CollectionVarMoveStructure> structure_;
  std::vector<NodeIndex> sets_;
  std::vector<std::vector<NodeIndex>> sumNodes_;
};

// Two sets over five values, weights 1 to 5 in one integer function.
BinsSpec twoBins(double cap0, double cap1, std::optional<double> count0 = std::nullopt) {
  BinsSpec s;
  s.nbValues = 5;
  s.countUpper = {count0, std::nullopt};
  // Value v weighs v + 1, so {2, 3, 4} loads 3 + 4 + 5 = 12. Both sets share the weights but have
  // their own capacity.
  s.functions.push_back(WeightSpec{false, {1, 2, 3, 4, 5}, {0, 1}, {cap0, cap1}});
  return s;
}

TEST(CollectionPackingCheckerTest, SizeIsTestedBeforeAnyWeight) {
  // The set holds three values and may hold three: no further value, even
  // with a capacity that could never take it.
  Bins bins(twoBins(kNaN, 100, 3.0));
  // Committed, because kStartCommitted reads the committed content and not the tentative one.
  bins.write({{0, 1, 2}}, true);
  CollectionPackingChecker c;
  c.reset(bins.structure(), bins.set(0), CollectionPackingChecker::kStartCommitted);
  EXPECT_EQ(c.size(), 3u);
  // This capacity is a number of values, from the count bound of 3, and not a weight.
  EXPECT_EQ(c.capacity(), 3u);
  EXPECT_FALSE(c.canAdd(3));
  EXPECT_TRUE(c.isFull());
  // A value uncounted makes room by size; the undefined capacity refuses.
  c.remove(2);
  // Two values of three are counted now, so size no longer stands in the way and the refusal can
  // only come from the weights.
  EXPECT_FALSE(c.canAdd(2));
}

TEST(CollectionPackingCheckerTest, UndefinedIntegerCapacityRejectsEverything) {
  Bins bins(twoBins(kNaN, 100));
  CollectionPackingChecker c;
  c.reset(bins.structure(), bins.set(0), CollectionPackingChecker::kStartEmpty);
  // One load entry per integer function over the set, and the model has one such function.
  ASSERT_EQ(c.intLoads().size(), 1u);
  EXPECT_EQ(c.intLoads()[0].capacity, kIntUndefined);
  for (std::uint32_t v = 0; v < 5; ++v) EXPECT_FALSE(c.canAdd(v)) << v;
  const std::vector<std::uint32_t> one{0};
  EXPECT_FALSE(c.canAddAll(one));
  // Nothing is counted and the load is 0, yet the undefined capacity already makes the state
  // violated and full.
  EXPECT_TRUE(c.isViolated());
  EXPECT_TRUE(c.isFull());
  // The other bin, with a defined capacity, takes values.
  CollectionPackingChecker d;
  d.reset(bins.structure(), bins.set(1), CollectionPackingChecker::kStartEmpty);
  EXPECT_TRUE(d.canAdd(4));
  EXPECT_FALSE(d.isViolated());
}

TEST(CollectionPackingCheckerTest, EmptyListAlwaysFits) {
  // Weights 3 + 4 + 5 = 12 in a bin of capacity 10: violated, yet adding
  // nothing keeps it as it is.
  Bins bins(twoBins(10, 10));
  bins.write({{2, 3, 4}}, true);
  CollectionPackingChecker c;
  c.reset(bins.structure(), bins.set(0), CollectionPackingChecker::kStartCommitted);
  ASSERT_TRUE(c.isViolated());
  EXPECT_TRUE(c.canAddAll({}));
  // Adding value 0, of weight 1, would bring the load to 13 against 10. An empty list changes
  // nothing, so it is accepted even in this violated state.
  EXPECT_FALSE(c.canAdd(0));
}

TEST(CollectionPackingCheckerTest, StartModes) {
  // Committed {0, 1} (load 3), tentative {0, 1, 4} (load 8), capacity 8.
  Bins bins(twoBins(8, 100));
  bins.write({{0, 1}}, true);
  // Left uncommitted, so from here the committed and the tentative content of set 0 differ.
  bins.write({{0, 1, 4}}, false);
  struct Case {
    int mode;
    std::uint64_t size;
    long long load;
    bool canAddValue2;  // weight 3
  };
  // Value 2 brings the load to 0 + 3 = 3, to 3 + 3 = 6 or to 8 + 3 = 11, and only the last passes
  // the capacity of 8.
  const Case cases[] = {{CollectionPackingChecker::kStartEmpty, 0, 0, true},
                        {CollectionPackingChecker::kStartCommitted, 2, 3, true},
                        {CollectionPackingChecker::kStartFromContent, 3, 8, false}};
  for (const Case& k : cases) {
    CollectionPackingChecker c;
    c.reset(bins.structure(), bins.set(0), k.mode);
    EXPECT_EQ(c.size(), k.size) << k.mode;
    ASSERT_EQ(c.intLoads().size(), 1u);
    EXPECT_EQ(c.intLoads()[0].load, k.load) << k.mode;
    EXPECT_EQ(c.canAdd(2), k.canAddValue2) << k.mode;
  }
}

TEST(CollectionPackingCheckerTest, FloatCapacityTolerance) {
  // One float value of weight 1 + d against capacity 1.
  struct Case {
    double weight;
    bool fits;
  };
  // A load over by 2e-6 still fits and one over by 1e-5 does not, so the limit lies somewhat above
  // a plain difference of 1e-6.
  const Case cases[] = {{1.0, true}, {1.0 + 1e-6, true}, {1.0 + 2e-6, true}, {1.0 + 1e-5, false}, {0.5, true}};
  for (const Case& k : cases) {
    BinsSpec s;
    s.nbValues = 1;
    s.countUpper = {std::nullopt};
    s.functions.push_back(WeightSpec{true, {k.weight}, {0}, {1.0}});
    Bins bins(s);
    CollectionPackingChecker c;
    c.reset(bins.structure(), bins.set(0), CollectionPackingChecker::kStartEmpty);
    EXPECT_EQ(c.canAdd(0), k.fits) << k.weight;
    // Adding does not test whether the value fits: it is counted even after a refusal, which makes
    // the violated state reachable.
    c.add(0);
    EXPECT_EQ(c.isViolated(), !k.fits) << k.weight;
  }
}

TEST(CollectionPackingCheckerTest, ExcludedValuesAreRefused) {
  BinsSpec s = twoBins(100, 100);
  // Both capacities are 100, far above the total weight of 15, so a refusal here can only come
  // from the exclusion.
  s.excluded = {{0, 3}};
  Bins bins(s);
  CollectionPackingChecker c;
  c.reset(bins.structure(), bins.set(0), CollectionPackingChecker::kStartEmpty);
  EXPECT_FALSE(c.canAdd(3));
  EXPECT_TRUE(c.canAdd(2));
  const std::vector<std::uint32_t> with3{2, 3};
  const std::vector<std::uint32_t> without3{2, 4};
  // One excluded value refuses the whole list, though value 2 alone would be accepted.
  EXPECT_FALSE(c.canAddAll(with3));
  EXPECT_TRUE(c.canAddAll(without3));
  // Absorbing a collection that holds the excluded value is refused too.
  CollectionPackingChecker other;
  other.reset(bins.structure(), bins.set(1), CollectionPackingChecker::kStartEmpty);
  for (std::uint32_t v : with3) other.add(v);
  // The values are handed over beside the other checker. Their weights, 3 + 4 = 7, would fit, so
  // value 3 is what refuses the merge.
  EXPECT_FALSE(c.canMerge(other, with3));
  // The other set excludes nothing.
  EXPECT_TRUE(other.canAdd(3));
}

TEST(CollectionPackingCheckerTest, OverloadSumsTheExcessOverEveryCapacity) {
  // Set 0 counts {0, 1}: integer load 3 (weights 1 to 5) of capacity 5; a
  // float function of weight 0.5 per value and capacity 1.5 over set 0
  // too; set 0 may hold 4 values and excludes value 2 when asked.
  struct Case {
    const char* what;
    std::vector<std::uint32_t> values;
    bool excludeTwo;
    double overload;
  };
  // The start loads are 3 of 5 and 1.0 of 1.5. Adding {2} gives 6 and 1.5, an excess of 1 + 0.
  // Adding {2, 4} gives 11 and 2.0, an excess of 6 + 0.5. Adding {2, 3, 4} would make five values
  // where four are allowed, which is infinite before any weight counts.
  const Case cases[] = {
      {"nothing added", {}, false, 0},
      {"weight 3 passes the integer capacity by 1 and fills the float one", {2}, false, 1},
      {"weights 3 + 5 pass by 6 and 0.5", {2, 4}, false, 6.5},
      {"three more pass the size bound", {2, 3, 4}, false, kInf},
      {"an excluded value", {2}, true, kInf},
  };
  for (const Case& k : cases) {
    BinsSpec s = twoBins(5, 100, 4.0);
    s.functions.push_back(WeightSpec{true, {0.5, 0.5, 0.5, 0.5, 0.5}, {0}, {1.5}});
    if (k.excludeTwo) s.excluded = {{0, 2}};
    Bins bins(s);
    bins.write({{0, 1}}, true);
    CollectionPackingChecker c;
    c.reset(bins.structure(), bins.set(0), CollectionPackingChecker::kStartCommitted);
    // Exact comparison works here because halves have exact binary forms.
    EXPECT_EQ(c.overloadWith(k.values), k.overload) << k.what;
  }
  // An undefined integer capacity gives no finite overload.
  Bins undefined(twoBins(kNaN, 100));
  CollectionPackingChecker c;
  c.reset(undefined.structure(), undefined.set(0), CollectionPackingChecker::kStartEmpty);
  const std::vector<std::uint32_t> one{0};
  EXPECT_EQ(c.overloadWith(one), kInf);
}

TEST(CollectionPackingCheckerTest, HasPackingConstraints) {
  BinsSpec s = twoBins(10, 10);
  // An entry in countUpper is enough to create a set, and the function's bins still name only sets
  // 0 and 1.
  s.countUpper.push_back(std::nullopt);  // a third set no function ranges over
  Bins bins(s);
  EXPECT_TRUE(hasPackingConstraints(bins.set(0), bins.record()));
  EXPECT_TRUE(hasPackingConstraints(bins.set(1), bins.record()));
  EXPECT_FALSE(hasPackingConstraints(bins.set(2), bins.record()));
}

// A random bins model: 2 to 6 sets over 3 to 14 values, 1 or 2 weight
// functions over random subsets of the sets (integer weights 0 to 9, or
// float weights in quarters so that sums are exact), capacities 0 to 30
// (an undefined integer capacity now and then), random count bounds and
// exclusions.
BinsSpec randomBins(std::mt19937& rng) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) {
    // Both ends are included: draw(2, 6) gives 2 to 6. The upper end must not lie below the lower
    // one, or the unsigned difference wraps.
    return lo + static_cast<std::uint32_t>(rng() % (hi - lo + 1));
  };
  BinsSpec s;
  s.nbValues = draw(3, 14);
  const std::uint32_t k = draw(2, 6);
  for (std::uint32_t i = 0; i < k; ++i) {
    if (draw(0, 2) == 0) {
      // Half of the bounds get 0.5 added, which tests the rounding down: a bound of 3.5 must act
      // like 3.
      s.countUpper.emplace_back(static_cast<double>(draw(0, s.nbValues)) + (draw(0, 1) ? 0.5 : 0.0));
    } else {
      s.countUpper.emplace_back(std::nullopt);
    }
  }
  const std::uint32_t nbFunctions = draw(1, 2);
  for (std::uint32_t f = 0; f < nbFunctions; ++f) {
    WeightSpec w;
    w.isFloat = draw(0, 1) == 1;
    for (std::uint32_t v = 0; v < s.nbValues; ++v) {
      // Multiples of 0.25 of this size add up without rounding in any order, so the checker's
      // running loads can be compared exactly with sums made afresh.
      w.weights.push_back(w.isFloat ? draw(0, 40) * 0.25 : static_cast<double>(draw(0, 9)));
    }
    for (std::uint32_t i = 0; i < k; ++i) {
      // The first function covers every set, so each set has a weight limit; the second takes each
      // set with probability one half.
      if (f == 0 || draw(0, 1) == 1) {
        w.bins.push_back(i);
        // One capacity in ten of an integer function; float functions get defined capacities only.
        const bool undefined = !w.isFloat && draw(0, 9) == 0;
        w.capacities.push_back(undefined ? kNaN : (w.isFloat ? draw(0, 120) * 0.25 : draw(0, 30)));
      }
    }
    // Only the second function can end up without a set; it then gets set 0. The comma keeps both
    // pushes under the one condition, so bins and capacities stay the same length.
    if (w.bins.empty()) w.bins.push_back(0), w.capacities.push_back(draw(0, 30));
    s.functions.push_back(w);
  }
  const std::uint32_t nbExcluded = draw(0, 4);
  // A pair may be drawn twice, which only repeats the same exclusion.
  for (std::uint32_t e = 0; e < nbExcluded; ++e) s.excluded.emplace_back(draw(0, k - 1), draw(0, s.nbValues - 1));
  return s;
}

std::string listText(const std::vector<std::uint32_t>& values) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "}";
  return os.str();
}

TEST(CollectionPackingCheckerTest, VerdictsMatchBruteForce) {
  // The fixed seed makes a failing instance and step come back on the next run.
  std::mt19937 rng(20240611);
  for (int instance = 0; instance < 150; ++instance) {
    const BinsSpec spec = randomBins(rng);
    Bins bins(spec);
    const auto k = static_cast<std::uint32_t>(spec.countUpper.size());
    const std::uint32_t n = spec.nbValues;
    // A random committed start and a random tentative change of it.
    std::vector<std::vector<std::uint32_t>> committed(k), tentative(k);
    // In each of the two contents a value goes to one set at most, and to none about one time in
    // three.
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 3 != 0) committed[rng() % k].push_back(v);
      if (rng() % 3 != 0) tentative[rng() % k].push_back(v);
    }
    bins.write(committed, true);
    // Written after the commit, so that the three start modes find different contents.
    bins.write(tentative, false);
    // One checker per set, each in a random start mode; `counted` mirrors it.
    std::vector<CollectionPackingChecker> checkers(k);
    std::vector<std::vector<std::uint32_t>> counted(k);
    for (std::uint32_t i = 0; i < k; ++i) {
      const int mode = static_cast<int>(rng() % 3);
      checkers[i].reset(bins.structure(), bins.set(i), mode);
      // In the empty start mode neither line applies and the list stays empty, as the checker
      // does.
      if (mode == CollectionPackingChecker::kStartCommitted) counted[i] = committed[i];
      if (mode == CollectionPackingChecker::kStartFromContent) counted[i] = tentative[i];
    }
    for (int step = 0; step < 200; ++step) {
      const std::uint32_t i = static_cast<std::uint32_t>(rng() % k);
      CollectionPackingChecker& c = checkers[i];
      std::vector<std::uint32_t>& mine = counted[i];
      // A lambda, so the text is put together only when an assertion fails and shows the list as
      // it is then.
      const auto context = [&] {
        return spec.describe() + "\nset s" + std::to_string(i) + " counting " + listText(mine) + ", step " +
               std::to_string(step);
      };
      const std::uint32_t v = static_cast<std::uint32_t>(rng() % n);
      // The drawn value may be counted already. It is then counted twice on both sides: the
      // checker does not look for duplicates.
      std::vector<std::uint32_t> plus = mine;
      plus.push_back(v);
      ASSERT_EQ(c.canAdd(v), !bins.excluded(i, v) && bins.fits(i, plus)) << context() << "\ncanAdd " << v;
      ASSERT_EQ(c.isViolated(), !bins.fits(i, mine)) << context() << "\nisViolated";
      // Full means that the size bound is reached or that not even the lightest weight would fit.
      // Exclusions play no part.
      ASSERT_EQ(c.isFull(), static_cast<std::int64_t>(mine.size()) >= bins.maxSize(i) ||
                                !bins.weightsFit(i, mine, true))
          << context() << "\nisFull";
      std::vector<std::uint32_t> extra;
      for (std::uint32_t x = 0; x < n; ++x) {
        // Takes about a quarter of the values; the list may be empty or overlap what is counted.
        if (rng() % 4 == 0) extra.push_back(x);
      }
      std::vector<std::uint32_t> all = mine;
      all.insert(all.end(), extra.begin(), extra.end());
      bool noneExcluded = true;
      for (std::uint32_t x : extra) noneExcluded = noneExcluded && !bins.excluded(i, x);
      ASSERT_EQ(c.canAddAll(extra), extra.empty() || (noneExcluded && bins.fits(i, all)))
          << context() << "\ncanAddAll " << listText(extra);
      // The order of the cases matters: an empty list gives 0 even in a violated state, and an
      // excluded value gives infinity before any excess is summed.
      const double overload = extra.empty() ? 0.0 : !noneExcluded ? kInf : bins.overload(i, all);
      ASSERT_EQ(c.overloadWith(extra), overload) << context() << "\noverloadWith " << listText(extra);
      const std::uint32_t j = static_cast<std::uint32_t>(rng() % k);
      // Merging is tried between two different sets only.
      if (j != i) {
        const std::vector<std::uint32_t>& theirs = counted[j];
        std::vector<std::uint32_t> merged = mine;
        merged.insert(merged.end(), theirs.begin(), theirs.end());
        // Nothing to absorb needs only the counts to fit together.
        bool ok = theirs.empty() ? static_cast<std::int64_t>(mine.size()) <= bins.maxSize(i) : bins.fits(i, merged);
        // Applies the exclusions of the receiving set to the absorbed values; what the other set
        // excludes is not asked.
        for (std::uint32_t x : theirs) ok = ok && !bins.excluded(i, x);
        ASSERT_EQ(c.canMerge(checkers[j], theirs), ok) << context() << "\ncanMerge s" << j << " " << listText(theirs);
      }
      // Change the counted content: add, remove or (rarely) absorb another.
      const std::uint32_t op = static_cast<std::uint32_t>(rng() % 10);
      // Of ten draws, five add, four remove and one merges; a removal with nothing counted becomes
      // a merge. Additions are made whatever canAdd said, so many later verdicts are taken on
      // overfull sets.
      if (op < 5) {
        c.add(v);
        mine.push_back(v);
      } else if (op < 9 && !mine.empty()) {
        // Picked from the list itself, so only a value that is counted is ever taken away.
        const std::size_t at = rng() % mine.size();
        c.remove(mine[at]);
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (j != i) {
        // The other checker keeps its own content, so its list stays as it is.
        c.merge(checkers[j], counted[j]);
        // Relies on j differing from i: a vector must not be given a range of itself to insert.
        mine.insert(mine.end(), counted[j].begin(), counted[j].end());
      }
      // Compared after each change, so a lost or doubled count shows at the step that caused it.
      ASSERT_EQ(c.size(), mine.size()) << context();
    }
  }
}

}  // namespace vorlan::collection_packing_checker_test
