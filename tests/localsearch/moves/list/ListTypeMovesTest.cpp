/*
 * Tests a list move that strips one type of value from one list, using random small instances and
 * hand-built cases. The harness builds the lists, attaches a single type record to them and
 * creates the selector that the move draws on. Each random step enumerates the permitted results
 * on plain vectors, applies the move, looks the new contents up among those results, then
 * evaluates and either commits or rolls back. The plain copy of the committed contents must be
 * updated with each commit, because the next enumeration starts from it.
 */
#include "localsearch/moves/list/ListTypeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListTestStructures.h"

namespace vorlan::list_type_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;

// k counted lists over 0 .. n - 1 under no family constraint, with one
// type record over every list (typeOf[v] the type of value v); the
// objective counts the non-empty lists.
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t k, std::uint32_t n, std::vector<double> typeOf, std::uint32_t seed)
      : ListStructures(testing_collections::tiedModel(k, n, Tie::None, std::pair<double, double>{0, n}, true), seed) {
    const KernelDag& kernel = ctx.kernel();
    // Sized by the number of collections in the fields, not by k, because the per-collection
    // tables are indexed by positionOf and not by list number.
    const std::uint32_t positions = fields.nbCollections();
    types.kernel = &kernel;
    types.typesPerCollection.assign(positions, {});
    auto type = std::make_unique<TypeFixedFields>();
    type->id = 0;
    type->kernel = &kernel;
    type->typeOfElement = std::move(typeOf);
    type->bounds.assign(positions, {0.0, 1e9});
    type->allDifferent.assign(positions, false);
    for (std::uint32_t i = 0; i < k; ++i) {
      const NodeIndex c = ctx.collection(i);
      type->collections.push_back(c);
      // The table keeps a raw pointer while the record is still owned by the local unique_ptr.
      // Moving that pointer into types.types later leaves the record at the same address, so these
      // entries stay valid.
      types.typesPerCollection[fields.positionOf(c)].push_back(type.get());
    }
    types.maxTypesPerCollection = 1;
    types.maxUpperBound = 1e9;
    types.types.push_back(std::move(type));
    // The fields now point at a member of this harness, so the harness has to stay where it was
    // constructed.
    fields.types = &types;
    single = std::make_unique<SingleTypeSelector>(structure, &types);
  }
  Dag& dag() { return ctx.dag(); }
  void evaluate() { dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }

  TypesFixedFields types;
  std::unique_ptr<SingleTypeSelector> single;
};

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

// Every outcome: one list loses every value of one type it holds, except
// the needed value, the others keeping their order.
std::set<Contents> removalOutcomes(const Contents& c, const std::vector<double>& typeOf, std::int64_t needed,
                                   std::size_t neededList) {
  // The set merges equal results. With list {0, 1, 2}, types {0, 0, 1} and needed value 0, held
  // values 0 and 1 both give {0, 2}, and held value 2 gives {0, 1}: two outcomes from three
  // passes.
  std::set<Contents> out;
  for (std::size_t l = 0; l < c.size(); ++l) {
    for (const std::int64_t held : c[l]) {
      Contents next = c;
      std::erase_if(next[l], [&](std::int64_t v) {
        return typeOf[static_cast<std::size_t>(v)] == typeOf[static_cast<std::size_t>(held)] &&
               !(l == neededList && v == needed);
      });
      // When the needed value is the only one of its type in the list, nothing is erased. Such a
      // result is left out, so an apply that reports success without a change fails the lookup.
      if (next != c) out.insert(next);
    }
  }
  return out;
}

TEST(MoveListRemoveTypeOracleTest, OneListLosesEveryValueOfOneTypeButTheNeededOne) {
  std::mt19937 rng(5150);
  int applied = 0;
  for (int instance = 0; instance < 25; ++instance) {
    const std::uint32_t k = 1 + rng() % 3;
    const std::uint32_t n = 3 + rng() % 10;
    std::vector<double> typeOf(n);
    for (double& t : typeOf) t = static_cast<double>(rng() % 3);
    Harness h(k, n, typeOf, static_cast<std::uint32_t>(rng()));
    Contents committed(k);
    // A value enters at most one list, and about one in four enters none, so the lists start
    // disjoint.
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 4 != 0) committed[rng() % k].push_back(v);
    }
    std::shuffle(committed[0].begin(), committed[0].end(), rng);
    // The first value of list 0, when it has one, must stay there.
    const std::int64_t needed = committed[0].empty() ? -1 : committed[0].front();
    if (needed >= 0) h.fields.fixValue(h.ctx.collection(0), static_cast<std::uint32_t>(needed), true);
    h.setLists(committed);
    h.evaluate();
    h.dag().commit();
    MoveListRemoveType move("MoveListRemoveType1-u", 10, 0, 1, h.structure, h.lists, *h.single);
    ASSERT_TRUE(MoveListRemoveType::isApplicable(h.dag(), *h.single));
    for (int s = 0; s < 40; ++s) {
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(s) + " " +
                                text(committed);
      const std::set<Contents> outcomes = removalOutcomes(committed, typeOf, needed, 0);
      const bool ok = move.apply(nullptr);
      const Contents now = h.ctx.contents();
      if (!ok) {
        // A refusal is checked before the rollback, which would otherwise hide a partial change.
        ASSERT_EQ(now, committed) << where;
        h.dag().rollback();
        continue;
      }
      ++applied;
      ASSERT_EQ(outcomes.count(now), 1u) << where << " -> " << text(now);
      // The objective is read only after this evaluation has propagated the changed lists.
      h.evaluate();
      const auto nonEmpty =
          static_cast<double>(std::count_if(now.begin(), now.end(), [](const Items& l) { return !l.empty(); }));
      ASSERT_EQ(h.dag().tValue(h.ctx.objective()), nonEmpty) << where;
      // Commits only ever shrink the lists, so rolling back about two times in three leaves values
      // for later steps.
      if (rng() % 3 == 0) {
        h.dag().commit();
        committed = now;
      } else {
        h.dag().rollback();
      }
      ASSERT_EQ(h.ctx.contents(), committed) << where;
    }
  }
  // Of 1000 steps, more than 100 must change something, so the test can't pass on refusals alone.
  EXPECT_GT(applied, 100);
}

TEST(MoveListRemoveTypeTest, ATypeOnlyOnNeededValuesChangesNothing) {
  // Values 0 and 1 share type 0 and are both fixed in the list, while type 1 belongs only to the
  // absent values 2 and 3.
  Harness h(1, 4, {0, 0, 1, 1}, 3);
  h.setLists({{0, 1}});
  h.fields.fixValue(h.ctx.collection(0), 0, true);
  h.fields.fixValue(h.ctx.collection(0), 1, true);
  MoveListRemoveType move("MoveListRemoveType1-u", 10, 0, 1, h.structure, h.lists, *h.single);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(move.apply(nullptr));
    EXPECT_EQ(h.ctx.contents(), (Contents{{0, 1}}));
    h.dag().rollback();
  }
}

TEST(MoveListRemoveTypeTest, NoTypeRecordOnAListMeansNotApplicable) {
  Harness h(2, 4, {0, 0, 1, 1}, 3);
  SingleTypeSelector none(h.structure, nullptr);
  EXPECT_FALSE(none.isApplicable());
  EXPECT_FALSE(MoveListRemoveType::isApplicable(h.dag(), none));
  EXPECT_TRUE(MoveListRemoveType::isApplicable(h.dag(), *h.single));
}

}  // namespace vorlan::list_type_moves_test
