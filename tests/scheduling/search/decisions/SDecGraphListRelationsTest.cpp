// The list relations in the decision graph: next, first and last facts that
// hold at closing order the intervals of a disjunctive sequence (an
// interval's end group before another's start group, kind 3, strict), and
// an absent interval takes no part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDecGraphBuilder.h"

namespace vorlan::scheduling {
namespace sdec_list_relations_test {

enum class Relation { Next, First, Last };

struct RelationFact {
  Relation relation;
  std::int64_t a;
  std::int64_t c;  // next only
};

struct Case {
  const char* name;
  std::vector<RelationFact> facts;
  int absent;  // element whose interval is absent, -1 for none
  // Expected kind-3 links, as (interval before, interval after): the end
  // group of the first to the start group of the second. Links are not
  // merged: a pair two relations order is linked twice.
  std::multiset<std::pair<int, int>> links;
};

// (from interval, to interval) of every kind-3 link, which must join an
// end group to a start group, strictly.
std::multiset<std::pair<int, int>> relationLinks(const SDecGraphBuilder& builder, const std::vector<SIntervalVar*>& xs) {
  std::map<const SDecGroup*, int> endOf;
  std::map<const SDecGroup*, int> startOf;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const SDecIntervalGroups& g = builder.intervalGroups[xs[i]->intervalIndex];
    endOf[g.endGroup] = static_cast<int>(i);
    startOf[g.startGroup] = static_cast<int>(i);
  }
  std::multiset<std::pair<int, int>> out;
  for (const auto& link : builder.ownedLinks) {
    if (link->kind != 3) continue;
    EXPECT_EQ(link->strict, 1);
    auto from = endOf.find(link->from);
    auto to = startOf.find(link->to);
    EXPECT_TRUE(from != endOf.end() && to != startOf.end()) << "a relation link between other groups";
    if (from == endOf.end() || to == startOf.end()) continue;
    out.emplace(from->second, to->second);
  }
  return out;
}

TEST(SDecGraphListRelations, EachRelationOrdersTheSequence) {
  const Case cases[] = {
      {"next(0) = 2", {{Relation::Next, 0, 2}}, -1, {{0, 2}}},
      {"first(1)", {{Relation::First, 1, 0}}, -1, {{1, 0}, {1, 2}, {1, 3}}},
      {"last(3)", {{Relation::Last, 3, 0}}, -1, {{0, 3}, {1, 3}, {2, 3}}},
      {"first(1) and last(3)",
       {{Relation::First, 1, 0}, {Relation::Last, 3, 0}},
       -1,
       // The first element goes before everything but itself (the last one
       // included); the last after everything but itself.
       {{1, 0}, {1, 2}, {1, 3}, {0, 3}, {1, 3}, {2, 3}}},
      {"next(2) = 1 and next(1) = 0", {{Relation::Next, 2, 1}, {Relation::Next, 1, 0}}, -1, {{2, 1}, {1, 0}}},
      {"first(1), interval 3 absent", {{Relation::First, 1, 0}}, 3, {{1, 0}, {1, 2}}},
      {"last(0), interval 2 absent", {{Relation::Last, 0, 0}}, 2, {{1, 0}, {3, 0}}},
      {"next(3) = 0, interval 3 absent", {{Relation::Next, 3, 0}}, 3, {}},
      {"no relation", {}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SListVar* list = model.createListVar(4);
    std::vector<SIntervalVar*> xs;
    for (int i = 0; i < 4; ++i) {
      xs.push_back(model.createIntervalVar(i == c.absent, 0, 100, 0, 100, 2 + i, 2 + i));
    }
    if (c.absent >= 0) {
      ASSERT_TRUE(xs[static_cast<std::size_t>(c.absent)]->setAbsent());
    }
    model.postDisjoint(xs, nullptr, nullptr, list);
    ASSERT_EQ(model.disjoints.size(), 1u);
    ASSERT_EQ(static_cast<SDisjointBaseCt*>(model.disjoints[0])->list, list);
    for (const RelationFact& f : c.facts) {
      SIntegerVar* b = nullptr;
      switch (f.relation) {
        case Relation::Next: b = model.createIsNext(list, f.a, f.c); break;
        case Relation::First: b = model.createIsFirst(list, f.a); break;
        case Relation::Last: b = model.createIsLast(list, f.a); break;
      }
      ASSERT_TRUE(b->setMin(1));
    }
    model.close();
    ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);

    // The model's own switches (no list heads, no presence decisions).
    SDecGraphBuilder builder(model, SDecGraphSwitches{true, true, false});
    builder.createGroups();
    EXPECT_EQ(relationLinks(builder, xs), c.links);
  }
}

// A relation whose result is false, or still open, orders nothing.
TEST(SDecGraphListRelations, OnlyTrueRelationsCount) {
  for (int value : {0, -1}) {
    SCOPED_TRACE(value);
    SModel model;
    SListVar* list = model.createListVar(4);
    std::vector<SIntervalVar*> xs;
    for (int i = 0; i < 4; ++i) xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 3, 3));
    model.postDisjoint(xs, nullptr, nullptr, list);
    SIntegerVar* b = model.createIsFirst(list, 2);
    if (value == 0) {
      ASSERT_TRUE(b->setMax(0));
    }
    model.close();
    ASSERT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
    SDecGraphBuilder builder(model, SDecGraphSwitches{true, true, false});
    builder.createGroups();
    EXPECT_TRUE(relationLinks(builder, xs).empty());
  }
}

}  // namespace sdec_list_relations_test
}  // namespace vorlan::scheduling
