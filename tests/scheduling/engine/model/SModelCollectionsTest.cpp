// The collection factories and membership posts: answers from a decided
// element, constants for elements outside the universe, the settling of
// memberships against presences, the constraints left for open pairs, and
// the refusal of the classes that would follow an open collection.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../STestModel.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"

namespace vorlan::scollectionstest {

// "constant v" for a fixed present answer, "error: <message>" for a
// refusal, "open" otherwise.
std::string collectionAnswer(const std::function<SIntegerVar*()>& call) {
  try {
    SIntegerVar* v = call();
    if (v->isPresent() && v->getMin() == v->getMax()) return "constant " + std::to_string(v->getMin());
    return "open";
  } catch (const SError& error) {
    return std::string("error: ") + error.what();
  }
}

// A list over 4 elements with 0 required and 1 excluded (applied), and a
// set over 4 elements with the same states.
struct CollectionFixture {
  SModel m;
  SListVar* list = m.createListVar(4);
  SSetVar* set = m.createSetVar(4);
  CollectionFixture() {
    stest::openForPropagation(m);
    list->require(0);
    list->exclude(1);
    set->require(0);
    set->exclude(1);
    m.propagate();
  }
};

TEST(SModelCollectionsTest, ElementAnswers) {
  CollectionFixture f;
  ASSERT_EQ(f.m.conflict, nullptr);
  ASSERT_TRUE(f.list->domain.isRequired(0));
  ASSERT_TRUE(f.set->isExcluded(1));
  struct Row {
    const char* name;
    std::function<SIntegerVar*()> call;
    std::string expected;
  };
  SModel& m = f.m;
  const std::vector<Row> rows = {
      {"list contains -1", [&] { return m.createListContains(f.list, -1); }, "constant 0"},
      {"list contains n", [&] { return m.createListContains(f.list, 4); }, "constant 0"},
      {"list contains required", [&] { return m.createListContains(f.list, 0); }, "constant 1"},
      {"list contains excluded", [&] { return m.createListContains(f.list, 1); }, "constant 0"},
      {"list contains open", [&] { return m.createListContains(f.list, 2); }, "open"},
      {"set contains -1", [&] { return m.createSetContains(f.set, -1); }, "constant 0"},
      {"set contains n", [&] { return m.createSetContains(f.set, 4); }, "constant 0"},
      {"set contains required", [&] { return m.createSetContains(f.set, 0); }, "constant 1"},
      {"set contains excluded", [&] { return m.createSetContains(f.set, 1); }, "constant 0"},
      {"set contains open", [&] { return m.createSetContains(f.set, 3); }, "open"},
      {"is first outside", [&] { return m.createIsFirst(f.list, 4); }, "constant 0"},
      {"is first negative", [&] { return m.createIsFirst(f.list, -1); }, "constant 0"},
      {"is last outside", [&] { return m.createIsLast(f.list, 1000000); }, "constant 0"},
      {"is next outside", [&] { return m.createIsNext(f.list, 0, 4); }, "constant 0"},
      {"is next negative", [&] { return m.createIsNext(f.list, -1, 2); }, "constant 0"},
      {"list first", [&] { return m.createListFirst(f.list); }, "open"},
      {"list last", [&] { return m.createListLast(f.list); }, "open"},
      {"list at", [&] { return m.createListAt(f.list, m.getIntegerConstant(0)); }, "open"},
      {"set sum without weights", [&] { return m.createSetSum(f.set, nullptr); },
       "error: The weights of a sum over a set are missing."},
      {"list max", [&] { return m.createListMax(f.list, nullptr); },
       "error: The values of a maximum over a list are missing."},
  };
  m.getIntegerConstant(0);
  m.getIntegerConstant(1);
  const std::int32_t usersBefore = f.list->userCount + f.set->userCount;
  for (const Row& row : rows) EXPECT_EQ(collectionAnswer(row.call), row.expected) << row.name;
  // The two open memberships and the three list element expressions read
  // their collections, and so does the list's size, built once.
  EXPECT_EQ(f.list->userCount + f.set->userCount, usersBefore + 6);
}

// Every combination of an element state and a presence: the pair is settled
// exactly when one side is decided, and a settled pair agrees afterwards.
TEST(SModelCollectionsTest, MembershipFollowsPresence) {
  for (int state = 0; state < 4; ++state) {      // open, required, excluded, outside
    for (int presence = 0; presence < 3; ++presence) {  // open, present, absent
      for (int kind = 0; kind < 2; ++kind) {           // set, list
        SModel m;
        SSetVar* set = m.createSetVar(3);
        SListVar* list = m.createListVar(3);
        SIntervalVar* a = m.createIntervalVar(presence != 1, 0, 10, 0, 20, 1, 5);
        stest::openForPropagation(m);
        if (presence == 2) a->setAbsent();
        const std::uint32_t e = state == 3 ? 3 : 1;
        if (state == 1) kind == 0 ? set->require(e) : list->require(e);
        if (state == 2) kind == 0 ? set->exclude(e) : list->exclude(e);
        m.propagate();
        ASSERT_EQ(m.conflict, nullptr);
        const bool open = state == 0 && presence == 0;
        const std::string where = "state " + std::to_string(state) + " presence " + std::to_string(presence) +
                                  " kind " + std::to_string(kind);
        if (open) {
          const std::size_t before = m.constraints.size();
          kind == 0 ? m.postContainsPresence(set, e, a) : m.postContainsPresence(list, e, a);
          EXPECT_EQ(m.constraints.size(), before + 1) << where;
          continue;
        }
        kind == 0 ? m.postContainsPresence(set, e, a) : m.postContainsPresence(list, e, a);
        m.propagate();
        const bool required = e < 3 && (kind == 0 ? set->isRequired(e) : list->domain.isRequired(e));
        const bool excluded = e >= 3 || (kind == 0 ? set->isExcluded(e) : list->domain.isExcluded(e));
        // state 1 with an absent interval contradicts: a conflict is the
        // right outcome; every other pair agrees.
        if (state == 1 && presence == 2) {
          EXPECT_NE(m.conflict, nullptr) << where;
          continue;
        }
        if ((state == 2 || state == 3) && presence == 1) {
          EXPECT_NE(m.conflict, nullptr) << where;
          continue;
        }
        EXPECT_EQ(m.conflict, nullptr) << where;
        EXPECT_EQ(required, a->isPresent()) << where;
        EXPECT_EQ(excluded, a->isAbsent()) << where;
      }
    }
  }
}

TEST(SModelCollectionsTest, ContainsBooleansSettlesUpToTheFirstOpenPair) {
  SModel m;
  SSetVar* s = m.createSetVar(3);
  SIntegerVar* b0 = m.createBoolVar(false, 0, 1);
  SIntegerVar* b1 = m.createBoolVar(false, 0, 1);
  SIntegerVar* b2 = m.createBoolVar(false, 0, 1);
  stest::openForPropagation(m);
  s->require(0);
  s->exclude(2);
  m.propagate();
  const std::size_t before = m.constraints.size();
  m.postContainsBooleans(s, {b0, b1, b2});
  EXPECT_EQ(b0->getMin(), 1);
  // b2 is the constraint's to settle.
  EXPECT_EQ(b2->getMax(), 1);
  EXPECT_EQ(m.constraints.size(), before + 1);

  SListVar* l = m.createListVar(2);
  SIntegerVar* c0 = m.getIntegerConstant(1);
  SIntegerVar* c1 = m.getIntegerConstant(0);
  m.postContainsBooleans(l, {c0, c1});
  m.propagate();
  EXPECT_TRUE(l->domain.isRequired(0));
  EXPECT_TRUE(l->domain.isExcluded(1));
}

TEST(SModelCollectionsTest, ContainsIntervalsSettlesDecidedPresences) {
  SModel m;
  SListVar* l = m.createListVar(3);
  SIntervalVar* a = m.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SIntervalVar* c = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  stest::openForPropagation(m);
  b->setAbsent();
  m.propagate();
  const std::size_t before = m.constraints.size();
  m.postContainsIntervals(l, {a, b, c});
  EXPECT_EQ(m.constraints.size(), before + 1);
  m.propagate();
  EXPECT_TRUE(l->domain.isRequired(0));
  EXPECT_TRUE(l->domain.isExcluded(1));
  m.postContainsIntervals(l, {a, b});
  EXPECT_EQ(m.conflict, nullptr);
}

}  // namespace vorlan::scollectionstest
