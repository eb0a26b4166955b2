/*
 * Checks that the cover, partition and disjoint constraints over set and list variables deduce the
 * right things, refuse mismatched collections and survive a save and restore. meets holds the
 * definition as a number of holders for one element. These constraints treat each element on its
 * own, so allowedHolders can enumerate the holder subsets element by element instead of whole
 * assignments. Tests that post into a model already opened with openForPropagation call attach,
 * initialPropagation and then usually propagate themselves, in that order. The random test at the
 * end compares the engine with that enumeration.
 */
#include "scheduling/constraints/intervals/SCollectionPartitionCts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace scollpartest {

// The random test casts 0, 1 or 2 to this type, so the values must stay contiguous from 0.
enum class Form { Cover, Partition, Disjoint };

// These words are also matched against the error text of the posts, so they are more than trace
// labels.
const char* formName(Form f) { return f == Form::Cover ? "cover" : f == Form::Partition ? "partition" : "disjoint"; }

// Whether an element held by exactly `holders` collections meets the form.
bool meets(Form f, int holders) {
  // No holder satisfies only disjoint, one holder satisfies the three forms, and two or more
  // satisfy only cover.
  switch (f) {
    case Form::Cover:
      return holders >= 1;
    case Form::Partition:
      return holders == 1;
    case Form::Disjoint:
      return holders <= 1;
  }
  return false;
}

// One decision on element e of set j: 1 require, 2 exclude.
struct Decision {
  std::uint32_t set;
  std::uint32_t element;
  // There is no value for "undecided": an element without a decision is simply not listed.
  int kind;
};

struct Instance {
  Form form;
  std::uint32_t sets;
  std::uint32_t n;
  // These are in the domains when the constraint first propagates, whereas those in after reach it
  // as changes. The two lists test different paths of the constraint.
  std::vector<Decision> before;  // applied before posting
  std::vector<Decision> after;   // applied once posted

  std::string text() const {
    std::ostringstream out;
    out << formName(form) << " of " << sets << " sets over " << n << " elements; before:";
    // "+2@0" reads as element 2 required in set 0, "-2@0" as excluded from it.
    for (const Decision& d : before) out << " " << (d.kind == 1 ? "+" : "-") << d.element << "@" << d.set;
    out << "; after:";
    for (const Decision& d : after) out << " " << (d.kind == 1 ? "+" : "-") << d.element << "@" << d.set;
    return out.str();
  }
};

SConstraint* post(SModel& m, Form f, const std::vector<SSetVar*>& sets) {
  switch (f) {
    case Form::Cover:
      return m.postCollectionCover(sets);
    case Form::Partition:
      return m.postCollectionPartition(sets);
    case Form::Disjoint:
      return m.postCollectionDisjoint(sets);
  }
  return nullptr;
}

// The subsets of the collections that may hold element e under the
// decisions (bit j: set j holds it).
std::vector<std::uint32_t> allowedHolders(const Instance& in, std::uint32_t e) {
  std::vector<std::uint32_t> out;
  // Walks through the 2^sets subsets, at most 8 for the three sets used here. For a partition of
  // three sets with e excluded from set 0, the one-holder masks are 1, 2 and 4, and 2 and 4
  // remain.
  for (std::uint32_t mask = 0; mask < (1u << in.sets); ++mask) {
    bool ok = meets(in.form, __builtin_popcount(mask));
    // Both lists count, so the result describes the state after the last decision. Contradictory
    // decisions on one set leave no mask.
    for (const auto* list : {&in.before, &in.after}) {
      for (const Decision& d : *list) {
        if (d.element != e) continue;
        const bool holds = (mask >> d.set & 1u) != 0;
        if ((d.kind == 1 && !holds) || (d.kind == 2 && holds)) ok = false;
      }
    }
    if (ok) out.push_back(mask);
  }
  return out;
}

}  // namespace scollpartest

using scollpartest::Decision;
using scollpartest::Form;
using scollpartest::Instance;

TEST(SCollectionPartitionCts, PartitionRequiresTheOnlySetLeft) {
  SModel m;
  std::vector<SSetVar*> sets = {m.createSetVar(4), m.createSetVar(4), m.createSetVar(4)};
  stest::openForPropagation(m);
  // Element 2 is left with set 2 as its only candidate before the partition exists, so the
  // deduction must come from the first propagation and not from a change.
  sets[0]->exclude(2);
  sets[1]->exclude(2);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  m.setFlag(SModel::kSuspended);
  SConstraint* ct = m.postCollectionPartition(sets);
  m.clearFlag(SModel::kSuspended);
  ct->attach();
  ct->initialPropagation();
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_TRUE(sets[2]->isRequired(2));
  for (std::uint32_t e : {0u, 1u, 3u}) {
    // The other elements still have three candidates, so nothing may be deduced for them.
    for (SSetVar* s : sets) EXPECT_TRUE(s->isUndecided(e)) << e;
  }
  EXPECT_EQ(ct->print(true).find("partition(") != std::string::npos, true) << ct->print(true);
}

TEST(SCollectionPartitionCts, ElementNoCollectionCanHoldFailsTheFirst) {
  // Disjoint is left out because an element without a holder is fine there.
  for (const Form form : {Form::Cover, Form::Partition}) {
    SCOPED_TRACE(scollpartest::formName(form));
    SModel m;
    std::vector<SSetVar*> sets = {m.createSetVar(4), m.createSetVar(4)};
    stest::openForPropagation(m);
    for (SSetVar* s : sets) s->exclude(3);
    m.propagate();
    SConstraint* ct = scollpartest::post(m, form, sets);
    ct->attach();
    ct->initialPropagation();
    // The conflict pointer names the variable that failed, here the first collection, although
    // both exclude the element.
    EXPECT_EQ(m.conflict, sets[0]);
  }
}

// Lists 0 and 2 both hold element 5, which disjoint forbids. The check on list 1 shows that it
// lost the element even though the model ends in conflict.
TEST(SCollectionPartitionCts, DisjointFailsOnTheLaterRequiringList) {
  SModel m;
  std::vector<SListVar*> lists = {m.createListVar(6), m.createListVar(6), m.createListVar(6)};
  stest::openForPropagation(m);
  lists[0]->require(5);
  lists[2]->require(5);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  SConstraint* ct = m.postCollectionDisjoint(lists);
  ct->attach();
  ct->initialPropagation();
  m.propagate();
  EXPECT_NE(m.conflict, nullptr);
  EXPECT_TRUE(lists[1]->domain.isExcluded(5));
}

// The three posts refuse collections over different elements, sets and
// lists alike, and create nothing; the same elements everywhere are taken.
TEST(SCollectionPartitionCts, PostsRefuseCollectionsOverOtherElements) {
  // A generic lambda, so that one body serves vectors of sets and of lists. The three posts must
  // return the same type for its return type to be deduced.
  const auto postAny = [](SModel& m, Form f, const auto& cs) {
    if (f == Form::Cover) return m.postCollectionCover(cs);
    if (f == Form::Partition) return m.postCollectionPartition(cs);
    return m.postCollectionDisjoint(cs);
  };
  struct Case {
    // The number of elements of each collection, in order. The cases put a mismatch in the last
    // place, include an empty range, and accept a single collection.
    std::vector<std::uint32_t> universes;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{4, 4, 4}, false}, {{4, 5}, true}, {{4, 4, 3}, true}, {{0, 1}, true}, {{2}, false},
  };
  for (const Form form : {Form::Cover, Form::Partition, Form::Disjoint}) {
    for (const Case& c : cases) {
      for (const bool lists : {false, true}) {
        std::ostringstream trace;
        trace << scollpartest::formName(form) << (lists ? " of lists" : " of sets") << " over";
        for (const std::uint32_t n : c.universes) trace << " " << n;
        SCOPED_TRACE(trace.str());
        SModel m;
        std::vector<SSetVar*> sets;
        std::vector<SListVar*> listVars;
        for (const std::uint32_t n : c.universes) {
          if (lists) {
            listVars.push_back(m.createListVar(n));
          } else {
            sets.push_back(m.createSetVar(n));
          }
        }
        // Counted after the variables are created, so a difference at the end could only come from
        // the refused post.
        const std::size_t constraintsBefore = m.constraints.size();
        const std::size_t objectsBefore = m.objects.size();
        const auto run = [&] { return lists ? postAny(m, form, listVars) : postAny(m, form, sets); };
        if (!c.refused) {
          EXPECT_NE(run(), nullptr);
          continue;
        }
        try {
          run();
          ADD_FAILURE() << "posted";
        } catch (const SError& e) {
          EXPECT_NE(std::string(e.what()).find(std::string("The collections of a ") + scollpartest::formName(form) +
                                                " do not range over the same elements"),
                    std::string::npos)
              << e.what();
        }
        EXPECT_EQ(m.constraints.size(), constraintsBefore);
        EXPECT_EQ(m.objects.size(), objectsBefore);
        // A refusal has to come before the collections are touched: a use count already raised
        // would remain after the exception.
        for (const SSetVar* s : sets) EXPECT_EQ(s->userCount, 0);
        for (const SListVar* l : listVars) EXPECT_EQ(l->userCount, 0);
      }
    }
  }
}

TEST(SCollectionPartitionCts, ListPartitionExcludesARequiredElementElsewhere) {
  SModel m;
  std::vector<SListVar*> lists = {m.createListVar(3), m.createListVar(3)};
  // Posted before the model is opened, so this constraint is set up through postExpressions and
  // not by hand as in the tests above.
  m.postCollectionPartition(lists);
  ASSERT_TRUE(stest::postExpressions(m));
  // Appending makes list 1 hold element 0, so list 0 must lose it. In the other direction,
  // excluding 1 from list 0 leaves list 1 as the only holder, which must then require it.
  lists[1]->appendHead(0);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_TRUE(lists[0]->domain.isExcluded(0));
  lists[0]->exclude(1);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_TRUE(lists[1]->domain.isRequired(1));
}

// Random sets and decisions before and after posting: against the
// enumeration of every holder subset of every element, each form removes no
// allowed subset (a conflict only when an element has none), and partition
// leaves exactly the supported states: an element is required in a set when
// every allowed subset holds it there, excluded when none does. Save and
// restore bring back the counts: the same decisions after a restore give the
// same states.
TEST(SCollectionPartitionCtsBruteForce, SoundAndPartitionKeepsExactSupports) {
  std::mt19937 rng(3212);
  // Counts the element and set pairs compared exactly, so that the test cannot pass by skipping
  // nearly all partition trials.
  int exactChecks = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    Instance in;
    in.form = static_cast<Form>(rng() % 3);
    in.sets = 1 + rng() % 3;
    in.n = 1 + rng() % 5;
    auto randomDecisions = [&](std::vector<Decision>& out) {
      // Zero to four decisions per list; the same pair may be drawn twice, even with opposite
      // kinds.
      const int k = static_cast<int>(rng() % 5);
      for (int i = 0; i < k; ++i) out.push_back(Decision{static_cast<std::uint32_t>(rng() % in.sets), static_cast<std::uint32_t>(rng() % in.n),
                                  1 + static_cast<int>(rng() % 2)});
    };
    randomDecisions(in.before);
    randomDecisions(in.after);
    SCOPED_TRACE(in.text());
    SModel m;
    std::vector<SSetVar*> sets;
    for (std::uint32_t j = 0; j < in.sets; ++j) sets.push_back(m.createSetVar(in.n));
    stest::openForPropagation(m);
    bool contradictory = false;
    // Propagates after each decision and stops at the first conflict, since further decisions on a
    // failed model would say nothing.
    auto apply = [&](const std::vector<Decision>& ds) {
      for (const Decision& d : ds) {
        if (m.conflict != nullptr) break;
        if (d.kind == 1) {
          sets[d.set]->require(d.element);
        } else {
          sets[d.set]->exclude(d.element);
        }
        m.propagate();
      }
    };
    apply(in.before);
    if (m.conflict != nullptr) continue;  // the decisions contradict each other alone
    SConstraint* ct = scollpartest::post(m, in.form, sets);
    ct->attach();
    ct->initialPropagation();
    m.propagate();
    // Saved after the first propagation, so the later restore returns to the posted state and not
    // to the state before the constraint.
    m.saveAll();
    apply(in.after);
    bool anyEmpty = false;
    std::vector<std::vector<std::uint32_t>> allowed;
    for (std::uint32_t e = 0; e < in.n; ++e) {
      allowed.push_back(scollpartest::allowedHolders(in, e));
      if (allowed.back().empty()) anyEmpty = true;
    }
    contradictory = m.conflict != nullptr;
    if (contradictory) {
      // A conflict is justified only if some element has no allowed subset left. The trial ends
      // here, as there are no states to compare.
      ASSERT_TRUE(anyEmpty);
      continue;
    }
    // Only partition is held to finding each infeasible element; the other two forms are checked
    // for soundness.
    ASSERT_FALSE(anyEmpty && in.form == Form::Partition);
    std::string reached;
    for (std::uint32_t e = 0; e < in.n; ++e) {
      for (std::uint32_t j = 0; j < in.sets; ++j) {
        // someIn tells that an allowed subset has e in set j, someOut that one leaves it out. For
        // a partition of two sets with e excluded from set 0, mask 2 is the only one: set 0 has
        // just someOut and set 1 just someIn.
        bool someIn = false;
        bool someOut = false;
        for (const std::uint32_t mask : allowed[e]) {
          ((mask >> j & 1u) != 0 ? someIn : someOut) = true;
        }
        const bool req = sets[j]->isRequired(e);
        const bool exc = sets[j]->isExcluded(e);
        // One letter per pair, required, excluded or open, in the same loop order as the second
        // pass, so that the two strings can be compared.
        reached += req ? 'R' : exc ? 'X' : '.';
        ASSERT_FALSE(req && someOut) << "element " << e << " set " << j;
        ASSERT_FALSE(exc && someIn) << "element " << e << " set " << j;
        if (in.form == Form::Partition) {
          ++exactChecks;
          // For partition the soundness checks above become equalities: required exactly when no
          // allowed subset leaves the element out, excluded exactly when none holds it.
          EXPECT_EQ(req, !someOut) << "element " << e << " set " << j;
          EXPECT_EQ(exc, !someIn) << "element " << e << " set " << j;
        }
      }
    }
    // Restore to the posted state and decide the same way again.
    m.conflict = nullptr;
    // Work still queued belongs to the state being given up and must not run on the restored one.
    m.clearQueues();
    // The objects go back one at a time, so in between the model mixes saved and later states. The
    // flag stays up until the last one is restored.
    m.setFlag(SModel::kSuspended);
    for (const auto& object : m.objects) object->restore();
    m.clearFlag(SModel::kSuspended);
    apply(in.after);
    ASSERT_EQ(m.conflict, nullptr);
    std::string again;
    for (std::uint32_t e = 0; e < in.n; ++e) {
      for (std::uint32_t j = 0; j < in.sets; ++j) {
        again += sets[j]->isRequired(e) ? 'R' : sets[j]->isExcluded(e) ? 'X' : '.';
      }
    }
    // Holder counts that were not restored would make the constraint deduce too early, too late or
    // not at all, and the letters would differ.
    EXPECT_EQ(again, reached);
  }
  EXPECT_GT(exactChecks, 2000);
}

}  // namespace vorlan
