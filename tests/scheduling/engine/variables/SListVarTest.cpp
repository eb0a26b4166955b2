/*
 * Checks how a list variable narrows its domain, calls its listeners and links to its size
 * variable, plus the block partition on its own. Most cases build a ListFixture, send requests to
 * its list and compare the domain's text or flags. The text reads head, candidates, rest, with
 * parentheses around elements not yet required and chains of forced successors after BLOCKS.
 * Outside hold and release a request takes effect before the call returns; between them it waits
 * in a queue, so a hold puts several requests in one batch.
 */
#include "scheduling/engine/variables/SListVar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan::slisttest {

// A model with one list over n elements, open for propagation, whose four
// normal listener lists append their name to calls.
struct ListFixture {
  explicit ListFixture(std::uint32_t n) {
    var = model.createListVar(n);
    // The listener keeps the name pointer, not a copy of the text, which works because the names
    // passed are string literals. It also captures this, so a fixture must not be copied or moved
    // once built.
    const auto subscribe = [this](SListenerList& list, const char* name) {
      list.push_back(stest::makeListener(model, [this, name] {
        calls += name;
        return false;
      }));
    };
    subscribe(var->presenceListeners, "P");
    subscribe(var->headListeners, "H");
    subscribe(var->nextListeners, "N");
    subscribe(var->changeListeners, "C");
    subscribe(var->lazyPresenceListeners, "p");
    subscribe(var->lazyHeadListeners, "h");
    subscribe(var->lazyNextListeners, "n");
    stest::openForPropagation(model);
  }
  // Requests made between hold and release are applied by one fix-point.
  void hold() { model.setFlag(SModel::kSuspended); }
  void release() {
    model.clearFlag(SModel::kSuspended);
    model.propagate();
  }
  std::string text() const { return var->domain.toString(); }
  bool failed() const { return model.conflict == var && var->isFailed(); }

  SModel model;
  SListVar* var = nullptr;
  std::string calls;
};

TEST(SListVar, NewListHasEveryElementAsACandidate) {
  ListFixture f(4);
  EXPECT_EQ(f.text(), "[ ][ (0) (1) (2) (3) ][ ]");
  EXPECT_EQ(f.var->listIndex, 0u);
  EXPECT_TRUE(f.var->hasFlag(sflag::kListed));
  EXPECT_TRUE(f.var->hasFlag(SListVar::kConstructed));
  EXPECT_EQ(f.model.listVars, std::vector<SListVar*>{f.var});
  EXPECT_EQ(f.var->print(false), "v" + std::to_string(f.var->id));
  EXPECT_NE(f.var->print(true).find(" list([ ][ (0) (1) (2) (3) ][ ])"), std::string::npos);
  EXPECT_EQ(f.var->print(true).find("v" + std::to_string(f.var->id)), 0u);
  EXPECT_FALSE(f.var->isFixed());
  EXPECT_FALSE(f.var->domain.chains.hasChains());
  EXPECT_EQ(f.model.createListVar(1)->listIndex, 1u);
}

TEST(SListVar, AppendHeadRanksAndRequiresAndTurnsTheRestBackIntoCandidates) {
  ListFixture f(5);
  EXPECT_TRUE(f.var->removeCandidate(2));
  // Removal swaps the element with the last candidate and moves the block border over it: 0 1 2 3
  // 4 becomes 0 1 4 3 | 2. The order of candidates is therefore not kept, and the expected texts
  // depend on it.
  EXPECT_EQ(f.text(), "[ ][ (0) (1) (4) (3) ][ (2) ]");
  EXPECT_EQ(f.calls, "C");
  f.calls.clear();
  std::vector<std::uint32_t> seenHead;
  f.var->headListeners.push_back(stest::makeListener(f.model, [&] {
    seenHead = f.var->headDelta;
    return false;
  }));
  EXPECT_TRUE(f.var->appendHead(3));
  // 3 trades places with 0, the first candidate, giving 3 | 1 4 0 | 2. Then the rest joins the
  // candidates, because 2 was ruled out just for the place that 3 now fills.
  EXPECT_EQ(f.text(), "[ 3 ][ (1) (4) (0) (2) ][ ]");
  EXPECT_EQ(seenHead, std::vector<std::uint32_t>{3});
  // 3 was optional, so ranking it also makes it required: P reports that, H the longer head and C
  // the new candidates. N stays silent, as no successor was requested.
  EXPECT_EQ(f.calls, "PHC");
  EXPECT_TRUE(f.var->domain.isRequired(3));
  EXPECT_EQ(f.var->domain.last(), 3u);
  EXPECT_TRUE(f.var->headDelta.empty());
}

TEST(SListVar, RequestTable) {
  // Each row: requests on a list over 4 elements whose head is [0] and whose
  // rest holds 1 and which has 2 required; the outcome of one more request.
  struct Row {
    const char* name;
    bool (*request)(SListVar&);
    bool result;
    bool conflict;
  };
  const Row rows[] = {
      {"append a rest element", [](SListVar& v) { return v.appendHead(1); }, true, true},
      {"append a ranked element", [](SListVar& v) { return v.appendHead(0); }, true, true},
      {"append a candidate", [](SListVar& v) { return v.appendHead(3); }, true, false},
      {"remove a rest element", [](SListVar& v) { return v.removeCandidate(1); }, false, false},
      {"remove a ranked element", [](SListVar& v) { return v.removeCandidate(0); }, true, true},
      {"require a required element", [](SListVar& v) { return v.require(2); }, false, false},
      {"exclude a required element", [](SListVar& v) { return v.exclude(2); }, true, true},
      {"require a free element", [](SListVar& v) { return v.require(3); }, true, false},
      {"remove after the place before the first", [](SListVar& v) { return v.removeCandidateAfter(0, kSListNoElement); },
       true, true},
      {"remove a candidate after a candidate", [](SListVar& v) { return v.removeCandidateAfter(3, 2); }, true, false},
      {"remove a ranked element after a candidate", [](SListVar& v) { return v.removeCandidateAfter(0, 2); }, true,
       true},
      {"order the head's last and a required candidate", [](SListVar& v) { return v.requireOrder(0, 2); }, true,
       false},
      {"order a required candidate before the head", [](SListVar& v) { return v.requireOrder(2, 0); }, true, true},
  };
  for (const Row& row : rows) {
    ListFixture f(4);
    f.var->appendHead(0);
    f.var->removeCandidate(1);
    f.var->require(2);
    ASSERT_EQ(f.text(), "[ 0 ][ (3) 2 ][ (1) ]") << row.name;
    ASSERT_EQ(f.model.conflict, nullptr) << row.name;
    // Held so that the outcome read next comes from the request's own check against the applied
    // state. The release then shows that an accepted request can also be applied without a
    // conflict.
    f.hold();
    EXPECT_EQ(row.request(*f.var), row.result) << row.name;
    EXPECT_EQ(f.failed(), row.conflict) << row.name;
    f.release();
    if (!row.conflict) {
      EXPECT_EQ(f.model.conflict, nullptr) << row.name;
    }
  }
}

TEST(SListVar, QueuedAppendsNeedTheSequenceForm) {
  ListFixture twice(3);
  twice.hold();
  twice.var->appendHead(0);
  twice.var->appendHead(1);
  // Both appends were made against the applied head, still empty, so the second also names no
  // element before it. Once 0 is ranked that no longer matches, and the batch ends in a conflict.
  // The sequence form below records 0 as the element before 1 instead.
  EXPECT_EQ(twice.var->pending[1].other, kSListNoElement);
  twice.release();
  EXPECT_TRUE(twice.failed());

  ListFixture sequence(3);
  sequence.hold();
  sequence.var->appendHeadSequence({0, 1});
  EXPECT_EQ(sequence.var->pending[1].other, 0u);
  EXPECT_TRUE(sequence.var->hasPendingHeadChange());
  sequence.release();
  EXPECT_EQ(sequence.model.conflict, nullptr);
  EXPECT_EQ(sequence.text(), "[ 0 1 ][ (2) ][ ]");
  EXPECT_FALSE(sequence.var->hasPendingHeadChange());
  EXPECT_FALSE(sequence.var->appendHeadSequence({}));
  EXPECT_TRUE(sequence.var->pending.empty());
  EXPECT_EQ(sequence.model.conflict, nullptr);
}

TEST(SListVar, NoCandidateLeftExcludesTheRest) {
  ListFixture f(3);
  f.var->removeCandidate(1);
  f.var->removeCandidate(2);
  EXPECT_EQ(f.text(), "[ ][ (0) ][ (2) (1) ]");
  EXPECT_FALSE(f.var->isNonCandidate(0));
  EXPECT_TRUE(f.var->isNonCandidate(2));
  EXPECT_TRUE(f.var->isInUndecidedRange(2));
  // With 0 gone no element can take the next place, so the list ends here. 1 and 2 were still
  // undecided in the rest and become excluded, which leaves the list fixed and empty.
  f.var->exclude(0);
  EXPECT_TRUE(f.var->isNonCandidate(0));
  EXPECT_FALSE(f.var->isInUndecidedRange(0));
  EXPECT_FALSE(f.var->isRanked(0));
  EXPECT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.text(), "[ ][ ][ ]");
  EXPECT_TRUE(f.var->isFixed());

  ListFixture g(3);
  g.var->removeCandidate(1);
  g.var->removeCandidate(2);
  g.var->require(2);
  EXPECT_TRUE(g.var->hasOtherRequiredUnranked(0));
  EXPECT_FALSE(g.var->hasOtherRequiredUnranked(2));
  // The same exclusion as above, but with 2 required it must raise a conflict instead of closing
  // the list empty.
  g.var->exclude(0);
  EXPECT_TRUE(g.failed());
}

TEST(SListVar, OneCandidateIsForcedOnlyWhenNeeded) {
  // Rows: whether the last candidate is required; how many further required
  // elements wait in the rest; whether it ends ranked.
  struct Row {
    bool candidateRequired;
    bool restRequired;
    bool forced;
  };
  // Element 0 ends as the last candidate in these rows. In the first the list may simply stop, so
  // 0 stays open; in the second 0 itself must be placed; in the third 2 waits in the rest and can
  // become a candidate again once 0 is ranked.
  for (const Row row : {Row{false, false, false}, Row{true, false, true}, Row{false, true, true}}) {
    ListFixture f(3);
    if (row.candidateRequired) f.var->require(0);
    if (row.restRequired) f.var->require(2);
    f.var->removeCandidate(1);
    f.var->removeCandidate(2);
    EXPECT_EQ(f.model.conflict, nullptr);
    EXPECT_EQ(f.var->domain.isRanked(0), row.forced) << f.text();
  }
}

TEST(SListVar, SelfSuccessorExcludesTheElement) {
  ListFixture f(3);
  // No element can follow itself, so the request is met by leaving 1 out of the list. That is a
  // deduction, not a conflict, as long as 1 is optional.
  EXPECT_TRUE(f.var->requireOrder(1, 1));
  EXPECT_TRUE(f.var->domain.isExcluded(1));
  EXPECT_EQ(f.model.conflict, nullptr);

  ListFixture g(3);
  g.var->require(1);
  g.hold();
  // With 1 required that way out is closed, but the request itself does not report it: the
  // conflict appears when the batch is applied.
  g.var->requireOrder(1, 1);
  EXPECT_FALSE(g.failed());
  g.release();
  EXPECT_TRUE(g.failed());
}

TEST(SListVar, SuccessorChainSpreadsRequirementAndPlacesTheSuccessor) {
  ListFixture f(4);
  f.var->requireOrder(1, 2);
  // Since 2 may now come only right after 1, it cannot take the next place and moves to the rest,
  // swapping with 3.
  EXPECT_EQ(f.text(), "[ ][ (0) (1) (3) ][ (2) ]{ BLOCKS: [ 1 2 ] }");
  EXPECT_TRUE(f.var->domain.isSuccessor(1, 2));
  EXPECT_FALSE(f.var->requireOrder(1, 2));
  f.calls.clear();
  // The requirement travels back along the chain: 2 cannot be in the list without its predecessor,
  // so 1 becomes required too and the count goes from 0 to 2.
  f.var->require(2);
  EXPECT_TRUE(f.var->domain.isRequired(1));
  EXPECT_EQ(f.var->domain.requiredCount, 2);
  f.var->appendHead(1);
  EXPECT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.text().substr(0, 10), "[ 1 2 ][ (");
  EXPECT_TRUE(f.var->domain.chains.chains[0].elements.empty());
}

TEST(SListVar, SecondPredecessorFlagsTheChainAbsent) {
  ListFixture f(4);
  f.hold();
  f.var->requireOrder(0, 1);
  // 1 would need both 0 and 2 right before it, which no list allows, so the three joined elements
  // are excluded together. None of them was required, hence no conflict.
  f.var->requireOrder(2, 1);
  f.release();
  EXPECT_EQ(f.model.conflict, nullptr);
  for (std::uint32_t e : {0u, 1u, 2u}) EXPECT_TRUE(f.var->domain.isExcluded(e)) << e;
  // The dissolved record stays until the state is compacted.
  EXPECT_EQ(f.text(), "[ ][ (3) ][ ]{ BLOCKS:  }");
}

TEST(SListVar, DomainTextWithChains) {
  // Head 3 then 0, candidates 1 (required) and 4, rest 2, chain [1, 4].
  ListFixture f(5);
  f.var->appendHead(3);
  f.var->appendHead(0);
  f.var->removeCandidate(2);
  f.var->require(1);
  SListDomain d = f.var->domain;
  d.chains.addSuccessor(1, 4);
  // The round trip reorders the candidates: 4 1 becomes 1 | 4 when 4 leaves past the last
  // candidate, and taking it back extends the block to 1 4.
  d.blocks.moveToBlock(4, SListDomain::kRest);
  d.blocks.moveToBlock(4, SListDomain::kCandidates);
  EXPECT_EQ(d.toString(), "[ 3 0 ][ 1 (4) ][ (2) ]{ BLOCKS: [ 1 4 ] }");
  d.chains.addSuccessor(2, 2);
  EXPECT_EQ(d.chains.toString(), "{ BLOCKS: [ 1 4 ][ ABSENT: 2 ] }");
}

TEST(SListVar, CountVarIsTheSizeRange) {
  ListFixture f(10);
  f.var->require(0);
  f.var->require(1);
  for (std::uint32_t e : {7u, 8u, 9u}) f.var->exclude(e);
  SIntegerVar* size = f.var->countVar();
  ASSERT_NE(size, nullptr);
  EXPECT_TRUE(size->isPresent());
  EXPECT_EQ(size->getMin(), 2);
  // Three of ten elements are excluded, so at most 10 - 3 = 7 can be in the list; the two required
  // ones give the lower bound.
  EXPECT_EQ(size->getMax(), 7);
  EXPECT_EQ(f.var->countVar(), size);
  EXPECT_EQ(f.var->userCount, 1);
  EXPECT_EQ(static_cast<SExpr*>(f.model.constraints.back())->resultVar(), size);
  EXPECT_NE(size->definingExpression(), nullptr);
}

TEST(SListVar, SizeVariableFollowsAndDrivesTheList) {
  // Rows: what happens after posting; the size range; the list's text.
  struct Row {
    const char* name;
    void (*action)(SListVar&, SIntegerVar&);
    std::int64_t min, max;
    const char* text;
  };
  const Row rows[] = {
      {"require one, exclude one",
       [](SListVar& l, SIntegerVar&) {
         l.require(2);
         l.exclude(3);
       },
       1, 3, "[ ][ (0) (1) 2 ][ ]"},
      {"size at most 0", [](SListVar&, SIntegerVar& s) { s.setMax(0); }, 0, 0, "[ ][ ][ ]"},
      {"size at least 4", [](SListVar&, SIntegerVar& s) { s.setMin(4); }, 4, 4, "[ ][ 0 1 2 3 ][ ]"},
  };
  for (const Row& row : rows) {
    SModel model;
    SListVar* list = model.createListVar(4);
    SIntegerVar* size = list->countVar();
    ASSERT_TRUE(stest::postExpressions(model)) << row.name;
    // A size of at least 4 over four elements makes them all required yet ranks none, so they stay
    // in the candidate block; a size of at most 0 excludes all four.
    row.action(*list, *size);
    EXPECT_EQ(model.conflict, nullptr) << row.name;
    EXPECT_EQ(size->getMin(), row.min) << row.name;
    EXPECT_EQ(size->getMax(), row.max) << row.name;
    EXPECT_EQ(list->domain.toString(), row.text) << row.name;
  }
}

TEST(SListVar, RestoreDropsRequestsAndKeepsChains) {
  ListFixture f(5);
  f.hold();
  f.var->requireOrder(0, 1);
  f.var->requireOrder(3, 4);
  f.var->requireOrder(1, 2);
  f.release();
  // Dissolve the chain of 3 and 4 by excluding it: its record stays, empty,
  // until the copy is compacted.
  f.var->exclude(3);
  ASSERT_EQ(f.var->domain.chains.chains.size(), 2u);
  f.var->save();
  f.hold();
  f.var->appendHead(0);
  f.var->restore();
  EXPECT_TRUE(f.var->pending.empty());
  EXPECT_FALSE(f.var->isFailed());
  f.release();
  const SListChains& chains = f.var->domain.chains;
  // Compaction dropped the empty record: of the two chains just 0 1 2 comes back, as chain 0 with
  // 2 at position 2.
  ASSERT_EQ(chains.chains.size(), 1u);
  EXPECT_EQ(chains.chains[0].elements, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(chains.chainOf(2), 0);
  EXPECT_EQ(chains.positionOf(2), 2);
  EXPECT_EQ(f.var->domain.headSize(), 0u);
}

TEST(SListVar, LazyModeCallsTheLazyLists) {
  ListFixture f(3);
  f.model.setFlag(0x10);
  f.var->requireOrder(0, 1);
  f.var->appendHead(0);
  // The order request gives n. Ranking 0 gives ph, and 1, pulled in as its successor, gives ph
  // again. No capital appears, so the normal lists were not called.
  EXPECT_EQ(f.calls, "nphph");
  EXPECT_EQ(f.text(), "[ 0 1 ][ (2) ][ ]{ BLOCKS:  }");
}

// A lazy order listener runs in lazy mode after a notification that applied
// a successor requirement, and on nothing else.
TEST(SListVar, LazyOrderListenerRunsOnAppliedSuccessorsInLazyModeOnly) {
  struct Case {
    const char* what;
    bool lazy;
    std::function<void(SListVar&)> request;
    int calls;
  };
  const Case cases[] = {
      {"successor, lazy", true, [](SListVar& v) { v.requireOrder(0, 1); }, 1},
      {"successor, normal", false, [](SListVar& v) { v.requireOrder(0, 1); }, 0},
      {"two successors in one notification", true,
       [](SListVar& v) {
         v.requireOrder(0, 1);
         v.requireOrder(1, 2);
       },
       1},
      {"rank", true, [](SListVar& v) { v.appendHead(0); }, 0},
      {"require", true, [](SListVar& v) { v.require(2); }, 0},
      {"exclude", true, [](SListVar& v) { v.exclude(2); }, 0},
      {"forbidden successor", true, [](SListVar& v) { v.forbidSuccessor(1, 0); }, 0},
  };
  for (const Case& c : cases) {
    SModel model;
    SListVar* var = model.createListVar(4);
    int calls = 0;
    var->addLazyOrderListener(stest::makeListener(model, [&calls] {
      ++calls;
      return false;
    }));
    stest::openForPropagation(model);
    if (c.lazy) model.setFlag(SModel::kLazyMode);
    // Held so that two orders requested in one row reach a single notification; the listener then
    // counts 1 rather than 2.
    model.setFlag(SModel::kSuspended);
    c.request(*var);
    model.clearFlag(SModel::kSuspended);
    model.propagate();
    EXPECT_EQ(model.conflict, nullptr) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

TEST(BlockPartition, MovesKeepTheOrderAndThePositionsInverse) {
  BlockPartition b;
  b.init(6, 4);
  b.resetBlocks(1);
  // An entry is where its block begins and the next entry is where it ends, so block 1 spans 0 to
  // 6 while blocks 0 and 2 are empty.
  EXPECT_EQ(b.starts, (std::vector<std::uint32_t>{0, 0, 6, 6}));
  b.moveToBlock(4, 3);
  b.moveToBlock(2, 0);
  b.moveToBlock(5, 0);
  b.moveToBlock(1, 2);
  EXPECT_EQ(b.elements[0], 2u);
  EXPECT_EQ(b.elements[1], 5u);
  EXPECT_EQ(b.blockOf(4), 3u);
  EXPECT_EQ(b.blockOf(1), 2u);
  EXPECT_EQ(b.blockSize(1), 2u);
  for (std::uint32_t e = 0; e < 6; ++e) EXPECT_EQ(b.elements[b.positions[e]], e);
}

}  // namespace vorlan::slisttest
