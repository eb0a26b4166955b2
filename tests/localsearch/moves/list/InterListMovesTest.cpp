#include "localsearch/moves/list/InterListMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::inter_list_moves_test {

using namespace testing_collections;
using testing_distances::MatrixDistance;

using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;

// Integer distances in [0, 100), not symmetric.
std::unique_ptr<MatrixDistance> randomDistance(std::mt19937& rng, std::uint32_t n) {
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) {
      if (a != b) between[a][b] = static_cast<double>(rng() % 100);
    }
    start[a] = static_cast<double>(rng() % 100);
    end[a] = static_cast<double>(rng() % 100);
  }
  return std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end));
}

// k lists under one partition of the values 0 .. n - 1 with the list-move
// machinery over them; with a distance, complete candidate lists over it
// serve the lists `mapped` names (all when empty).
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t k, std::uint32_t n, std::uint32_t seed, std::unique_ptr<MatrixDistance> matrix = nullptr,
          std::vector<bool> mapped = {})
      : ListStructures(tiedModel(k, n, Tie::Partition, {}, true), seed) {
    if (matrix != nullptr) {
      candidates = std::make_unique<CandidateLists>(*matrix);
      MatrixDistance* raw = useDistance(std::move(matrix), mapped);
      testing_lists::buildAllPairCandidates(*candidates, ctx.dag(), *raw, seed);
    }
  }
  std::unique_ptr<MoveInterList> move(const ListIntervalConstraint& a, const ListIntervalConstraint& b,
                                      std::int32_t relation, std::int32_t alternative = 0) {
    return buildMoveInterList("MoveInterListTest", 10, 0, lists, tracker, a, b, relation, alternative);
  }
  Dag& dag() { return ctx.dag(); }
  void evaluate() { dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
  std::uint32_t listIndex(std::int64_t node) const {
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      if (ctx.collection(i) == node) return i;
    }
    return ~0u;
  }

  std::unique_ptr<CandidateLists> candidates;
};

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

ListIntervalConstraint spec(std::int32_t lo, std::int32_t hi, std::int32_t anchor, bool mirrored = false) {
  return ListIntervalConstraint{lo, hi, anchor, static_cast<std::uint8_t>(mirrored ? 1 : 0), 0};
}

// A random partition of 0 .. n - 1 over k lists.
Contents randomPartition(std::mt19937& rng, std::uint32_t k, std::uint32_t n) {
  Items values(n);
  for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), rng);
  Contents out(k);
  for (std::int64_t v : values) out[rng() % k].push_back(v);
  return out;
}

// Every value 0 .. n - 1 exactly once over the lists.
bool partitionHolds(const Contents& contents, std::uint32_t n) {
  std::vector<int> seen(n, 0);
  for (const Items& l : contents) {
    for (std::int64_t v : l) {
      if (v < 0 || v >= static_cast<std::int64_t>(n) || seen[static_cast<std::size_t>(v)]++ != 0) return false;
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

// The exchange on plain vectors: the mirrored segments reversed, then each
// segment's content takes the other's place.
Contents exchanged(Contents c, std::uint32_t ia, const ListSegment& a, bool mirrorA, std::uint32_t ib,
                   const ListSegment& b, bool mirrorB) {
  Items sa(c[ia].begin() + a.start, c[ia].begin() + a.end());
  Items sb(c[ib].begin() + b.start, c[ib].begin() + b.end());
  if (mirrorA) std::reverse(sa.begin(), sa.end());
  if (mirrorB) std::reverse(sb.begin(), sb.end());
  Items na(c[ia].begin(), c[ia].begin() + a.start);
  na.insert(na.end(), sb.begin(), sb.end());
  na.insert(na.end(), c[ia].begin() + a.end(), c[ia].end());
  Items nb(c[ib].begin(), c[ib].begin() + b.start);
  nb.insert(nb.end(), sa.begin(), sa.end());
  nb.insert(nb.end(), c[ib].begin() + b.end(), c[ib].end());
  c[ia] = std::move(na);
  c[ib] = std::move(nb);
  return c;
}

struct Form {
  const char* name;
  ListIntervalConstraint a;
  ListIntervalConstraint b;
  std::int32_t relation;
};

// Forms of every relation and anchor, over short and long segments.
std::vector<Form> forms() {
  return {
      {"relocate TH", spec(2, 4, 1), spec(0, 0, 0), -1},
      {"relocate RR mirrored", spec(1, 4, 2, true), spec(0, 0, 2), -1},
      {"relocate one", spec(1, 1, 2), spec(0, 0, 2), -1},
      {"swap TH longer", spec(2, 4, 1), spec(2, 4, 0), 1},
      {"swap HT longer, second mirrored", spec(2, 4, 0), spec(2, 4, 1, true), 1},
      {"swap RR longer, both mirrored", spec(1, 8, 2, true), spec(1, 8, 2, true), 1},
      {"swap HH same", spec(2, 4, 0), spec(2, 4, 0), 0},
      {"swap TT same, first mirrored", spec(5, 8, 1, true), spec(5, 8, 1), 0},
      {"swap RR same", spec(1, 3, 2), spec(1, 3, 2), 0},
      {"swap 1 for 2", spec(1, 1, 2), spec(2, 2, 2, true), 1},
  };
}

// Oracle: on random partitions (with and without distances, so that both
// the random and the guided picks run), every apply that returns true
// exchanged the two segments it reports exactly as the plain exchange does,
// with lengths that keep the move's relation and stay in the requests'
// bounds and anchors; a false apply changes nothing; the partition holds
// after every step, committed or rolled back.
TEST(MoveInterListOracleTest, AppliesMatchThePlainExchange) {
  std::mt19937 rng(20261231);
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    int applied = 0;
    int guided = 0;
    for (int instance = 0; instance < 24; ++instance) {
      const std::uint32_t k = 2 + rng() % 4;
      const std::uint32_t n = 4 + rng() % 30;
      const bool withDistance = instance % 2 == 1;
      Harness h(k, n, static_cast<std::uint32_t>(rng()), withDistance ? randomDistance(rng, n) : nullptr);
      Contents committed = randomPartition(rng, k, n);
      h.setLists(committed);
      const auto move = h.move(form.a, form.b, form.relation);
      for (int step = 0; step < 150; ++step) {
        const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(step) + " " +
                                  text(committed);
        const bool ok = move->apply(nullptr);
        const Contents now = h.ctx.contents();
        if (!ok) {
          ASSERT_EQ(now, committed) << where;
          h.dag().rollback();
          continue;
        }
        ++applied;
        if (move->lastPickGuided()) ++guided;
        const std::uint32_t ia = h.listIndex(move->firstList());
        const std::uint32_t ib = h.listIndex(move->secondList());
        const ListSegment& a = move->firstSegment();
        const ListSegment& b = move->secondSegment();
        const std::string picked = where + " A " + std::to_string(ia) + "[" + std::to_string(a.start) + "+" +
                                   std::to_string(a.length) + "] B " + std::to_string(ib) + "[" +
                                   std::to_string(b.start) + "+" + std::to_string(b.length) + "]";
        ASSERT_NE(ia, ib) << picked;
        const auto sizeA = static_cast<std::uint32_t>(committed[ia].size());
        const auto sizeB = static_cast<std::uint32_t>(committed[ib].size());
        ASSERT_LE(a.end(), sizeA) << picked;
        ASSERT_LE(b.end(), sizeB) << picked;
        if (form.relation == 1) {
          ASSERT_GE(b.length, a.length + 1) << picked;
          ASSERT_LT(a.length, sizeB) << picked;
        } else if (form.relation == 0) {
          ASSERT_EQ(a.length, b.length) << picked;
        } else {
          ASSERT_LT(b.length, a.length) << picked;
        }
        ASSERT_FALSE(a.length == sizeA && b.length == sizeB) << picked;
        for (const auto& [s, c, size] : {std::tuple{a, form.a, sizeA}, std::tuple{b, form.b, sizeB}}) {
          ASSERT_GE(s.length, static_cast<std::uint32_t>(c.minLength)) << picked;
          ASSERT_LE(s.length, static_cast<std::uint32_t>(c.maxLength)) << picked;
          if (c.anchor == 0) {
            ASSERT_EQ(s.start, 0u) << picked;
          }
          if (c.anchor == 1) {
            ASSERT_EQ(s.end(), size) << picked;
          }
        }
        ASSERT_EQ(now, exchanged(committed, ia, a, form.a.mirrored != 0, ib, b, form.b.mirrored != 0)) << picked;
        ASSERT_NE(now, committed) << picked;
        ASSERT_TRUE(partitionHolds(now, n)) << picked;
        h.evaluate();
        if (rng() % 2 == 0) {
          h.dag().commit();
          committed = now;
        } else {
          h.dag().rollback();
        }
        ASSERT_EQ(h.ctx.contents(), committed) << picked;
      }
    }
    EXPECT_GT(applied, 100);
    EXPECT_GT(guided, 0);
  }
}

// Two segments that each cover their whole list are never exchanged: with
// lists of three values and segments of exactly three, nothing happens;
// with segments of two or three, only pairs with something left beside.
TEST(MoveInterListTest, NeverSwapsTwoWholeLists) {
  const struct {
    const char* name;
    ListIntervalConstraint a;
    ListIntervalConstraint b;
    bool someApplied;
  } cases[] = {
      {"whole lists only", spec(3, 3, 2), spec(3, 3, 2), false},
      {"whole lists mirrored", spec(3, 3, 0, true), spec(3, 3, 1, true), false},
      {"shorter segments possible", spec(2, 3, 2), spec(2, 3, 2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(2, 6, 11);
    const Contents start = {{0, 1, 2}, {3, 4, 5}};
    h.setLists(start);
    const auto move = h.move(c.a, c.b, 0);
    int applied = 0;
    for (int i = 0; i < 500; ++i) {
      if (move->apply(nullptr)) {
        ++applied;
        EXPECT_FALSE(move->firstSegment().length == 3 && move->secondSegment().length == 3);
      } else {
        ASSERT_EQ(h.ctx.contents(), start);
      }
      h.dag().rollback();
    }
    EXPECT_EQ(applied > 0, c.someApplied) << applied;
  }
}

// A model with a super group (4 in list 0 iff 6 in list 2), so that the
// move registers the tracker while it runs; list 0 holds an undefined
// element at its end (its last value moved to its front, leaving a hole)
// and is the only list the picker may start from. The guided pick reads
// the end of a tail block: the left end for a partner segment after the
// neighbour, the right end for one before it. Either raises its error, and
// the tracker is no longer among the Dag's listeners afterwards.
TEST(MoveInterListTest, GuidedPickRefusesAnUndefinedEndValue) {
  const struct {
    const char* name;
    std::int32_t secondAnchor;
    const char* message;
  } cases[] = {
      {"partner segment after the neighbour", 1, "LeftValue is invalid"},
      {"partner segment before the neighbour", 0, "RightValue is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    Harness h(3, 8, 21, randomDistance(rng, 8));
    CollectionValueRelations relations;
    relations.links.push_back(MembershipLink{4, 6, 2, h.ctx.collection(0), h.ctx.collection(2)});
    h.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    ASSERT_GT(h.fields.nbSuperGroups(), 0u);
    h.setLists({{0, 1, 2, 4}, {3, 5}, {6, 7}});
    // 4 moves to the front of list 0: its last position is undefined.
    h.dag().setListElement(h.ctx.collection(0), 0, 4.0);
    h.structure.picker().allowed = {h.ctx.collection(0)};
    const auto move = h.move(spec(1, 1, 1), spec(0, 0, c.secondAnchor), -1);
    int raised = 0;
    for (int i = 0; i < 200; ++i) {
      try {
        EXPECT_FALSE(move->apply(nullptr));
      } catch (const KernelError& e) {
        EXPECT_STREQ(e.what(), c.message);
        ++raised;
      }
      const auto& listeners = h.dag().collectionListeners();
      ASSERT_EQ(std::find(listeners.begin(), listeners.end(), &h.tracker), listeners.end());
    }
    EXPECT_GT(raised, 40);
  }
}

// A whole-list check and the guided pick's partner lengths on a tail-kind
// second request: its segment runs to the end of the partner's list.
TEST(MoveInterListTest, GuidedPickWithATailPartnerRunsToTheEnd) {
  std::mt19937 rng(9);
  Harness h(3, 12, 4, randomDistance(rng, 12));
  h.setLists({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}});
  const auto move = h.move(spec(1, 2, 2), spec(1, 4, 1), 1);
  int guided = 0;
  for (int i = 0; i < 1000; ++i) {
    const Contents before = h.ctx.contents();
    if (move->apply(nullptr) && move->lastPickGuided()) {
      ++guided;
      const std::uint32_t ib = h.listIndex(move->secondList());
      EXPECT_EQ(move->secondSegment().end(), before[ib].size());
      EXPECT_GT(move->secondSegment().length, move->firstSegment().length);
    }
    h.dag().rollback();
  }
  EXPECT_GT(guided, 0);
}

TEST(MoveInterListTest, ApplicabilityNeedsTwoListsAndALinkingConstraint) {
  const struct {
    const char* name;
    CollectionModel model;
    bool applicable;
  } cases[] = {
      {"two lists under a partition", tiedModel(2, 6, Tie::Partition, {}, true), true},
      {"two lists under a cover", tiedModel(2, 6, Tie::Cover, {}, true), true},
      {"two lists in a plain family", tiedModel(2, 6, Tie::None, {}, true), false},
      {"one list under a partition", tiedModel(1, 6, Tie::Partition, {}, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_lists::ListStructures s(c.model, 3);
    EXPECT_EQ(MoveInterList::isApplicable(s.ctx.dag(), s.lists, 0), c.applicable);
    // No membership relation is recorded: the alternative forms never are.
    EXPECT_FALSE(MoveInterList::isApplicable(s.ctx.dag(), s.lists, 1));
  }
}

// Oracle over routes: random partitions of 10 to 60 customers over 2 to 8
// routes with distances and candidate lists, 10^4 applications of each
// inter-list move of the factory (both length ranges and the one- and
// two-value moves): after every apply that returns true each customer lies
// in exactly one route, and a false apply changed nothing.
TEST(MoveInterListOracleTest, RoutesKeepEveryCustomerOnce) {
  std::mt19937 rng(77);
  constexpr int kInstances = 10;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  constexpr int kApplications = 2000;
#else
  constexpr int kApplications = 10000;
#endif
  std::vector<std::string> names;
  std::vector<int> trueCounts;
  for (int instance = 0; instance < kInstances; ++instance) {
    const std::uint32_t n = 10 + rng() % 51;
    const std::uint32_t k = 2 + rng() % 7;
    Harness h(k, n, static_cast<std::uint32_t>(rng()), randomDistance(rng, n));
    Contents committed = randomPartition(rng, k, n);
    h.setLists(committed);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    Pool pool;
    addInterListSegmentMoves(pool, parameters, h.lists, h.tracker, 50, 2, 4, false);
    addInterListSegmentMoves(pool, parameters, h.lists, h.tracker, 50, 5, 8, false);
    addInterListValueMoves(pool, parameters, h.lists, h.tracker, 50, false);
    ASSERT_EQ(pool.size(), 2 * 38u + 4u);
    if (names.empty()) {
      for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
      trueCounts.assign(pool.size(), 0);
    }
    for (std::size_t i = 0; i < pool.size(); ++i) {
      auto& move = static_cast<MoveInterList&>(pool.at(i));
      for (int step = 0; step < kApplications / kInstances; ++step) {
        const bool ok = move.apply(nullptr);
        const Contents now = h.ctx.contents();
        if (!ok) {
          ASSERT_EQ(now, committed) << move.name() << " " << text(committed);
          h.dag().rollback();
          continue;
        }
        ++trueCounts[i];
        ASSERT_TRUE(partitionHolds(now, n)) << move.name() << " " << text(committed) << " -> " << text(now);
        h.evaluate();
        if (rng() % 2 == 0) {
          h.dag().commit();
          committed = now;
        } else {
          h.dag().rollback();
        }
      }
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_GT(trueCounts[i], 0) << names[i];
}

}  // namespace vorlan::inter_list_moves_test

namespace vorlan::inter_list_moves_test {

// Value groups {1, 3} and {5, 8}, together in every list: in group mode 1
// a group moves whole, in group mode 2 a value whose mate lies in its list
// outside the segment stays where it is. Either way, after every apply
// that returns true each group's members share one list and the partition
// holds.
TEST(MoveInterListTest, GroupModesKeepGroupsInOneList) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> groups = {{1, 3}, {5, 8}};
  const auto listOf = [](const Contents& c, std::int64_t v) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (std::find(c[i].begin(), c[i].end(), v) != c[i].end()) return static_cast<std::int64_t>(i);
    }
    return std::int64_t{-1};
  };
  const Form groupForms[] = {
      {"swap one", spec(1, 1, 2), spec(1, 1, 2), 0},
      {"relocate one", spec(1, 1, 2), spec(0, 0, 2), -1},
      {"swap blocks", spec(1, 3, 2), spec(1, 4, 2), 1},
  };
  std::mt19937 rng(31);
  for (const std::int32_t mode : {1, 2}) {
    // Values that stayed in their list because of a mate outside the
    // segment (a relocation of one such value is refused: nothing moves).
    int kept = 0;
    for (const Form& form : groupForms) {
      SCOPED_TRACE(std::string(form.name) + " in group mode " + std::to_string(mode));
      Harness h(3, 12, 17);
      CollectionValueRelations relations;
      for (std::uint32_t l = 0; l < 3; ++l) {
        for (const auto& [a, b] : groups) relations.relations.push_back(ValueRelation{a, b, 2, 1, h.ctx.collection(l)});
      }
      h.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
      ASSERT_GT(h.fields.nbGroups(), 0u);
      Contents committed = {{0, 1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10, 11}};
      h.setLists(committed);
      const auto move =
          buildMoveInterList("MoveInterListGroups", 10, 0, h.lists, h.tracker, form.a, form.b, form.relation, 0, 1.0, mode);
      int applied = 0;
      for (int step = 0; step < 600; ++step) {
        const bool ok = move->apply(nullptr);
        const Contents now = h.ctx.contents();
        if (!ok) {
          h.dag().rollback();
          ASSERT_EQ(h.ctx.contents(), committed);
          continue;
        }
        ++applied;
        ASSERT_TRUE(partitionHolds(now, 12)) << text(committed) << " -> " << text(now);
        for (const auto& [a, b] : groups) {
          ASSERT_EQ(listOf(now, a), listOf(now, b)) << text(committed) << " -> " << text(now);
        }
        if (mode == 2) {
          const std::uint32_t ia = h.listIndex(move->firstList());
          const ListSegment& s = move->firstSegment();
          for (std::uint32_t p = s.start; p < s.end(); ++p) {
            const std::int64_t v = committed[ia][p];
            for (const auto& [a, b] : groups) {
              const std::int64_t mate = v == a ? b : v == b ? a : -1;
              if (mate < 0) continue;
              const auto at = std::find(committed[ia].begin(), committed[ia].end(), mate) - committed[ia].begin();
              if (at >= s.start && at < s.end()) continue;
              EXPECT_EQ(listOf(now, v), static_cast<std::int64_t>(ia)) << text(committed) << " -> " << text(now);
              ++kept;
            }
          }
        }
        h.evaluate();
        if (rng() % 2 == 0) {
          h.dag().commit();
          committed = now;
        } else {
          h.dag().rollback();
        }
      }
      EXPECT_GT(applied, 20);
    }
    if (mode == 2) {
      EXPECT_GT(kept, 0);
    }
  }
}

}  // namespace vorlan::inter_list_moves_test
