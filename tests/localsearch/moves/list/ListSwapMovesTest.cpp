#include "localsearch/moves/list/ListSwapMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::list_swap_moves_test {

using namespace testing_collections;

using Items = std::vector<std::int64_t>;
constexpr std::uint32_t kValues = 40;

ListIntervalConstraint cfg(std::int32_t minLength, std::int32_t maxLength, std::int32_t anchor, std::uint8_t mirrored,
                           std::int32_t gap) {
  return ListIntervalConstraint{minLength, maxLength, anchor, mirrored, gap};
}

// A named move form: its two segment descriptions and its same-length flag.
struct SwapForm {
  std::string name;
  ListIntervalConstraint a;
  ListIntervalConstraint b;
  bool sameLength = false;
};

// The four forms of the intra-list factory.
std::vector<SwapForm> intraListForms() {
  return {
      {"MoveListSwap11", cfg(1, 1, 2, 0, 0), cfg(1, 1, 2, 0, 0), true},
      {"MoveListSwap11_10", cfg(1, 1, 2, 0, 0), cfg(1, 1, 0, 0, 10), true},
      {"MoveListInsertR1", cfg(1, 1, 2, 0, 0), cfg(0, 0, 2, 0, 0), false},
      {"MoveListInsertL1", cfg(0, 0, 2, 0, 0), cfg(1, 1, 2, 0, 0), false},
  };
}

// The segment-swap forms over a length range [a, b].
std::vector<SwapForm> segmentForms(std::int32_t a, std::int32_t b, bool sameLength) {
  return {
      {"MoveListSwap=__", cfg(a, b, 2, 0, 0), cfg(a, b, 2, 0, 0), sameLength},
      {"MoveListSwap=M_", cfg(a, b, 2, 1, 0), cfg(a, b, 2, 0, 0), sameLength},
      {"MoveListSwap=MM", cfg(a, b, 2, 1, 0), cfg(a, b, 2, 1, 0), sameLength},
      {"MoveListSwap=C__", cfg(a, b, 2, 0, 0), cfg(a, b, 0, 0, 0), sameLength},
      {"MoveListSwap=CM_", cfg(a, b, 2, 1, 0), cfg(a, b, 0, 0, 0), sameLength},
      {"MoveListSwap=C_M", cfg(a, b, 2, 0, 0), cfg(a, b, 0, 1, 0), sameLength},
      {"MoveListSwap__", cfg(a, b, 2, 0, 0), cfg(a, b, 0, 0, b), sameLength},
      {"MoveListSwapM_", cfg(a, b, 2, 1, b), cfg(a, b, 0, 0, 0), sameLength},
      {"MoveListSwap_M", cfg(a, b, 2, 0, 0), cfg(a, b, 0, 1, b), sameLength},
      {"MoveListSwapMM", cfg(a, b, 2, 1, 0), cfg(a, b, 0, 1, b), sameLength},
  };
}

SwapForm formNamed(const std::string& name) {
  for (const SwapForm& f : intraListForms()) {
    if (f.name == name) return f;
  }
  for (const SwapForm& f : segmentForms(2, 4, false)) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no form " << name;
  return {};
}

CollectionModel oneListModel(bool counted) {
  CollectionModel m;
  m.nbValues = kValues;
  // A count fixed at the domain size is violated by every shorter list, so
  // that the moves also meet infeasible solutions.
  std::optional<std::pair<double, double>> count;
  if (counted) count = std::make_pair(double{kValues}, double{kValues});
  m.collections.push_back(CollectionSpec{true, count, {}, {}});
  return m;
}

// One list decision with the whole list-move machinery over it: the search
// context, the collection record with fixed ends, the occurrence tracker,
// the collection move structure, the routing structure and the list move
// structure, in the order the task builds them.
struct Harness : testing_lists::ListStructures {
  explicit Harness(std::uint32_t seed, bool counted = false, CollectionModel model = {})
      : ListStructures(model.collections.empty() ? oneListModel(counted) : std::move(model), seed) {}

  // Commits the list's content; its first p items become the fixed prefix
  // and its last s items the fixed suffix.
  void setList(const Items& items, std::uint32_t p = 0, std::uint32_t s = 0) { setLists({items}, {p}, {s}); }
  std::unique_ptr<MoveListSwap> move(const SwapForm& f, std::int32_t alternativeMode = 0) {
    return std::make_unique<MoveListSwap>(f.name, 10, 0, lists, f.a, f.b, f.sameLength, alternativeMode);
  }
  Items content() const { return ctx.content(0); }
  Dag& dag() { return ctx.dag(); }
  void evaluate() { dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
};

std::string text(const Items& v) { return CollectionModel::listText(v); }

std::string segmentText(const ListSegment& s) {
  std::ostringstream os;
  os << "[" << s.start << ", " << s.end() << ")";
  return os.str();
}

// The list 0 .. n - 1 scrambled, so that a value is not its position.
Items scrambled(std::uint32_t n) {
  Items v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back((i * 7 + 3) % kValues);
  return v;
}

// The exchange on a plain vector: the mirrored segments reversed first,
// then the two segments trade places, the stretch between them staying.
Items exchanged(Items v, ListSegment a, ListSegment b, bool mirrorA, bool mirrorB) {
  if (mirrorA) std::reverse(v.begin() + a.start, v.begin() + a.end());
  if (mirrorB) std::reverse(v.begin() + b.start, v.begin() + b.end());
  if (b.start < a.start) std::swap(a, b);
  Items out(v.begin(), v.begin() + a.start);
  out.insert(out.end(), v.begin() + b.start, v.begin() + b.end());
  out.insert(out.end(), v.begin() + a.end(), v.begin() + b.start);
  out.insert(out.end(), v.begin() + a.start, v.begin() + a.end());
  out.insert(out.end(), v.begin() + b.end(), v.end());
  return out;
}

ListSegment seg(std::uint32_t start, std::uint32_t length) { return ListSegment{0, nullptr, start, length}; }

TEST(MoveListSwapTest, RefusesOverlapsEmptyPairsWholeListsAndSelfLandings) {
  const struct {
    const char* what;
    ListSegment a;
    ListSegment b;
    bool mirrorA;
    bool mirrorB;
    bool refused;
  } cases[] = {
      // Overlaps are refused whatever the flags.
      {"shared position", seg(2, 3), seg(4, 2), true, true, true},
      {"same segment", seg(3, 2), seg(3, 2), true, true, true},
      {"empty inside the other", seg(2, 4), seg(4, 0), true, true, true},
      {"empty at the other's start", seg(5, 0), seg(5, 3), true, true, true},
      {"empty at the start of the first", seg(2, 3), seg(2, 0), true, true, true},
      {"two empty at one place", seg(4, 0), seg(4, 0), true, true, true},
      // Two empty segments have nothing to exchange.
      {"two empty apart", seg(1, 0), seg(6, 0), true, true, true},
      // Adjacent and apart segments are fine.
      {"adjacent", seg(2, 2), seg(4, 2), false, false, false},
      {"apart", seg(0, 1), seg(5, 2), false, false, false},
      {"mirrored block, insertion point at its end", seg(2, 2), seg(4, 0), true, false, false},
      // An unmirrored segment covering the whole list (10 items).
      {"A is the whole list", seg(0, 10), seg(10, 0), false, true, true},
      {"B is the whole list", seg(0, 0), seg(0, 10), true, false, true},
      {"mirrored whole list", seg(0, 10), seg(10, 0), true, true, false},
      // Landing next to itself: the insertion point at the block's start,
      // one past it or at its end.
      {"insert right after itself", seg(3, 1), seg(4, 0), false, false, true},
      {"insert two further", seg(3, 1), seg(5, 0), false, false, false},
      {"block back at its end", seg(3, 3), seg(6, 0), false, false, true},
      {"block one past its end", seg(3, 3), seg(7, 0), false, false, false},
      {"second block back at its end", seg(4, 0), seg(3, 1), false, false, true},
      {"second block just before itself", seg(2, 0), seg(3, 1), false, false, false},
      {"second block one further left", seg(1, 0), seg(3, 1), false, false, false},
      {"mirrored block at its end", seg(3, 3), seg(6, 0), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MoveListSwap::refusesPair(c.a, c.b, c.mirrorA, c.mirrorB, 10), c.refused);
  }
}

TEST(MoveListSwapTest, BonusFollowsTheFirstSegmentsMinimumLength) {
  const struct {
    const char* name;
    double bonus;
  } cases[] = {{"MoveListSwap11", 4.0},   {"MoveListSwap11_10", 4.0}, {"MoveListInsertR1", 4.0},
               {"MoveListInsertL1", 2.0}, {"MoveListSwap=__", 2.0},   {"MoveListSwap=MM", 2.0}};
  Harness h(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.move(formNamed(c.name))->bonus(), c.bonus);
  }
}

TEST(MoveListSwapTest, OneElementListNeverYieldsASwapOfTwoElements) {
  Harness h(17);
  h.setList({9});
  const auto move = h.move(formNamed("MoveListSwap11"));
  for (int i = 0; i < 500; ++i) {
    EXPECT_FALSE(move->apply(nullptr));
    EXPECT_EQ(h.content(), (Items{9}));
  }
}

// Every accepted relocation changes the list: the element never lands at
// its own place or right behind itself.
TEST(MoveListSwapTest, InsertionAfterNeverLeavesTheListAsItWas) {
  for (std::uint32_t n = 2; n <= 8; ++n) {
    SCOPED_TRACE(testing::Message() << "size " << n);
    Harness h(100 + n);
    const Items start = scrambled(n);
    h.setList(start);
    const auto move = h.move(formNamed("MoveListInsertR1"));
    int applied = 0;
    for (int i = 0; i < 300; ++i) {
      if (move->apply(nullptr)) {
        ++applied;
        const ListSegment& a = move->chosenSegments()[0];
        const ListSegment& b = move->chosenSegments()[1];
        EXPECT_NE(h.content(), start) << segmentText(a) << " to " << segmentText(b);
        EXPECT_NE(b.start, a.start + 1);
      }
      h.dag().rollback();
      ASSERT_EQ(h.content(), start);
    }
    EXPECT_GT(applied, 0);
  }
}

TEST(MoveListSwapTest, SecondElementLiesAtMostTenPositionsBehindTheFirst) {
  Harness h(23);
  const Items start = scrambled(30);
  h.setList(start);
  const auto move = h.move(formNamed("MoveListSwap11_10"));
  std::uint32_t widest = 0;
  for (int i = 0; i < 2000; ++i) {
    if (move->apply(nullptr)) {
      const ListSegment& a = move->chosenSegments()[0];
      const ListSegment& b = move->chosenSegments()[1];
      ASSERT_EQ(a.length, 1u);
      ASSERT_EQ(b.length, 1u);
      ASSERT_GE(b.start, a.end());
      EXPECT_LE(b.start - a.end(), 10u) << segmentText(a) << " " << segmentText(b);
      widest = std::max(widest, b.start - a.end());
    }
    h.dag().rollback();
  }
  EXPECT_EQ(widest, 10u);
}

// A mirrored segment arrives at the other's place in reverse order; an
// unmirrored one in its own order.
TEST(MoveListSwapTest, MirroredSegmentsArriveReversed) {
  for (const char* name : {"MoveListSwap=MM", "MoveListSwap=M_", "MoveListSwap=C_M"}) {
    SCOPED_TRACE(name);
    const SwapForm form = formNamed(name);
    Harness h(31);
    const Items start = scrambled(20);
    h.setList(start);
    const auto move = h.move(form);
    int applied = 0;
    for (int i = 0; i < 300; ++i) {
      if (move->apply(nullptr)) {
        ++applied;
        const ListSegment& a = move->chosenSegments()[0];
        const ListSegment& b = move->chosenSegments()[1];
        const Items now = h.content();
        // A's items now end where B ended (the lengths may differ).
        const std::uint32_t aTo = b.end() - a.length;
        for (std::uint32_t k = 0; k < a.length; ++k) {
          const std::int64_t expected = form.a.mirrored ? start[a.end() - 1 - k] : start[a.start + k];
          ASSERT_EQ(now[aTo + k], expected) << text(start) << " -> " << text(now);
        }
        for (std::uint32_t k = 0; k < b.length; ++k) {
          const std::int64_t expected = form.b.mirrored ? start[b.end() - 1 - k] : start[b.start + k];
          ASSERT_EQ(now[a.start + k], expected) << text(start) << " -> " << text(now);
        }
      }
      h.dag().rollback();
    }
    EXPECT_GT(applied, 0);
  }
}

// Without cover groups the alternative values are the values themselves:
// the alternative form mirrors its flagged segments like the plain one.
TEST(MoveListSwapTest, AlternativeFormWithoutCoverGroupsMirrors) {
  Harness h(41);
  EXPECT_TRUE(MoveListSwap::isApplicable(h.dag(), h.lists, 0));
  EXPECT_FALSE(MoveListSwap::isApplicable(h.dag(), h.lists, 1));
  const SwapForm form = formNamed("MoveListSwap=M_");
  const Items start = scrambled(16);
  h.setList(start);
  const auto move = h.move(form, 1);
  int applied = 0;
  for (int i = 0; i < 300; ++i) {
    if (move->apply(nullptr)) {
      ++applied;
      const ListSegment& a = move->chosenSegments()[0];
      const ListSegment& b = move->chosenSegments()[1];
      EXPECT_EQ(h.content(), exchanged(start, a, b, true, false));
    }
    h.dag().rollback();
    ASSERT_EQ(h.content(), start);
  }
  EXPECT_GT(applied, 0);
}

TEST(MoveListSwapTest, NotApplicableWithoutListDecisions) {
  CollectionModel m;
  m.nbValues = 6;
  m.collections.push_back(CollectionSpec{false, std::nullopt, {}, {}});
  Harness h(5, false, m);
  EXPECT_FALSE(MoveListSwap::isApplicable(h.dag(), h.lists, 0));
  EXPECT_FALSE(MoveListSwap::isApplicable(h.dag(), h.lists, 1));
}

// Oracle: on random lists with random fixed ends, every form's applies are
// checked against the exchange on a plain vector of the segments it chose;
// the list stays a permutation of its values, the fixed ends never move, a
// refused apply changes nothing and a rollback restores the list.
TEST(MoveListSwapOracleTest, AppliesMatchThePlainExchange) {
  std::vector<SwapForm> forms = intraListForms();
  for (bool sameLength : {false, true}) {
    for (const SwapForm& f : segmentForms(2, 4, sameLength)) forms.push_back(f);
  }
  // Lengths from 0: empty and one-element segments, mirrored or not.
  for (const SwapForm& f : segmentForms(0, 3, false)) forms.push_back(f);
  std::mt19937 rng(20240611);
  for (const SwapForm& form : forms) {
    SCOPED_TRACE(form.name + (form.sameLength ? " (same length)" : ""));
    int applied = 0;
    int moves = 0;
    for (int instance = 0; instance < 40; ++instance) {
      const auto n = static_cast<std::uint32_t>(rng() % 31);
      const std::uint32_t p = n == 0 ? 0 : rng() % (std::min(n, 3u) + 1);
      const std::uint32_t s = n == p ? 0 : rng() % (std::min(n - p, 3u) + 1);
      Items values;
      for (std::uint32_t v = 0; v < kValues; ++v) values.push_back(v);
      std::shuffle(values.begin(), values.end(), rng);
      values.resize(n);
      Harness h(static_cast<std::uint32_t>(rng()), rng() % 2 == 0);
      h.setList(values, p, s);
      const auto move = h.move(form);
      Items committed = values;
      for (int step = 0; step < 50; ++step, ++moves) {
        const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(step) +
                                  " list " + text(committed) + " prefix " + std::to_string(p) + " suffix " +
                                  std::to_string(s);
        const bool changed = move->apply(nullptr);
        const Items now = h.content();
        if (!changed) {
          ASSERT_EQ(now, committed) << where;
          h.dag().rollback();
          continue;
        }
        ++applied;
        const ListSegment a = move->chosenSegments()[0];
        const ListSegment b = move->chosenSegments()[1];
        const std::string picked = where + " A " + segmentText(a) + " B " + segmentText(b);
        // The segments lie in the free zone, in request order, with lengths
        // the descriptions allow.
        ASSERT_GE(a.start, p) << picked;
        ASSERT_LE(b.end(), n - s) << picked;
        ASSERT_LE(a.end(), b.start) << picked;
        for (const auto& [sg, c] : {std::pair{a, form.a}, std::pair{b, form.b}}) {
          ASSERT_GE(sg.length, static_cast<std::uint32_t>(c.minLength)) << picked;
          if (c.maxLength >= 0) {
            ASSERT_LE(sg.length, static_cast<std::uint32_t>(c.maxLength)) << picked;
          }
        }
        if (form.sameLength) {
          ASSERT_EQ(a.length, b.length) << picked;
        }
        if (form.b.anchor == SegmentRequest::kHead) {
          ASSERT_LE(b.start - a.end(), static_cast<std::uint32_t>(form.b.gap)) << picked;
        }
        ASSERT_EQ(now, exchanged(committed, a, b, form.a.mirrored != 0, form.b.mirrored != 0)) << picked;
        ASSERT_NE(now, committed) << picked;
        Items sortedNow = now;
        Items sortedBefore = committed;
        std::sort(sortedNow.begin(), sortedNow.end());
        std::sort(sortedBefore.begin(), sortedBefore.end());
        ASSERT_EQ(sortedNow, sortedBefore) << picked;
        ASSERT_TRUE(std::adjacent_find(sortedNow.begin(), sortedNow.end()) == sortedNow.end()) << picked;
        for (std::uint32_t i = 0; i < p; ++i) ASSERT_EQ(now[i], committed[i]) << picked;
        for (std::uint32_t i = n - s; i < n; ++i) ASSERT_EQ(now[i], committed[i]) << picked;
        h.evaluate();
        if (rng() % 2 == 0) {
          h.dag().commit();
          committed = now;
        } else {
          h.dag().rollback();
        }
        ASSERT_EQ(h.content(), committed) << picked;
      }
    }
    EXPECT_GE(moves, 2000);
    EXPECT_GT(applied, 0);
  }
}

}  // namespace vorlan::list_swap_moves_test
