// The group-equal set moves: without value groups (every value its own
// group) each behaves like a plain replace, exchange, cycle or chain; and on
// random partition models with value groups (ordered and unordered) and
// exclusion pairs, every applied group-equal, transfer, chain,
// share-and-split or implication move keeps each group wholly in one set
// and no excluded pair together.
#include "localsearch/moves/set/SetGroupEqualMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/moves/scalar/ImplicationMoves.h"
#include "localsearch/moves/set/SetChainMoves.h"
#include "localsearch/moves/set/SetFamilyGroupMoves.h"
#include "localsearch/moves/SetMoveHarness.h"
#include "localsearch/moves/set/SetTransferMoves.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace set_group_equal_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_nodes::kBool;
using testing_nodes::kInt;
using testing_nodes::NodeModelBuilder;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

// Exchanges must preserve this list position by position, not just its total.
std::vector<std::size_t> sizesOf(const Contents& c) {
  std::vector<std::size_t> out;
  for (const std::vector<std::int64_t>& s : c) out.push_back(s.size());
  return out;
}

// Values of `a` not in `b`.
std::size_t missing(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  // The count is one-sided: {0, 1, 2} against {1, 2, 3} gives 1, for the 0. When both lists have
  // the same size and no duplicates, the number of values that entered equals the number that
  // left, so one call describes a swap.
  std::size_t n = 0;
  for (const std::int64_t v : a) n += std::find(b.begin(), b.end(), v) == b.end() ? 1 : 0;
  return n;
}

// Without groups: a partition of 12 values over 4 sets of 3 (the replace
// case: one standalone set of 3 over 12 values). Each case checks what a
// change did against the start.
TEST(SetGroupEqualMovesTest, WithoutGroupsTheMovesAreThePlainOnes) {
  // One row of the table: which start to use, how to build the move and what shape a change must
  // have.
  struct Case {
    const char* name;
    bool standalone;
    // A factory instead of a finished move, because every seed has its own harness and a move is
    // bound to the structure of one harness.
    std::function<std::unique_ptr<Move>(CollectionVarMoveStructure&)> make;
    // start, after -> the expected shape holds
    std::function<void(const Contents&, const Contents&)> check;
  };
  // Builds the check for a trade of count values between two sets. Sizes are unchanged, so count
  // values missing from a changed set mean that count others came in. With count 3 the sets of 3
  // swap their whole contents.
  const auto exchange = [](std::int32_t count) {
    return [count](const Contents& before, const Contents& after) {
      EXPECT_EQ(sizesOf(after), sizesOf(before));
      std::size_t changedSets = 0;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        ++changedSets;
        EXPECT_EQ(missing(before[i], after[i]), static_cast<std::size_t>(count)) << "set " << i;
      }
      EXPECT_EQ(changedSets, 2u);
    };
  };
  // Builds the check for a ring of k sets that pass one value on. In a closed ring each set gives
  // one and takes one; in an open one the first set only gives and the last only takes.
  const auto ring = [](std::uint32_t k, bool closed) {
    return [k, closed](const Contents& before, const Contents& after) {
      std::size_t changedSets = 0;
      std::vector<int> delta;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        ++changedSets;
        // The cast to int comes before the subtraction, as an unsigned difference would wrap for a
        // set that shrank.
        delta.push_back(static_cast<int>(after[i].size()) - static_cast<int>(before[i].size()));
        // Both directions are bounded: a set that gave two values and took two would also have a
        // delta of 0.
        EXPECT_LE(missing(before[i], after[i]), 1u) << "set " << i;
        EXPECT_LE(missing(after[i], before[i]), 1u) << "set " << i;
      }
      EXPECT_EQ(changedSets, k);
      // Which set is at which end of the chain depends on the random draw, so the deltas are
      // sorted before the comparison.
      std::sort(delta.begin(), delta.end());
      // For k = 3 the sorted deltas are {0, 0, 0} when closed and {-1, 0, 1} when open.
      std::vector<int> expected(k, 0);
      if (!closed) {
        expected.front() = -1;
        expected.back() = 1;
      }
      EXPECT_EQ(delta, expected);
    };
  };
  const std::vector<Case> cases = {
      {"replace 1", true,
       [](CollectionVarMoveStructure& s) {
         return std::make_unique<MoveSetGroupEqualReplace>("r", 10, 0, 1, 40, s);
       },
       [](const Contents& before, const Contents& after) {
         EXPECT_EQ(after[0].size(), before[0].size());
         EXPECT_EQ(missing(before[0], after[0]), 1u);
       }},
      {"replace 2", true,
       [](CollectionVarMoveStructure& s) {
         return std::make_unique<MoveSetGroupEqualReplace>("r", 10, 0, 2, 40, s);
       },
       [](const Contents& before, const Contents& after) {
         EXPECT_EQ(after[0].size(), before[0].size());
         EXPECT_EQ(missing(before[0], after[0]), 2u);
       }},
      {"exchange 1", false,
       [](CollectionVarMoveStructure& s) {
         return std::make_unique<MoveSetGroupEqualExchange>("e", 10, 0, 1, 40, s);
       },
       exchange(1)},
      {"exchange 3", false,
       [](CollectionVarMoveStructure& s) {
         return std::make_unique<MoveSetGroupEqualExchange>("e", 10, 0, 3, 40, s);
       },
       exchange(3)},
      {"cycle 3", false,
       [](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetGroupEqualCycleK>("c", 10, 3, 1, 20, s); },
       ring(3, true)},
      {"cycle 4", false,
       [](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetGroupEqualCycleK>("c", 10, 4, 1, 20, s); },
       ring(4, true)},
      {"chain 3", false,
       [](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetGroupEqualChainK>("c", 10, 3, 1, 20, s); },
       ring(3, false)},
      {"chain 4", false,
       [](CollectionVarMoveStructure& s) { return std::make_unique<MoveSetGroupEqualChainK>("c", 10, 4, 1, 20, s); },
       ring(4, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The replace rows use a single untied set, since swapping a held value for one outside the
    // set would break a partition. The set holds 3 of 12 values, which leaves 9 candidates to come
    // in.
    CollectionModel model = c.standalone ? tiedModel(1, 12, Tie::None) : tiedModel(4, 12, Tie::Partition);
    const Contents start = c.standalone ? Contents{{0, 5, 9}}
                                        : Contents{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}};
    std::uint32_t changes = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      // A fresh harness per seed makes every apply act on the same start, so no outcome has to be
      // reported between seeds.
      SetMoveHarness h(model, start, {}, seed);
      const std::unique_ptr<Move> move = c.make(h.structure);
      const Contents before = h.context.contents();
      if (!move->apply(nullptr)) {
        // A failed apply must leave the contents untouched by itself; nothing here rolls it back.
        EXPECT_EQ(h.context.contents(), before);
        continue;
      }
      ++changes;
      const Contents after = h.context.contents();
      SCOPED_TRACE(testing::PrintToString(after));
      c.check(before, after);
    }
    // Failed draws are allowed, but more than 10 of the 40 seeds must produce a change for the
    // shape checks to mean something.
    EXPECT_GT(changes, 10u);
  }
}

// 0 and 1 together in both sets of a partition of 0 .. 3, A = {0, 1, 2},
// B = {3}: the group cannot go to B, which has no two values to give back,
// so every exchange trades 2 for 3; the replacement never touches a
// partitioned set.
TEST(SetGroupEqualMovesTest, GroupsMoveOnlyAgainstWholeGroupsOfTheSameSize) {
  std::uint32_t exchanges = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SetMoveHarness h(tiedModel(2, 4, Tie::Partition), {{0, 1, 2}, {3}}, {}, seed);
    CollectionValueRelations relations;
    for (std::uint32_t i = 0; i < 2; ++i) {
      // The pair is stated for each set separately, so that 0 and 1 are bound together whether
      // they are in A or in B.
      relations.relations.push_back(ValueRelation{0, 1, 2, 1, h.context.collection(i)});
    }
    h.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    // Without detected groups an exchange could rightly trade 0 or 1 for 3, and the single
    // expected result below would no longer follow.
    ASSERT_GT(h.fields.nbGroups(), 0u);
    MoveSetGroupEqualReplace replace("r", 10, 0, 1, 40, h.structure);
    // Replace is tried first and must leave no trace, because the exchange then runs on the same
    // harness and is compared with the same start.
    EXPECT_FALSE(replace.apply(nullptr));
    EXPECT_EQ(h.context.contents(), (Contents{{0, 1, 2}, {3}}));
    MoveSetGroupEqualExchange exchange("e", 10, 0, 1, 40, h.structure);
    if (!exchange.apply(nullptr)) {
      EXPECT_EQ(h.context.contents(), (Contents{{0, 1, 2}, {3}}));
      continue;
    }
    ++exchanges;
    const Contents after = h.context.contents();
    // A gives up 2, its only ungrouped value, and receives 3, which leaves {0, 1, 3} and {2}.
    EXPECT_TRUE(after == (Contents{{0, 1, 3}, {2}})) << testing::PrintToString(after);
  }
  EXPECT_GT(exchanges, 5u);
}

// A random partition model: sets over values, groups of values placed in
// one set at the start, exclusion pairs between values of different sets.
struct Instance {
  // The plain description of a model, free of kernel types, so that violation() can judge results
  // independently of the code under test.
  std::uint32_t nbSets = 0;
  std::uint32_t nbValues = 0;
  Contents start;
  std::vector<std::pair<std::vector<std::uint32_t>, bool>> groups;  // values, ordered
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>> exclusions;  // a, b, set (-1: all)

  // Attached to every failure through SCOPED_TRACE. An exclusion prints as 2-5@1 for set 1 only
  // and as 2-5@-1 for all sets.
  std::string describe() const {
    std::ostringstream os;
    os << nbSets << " sets over " << nbValues << " values; start:";
    for (const std::vector<std::int64_t>& s : start) {
      os << " {";
      for (const std::int64_t v : s) os << " " << v;
      os << " }";
    }
    os << "\ngroups:";
    for (const auto& [values, ordered] : groups) {
      os << (ordered ? " ordered(" : " (");
      for (const std::uint32_t v : values) os << " " << v;
      os << " )";
    }
    os << "\nexclusions:";
    for (const auto& [a, b, s] : exclusions) os << " " << a << "-" << b << "@" << s;
    return os.str();
  }
};

// Draws 3 to 6 sets over 8 to 20 values. Groups and exclusions are both derived from the start, so
// the start satisfies them by construction.
Instance randomInstance(std::mt19937& rng) {
  Instance in;
  in.nbSets = 3 + rng() % 4;
  in.nbValues = 8 + rng() % 13;
  std::vector<std::uint32_t> where(in.nbValues);
  in.start.assign(in.nbSets, {});
  // Each value gets exactly one set, which makes the start a partition; a set may stay empty.
  for (std::uint32_t v = 0; v < in.nbValues; ++v) {
    where[v] = rng() % in.nbSets;
    in.start[where[v]].push_back(v);
  }
  std::vector<bool> grouped(in.nbValues, false);
  const std::uint32_t nbGroups = 1 + rng() % 4;
  for (std::uint32_t g = 0; g < nbGroups; ++g) {
    const std::uint32_t s = rng() % in.nbSets;
    std::vector<std::uint32_t> free;
    for (const std::int64_t v : in.start[s]) {
      // Values already in a group are left out, so groups never overlap and cannot merge into a
      // larger one.
      if (!grouped[static_cast<std::size_t>(v)]) free.push_back(static_cast<std::uint32_t>(v));
    }
    // A set with fewer than two free values yields no group, so an instance may have fewer groups
    // than drawn, even none.
    if (free.size() < 2) continue;
    // Shuffling also means that an ordered group may list its values in non-ascending order. The
    // result of std::shuffle for a given generator is left to the library, so instances can differ
    // between platforms.
    std::shuffle(free.begin(), free.end(), rng);
    // Keeps 2 or 3 values; with only 2 free, a draw of 3 is cut to 2.
    free.resize(std::min<std::size_t>(free.size(), 2 + rng() % 2));
    for (const std::uint32_t v : free) grouped[v] = true;
    in.groups.emplace_back(free, rng() % 2 == 0);
  }
  const std::uint32_t nbPairs = rng() % 6;
  for (std::uint32_t p = 0; p < nbPairs; ++p) {
    const std::uint32_t a = rng() % in.nbValues;
    const std::uint32_t b = rng() % in.nbValues;
    // Values that start together cannot exclude each other, or the start would be infeasible. This
    // also drops a == b and pairs within one group, as a group starts in one set.
    if (where[a] == where[b]) continue;
    const std::int32_t scope = rng() % 2 == 0 ? -1 : static_cast<std::int32_t>(rng() % in.nbSets);
    // The smaller value comes first; since equal values were skipped, a < b holds strictly.
    in.exclusions.emplace_back(std::min(a, b), std::max(a, b), scope);
  }
  return in;
}

// The instance as a kernel model with its record, move structure and
// a committed start.
struct Built {
  // The order matters: sets, family and constraints go into the builder, build() makes the kernel,
  // and the fields, Dag, tracker and structure are each constructed from the objects before them.
  explicit Built(const Instance& in, std::uint32_t seed) {
    for (std::uint32_t s = 0; s < in.nbSets; ++s) sets.push_back(b.set(in.nbValues));
    family = b.family(sets, in.nbValues, kind::kPartition);
    for (const auto& [lo, hi, scope] : in.exclusions) {
      if (scope < 0) {
        const auto find = [&](double v) {
          // Finds which member of the family holds v. In a partition each value has exactly one
          // holder, so two different results mean two different sets.
          return b.node(kind::kFind, kInt, {family, b.constant(v)}, {}, 0, -1, in.nbSets);
        };
        b.constraint(b.compare(kind::kNeq, find(lo), find(hi)));
      } else {
        const NodeIndex s = sets[static_cast<std::size_t>(scope)];
        // A scoped exclusion forbids only that both values are in this one set; they may still
        // meet in another.
        const NodeIndex both = b.node(kind::kAnd, kBool,
                                      {b.contains(s, b.constant(lo)), b.contains(s, b.constant(hi))}, {}, 0, 0, 1);
        b.constraint(b.node(kind::kNot, kBool, {both}, {}, 0, 0, 1));
      }
    }
    b.objective(b.count(sets[0]));
    kernel = b.build();
    // One set class: every set may take the contents of any other.
    fields = std::make_unique<CollectionVarFixedFields>(*kernel, std::vector<std::vector<std::uint32_t>>{sets},
                                                        std::vector<std::vector<std::uint32_t>>{});
    CollectionValueRelations relations;
    for (const auto& [values, ordered] : in.groups) {
      // Links neighbours only: values {4, 7, 2} give the pairs (4, 7) and (7, 2), which is enough
      // to connect the whole group. For an ordered group the direction of each pair carries the
      // order.
      for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        for (const NodeIndex s : sets) {
          // The third field is 3 for an ordered pair and 2 for an unordered one; the fourth is 1
          // for relations on a set and 0 for the one on the family.
          relations.relations.push_back(ValueRelation{values[i], values[i + 1], ordered ? 3u : 2u, 1, s});
        }
        // An unordered group is also a group of the family.
        if (!ordered) relations.relations.push_back(ValueRelation{values[i], values[i + 1], 2u, 0, family});
      }
    }
    // Runs before the tracker and the move structure are constructed from these fields.
    fields->detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
    tracker = std::make_unique<OccurrenceTracker>(*fields, *dag);
    random = std::make_unique<RandomGenerator>(seed);
    structure = std::make_unique<CollectionVarMoveStructure>(*dag, *fields, *tracker, nullptr, *random);
    for (std::uint32_t s = 0; s < in.nbSets; ++s) {
      // Each set is emptied first, so its contents come from the instance alone.
      dag->clearSet(sets[s]);
      for (const std::int64_t v : in.start[s]) dag->addSetElement(sets[s], static_cast<double>(v));
    }
    // Values are propagated through the Dag before the commit, which makes the start the state
    // that a rejected move returns to.
    evaluate();
    dag->commit();
  }
  void evaluate() { dag->evaluateUpToLevel(EvaluationRequest{kernel->nbPriorities, false}); }
  // Reads the tentative membership, so a move's effect is visible before its outcome is reported.
  // Values come out in ascending order, so equal sets compare equal as vectors.
  Contents contents() const {
    Contents out;
    for (const NodeIndex s : sets) {
      out.emplace_back();
      // The cast relies on every node in sets having been created by b.set().
      const auto& handler = static_cast<const NodeSetVar&>(dag->handler(s));
      for (std::uint32_t v = 0; v < fields->valueCount(s); ++v) {
        if (handler.isTentativeMember(v)) out.back().push_back(v);
      }
    }
    return out;
  }

  // Members are destroyed in reverse order, so the structure goes before the random generator,
  // tracker, Dag, fields and kernel it was built from. Keep this order when adding members.
  NodeModelBuilder b;
  std::vector<NodeIndex> sets;
  NodeIndex family = 0;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<CollectionVarFixedFields> fields;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<RandomGenerator> random;
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

// "" when every value is in exactly one set, every group in one set and no
// excluded pair shares a set; else what failed.
std::string violation(const Instance& in, const Contents& c) {
  // Maps each value to its set, with -1 for not seen yet; an entry that is already filled reveals
  // a value held twice.
  std::vector<int> setOf(in.nbValues, -1);
  for (std::size_t s = 0; s < c.size(); ++s) {
    for (const std::int64_t v : c[s]) {
      if (setOf[static_cast<std::size_t>(v)] >= 0) return "value " + std::to_string(v) + " twice";
      setOf[static_cast<std::size_t>(v)] = static_cast<int>(s);
    }
  }
  for (std::uint32_t v = 0; v < in.nbValues; ++v) {
    if (setOf[v] < 0) return "value " + std::to_string(v) + " in no set";
  }
  for (const auto& [values, ordered] : in.groups) {
    for (const std::uint32_t v : values) {
      // Comparing with the first value suffices, and front() exists because groups are created
      // with at least two values. Only wholeness is tested, also for ordered groups.
      if (setOf[v] != setOf[values.front()]) return "group of " + std::to_string(values.front()) + " split";
    }
  }
  for (const auto& [lo, hi, scope] : in.exclusions) {
    // The pair 2-5@1 may share set 0 but not set 1, while 2-5@-1 may share none.
    if (setOf[lo] == setOf[hi] && (scope < 0 || scope == setOf[lo])) {
      return "excluded " + std::to_string(lo) + " and " + std::to_string(hi) + " together";
    }
  }
  return "";
}

// Interleaves all moves on one evolving state per instance, so each move also starts from states
// that the others produced.
TEST(SetGroupEqualMovesTest, RandomPartitionsKeepGroupsWholeAndExclusionsApart) {
  std::mt19937 rng(20270101);
  constexpr int kInstances = 50;
  constexpr int kApplications = 200;  // per move and instance: 10^4 per move
  std::vector<std::string> names;
  std::vector<std::uint32_t> applied;
  for (int instance = 0; instance < kInstances; ++instance) {
    const Instance in = randomInstance(rng);
    SCOPED_TRACE(in.describe());
    Built built(in, static_cast<std::uint32_t>(rng()));
    // If the start already broke a rule, later failures could not be blamed on a move. The next
    // line checks that the kernel model agrees with violation() about it.
    ASSERT_EQ(violation(in, built.contents()), "");
    ASSERT_TRUE(built.dag->isFeasible());
    CollectionVarMoveStructure& s = *built.structure;
    std::vector<std::unique_ptr<Move>> moves;
    moves.push_back(std::make_unique<MoveSetGroupEqualExchange>("MoveSetGroupEqualExchange1", 10, 0, 1, 40, s));
    moves.push_back(std::make_unique<MoveSetGroupEqualExchange>("MoveSetGroupEqualExchange2", 10, 0, 2, 40, s));
    moves.push_back(std::make_unique<MoveSetGroupEqualExchange>("MoveSetGroupEqualExchange3", 10, 0, 3, 40, s));
    moves.push_back(std::make_unique<MoveSetGroupEqualCycleK>("MoveSetGroupEqualCycle3-1", 10, 3, 1, 20, s));
    moves.push_back(std::make_unique<MoveSetGroupEqualCycleK>("MoveSetGroupEqualCycle4-1", 10, 4, 1, 20, s));
    moves.push_back(std::make_unique<MoveSetGroupEqualChainK>("MoveSetGroupEqualChain3-1", 10, 3, 1, 20, s));
    moves.push_back(std::make_unique<MoveSetGroupEqualChainK>("MoveSetGroupEqualChain4-1", 10, 4, 1, 20, s));
    moves.push_back(std::make_unique<MoveSetTransferToEmpty>(10, 0, s, *built.tracker));
    moves.push_back(std::make_unique<MoveSetShareAndSplit>(10, 0, s));
    moves.push_back(std::make_unique<MoveSetChainK>("MoveSetChain3-1", 10, 3, 1, s));
    moves.push_back(std::make_unique<MoveSetChainK>("MoveSetChain4-1", 10, 4, 1, s));
    moves.push_back(std::make_unique<MoveSingleImplication>(10, 0, s, *built.tracker));
    moves.push_back(std::make_unique<MoveSetFullImplication>(10, 0, s, *built.tracker));
    moves.push_back(std::make_unique<MoveSetFamilyGroupRelocate>(10, s));
    moves.push_back(std::make_unique<MoveSetFamilyGroupSwap>(10, s));
    // Names are collected once and the counters run on over all instances, so index m must mean
    // the same move every time: the list above may not vary with the instance.
    if (names.empty()) {
      for (const std::unique_ptr<Move>& m : moves) names.push_back(m->name());
      applied.assign(moves.size(), 0);
    }
    for (int step = 0; step < kApplications; ++step) {
      for (std::size_t m = 0; m < moves.size(); ++m) {
        const Contents before = built.contents();
        const bool changed = moves[m]->apply(nullptr);
        const Contents after = built.contents();
        if (changed) {
          ++applied[m];
          // Checked on the tentative contents, before the outcome.
          ASSERT_EQ(violation(in, after), "") << names[m] << " from " << testing::PrintToString(before) << " to "
                                              << testing::PrintToString(after);
        }
        // Acceptance is a coin flip that ignores the objective, so the walk can reach states that
        // an improving search would refuse.
        const bool keep = changed && rng() % 2 == 0;
        // A kept move is evaluated before it is reported as accepted; a rejected one needs no
        // evaluation.
        if (keep) built.evaluate();
        // Reported after every apply, also after one that changed nothing.
        moves[m]->onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
        // A leftover change would become the start of the next move and put the blame on the wrong
        // one.
        ASSERT_TRUE(keep || built.contents() == before) << names[m] << " not rolled back";
      }
    }
  }
  // The group-equal moves, the transfer and the chains all apply often on
  // these models; share-and-split needs a value two sets hold, which no
  // partition has, and the implication moves find every super group (the
  // groups) whole in every state kept, so that they have nothing to do.
  // The family-group relocation needs a second host family for a group its
  // one family holds whole; the swap exchanges groups inside that family.
  for (std::size_t m = 0; m < names.size(); ++m) {
    // Matched by name, so a newly added move falls into the other branch and must apply more than
    // 100 times in its 10,000 attempts.
    const bool idle = names[m] == "MoveSetShareAndSplit" || names[m] == "MoveSingleImplication" ||
                      names[m] == "MoveSetFullImplication" || names[m] == "MoveSetFamilyGroupRelocate";
    if (idle) {
      // Exactly zero is required: a single application would mean that the reasoning above no
      // longer holds for these models.
      EXPECT_EQ(applied[m], 0u) << names[m];
    } else {
      EXPECT_GT(applied[m], 100u) << names[m];
    }
  }
  for (std::size_t m = 0; m < names.size(); ++m) std::cout << names[m] << ": " << applied[m] << " applied\n";
}

}  // namespace set_group_equal_moves_test
}  // namespace vorlan
