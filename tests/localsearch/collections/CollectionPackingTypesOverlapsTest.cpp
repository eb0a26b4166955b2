// The type counters and common windows of the collection packing checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/patterns/OverlapFixedFields.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::collection_packing_types_overlaps_test {

// A type record: the type of every value, and for the sets it applies to
// a limit on distinct types and an all-different flag.
struct TypeSpec {
  // The limits and flags run parallel to `sets`, not to the set indices: entry j belongs to set
  // sets[j]. A set that is not listed is not bound by this record.
  std::vector<double> typeOf;          // by value
  std::vector<std::uint32_t> sets;
  std::vector<double> limits;          // by entry of `sets`
  std::vector<bool> allDifferent;      // by entry of `sets`
};

// An overlap group: a window per value, and a min overlap per set.
struct WindowSpec {
  std::vector<double> start;  // by value
  std::vector<double> end;    // by value
  std::vector<std::uint32_t> sets;
  // May be negative, in which case the windows of a set may even miss each other by that much.
  std::vector<double> minOverlaps;  // by entry of `sets`
};

// The plain data serves two ends: Model turns it into the records the checker reads, and
// feasible() judges contents directly from it. The two share no logic, so their agreement in the
// random test carries weight.
struct Spec {
  std::uint32_t nbValues = 0;
  std::uint32_t nbSets = 0;
  std::vector<TypeSpec> types;
  std::vector<WindowSpec> windows;

  // Prints a whole instance into the failure trace, so that a failing random case can be rebuilt
  // by hand.
  std::string describe() const {
    std::ostringstream os;
    os << nbSets << " sets over " << nbValues << " values\n";
    for (const TypeSpec& t : types) {
      os << "  types";
      for (double x : t.typeOf) os << " " << x;
      os << ";";
      for (std::size_t j = 0; j < t.sets.size(); ++j) {
        os << " s" << t.sets[j] << "<=" << t.limits[j] << (t.allDifferent[j] ? " alldiff" : "");
      }
      os << "\n";
    }
    for (const WindowSpec& w : windows) {
      os << "  windows";
      for (std::size_t v = 0; v < w.start.size(); ++v) os << " [" << w.start[v] << ", " << w.end[v] << "]";
      os << ";";
      for (std::size_t j = 0; j < w.sets.size(); ++j) os << " s" << w.sets[j] << ">=" << w.minOverlaps[j];
      os << "\n";
    }
    return os.str();
  }

  // Whether the values (a multiset) keep every limit of set i.
  bool feasible(std::uint32_t i, const std::vector<std::uint32_t>& values) const {
    // The list may hold a value twice when two sets are merged, so it can be longer than the
    // number of values. That breaks the size limit before any type or window is looked at.
    if (values.size() > nbValues) return false;
    for (const TypeSpec& t : types) {
      const auto it = std::find(t.sets.begin(), t.sets.end(), i);
      if (it == t.sets.end()) continue;
      // Turns the place of the set within `sets` into the index for the parallel limits and flags.
      const auto j = static_cast<std::size_t>(it - t.sets.begin());
      // Repeats are kept here and dropped in `distinct`, so the two sizes differ exactly when a
      // type occurs twice. Two values of type 0 give one distinct type out of two seen, which a
      // limit of 1 accepts and all-different rejects.
      std::multiset<double> seen;
      for (std::uint32_t v : values) seen.insert(t.typeOf[v]);
      const std::set<double> distinct(seen.begin(), seen.end());
      if (static_cast<double>(distinct.size()) > t.limits[j]) return false;
      if (t.allDifferent[j] && distinct.size() != seen.size()) return false;
    }
    // Without values there is no window to measure, and the content is accepted. The checker calls
    // an empty set with a window violated, a case the random test covers through hasWindow().
    if (values.empty()) return true;
    for (const WindowSpec& w : windows) {
      const auto it = std::find(w.sets.begin(), w.sets.end(), i);
      if (it == w.sets.end()) continue;
      const double m = w.minOverlaps[static_cast<std::size_t>(it - w.sets.begin())];
      // Starting from the unbounded window, the loop narrows it to the latest start and the
      // earliest end. For [0, 4] and [2, 6] this gives [2, 4], length 2; for [0, 4] and [7, 10] it
      // gives 7 and 4, length -3, which a min overlap of 1 rejects.
      double s = -std::numeric_limits<double>::infinity();
      double e = std::numeric_limits<double>::infinity();
      for (std::uint32_t v : values) {
        s = std::max(s, w.start[v]);
        e = std::min(e, w.end[v]);
      }
      // The comparison has a tolerance, so a length that rounding puts just below the min overlap
      // still counts as reaching it.
      if (!(e - s >= m || approxEqual(e - s, m, 1e-6))) return false;
    }
    return true;
  }
  // True when at least one overlap group names set i. It supplies the expected isViolated() of an
  // empty set.
  bool hasWindow(std::uint32_t i) const {
    for (const WindowSpec& w : windows) {
      if (std::find(w.sets.begin(), w.sets.end(), i) != w.sets.end()) return true;
    }
    return false;
  }
};

// Set decisions without count nodes (size limit: the value count), a
// constant objective, the collection record with the type and overlap
// records written in as the set-up leaves them, and a move structure.
class Model {
public:
  // The steps build on each other: the kernel model first, then the Dag over it, then the record,
  // and last the tracker and move structure that read the record.
  explicit Model(Spec spec) : spec_(std::move(spec)) {
    KernelDagBuilder b;
    for (std::uint32_t i = 0; i < spec_.nbSets; ++i) {
      // The size range 0 .. nbValues leaves the sets free, so refusals by the checker come from
      // the type and window records.
      auto s = std::make_unique<NodeSetStructure>();
      s->node = i;
      s->domainSize = spec_.nbValues;
      s->minSize = 0;
      s->maxSize = spec_.nbValues;
      sets_.push_back(testing_kernel::appendKernelRow(
          b, {kind::kSet, KernelDag::kIntegerType, 0, 0, {}, {}, 0, std::move(s), false}));
    }
    const NodeIndex objective = testing_kernel::appendKernelRow(
        b, {kind::kConstant, KernelDag::kIntegerType, 0, 0, {}, {}, 0, nullptr, false});
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized from the number of rows, so it has to follow the last appended row.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    record_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                         std::vector<std::vector<std::uint32_t>>{});
    // Both records are attached before the tracker and the move structure are constructed, so
    // these see the complete record from the start.
    writeTypes();
    writeWindows();
    tracker_ = std::make_unique<OccurrenceTracker>(*record_, *dag_);
    structure_ = std::make_unique<CollectionVarMoveStructure>(*dag_, *record_, *tracker_, nullptr, rng_);
  }

  const Spec& spec() const { return spec_; }
  NodeIndex set(std::uint32_t i) const { return sets_[i]; }
  const CollectionVarMoveStructure& structure() const { return *structure_; }
  const CollectionVarFixedFields& record() const { return *record_; }
  const OverlapFixedFields& overlaps() const { return overlaps_; }
  Dag& dag() { return *dag_; }

  // Replaces the tentative content of one set without evaluating or committing, so the committed
  // content stays what it was.
  void writeTentative(std::uint32_t i, const std::vector<std::uint32_t>& content) {
    dag_->clearSet(sets_[i]);
    for (std::uint32_t v : content) dag_->addSetElement(sets_[i], v);
  }
  // Writes one content per set, starting from set 0, then evaluates the model and makes the result
  // the committed state. Sets beyond the given rows keep their tentative content.
  void commit(const std::vector<std::vector<std::uint32_t>>& contents) {
    for (std::uint32_t i = 0; i < contents.size(); ++i) writeTentative(i, contents[i]);
    dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false});
    dag_->commit();
  }

private:
  // Translates each TypeSpec into a TypeFixedFields and links it to the record. Without type specs
  // it returns early and leaves the record's `types` pointer untouched.
  void writeTypes() {
    if (spec_.types.empty()) return;
    // The per-collection arrays are indexed by the position a collection has in the record, hence
    // the calls to positionOf(); the spec's own set numbers are not used as indices.
    const std::uint32_t positions = record_->nbCollections();
    types_.kernel = kernel_.get();
    types_.typesPerCollection.assign(positions, {});
    for (const TypeSpec& t : spec_.types) {
      auto type = std::make_unique<TypeFixedFields>();
      type->id = static_cast<std::uint32_t>(types_.types.size());
      type->kernel = kernel_.get();
      type->typeOfElement = t.typeOf;
      // Starts every position at 0, 0 and overwrites the listed sets below. A set the spec leaves
      // out keeps these values but gets no entry in typesPerCollection.
      type->bounds.assign(positions, {0.0, 0.0});
      type->allDifferent.assign(positions, false);
      for (std::size_t j = 0; j < t.sets.size(); ++j) {
        const std::uint32_t p = record_->positionOf(sets_[t.sets[j]]);
        type->collections.push_back(sets_[t.sets[j]]);
        type->bounds[p] = {0.0, t.limits[j]};
        type->allDifferent[p] = t.allDifferent[j];
        // Stores a plain pointer to an object that `types_.types` comes to own at the end of the
        // iteration. Moving the unique_ptr does not move the object, so the pointer stays valid.
        types_.typesPerCollection[p].push_back(type.get());
        // Keeps the largest number of type records found on one collection, updated after each
        // entry is added.
        types_.maxTypesPerCollection = std::max<std::uint64_t>(types_.maxTypesPerCollection,
                                                               types_.typesPerCollection[p].size());
      }
      types_.types.push_back(std::move(type));
    }
    // The record refers to a member of this Model, so the record must not be used once the Model
    // is gone.
    record_->types = &types_;
  }

  // Works like writeTypes(): one OverlapGroup per WindowSpec, owned by `overlaps_.groups` and
  // listed by plain pointer under the position of each collection it covers.
  void writeWindows() {
    if (spec_.windows.empty()) return;
    overlaps_.dag = kernel_.get();
    overlaps_.groupsByCollection.assign(record_->nbCollections(), {});
    for (const WindowSpec& w : spec_.windows) {
      std::vector<NodeIndex> collections;
      std::vector<double> minOverlaps;
      for (std::size_t j = 0; j < w.sets.size(); ++j) {
        collections.push_back(sets_[w.sets[j]]);
        minOverlaps.push_back(w.minOverlaps[j]);
      }
      const std::vector<NodeIndex> none(collections.size(), 0);
      // The number of groups stored so far becomes the id, so ids run 0, 1, 2 in the order of the
      // spec.
      auto group = std::make_unique<OverlapGroup>(static_cast<std::int32_t>(overlaps_.groups.size()), kernel_.get(),
                                                  w.start, w.end, collections, minOverlaps, none, none);
      for (NodeIndex c : collections) overlaps_.groupsByCollection[record_->positionOf(c)].push_back(group.get());
      overlaps_.groups.push_back(std::move(group));
    }
    record_->overlaps = &overlaps_;
  }

  Spec spec_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<CollectionVarFixedFields> record_;
  TypesFixedFields types_;
  OverlapFixedFields overlaps_;
  std::unique_ptr<OccurrenceTracker> tracker_;
  // Declared before `structure_`, which is given this generator, so it is destroyed after it. The
  // fixed seed keeps runs repeatable.
  RandomGenerator rng_{11};
  std::unique_ptr<CollectionVarMoveStructure> structure_;
  std::vector<NodeIndex> sets_;
};

std::string listText(const std::vector<std::uint32_t>& values) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "}";
  return os.str();
}

// One set over the windows [0, 4], [2, 6], [3, 8], [7, 10], [9, 12], min
// overlap 1, and types 0, 0, 1, 1, 2 with at most two types.
Spec windowsAndTypes() {
  Spec s;
  s.nbValues = 5;
  s.nbSets = 1;
  // Starts and ends are separate lists, so the third value reads 3 from the first and 8 from the
  // second, the window [3, 8].
  s.windows.push_back(WindowSpec{{0, 2, 3, 7, 9}, {4, 6, 8, 10, 12}, {0}, {1}});
  s.types.push_back(TypeSpec{{0, 0, 1, 1, 2}, {0}, {2}, {false}});
  return s;
}

TEST(CollectionPackingTypesOverlapsTest, EmptySpanIsViolatedYetAcceptsALongWindow) {
  Model model(windowsAndTypes());
  CollectionPackingChecker c;
  c.reset(model.structure(), model.set(0), CollectionPackingChecker::kStartEmpty);
  // One window group and one type record name the set, so the checker holds exactly one span and
  // one type counter.
  ASSERT_EQ(c.spans().size(), 1u);
  ASSERT_EQ(c.typeCounters().size(), 1u);
  // Nothing is counted yet, so there is no common window that could reach the min overlap. The
  // violation ends with the first value: [0, 4] has length 4, and 1 is required.
  EXPECT_TRUE(c.isViolated());
  EXPECT_TRUE(c.canAdd(0));
  c.add(0);
  EXPECT_FALSE(c.isViolated());
  // Types do not interfere in these three checks: value 1 repeats type 0, and values 2 and 3 each
  // bring the second of two allowed types. The refusal of value 3 therefore comes from its window.
  EXPECT_TRUE(c.canAdd(1));   // [2, 4]
  EXPECT_TRUE(c.canAdd(2));   // [3, 4]
  EXPECT_FALSE(c.canAdd(3));  // no common stretch
  EXPECT_TRUE(hasPackingConstraints(model.set(0), model.record()));
}

TEST(CollectionPackingTypesOverlapsTest, RemovingRecomputesTheWindowFromTheOthers) {
  Model model(windowsAndTypes());
  CollectionPackingChecker c;
  c.reset(model.structure(), model.set(0), CollectionPackingChecker::kStartEmpty);
  c.add(1);
  c.add(2);  // [3, 6]
  EXPECT_EQ(c.spans()[0].maxStart, 3);
  EXPECT_EQ(c.spans()[0].minEnd, 6);
  // A maximum and a minimum cannot be undone from their own values, so the span has to go back to
  // the elements that remain. With value 2 gone, the start falls from 3 to 2, while the end stays
  // 6 because value 1 set it.
  c.remove(2);  // [2, 6]
  EXPECT_EQ(c.spans()[0].maxStart, 2);
  EXPECT_EQ(c.spans()[0].minEnd, 6);
  c.remove(1);
  // With the last element gone the span has no bounds and holds NaN. The test needs isnan, because
  // NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(c.spans()[0].maxStart));
  EXPECT_TRUE(std::isnan(c.spans()[0].minEnd));
  EXPECT_TRUE(c.spans()[0].elements.empty());
}

TEST(CollectionPackingTypesOverlapsTest, TypeLimitAndAllDifferent) {
  struct Case {
    const char* name;
    double limit;
    bool allDifferent;
    std::vector<std::uint32_t> counted;
    std::uint32_t value;
    bool expected;
  };
  // Types 0, 0, 1, 1, 2 of values 0 .. 4.
  const std::vector<Case> cases = {
      {"room for a new type", 2, false, {0}, 2, true},
      {"limit reached, known type", 2, false, {0, 2}, 1, true},
      {"limit reached, new type", 2, false, {0, 2}, 4, false},
      {"all different, repeated type within the limit", 3, true, {0}, 1, false},
      {"all different, new type", 3, true, {0}, 2, true},
      {"all different, limit reached", 2, true, {0, 2}, 4, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Spec s;
    s.nbValues = 5;
    s.nbSets = 1;
    s.types.push_back(TypeSpec{{0, 0, 1, 1, 2}, {0}, {k.limit}, {k.allDifferent}});
    Model model(s);
    CollectionPackingChecker c;
    c.reset(model.structure(), model.set(0), CollectionPackingChecker::kStartEmpty);
    for (std::uint32_t v : k.counted) c.add(v);
    EXPECT_EQ(c.canAdd(k.value), k.expected);
    const std::vector<std::uint32_t> one = {k.value};
    // A batch of one value has to get the same answer as the single check.
    EXPECT_EQ(c.canAddAll(one), k.expected);
  }
}

TEST(CollectionPackingTypesOverlapsTest, UnboundTypeRecordGivesNoCounter) {
  // A limit at the size limit without all different binds nothing.
  Spec s;
  s.nbValues = 4;
  s.nbSets = 1;
  // Four values can have at most four types, so a limit of 4 can never be exceeded. The checker is
  // expected to drop such a record, and hasPackingConstraints() to report none.
  s.types.push_back(TypeSpec{{0, 1, 2, 3}, {0}, {4}, {false}});
  Model model(s);
  CollectionPackingChecker c;
  c.reset(model.structure(), model.set(0), CollectionPackingChecker::kStartEmpty);
  EXPECT_TRUE(c.typeCounters().empty());
  EXPECT_FALSE(hasPackingConstraints(model.set(0), model.record()));
}

// Draws small instances, so that repeated types, tight limits and missed windows are frequent. The
// ranges given to `draw` include both ends.
Spec randomSpec(std::mt19937& rng) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(rng() % (hi - lo + 1));
  };
  Spec s;
  s.nbValues = draw(3, 8);
  s.nbSets = draw(2, 3);
  const std::uint32_t nbTypes = draw(0, 2);
  for (std::uint32_t t = 0; t < nbTypes; ++t) {
    TypeSpec type;
    // Only four types are available for up to eight values, so repeats are common and the
    // all-different flag has something to reject.
    for (std::uint32_t v = 0; v < s.nbValues; ++v) type.typeOf.push_back(draw(0, 3));
    for (std::uint32_t i = 0; i < s.nbSets; ++i) {
      // Leaves out a set about one time in four, so some sets are bound by no record, or by only
      // part of them.
      if (rng() % 4 == 0) continue;
      type.sets.push_back(i);
      // A limit of 0 is possible, and then the set cannot take a single value.
      type.limits.push_back(draw(0, 4));
      type.allDifferent.push_back(rng() % 3 == 0);
    }
    s.types.push_back(type);
  }
  // Without type records at least one window group is drawn, so an instance has at least one
  // record.
  const std::uint32_t nbWindows = draw(nbTypes == 0 ? 1 : 0, 2);
  for (std::uint32_t w = 0; w < nbWindows; ++w) {
    WindowSpec window;
    for (std::uint32_t v = 0; v < s.nbValues; ++v) {
      const double start = draw(0, 10) + (rng() % 4 == 0 ? 0.5 : 0.0);
      window.start.push_back(start);
      // The length can be 0, which makes the window a single point.
      window.end.push_back(start + draw(0, 6));
    }
    for (std::uint32_t i = 0; i < s.nbSets; ++i) {
      if (rng() % 4 == 0) continue;
      window.sets.push_back(i);
      // Gives -1 to 4. At -1 the windows [0, 2] and [3, 5] are still accepted together, since
      // their common length 2 - 3 is exactly -1.
      window.minOverlaps.push_back(static_cast<double>(draw(0, 5)) - 1.0);
    }
    s.windows.push_back(window);
  }
  return s;
}

// Keeps one checker per set, changes it at random and compares its verdicts with feasible() after
// every change. A second phase commits the contents and checks the other ways of starting a
// checker, and then merging.
TEST(CollectionPackingTypesOverlapsTest, VerdictsMatchBruteForce) {
  std::mt19937 rng(20270101);
  for (int instance = 0; instance < 200; ++instance) {
    const Spec spec = randomSpec(rng);
    Model model(spec);
    const std::uint32_t n = spec.nbValues;
    std::vector<CollectionPackingChecker> checkers(spec.nbSets);
    // Mirrors what each checker has counted. The two must change together, since every expected
    // verdict is computed from this list.
    std::vector<std::vector<std::uint32_t>> counted(spec.nbSets);
    for (std::uint32_t i = 0; i < spec.nbSets; ++i) {
      checkers[i].reset(model.structure(), model.set(i), CollectionPackingChecker::kStartEmpty);
    }
    for (int step = 0; step < 60; ++step) {
      const auto i = static_cast<std::uint32_t>(rng() % spec.nbSets);
      CollectionPackingChecker& c = checkers[i];
      std::vector<std::uint32_t>& mine = counted[i];
      SCOPED_TRACE(spec.describe() + "set s" + std::to_string(i) + " counting " + listText(mine) + ", step " +
                   std::to_string(step));
      // Only values not yet counted are offered for adding, as a set cannot gain a member it
      // already has.
      std::vector<std::uint32_t> outside;
      for (std::uint32_t v = 0; v < n; ++v) {
        if (std::find(mine.begin(), mine.end(), v) == mine.end()) outside.push_back(v);
      }
      for (std::uint32_t v : outside) {
        std::vector<std::uint32_t> plus = mine;
        plus.push_back(v);
        ASSERT_EQ(c.canAdd(v), spec.feasible(i, plus)) << "canAdd " << v;
      }
      // Only an empty set can be violated here: additions are made only when feasible, and
      // removing a value can neither add a type nor shrink the common window.
      ASSERT_EQ(c.isViolated(), mine.empty() && spec.hasWindow(i)) << "isViolated";
      std::vector<std::uint32_t> extra;
      for (std::uint32_t v : outside) {
        if (rng() % 3 == 0) extra.push_back(v);
      }
      // The verdict on a batch must not depend on the order of its values.
      std::shuffle(extra.begin(), extra.end(), rng);
      std::vector<std::uint32_t> all = mine;
      all.insert(all.end(), extra.begin(), extra.end());
      // Adding nothing is accepted even when the set is empty and its window counts as violated.
      ASSERT_EQ(c.canAddAll(extra), extra.empty() || spec.feasible(i, all)) << "canAddAll " << listText(extra);
      // Absorbing another set's non-empty count into a non-empty one.
      const auto j = static_cast<std::uint32_t>(rng() % spec.nbSets);
      if (j != i && !mine.empty()) {
        // The sets are filled independently of each other, so a value may occur in both and is
        // then counted twice. Under all-different this alone forbids the merge.
        std::vector<std::uint32_t> merged = mine;
        merged.insert(merged.end(), counted[j].begin(), counted[j].end());
        ASSERT_EQ(c.canMerge(checkers[j], counted[j]), spec.feasible(i, merged))
            << "canMerge s" << j << " " << listText(counted[j]);
      }
      // Add a value that keeps the content feasible, or remove one.
      if (rng() % 3 != 0 && !outside.empty()) {
        const std::uint32_t v = outside[rng() % outside.size()];
        std::vector<std::uint32_t> plus = mine;
        plus.push_back(v);
        // An infeasible value is skipped and the checker stays as it is, which keeps every counted
        // content within its limits.
        if (spec.feasible(i, plus)) {
          c.add(v);
          mine.push_back(v);
        }
      } else if (!mine.empty()) {
        const std::size_t k = rng() % mine.size();
        // The checker is updated first, because the value is read from the list before it is
        // erased.
        c.remove(mine[k]);
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    // The committed contents give the same verdicts, and so does a merge.
    model.commit(counted);
    for (std::uint32_t i = 0; i < spec.nbSets; ++i) {
      SCOPED_TRACE(spec.describe() + "committed s" + std::to_string(i) + " " + listText(counted[i]));
      CollectionPackingChecker fresh;
      // This checker counts the committed set at once, while checkers[i] arrived at the same
      // content step by step. Equal answers show that the additions and removals left no trace.
      fresh.reset(model.structure(), model.set(i), CollectionPackingChecker::kStartCommitted);
      for (std::uint32_t v = 0; v < n; ++v) ASSERT_EQ(fresh.canAdd(v), checkers[i].canAdd(v)) << "canAdd " << v;
      // The tentative content without its first value, counted from the
      // content itself.
      if (!counted[i].empty()) {
        // Dropping a value makes the tentative content differ from the committed one, so a start
        // that reads the wrong state can be noticed.
        const std::vector<std::uint32_t> tentative(counted[i].begin() + 1, counted[i].end());
        model.writeTentative(i, tentative);
        CollectionPackingChecker fromContent;
        fromContent.reset(model.structure(), model.set(i), CollectionPackingChecker::kStartFromContent);
        for (std::uint32_t v = 0; v < n; ++v) {
          if (std::find(tentative.begin(), tentative.end(), v) != tentative.end()) continue;
          std::vector<std::uint32_t> plus = tentative;
          plus.push_back(v);
          ASSERT_EQ(fromContent.canAdd(v), spec.feasible(i, plus)) << "tentative " << listText(tentative) << ", canAdd " << v;
        }
        // Puts the whole content back, so the tentative state equals the committed one again for
        // the steps that follow.
        model.writeTentative(i, counted[i]);
      }
      const std::uint32_t j = (i + 1) % spec.nbSets;
      if (counted[i].empty() || counted[j].empty()) continue;
      std::vector<std::uint32_t> merged = counted[i];
      merged.insert(merged.end(), counted[j].begin(), counted[j].end());
      // Only a feasible union is merged, so the checker starts the last comparison from a valid
      // state.
      if (!spec.feasible(i, merged)) continue;
      fresh.merge(checkers[j], counted[j]);
      for (std::uint32_t v = 0; v < n; ++v) {
        // `v` may already be in `merged`; it is then counted once more, and the brute force has to
        // treat the repeat as the checker does.
        std::vector<std::uint32_t> plus = merged;
        plus.push_back(v);
        ASSERT_EQ(fresh.canAdd(v), spec.feasible(i, plus)) << "after merging s" << j << ", canAdd " << v;
      }
    }
  }
}

// The lines of `text` holding `label`.
std::vector<std::string> linesWith(const std::string& text, const std::string& label) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(label) != std::string::npos) out.push_back(line);
  }
  return out;
}

// One group over `minOverlaps.size()` sets with these min overlaps.
Spec oneGroup(const std::vector<double>& minOverlaps) {
  Spec s;
  s.nbValues = 3;
  s.nbSets = static_cast<std::uint32_t>(minOverlaps.size());
  // The windows are [0, 4], [1, 4] and [2, 6], with lengths 4, 3 and 4. These give the start, end
  // and length ranges in the report test.
  WindowSpec w{{0, 1, 2}, {4, 4, 6}, {}, minOverlaps};
  for (std::uint32_t i = 0; i < s.nbSets; ++i) w.sets.push_back(i);
  s.windows.push_back(w);
  return s;
}

TEST(OverlapFixedFieldsTest, NoRecordReportsZeros) {
  Model model(oneGroup({1}));
  OverlapFixedFields empty;
  // The model only supplies a Dag here. Its own window group is not part of `empty`, so the report
  // must show zeros.
  empty.build(model.dag(), {});
  EXPECT_EQ(empty.report(true),
            "[OverlapFixedFields]\n- Nb OverlapFixedFields detected: 0\n- Nb total constraints detected: 0\n");
  EXPECT_EQ(empty.groupCountOf(model.set(0)), 0);
}

TEST(OverlapFixedFieldsTest, RecordsOverDecisionsGiveNoGroup) {
  Model model(oneGroup({1}));
  OverlapFixedFields f;
  // The set decision itself stands where the functions should be.
  const auto s = static_cast<std::int32_t>(model.set(0));
  // The same set fills all three node fields. Such a record has to be passed over without leaving
  // a partial group or a count on the set.
  f.build(model.dag(), {OverlapConstraint{s, s, s, 0, 0, 2}});
  EXPECT_TRUE(f.groups.empty());
  EXPECT_EQ(f.groupCountOf(model.set(0)), 0);
}

TEST(OverlapFixedFieldsTest, GroupReport) {
  {
    SCOPED_TRACE("one group over two collections");
    Model model(oneGroup({2, 5}));
    const std::string text = model.overlaps().report(false);
    EXPECT_NE(text.find("  ¤ OverlapFixedFields 0:\n   - Nb collections : 2\n   - Min overlap € [ 2, 5 ]\n"
                        "   - Start € [ 0, 2 ]\n   - End € [ 4, 6 ]\n   - Length € [ 3, 4 ]\n"),
              std::string::npos)
        << text;
    // One group over two sets counts as two constraints, one for each set.
    EXPECT_NE(text.find("- Nb total constraints detected: 2\n"), std::string::npos) << text;
    EXPECT_EQ(model.overlaps().groupCountOf(model.set(1)), 1);
  }
  {
    SCOPED_TRACE("min overlaps 1, 1, 3: one bucket per value");
    Model model(oneGroup({1, 1, 3}));
    const std::string text = model.overlaps().report(true);
    // Cuts the text before the start range, so that only lines of the min overlap histogram are
    // counted.
    const std::string section = text.substr(0, text.find("- Start"));
    // Three sets share two distinct values, giving two bars: two sets at 1 and one at 3.
    ASSERT_EQ(linesWith(section, " |").size(), 2u) << text;
    EXPECT_NE(linesWith(section, "[ 1 ]")[0].find("(2)"), std::string::npos) << text;
    EXPECT_NE(linesWith(section, "[ 3 ]")[0].find("(1)"), std::string::npos) << text;
  }
  {
    SCOPED_TRACE("equal min overlaps: no histogram");
    Model model(oneGroup({2, 2}));
    const std::string text = model.overlaps().report(true);
    // The start range follows directly after the single value, so no bars are printed even though
    // details are asked for.
    EXPECT_NE(text.find("- Min overlap € [ 2 ]\n   - Start"), std::string::npos) << text;
  }
  {
    SCOPED_TRACE("25 distinct min overlaps: buckets of width 2.2");
    std::vector<double> minOverlaps;
    for (int k = 0; k < 25; ++k) minOverlaps.push_back(k);
    Model model(oneGroup(minOverlaps));
    const std::string text = model.overlaps().report(true);
    const std::string section = text.substr(0, text.find("- Start"));
    const std::vector<std::string> buckets = linesWith(section, " |");
    ASSERT_EQ(buckets.size(), 11u) << text;
    // The first bucket is open at 2.2 and holds 0, 1 and 2. The eleventh starts at 10 * 2.2 = 22,
    // ends closed at the largest value instead of 24.2, and holds 22, 23 and 24.
    EXPECT_NE(buckets[0].find("[ 0, 2.2 ["), std::string::npos) << text;
    EXPECT_NE(buckets[0].find("(3)"), std::string::npos) << text;
    EXPECT_NE(buckets[10].find("[ 22, 24 ]"), std::string::npos) << text;
    EXPECT_NE(buckets[10].find("(3)"), std::string::npos) << text;
  }
}

}  // namespace vorlan::collection_packing_types_overlaps_test
