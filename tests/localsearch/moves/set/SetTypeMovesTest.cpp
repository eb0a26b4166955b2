// The type selectors, the set moves on whole element types and the count
// of the intersection add move.
#include "localsearch/moves/set/SetTypeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/collections/patterns/TypeSelectors.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/moves/set/SetIntersectionMoves.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan::set_type_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

// A type record: the type of every value and the sets (collection
// indices) it applies to, each with an upper bound on distinct types.
struct TypeSpec {
  // Indexed by value, so it needs one entry per value of the model: {0, 0, 1, 1} gives values 0
  // and 1 type 0, and values 2 and 3 type 1.
  std::vector<double> typeOf;
  // May stay empty; the record is then listed in the holder but applies to no collection.
  std::vector<std::uint32_t> sets;
  // The default is far above the number of distinct types a few values can have, so it does not
  // bind unless a test sets its own limit.
  double limit = 1e9;
  // Copied to the positions of the listed sets only; the other positions keep false.
  bool allDifferent = false;
};

// The harness with hand-made type records written into its collection
// record (the first family, when there is one, is every record's scope),
// and the three selectors over them.
struct TypedModel {
  // The seed is multiplied in unsigned arithmetic, which wraps. The factor is odd, so different
  // seeds still give the harness different values.
  TypedModel(CollectionModel model, const Contents& start, const std::vector<TypeSpec>& specs,
             std::uint32_t seed = 7)
      : h(std::move(model), start, {}, seed * 2654435761u) {
    // The per-collection arrays below are indexed by the position that positionOf returns, not by
    // node index or by the test's set number, so all of them get this size.
    const std::uint32_t positions = h.fields.nbCollections();
    const KernelDag& kernel = h.context.kernel();
    types.kernel = &kernel;
    types.typesPerCollection.assign(positions, {});
    for (const TypeSpec& t : specs) {
      auto type = std::make_unique<TypeFixedFields>();
      // Taken before the record is appended, so ids are 0, 1, 2 in the order of the specs. The
      // selector tests compare against exactly these numbers.
      type->id = static_cast<std::uint32_t>(types.types.size());
      type->kernel = &kernel;
      type->typeOfElement = t.typeOf;
      // Sets that the spec does not list keep the bounds [0, 0]; the loop below overwrites the
      // listed ones.
      type->bounds.assign(positions, {0.0, 0.0});
      type->allDifferent.assign(positions, false);
      // A model may have collections and no family at all, as in the remove test, so the family
      // list is only filled when there is a first one to read.
      if (!h.context.model().families.empty()) type->families = {h.context.family(0)};
      for (const std::uint32_t s : t.sets) {
        const NodeIndex c = h.context.collection(s);
        const std::uint32_t p = h.fields.positionOf(c);
        type->collections.push_back(c);
        type->bounds[p] = {0.0, t.limit};
        type->allDifferent[p] = t.allDifferent;
        // A plain pointer, while ownership goes to types.types. Moving the unique_ptr there later
        // leaves the record at the same address, so this entry stays valid.
        types.typesPerCollection[p].push_back(type.get());
        // Kept as a running maximum. A record without sets never gets here and leaves it at its
        // old value, which is what makes the multiple and all selectors inapplicable in the
        // unbound case.
        types.maxTypesPerCollection = std::max<std::uint64_t>(types.maxTypesPerCollection,
                                                              types.typesPerCollection[p].size());
      }
      types.maxUpperBound = std::max(types.maxUpperBound, t.limit);
      // Has to come last in the iteration, since type is empty after the move.
      types.types.push_back(std::move(type));
    }
    // The harness and the three selectors keep the address of this member, so a TypedModel has to
    // stay where it was built.
    h.fields.types = &types;
    single = std::make_unique<SingleTypeSelector>(h.structure, &types);
    multiple = std::make_unique<MultipleTypeSelector>(h.structure, &types);
    all = std::make_unique<AllTypeSelector>(h.structure, &types);
  }

  NodeIndex set(std::uint32_t i) const { return h.context.collection(i); }

  // Declaration order matters: the harness is built first because the constructor body reads its
  // context, and the selectors, declared last, are destroyed before the records and the harness
  // they refer to.
  SetMoveHarness h;
  TypesFixedFields types;
  std::unique_ptr<SingleTypeSelector> single;
  std::unique_ptr<MultipleTypeSelector> multiple;
  std::unique_ptr<AllTypeSelector> all;
};

// Puts sets 0 to sets - 1 into one family tied as a partition. When specs is given it replaces the
// default collections and needs one entry per set, because the family members are numbered from
// sets.
CollectionModel partitionModel(std::uint32_t sets, std::uint32_t values, std::vector<CollectionSpec> specs = {}) {
  CollectionModel m;
  m.nbValues = values;
  m.collections = specs.empty() ? std::vector<CollectionSpec>(sets) : std::move(specs);
  FamilySpec f;
  for (std::uint32_t i = 0; i < sets; ++i) f.members.push_back(i);
  f.tie = Tie::Partition;
  m.families = {f};
  return m;
}

// Keeps the order of the records, so comparing the result with a list checks the order as well as
// the choice.
std::vector<std::uint32_t> idsOf(const TypeRecords& records) {
  std::vector<std::uint32_t> out;
  for (const TypeFixedFields* r : records) out.push_back(r->id);
  return out;
}

// ---------------------------------------------------------------------------
// Selectors

TEST(TypeSelectorsTest, EachSelectorChoosesItsShareOfTheRecords) {
  // Set 0 has one record, set 1 two, set 2 three, set 3 none.
  const std::vector<double> t(6, 0.0);
  // All values have type 0, because only the number of records per set matters here. The set lists
  // {0, 1, 2}, {1, 2} and {2} add up to the counts above.
  TypedModel m(partitionModel(4, 6), {{0, 1, 2, 3, 4, 5}, {}, {}, {}},
               {{t, {0, 1, 2}}, {t, {1, 2}}, {t, {2}}});
  RandomGenerator& random = m.h.random;

  struct Case {
    const char* name;
    TypeSelector* selector;
    std::uint32_t set;
    std::vector<std::size_t> allowedSizes;
    // True demands an unchanged generator state. False demands nothing, so a case that may draw is
    // not required to.
    bool drawsNothing;
  };
  const Case cases[] = {
      {"single, one record: no draw", m.single.get(), 0, {1}, true},
      {"single, two records", m.single.get(), 1, {1}, false},
      {"single, no record", m.single.get(), 3, {0}, true},
      {"multiple, two records: nothing", m.multiple.get(), 1, {0}, true},
      {"multiple, three records: two of them", m.multiple.get(), 2, {2}, false},
      {"all, three records in order", m.all.get(), 2, {3}, true},
      {"all, no record", m.all.get(), 3, {0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 20; ++round) {
      // An equal state before and after the call is the evidence that nothing was drawn; it is
      // read anew in each round because earlier rounds may have advanced it.
      const std::uint32_t before = random.state();
      const TypeRecords chosen = c.selector->selectTypesOf(m.set(c.set));
      if (c.drawsNothing) {
        EXPECT_EQ(random.state(), before);
      }
      EXPECT_NE(std::find(c.allowedSizes.begin(), c.allowedSizes.end(), chosen.size()), c.allowedSizes.end());
      // The full record list of the set serves as reference for all three selectors, since they
      // share one holder. A chosen record must be one of these pointers, not merely an equal one.
      const auto own = m.single->recordsOf(m.set(c.set));
      std::set<std::uint32_t> distinct;
      for (const TypeFixedFields* r : chosen) {
        EXPECT_NE(std::find(own.begin(), own.end(), r), own.end());
        distinct.insert(r->id);
      }
      // A record chosen twice would collapse in the set and make the two sizes differ.
      EXPECT_EQ(distinct.size(), chosen.size());
    }
  }
  EXPECT_EQ(idsOf(m.all->selectTypesOf(m.set(2))), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(idsOf(m.all->selectTypes()), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(m.single->isApplicable());
  EXPECT_TRUE(m.multiple->isApplicable());
  EXPECT_TRUE(m.all->isApplicable());
  // Without a set, the choice is made from all three records, and the multiple selector again
  // takes two of them.
  EXPECT_EQ(m.multiple->selectTypes().size(), 2u);
}

TEST(TypeSelectorsTest, WithoutTypeFunctionsNothingIsChosen) {
  TypedModel m(partitionModel(2, 4), {{0, 1}, {2, 3}}, {});
  SetMoveHarness& h = m.h;
  // A null holder must behave like a holder without records: not applicable, and empty choices
  // instead of a dereference.
  SingleTypeSelector noHolder(h.structure, nullptr);
  TypeSelector* selectors[] = {m.single.get(), m.multiple.get(), m.all.get(), &noHolder};
  for (TypeSelector* s : selectors) {
    EXPECT_FALSE(s->isApplicable());
    EXPECT_TRUE(s->selectTypesOf(m.set(0)).empty());
    EXPECT_TRUE(s->selectTypes().empty());
  }
  // A record on no collection: the single selector sees the list, the
  // others the per-collection maximum.
  TypedModel unbound(partitionModel(2, 4), {{0, 1}, {2, 3}}, {{{0, 0, 1, 1}, {}}});
  EXPECT_TRUE(unbound.single->isApplicable());
  EXPECT_FALSE(unbound.multiple->isApplicable());
  EXPECT_FALSE(unbound.all->isApplicable());
  // Being applicable does not promise a result: the record exists, but no set carries it.
  EXPECT_TRUE(unbound.single->selectTypesOf(unbound.set(0)).empty());
}

TEST(TypeSelectorsTest, ChooseSignaturesDrawsDistinctKeysOfTheValues) {
  TypedModel m(partitionModel(1, 6), {{0, 1, 2, 3, 4, 5}}, {{{0, 0, 1, 1, 2, 2}, {0}}, {{5, 5, 5, 6, 6, 6}, {0}}});
  // Both records in id order, which fixes the order of the components in a signature: value 2 has
  // type 1 in the first and 5 in the second, hence (1,5).
  const TypeRecords both = m.all->selectTypes();
  const std::vector<std::uint32_t> values{0, 1, 2, 3, 4, 5};
  // Signatures (0,5) (1,5) (1,6) (2,6): four distinct.
  struct Case {
    std::uint32_t k;
    std::vector<std::uint32_t> values;
    std::size_t size;
  };
  // The choice is all or nothing. Values 0 and 1 share (0,5), so two keys cannot be found and the
  // result is empty; values 0 and 2 give (0,5) and (1,5). Asking for five keys when four exist
  // yields none, not four.
  const Case cases[] = {{0, values, 0}, {2, {0}, 0}, {2, {0, 1}, 0}, {2, {0, 2}, 2}, {4, values, 4}, {5, values, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " over " << c.values.size() << " values");
    const std::vector<TypeSignature> keys = chooseSignatures(m.h.random, c.k, both, c.values);
    ASSERT_EQ(keys.size(), c.size);
    const std::set<TypeSignature> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), keys.size());
    for (const TypeSignature& key : keys) {
      bool found = false;
      // Each key has to belong to a value that was passed in. Combining types freely would also
      // give pairs such as (2,5), which no value has.
      for (const std::uint32_t v : c.values) found = found || typeSignature(both, v) == key;
      EXPECT_TRUE(found);
    }
  }
}

// ---------------------------------------------------------------------------
// Type moves

TEST(SetTypeMovesTest, SwapIntoAnEmptySetMovesOneWholeTypeOfTheOther) {
  // Types 0 0 1 1 2 2; set 0 holds everything, set 1 nothing.
  const std::vector<double> typeOf{0, 0, 1, 1, 2, 2};
  int applied = 0;
  // An apply may fail for a given seed, so many seeds are tried and the final count shows that
  // some of them succeeded.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    TypedModel m(partitionModel(2, 6), {{0, 1, 2, 3, 4, 5}, {}}, {{typeOf, {0, 1}, 3}}, seed);
    MoveSetSwapType move("MoveSetSwapType01-u", 10, 0, 0, 1, m.h.structure, *m.single);
    const Contents before = m.h.context.contents();
    // A failed apply must leave the contents as they were, not half changed.
    if (!move.apply(nullptr)) {
      EXPECT_EQ(m.h.context.contents(), before);
      continue;
    }
    ++applied;
    const Contents after = m.h.context.contents();
    SCOPED_TRACE(testing::PrintToString(after));
    // Set 1 starts empty and each type has two values, so one whole type makes its size 2 and
    // leaves 4 in set 0. The assertion stops the test here because the next line reads both
    // entries.
    ASSERT_EQ(after[1].size(), 2u);
    EXPECT_EQ(typeOf[static_cast<std::size_t>(after[1][0])], typeOf[static_cast<std::size_t>(after[1][1])]);
    EXPECT_EQ(after[0].size(), 4u);
    EXPECT_TRUE(m.h.context.feasibleByRecount());
  }
  EXPECT_GT(applied, 0);
}

TEST(SetTypeMovesTest, TwoKeysOfASingleTypedSetAreNeverFound) {
  const std::vector<double> typeOf{0, 0, 0, 1, 1, 1};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // Both sets hold one type each.
    TypedModel m(partitionModel(2, 6), {{0, 1, 2}, {3, 4, 5}}, {{typeOf, {0, 1}, 3}}, seed);
    // One side gives no key or one key and the other has to give two. Whichever set plays that
    // part holds a single type, so the move fails for every seed.
    for (const auto& [x, name] : {std::pair{0u, "MoveSetSwapType02-u"}, std::pair{1u, "MoveSetSwapType12-u"}}) {
      MoveSetSwapType move(name, 10, 0, x, 2, m.h.structure, *m.single);
      EXPECT_FALSE(move.apply(nullptr)) << name;
      EXPECT_EQ(m.h.context.contents(), (Contents{{0, 1, 2}, {3, 4, 5}}));
    }
    // The same cause seen directly: values 3, 4 and 5 all have type 1, which makes one signature
    // where two are asked for.
    EXPECT_TRUE(chooseSignatures(m.h.random, 2, m.all->selectTypesOf(m.set(1)), std::vector<std::uint32_t>{3, 4, 5})
                    .empty());
  }
}

TEST(SetTypeMovesTest, RemovingATypeHeldOnlyByNeededValuesChangesNothing) {
  CollectionSpec needing;
  needing.needed = {0, 1};
  CollectionModel model;
  model.nbValues = 4;
  // A lone collection without a family, so values may leave it without having to enter another
  // set.
  model.collections = {needing};
  TypedModel m(model, {{0, 1}}, {{{0, 0, 1, 1}, {0}}});
  for (TypeSelector* s : std::initializer_list<TypeSelector*>{m.single.get(), m.all.get()}) {
    MoveSetRemoveType move("MoveSetRemoveType1", 10, 0, 1, m.h.structure, *s);
    // Success is expected although nothing can be removed: the only type present is 0, and both of
    // its values are needed.
    EXPECT_TRUE(move.apply(nullptr));
    EXPECT_EQ(m.h.context.contents(), (Contents{{0, 1}}));
    m.h.settle(move, false);
  }
  // With a removable value of the type, exactly the removable ones go.
  TypedModel n(model, {{0, 1, 2, 3}}, {{{0, 0, 1, 1}, {0}}}, 3);
  int removed = 0;
  for (int round = 0; round < 20; ++round) {
    MoveSetRemoveType move("MoveSetRemoveType1", 10, 0, 1, n.h.structure, *n.single);
    ASSERT_TRUE(move.apply(nullptr));
    const Contents after = n.h.context.contents();
    EXPECT_TRUE(after == (Contents{{0, 1, 2, 3}}) || after == (Contents{{0, 1}})) << testing::PrintToString(after);
    // Counts the rounds in which type 1 went; without it the test would also pass if no value were
    // ever removed.
    removed += after[0].size() == 2 ? 1 : 0;
    n.h.settle(move, false);
  }
  EXPECT_GT(removed, 0);
}

TEST(SetTypeMovesTest, ClearTypeExaminesABoundedSampleOfTheFamily) {
  struct Case {
    std::uint32_t sets;
    std::uint32_t examined;
  };
  // A family of 60 is examined completely, one of 150 through 100 sets and one of 4000 through
  // 200, so the work does not grow in step with the family.
  for (const Case c : {Case{150, 100}, Case{4000, 200}, Case{60, 60}}) {
    SCOPED_TRACE(c.sets);
    Contents start(c.sets);
    // Both values sit in set 0, which satisfies the partition and leaves all other sets empty.
    start[0] = {0, 1};
    TypedModel m(partitionModel(c.sets, 2), start, {{{0, 1}, {0, 1}}});
    MoveSetClearType move("MoveSetClearType-u", 10, m.h.structure, *m.single);
    EXPECT_FALSE(move.apply(nullptr));  // a single non-empty candidate at most
    // The number of examined sets is reported even though the apply failed, and it must agree with
    // the static sampleSize.
    EXPECT_EQ(move.examinedOperands(), c.examined);
    EXPECT_EQ(MoveSetClearType::sampleSize(c.sets), c.examined);
  }
}

TEST(SetTypeMovesTest, ClearTypeOrdersByDecreasingWeightStably) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  // The weights are looked up by value: 3 has kMax and comes first, then 1 and 6 with weight 5,
  // then 0 and 2 with weight 3, then 4 and 5. The extreme weights demand real comparisons, since
  // negating kMin or subtracting it from kMax overflows.
  const std::vector<long long> weights{3, 5, 3, kMax, kMin + 1, kMin, 5};
  std::vector<std::uint32_t> values{0, 1, 2, 3, 4, 5, 6};
  MoveSetClearType::orderByWeight(values, weights);
  EXPECT_EQ(values, (std::vector<std::uint32_t>{3, 1, 6, 0, 2, 4, 5}));
  const std::vector<double> floats{1.5, 2.0, 1.5, 2.0};
  // Starting from reversed values shows that ties keep their input order and are not sorted by
  // number: 3 stays before 1 at weight 2.0, and 2 before 0 at 1.5.
  std::vector<std::uint32_t> order{3, 2, 1, 0};
  MoveSetClearType::orderByWeight(order, floats);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 1, 2, 0}));
}

TEST(SetTypeMovesTest, ClearTypeSpreadsOneKeyOverTheSetsHoldingIt) {
  // Types 0 0 0 1 1 1 2 2; sets of at most 4 values.
  const std::vector<double> typeOf{0, 0, 0, 1, 1, 1, 2, 2};
  CollectionSpec upToFour;
  // Together the sets have room for 12 values and hold 8, but set 0 and set 2 can each take only
  // one more, so the receiving sets have to be chosen with the bound in mind.
  upToFour.count = std::make_pair(0.0, 4.0);
  int applied = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const Contents start{{0, 3, 6}, {1, 4}, {2, 5, 7}};
    TypedModel m(partitionModel(3, 8, {upToFour, upToFour, upToFour}), start, {{typeOf, {0, 1, 2}, 3}}, seed);
    MoveSetClearType move("MoveSetClearType-u", 10, m.h.structure, *m.single);
    if (!move.apply(nullptr)) {
      EXPECT_EQ(m.h.context.contents(), start);
      continue;
    }
    ++applied;
    const Contents after = m.h.context.contents();
    SCOPED_TRACE(testing::PrintToString(after));
    // The move reports a node, while start and after are indexed by set number, so the number is
    // searched. The search ends only because the cleared node is one of the three sets.
    std::uint32_t cleared = 0;
    while (m.set(cleared) != move.clearedSet()) ++cleared;
    ASSERT_FALSE(move.movingValues().empty());
    // The moving values share one key, so the first stands for all; the assertion before it keeps
    // the index valid.
    const double key = typeOf[move.movingValues()[0]];
    for (std::size_t i = 0; i < 3; ++i) {
      for (const std::int64_t v : start[i]) {
        // A value leaves its set exactly when that set was cleared and the value has the key. If
        // type 0 is cleared from set 0, value 0 goes while 3 and 6 stay, and sets 1 and 2 lose
        // nothing.
        const bool moves = i == cleared && typeOf[static_cast<std::size_t>(v)] == key;
        const bool stays = std::count(after[i].begin(), after[i].end(), v) == 1;
        EXPECT_EQ(stays, !moves) << "value " << v;
      }
      EXPECT_LE(after[i].size(), 4u);
    }
    // The loop above shows that the moving values left their set, not that they arrived elsewhere;
    // the recount covers the state as a whole.
    EXPECT_TRUE(m.h.context.feasibleByRecount());
  }
  EXPECT_GT(applied, 0);
}

// Random partition models with type records (a bound on distinct types per
// set) and needed values: every applied type move keeps needed values in
// their sets and every set within its type bound when it was, and the
// context's objective (the non-empty counted sets) equals a recount.
TEST(SetTypeMovesTest, OracleAppliedMovesKeepNeededValuesAndTheirEvaluation) {
  // A fixed seed, and remainders instead of library distributions, give the same instances on
  // every run and standard library.
  std::mt19937 rng(20270101);
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 4 + rng() % 6;
    std::vector<double> typeOf(n);
    for (double& t : typeOf) t = static_cast<double>(rng() % 3);
    std::vector<CollectionSpec> specs(k);
    for (CollectionSpec& s : specs) s.count = std::make_pair(0.0, static_cast<double>(n));
    Contents start(k);
    // Each value goes into exactly one set, so the start satisfies the partition; some sets may be
    // empty.
    for (std::uint32_t v = 0; v < n; ++v) start[rng() % k].push_back(v);
    for (std::uint32_t i = 0; i < k; ++i) {
      // The needed value is taken from the set's own start contents, so the requirement holds
      // before the first move.
      if (!start[i].empty() && rng() % 2 == 0) specs[i].needed = {start[i].front()};
    }
    std::ostringstream describe;
    describe << "types";
    for (const double t : typeOf) describe << " " << t;
    describe << "; start " << testing::PrintToString(start);
    SCOPED_TRACE(describe.str());
    std::vector<std::uint32_t> all(k);
    for (std::uint32_t i = 0; i < k; ++i) all[i] = i;
    // The second record gives every value type 1, so it splits no signature: with both records the
    // keys are (0,1), (1,1) and (2,1), one for each type of the first.
    TypedModel m(partitionModel(k, n, specs), start, {{typeOf, all, 3}, {std::vector<double>(n, 1.0), all, 3}},
                 static_cast<std::uint32_t>(instance + 1));
    // The ten moves, five per selector, live through all 200 steps, so anything a move carries
    // over from an earlier apply is exercised too.
    std::vector<std::unique_ptr<Move>> moves;
    for (TypeSelector* s : std::initializer_list<TypeSelector*>{m.single.get(), m.all.get()}) {
      for (const auto& [x, y] : {std::pair{0u, 1u}, std::pair{0u, 2u}, std::pair{1u, 1u}, std::pair{1u, 2u}}) {
        moves.push_back(std::make_unique<MoveSetSwapType>("swap", 10, 0, x, y, m.h.structure, *s));
      }
      moves.push_back(std::make_unique<MoveSetClearType>("clear", 10, m.h.structure, *s));
    }
    for (int step = 0; step < 200; ++step) {
      Move& move = *moves[rng() % moves.size()];
      const bool applied = move.apply(nullptr);
      const Contents after = m.h.context.contents();
      for (std::uint32_t i = 0; i < k; ++i) {
        // Checked before looking at applied, so needed values must be in place after failed
        // applies as well.
        for (const std::int64_t v : specs[i].needed) {
          EXPECT_EQ(std::count(after[i].begin(), after[i].end(), v), 1) << move.name() << " set " << i;
        }
      }
      if (!applied) {
        m.h.settle(move, false);
        continue;
      }
      Dag& dag = m.h.dag();
      // The tentative values must be brought up to date before tValue is read for the objective
      // below.
      dag.evaluateUpToLevel(EvaluationRequest{m.h.context.kernel().nbPriorities, false});
      double nonEmpty = 0;
      for (const auto& c : after) nonEmpty += c.empty() ? 0 : 1;
      EXPECT_EQ(dag.tValue(m.h.context.objective()), nonEmpty) << move.name();
      // Infeasible results are always rejected, so an accepted state is always feasible. Feasible
      // ones are kept about half the time, which tests both outcomes.
      const bool keep = m.h.context.feasibleByRecount() && rng() % 2 == 0;
      move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
    }
  }
}

// ---------------------------------------------------------------------------
// Intersection add: the count is kept as built

TEST(SetTypeMovesTest, IntersectionAddTakesItsCountAfreshAtEachApply) {
  CollectionModel model;
  model.nbValues = 10;
  model.collections.resize(2);
  SetMoveHarness h(model, {{0, 1, 5}, {0, 1, 6}});
  IntersectionsFixedFields holder(h.context.kernel());
  holder.intersectionsPerCollection.resize(h.fields.nbCollections());
  std::vector<NodeIndex> nodes{h.context.collection(0), h.context.collection(1)};
  // The bounds {5, 5} ask for exactly five common values, which is what the deficits below are
  // measured against.
  auto record = std::make_unique<IntersectionFixedFields>(nodes.front(), h.context.kernel(), nodes,
                                                          std::vector<NodeIndex>{}, std::array<double, 2>{5, 5});
  record->computePossibleValues(h.fields);
  // Both sets list the same record through plain pointers, which have to be taken before the
  // record is moved into the holder on the next line.
  for (const NodeIndex c : nodes) holder.intersectionsPerCollection[h.fields.positionOf(c)].push_back(record.get());
  holder.intersections.push_back(std::move(record));

  // Built once and applied twice with different contents in between, so a count reduced by the
  // first apply would show in the second.
  MoveSetIntersectionAdd move("MoveSetIntersectionAdd3", 10, 0, 3, h.structure, &holder, 1);
  // Four common values of five required: deficit 1, one value.
  h.context.assign({{0, 1, 2, 3, 5}, {0, 1, 2, 3, 6}});
  ASSERT_TRUE(move.apply(nullptr));
  Contents after = h.context.contents();
  // The one added value enters both sets, taking each from 5 to 6.
  EXPECT_EQ(after[0].size(), 6u);
  EXPECT_EQ(after[1].size(), 6u);
  h.settle(move, false);
  // Two common values: deficit 3, and the count still allows three.
  h.context.assign({{0, 1}, {0, 1}});
  ASSERT_TRUE(move.apply(nullptr));
  after = h.context.contents();
  EXPECT_EQ(after[0], after[1]);
  // Two values plus three added make 5. Had the count stayed at the 1 of the first apply, the sets
  // would end with 3.
  EXPECT_EQ(after[0].size(), 5u);
}

// A set with a single intersection record: modes 0 and 1 take it without
// a draw for the start; mode 2 ignores an empty intersection. Two records
// over the same sets leave the duplicate move nothing to do.
TEST(SetTypeMovesTest, IntersectionChoicesOnSingleAndTwinRecords) {
  CollectionModel model;
  model.nbValues = 10;
  model.collections.resize(2);
  SetMoveHarness h(model, {{0, 1, 5}, {0, 1, 6}});
  const std::vector<NodeIndex> nodes{h.context.collection(0), h.context.collection(1)};
  // Builds a holder with the given number of identical records over both sets, with bounds [0, 5].
  // The caller owns the holder and must keep it alive while a selector or move points to it.
  const auto holderOf = [&](std::uint32_t records) {
    auto holder = std::make_unique<IntersectionsFixedFields>(h.context.kernel());
    holder->intersectionsPerCollection.resize(h.fields.nbCollections());
    for (std::uint32_t r = 0; r < records; ++r) {
      auto record = std::make_unique<IntersectionFixedFields>(nodes.front(), h.context.kernel(), nodes,
                                                              std::vector<NodeIndex>{}, std::array<double, 2>{0, 5});
      record->computePossibleValues(h.fields);
      for (const NodeIndex c : nodes) holder->intersectionsPerCollection[h.fields.positionOf(c)].push_back(record.get());
      holder->intersections.push_back(std::move(record));
    }
    return holder;
  };
  const std::unique_ptr<IntersectionsFixedFields> single = holderOf(1);
  IntersectionSelector selector(h.structure, single.get());
  const std::uint32_t before = h.random.state();
  // The expected pointer comes from the holder itself, and the unchanged generator state shows
  // that a single candidate is taken directly.
  EXPECT_EQ(selector.growableIntersection(nodes[0]), single->intersections[0].get());
  EXPECT_EQ(h.random.state(), before);
  for (const int mode : {0, 1}) EXPECT_EQ(selector.chooseIntersection(mode, 0), single->intersections[0].get());
  // An empty intersection is never the smallest non-empty one.
  h.context.assign({{0, 1}, {5, 6}});
  EXPECT_EQ(selector.chooseIntersection(2, 0), nullptr);
  // Mode 0 returned this same record while the sets shared 0 and 1; with nothing in common it
  // gives none either.
  EXPECT_EQ(selector.chooseIntersection(0, 0), nullptr);

  h.context.assign({{0, 1, 5}, {0, 1, 6}});
  // Two separate records with the same sets and bounds: every value common to one is common to the
  // other, so there is nothing to carry between them.
  const std::unique_ptr<IntersectionsFixedFields> twins = holderOf(2);
  // Repeated with a new move each time, because one failed apply could be down to a single random
  // choice.
  for (std::uint32_t round = 0; round < 20; ++round) {
    MoveSetIntersectionDuplicate move("MoveSetInterDuplicate:F<->E", 10, 0, h.structure, twins.get(), false, 3, 2);
    EXPECT_FALSE(move.apply(nullptr));
    EXPECT_EQ(h.context.contents(), (Contents{{0, 1, 5}, {0, 1, 6}}));
    h.settle(move, false);
  }
}

}  // namespace vorlan::set_type_moves_test
