// The coupling of candidate intervals with result slots: the factory's
// refusals, slots taken by their only candidate, hulls of open slots, the
// printed form, and an enumeration of every slot assignment of small random
// couplings, in the normal and the lazy mode, through narrowings and a
// restore.
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace coupling_test {

// A model with present candidates, their slot sets and the coupling.
struct CouplingModel {
  // The end window is derived as s0 + l0 to s1 + l1, so it removes no pair of start and length:
  // candidate(0, 4, 2, 3) gets ends 2 to 7. The position in `candidates` is the index j that
  // takenBy() reports.
  SIntervalVar* candidate(std::int64_t s0, std::int64_t s1, std::int64_t l0, std::int64_t l1) {
    SIntervalVar* x = model.createIntervalVar(false, s0, s1, s0 + l0, s1 + l1, l0, l1);
    candidates.push_back(x);
    return x;
  }
  // Sets pair with candidates by position, so the n-th set() call belongs to the n-th candidate()
  // call. n is the number of slots and must be the same for every set of a coupling.
  SSetVar* set(std::uint32_t n) {
    SSetVar* s = model.createSetVar(n);
    sets.push_back(s);
    return s;
  }
  // Call this once, after every candidate and set has been created: only what the two vectors hold
  // at this moment enters the coupling. The new expression is found as the last entry of
  // model.couplings.
  SIntervalCouplingExpr* build() {
    results = model.createCoupling(candidates, sets);
    coupling = static_cast<SIntervalCouplingExpr*>(model.couplings.back());
    return coupling;
  }
  // False means that the initial propagation ended in a conflict. Bounds, presences and set states
  // changed before this call form the starting state that posting must take into account.
  bool post() { return stest::postExpressions(model); }

  // Declared first and therefore destroyed last; the vectors below hold plain pointers to objects
  // created through it and never delete them.
  SModel model;
  std::vector<SIntervalVar*> candidates;
  std::vector<SSetVar*> sets;
  // One result per slot, indexed by slot number and not by candidate.
  std::vector<SIntervalVar*> results;
  // Null until build() has run.
  SIntervalCouplingExpr* coupling = nullptr;
};

}  // namespace coupling_test

using coupling_test::CouplingModel;

TEST(SIntervalCouplingExprTest, FactoryRefusesUndefinedConstructions) {
  struct Case {
    const char* name;
    int candidates;
    // One set is created per entry, so the length of this list is also the number of sets.
    std::vector<std::uint32_t> universes;
  };
  // Each case breaks a single precondition. With no candidate there is no set either, so the
  // counts agree and only the emptiness is left to refuse; in the last case the counts agree at
  // two and only the sizes 3 and 4 differ.
  const std::vector<Case> cases = {
      {"no candidate", 0, {}},
      {"fewer sets than candidates", 2, {3}},
      {"sets over different universes", 2, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CouplingModel t;
    for (int i = 0; i < c.candidates; ++i) t.candidate(0, 5, 1, 1);
    for (std::uint32_t n : c.universes) t.set(n);
    // Counted after the candidates and sets exist, so any difference below comes from
    // createCoupling alone. A refusal has to happen before a result or a coupling is registered in
    // the model.
    const std::size_t objects = t.model.objects.size();
    const std::size_t intervals = t.model.intervalVars.size();
    EXPECT_THROW(t.model.createCoupling(t.candidates, t.sets), SError);
    EXPECT_EQ(t.model.objects.size(), objects);
    EXPECT_EQ(t.model.intervalVars.size(), intervals);
    EXPECT_TRUE(t.model.couplings.empty());
  }
}

// Nothing is posted here, so the bounds checked are those the factory itself gives. The ends of
// the candidates are 2 to 7 and 11 to 13, which makes the hull 2 to 13. There are three results
// for two candidates because the sets range over three slots.
TEST(SIntervalCouplingExprTest, ResultsAreOptionalOverTheCandidatesHulls) {
  CouplingModel t;
  t.candidate(0, 4, 2, 3);
  t.candidate(10, 12, 1, 1);
  t.set(3);
  t.set(3);
  t.build();
  ASSERT_EQ(t.results.size(), 3u);
  EXPECT_EQ(t.model.couplings.size(), 1u);
  for (SIntervalVar* r : t.results) {
    EXPECT_FALSE(r->isPresenceFixed());
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
    EXPECT_EQ(r->definingExpression(), t.coupling);
    EXPECT_EQ(r->domain.startMin, 0);
    EXPECT_EQ(r->domain.startMax, 12);
    EXPECT_EQ(r->domain.lengthMin, 1);
    EXPECT_EQ(r->domain.lengthMax, 3);
    EXPECT_EQ(r->domain.endMin, 2);
    EXPECT_EQ(r->domain.endMax, 13);
  }
}

TEST(SIntervalCouplingExprTest, SlotWithASingleCandidateIsTakenByIt) {
  // Slot 1 is excluded from S_0 and S_2, so only X_1 can take it; with the
  // result present, S_1 is made to require the slot.
  for (const bool presentFirst : {false, true}) {
    SCOPED_TRACE(presentFirst ? "result present before posting" : "result made present afterwards");
    CouplingModel t;
    t.candidate(0, 10, 2, 2);
    SIntervalVar* x1 = t.candidate(3, 5, 4, 4);
    t.candidate(0, 10, 1, 1);
    for (int j = 0; j < 3; ++j) t.set(2);
    t.sets[0]->exclude(1);
    t.sets[2]->exclude(1);
    t.build();
    // Covers both orders: the presence is either part of the state that posting reads, or arrives
    // later as an event the coupling must react to.
    if (presentFirst) t.results[1]->setPresent();
    ASSERT_TRUE(t.post());
    // A slot counts as taken as soon as one candidate remains, even while its result is still
    // optional. Requiring the slot in the set is a separate step that waits for the presence.
    EXPECT_EQ(t.coupling->takenBy(1), 1);
    const SIntervalDomain& r = t.results[1]->domain;
    EXPECT_EQ(r.startMin, 3);
    EXPECT_EQ(r.startMax, 5);
    EXPECT_EQ(r.lengthMin, 4);
    EXPECT_EQ(r.lengthMax, 4);
    EXPECT_EQ(t.sets[1]->isRequired(1), presentFirst);
    if (!presentFirst) {
      // No second posting takes place: the requirement must follow directly from the change of
      // presence.
      t.results[1]->setPresent();
      EXPECT_TRUE(t.sets[1]->isRequired(1));
    }
    // The present result narrows the candidate.
    t.results[1]->setStartMin(4);
    EXPECT_EQ(x1->domain.startMin, 4);
    EXPECT_EQ(t.model.conflict, nullptr);
    // Slot 0 stays open between three candidates and requires nothing.
    EXPECT_EQ(t.coupling->openCandidateCount(0), 3);
    for (SSetVar* s : t.sets) EXPECT_FALSE(s->isRequired(0));
  }
}

TEST(SIntervalCouplingExprTest, OpenSlotTakesTheHullAndDropsIncompatibleCandidates) {
  CouplingModel t;
  t.candidate(0, 2, 1, 1);
  t.candidate(5, 6, 3, 3);
  t.candidate(20, 25, 2, 2);
  for (int j = 0; j < 3; ++j) t.set(1);
  t.build();
  // The presence is what later turns "only X_1 is left" into a requirement in S_1. With an
  // optional result the slot could still end up empty.
  t.results[0]->setPresent();
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.coupling->openCandidateCount(0), 3);
  EXPECT_EQ(t.results[0]->domain.startMin, 0);
  EXPECT_EQ(t.results[0]->domain.startMax, 25);
  // The slot cannot start after 10: X_2 loses it; the hull shrinks to X_0
  // and X_1.
  t.results[0]->setStartMax(10);
  // X_2 starts at 20 at the earliest, beyond the new maximum of 10. The start maximum then falls
  // to 6 and not just to 10, because it is the larger of the remaining maxima 2 and 6.
  EXPECT_TRUE(t.sets[2]->isExcluded(0));
  EXPECT_EQ(t.coupling->openCandidateCount(0), 2);
  EXPECT_EQ(t.results[0]->domain.startMax, 6);
  EXPECT_EQ(t.results[0]->domain.lengthMin, 1);
  EXPECT_EQ(t.results[0]->domain.lengthMax, 3);
  // A length of 3 leaves X_1 alone: it takes the slot, which is required.
  t.results[0]->setLengthMin(3);
  EXPECT_EQ(t.coupling->takenBy(0), 1);
  EXPECT_TRUE(t.sets[1]->isRequired(0));
  EXPECT_TRUE(t.sets[0]->isExcluded(0));
  EXPECT_EQ(t.results[0]->domain.startMin, 5);
  EXPECT_EQ(t.model.conflict, nullptr);
}

// An absent result closes its slot for every candidate, whereas a slot that some set requires
// forces its result to be present. The third case puts the two rules against each other and
// expects a conflict.
TEST(SIntervalCouplingExprTest, AbsentResultsAndTakenSlots) {
  struct Case {
    const char* name;
    bool absentBeforePosting;
    bool requireFirst;
    bool conflict;
  };
  const std::vector<Case> cases = {
      {"absent from the start", true, false, false},
      {"made absent while open", false, false, false},
      {"made absent while taken", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CouplingModel t;
    t.candidate(0, 5, 1, 1);
    t.candidate(0, 5, 1, 1);
    t.set(2);
    t.set(2);
    t.build();
    if (c.absentBeforePosting) t.results[0]->setAbsent();
    ASSERT_TRUE(t.post());
    if (c.requireFirst) {
      // A single requirement settles the whole slot: X_0 takes it, the result becomes present and
      // the other set loses the slot.
      t.sets[0]->require(0);
      EXPECT_EQ(t.coupling->takenBy(0), 0);
      EXPECT_TRUE(t.results[0]->isPresent());
      EXPECT_TRUE(t.sets[1]->isExcluded(0));
    }
    if (!c.absentBeforePosting) t.results[0]->setAbsent();
    EXPECT_EQ(t.model.conflict != nullptr, c.conflict);
    // After a conflict the propagation may have stopped halfway, so the domains are not examined
    // any further.
    if (c.conflict) continue;
    EXPECT_TRUE(t.sets[0]->isExcluded(0));
    EXPECT_TRUE(t.sets[1]->isExcluded(0));
    // Closing slot 0 must leave slot 1 alone, which keeps both of its candidates.
    EXPECT_EQ(t.coupling->openCandidateCount(0), 0);
    EXPECT_EQ(t.coupling->openCandidateCount(1), 2);
  }
}

TEST(SIntervalCouplingExprTest, PrintSkipsAbsentResultsButKeepsSlotNumbers) {
  CouplingModel t;
  SIntervalVar* x0 = t.candidate(0, 5, 1, 1);
  SIntervalVar* x1 = t.candidate(0, 5, 1, 1);
  SSetVar* s0 = t.set(3);
  SSetVar* s1 = t.set(3);
  t.build();
  t.results[1]->setAbsent();
  ASSERT_TRUE(t.post());
  const std::string text = t.coupling->print(true);
  const std::string expected = "[" + t.results[0]->print(false) + ":0, " + t.results[2]->print(false) +
                               ":2] = coupling([" + x0->print(false) + ":" + s0->print(false) + ", " +
                               x1->print(false) + ":" + s1->print(false) + "])";
  // Only the tail of the text is compared, so whatever stands between the name and the list of
  // results is left open. The size check comes first because substr() would throw on a start
  // position computed from a shorter text.
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
  // rfind with position 0 can match at the very beginning only, which makes this a "starts with"
  // test.
  EXPECT_EQ(text.rfind("c" + std::to_string(t.coupling->id), 0), 0u) << text;
  EXPECT_EQ(t.coupling->print(false), "c" + std::to_string(t.coupling->id));
}

TEST(SIntervalCouplingExprTest, ModelDocumentListsEachCouplingWithItsCandidates) {
  CouplingModel t;
  SIntervalVar* x0 = t.candidate(0, 5, 1, 1);
  SIntervalVar* x1 = t.candidate(0, 5, 2, 2);
  t.set(2);
  t.set(2);
  t.build();
  std::ostringstream out;
  writeModelJson(t.model, out);
  // The closing brackets belong to the expected text: they pin the entry as the only one in the
  // list and the candidates as its last field, in the order in which they were created.
  const std::string expected = "\"couplings\":[{\"id\":\"c" + std::to_string(t.coupling->id) + "\",\"intervals\":[\"" +
                               x0->print(false) + "\",\"" + x1->print(false) + "\"]}]";
  EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
}

namespace coupling_oracle {

// A closed range. With lo above hi it holds no value, which is how a narrowing that empties a
// domain shows up in the enumeration.
struct Range {
  std::int64_t lo;
  std::int64_t hi;
  bool has(std::int64_t v) const { return lo <= v && v <= hi; }
};

// What the test imposed, independently of the engine's propagation.
struct Imposed {
  std::vector<Range> start, length, end;  // per candidate
  // The narrowing step also writes 2 here, and in `presence`, for contradictory demands. The
  // caller tests for that marker before it enumerates.
  std::vector<std::vector<int>> slot;      // per candidate and slot: 0 open, 1 required, -1 excluded
  std::vector<int> presence;               // per result: 0 open, 1 present, -1 absent
  std::vector<Range> rstart, rlength, rend;  // per result
};

// The end is not stored, as it is always s + l.
struct Value {
  std::int64_t s;
  std::int64_t l;
};

// Every pair (slot, choice) and every candidate value that some full
// solution uses: choice m stands for "no candidate".
struct Support {
  // Each row has m + 1 entries. With two candidates, index 2 is the choice "slot left empty".
  std::vector<std::vector<bool>> choice;     // [k][j or m]
  std::vector<std::vector<Value>> values;    // per candidate
  std::vector<std::vector<Value>> rvalues;   // per result, present values
  // Stays false when no assignment at all is consistent; this is the only case in which the engine
  // may report a conflict.
  bool any = false;
};

// Lists the pairs of start and length whose sum lies in the end range. Starts 0 to 1, lengths 1 to
// 2 and ends 1 to 2 give (0,1), (0,2) and (1,1); the pair (1,2) would end at 3 and is dropped.
inline std::vector<Value> valuesOf(const Imposed& im, std::size_t j) {
  std::vector<Value> out;
  for (std::int64_t s = im.start[j].lo; s <= im.start[j].hi; ++s) {
    for (std::int64_t l = im.length[j].lo; l <= im.length[j].hi; ++l) {
      if (im.end[j].has(s + l)) out.push_back({s, l});
    }
  }
  return out;
}

// Walks through every combination of candidate values. Once these are fixed the slots no longer
// influence each other, since a candidate may take several slots; a list of allowed choices per
// slot is therefore enough, without a product over the slots.
inline Support enumerate(const Imposed& im) {
  const std::size_t m = im.start.size();
  const std::size_t n = im.presence.size();
  Support sup;
  sup.choice.assign(n, std::vector<bool>(m + 1, false));
  sup.values.assign(m, {});
  sup.rvalues.assign(n, {});
  std::vector<std::vector<Value>> domains;
  for (std::size_t j = 0; j < m; ++j) domains.push_back(valuesOf(im, j));
  for (const auto& d : domains) {
    // A candidate without values rules out every solution, and the loop below would read
    // domains[j][0] from an empty list.
    if (d.empty()) return sup;
  }
  std::vector<std::size_t> pick(m, 0);
  while (true) {
    // Per slot, the choices allowed by these candidate values.
    std::vector<std::vector<std::size_t>> allowed(n);
    bool feasible = true;
    for (std::size_t k = 0; k < n && feasible; ++k) {
      int required = -1;
      int requiredCount = 0;
      for (std::size_t j = 0; j < m; ++j) {
        if (im.slot[j][k] == 1) {
          required = static_cast<int>(j);
          ++requiredCount;
        }
      }
      // A slot has room for one candidate, so two sets requiring it cannot both be satisfied,
      // whatever the values are.
      if (requiredCount > 1) {
        feasible = false;
        break;
      }
      for (std::size_t j = 0; j < m; ++j) {
        if (im.slot[j][k] == -1) continue;
        if (required >= 0 && static_cast<int>(j) != required) continue;
        // An absent result admits no candidate. If a set requires the slot as well, the list stays
        // empty and the combination is rejected below.
        if (im.presence[k] == -1) continue;
        const Value v = domains[j][pick[j]];
        if (im.rstart[k].has(v.s) && im.rlength[k].has(v.l) && im.rend[k].has(v.s + v.l)) allowed[k].push_back(j);
      }
      // Leaving the slot empty is possible only if no set requires it and the result has not been
      // made present.
      if (required < 0 && im.presence[k] != 1) allowed[k].push_back(m);
      // One slot without a choice invalidates the candidate values for all slots, so nothing from
      // this combination is recorded.
      if (allowed[k].empty()) feasible = false;
    }
    if (feasible) {
      sup.any = true;
      // Candidates are present whether or not they take a slot, so each value of a feasible
      // combination counts as supported. Values may be entered repeatedly, which only repeats a
      // check.
      for (std::size_t j = 0; j < m; ++j) sup.values[j].push_back(domains[j][pick[j]]);
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t c : allowed[k]) {
          sup.choice[k][c] = true;
          if (c < m) sup.rvalues[k].push_back(domains[c][pick[c]]);
        }
      }
    }
    // Advances `pick` like an odometer with index 0 as the fastest digit. For two candidates with
    // 2 and 3 values the order is (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); when the last digit
    // wraps, j reaches m and the walk ends.
    std::size_t j = 0;
    while (j < m && ++pick[j] == domains[j].size()) pick[j++] = 0;
    if (j == m) break;
  }
  return sup;
}

// The end has to be tested too: start and length can each lie within their bounds while their sum
// falls outside the end window.
inline bool containsValue(const SIntervalDomain& d, const Value& v) {
  return d.startMin <= v.s && v.s <= d.startMax && d.lengthMin <= v.l && v.l <= d.lengthMax && d.endMin <= v.s + v.l &&
         v.s + v.l <= d.endMax;
}

// Failure text from which a random round can be reconstructed: the imposed state followed by the
// narrowings in the order they were applied.
inline std::string describe(const Imposed& im, const std::vector<std::string>& steps) {
  std::ostringstream out;
  for (std::size_t j = 0; j < im.start.size(); ++j) {
    out << "X" << j << " start [" << im.start[j].lo << "," << im.start[j].hi << "] length [" << im.length[j].lo << ","
        << im.length[j].hi << "] end [" << im.end[j].lo << "," << im.end[j].hi << "] slots";
    for (int s : im.slot[j]) out << " " << s;
    out << "\n";
  }
  for (std::size_t k = 0; k < im.presence.size(); ++k) {
    out << "R" << k << " presence " << im.presence[k] << " start [" << im.rstart[k].lo << "," << im.rstart[k].hi
        << "] length [" << im.rlength[k].lo << "," << im.rlength[k].hi << "] end [" << im.rend[k].lo << ","
        << im.rend[k].hi << "]\n";
  }
  for (const std::string& s : steps) out << "step: " << s << "\n";
  return out.str();
}

}  // namespace coupling_oracle

// Each round posts a random coupling, narrows it up to six times, restores the root state and
// narrows once more. The comparison goes one way: propagation must not remove anything a solution
// uses, but it may keep values that no solution uses.
TEST(SIntervalCouplingExprTest, PropagationKeepsEverySlotAssignmentOfAnEnumeration) {
  using coupling_oracle::Imposed;
  using coupling_oracle::Range;
  // The fixed seed makes the rounds repeatable with a given standard library. All rounds share
  // this one stream, so adding or removing a draw changes every instance that follows.
  std::mt19937_64 rng(20270101);
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  int solutionsChecked = 0, conflicts = 0, restores = 0;
  for (int round = 0; round < 400; ++round) {
    const bool lazy = round % 2 == 1;
    const auto m = static_cast<std::size_t>(draw(2, 5));
    const auto n = static_cast<std::size_t>(draw(2, 4));
    CouplingModel t;
    Imposed im;
    im.slot.assign(m, std::vector<int>(n, 0));
    for (std::size_t j = 0; j < m; ++j) {
      const std::int64_t s0 = draw(0, 6);
      const std::int64_t s1 = s0 + draw(0, 2);
      const std::int64_t l0 = draw(1, 3);
      const std::int64_t l1 = l0 + draw(0, 1);
      t.candidate(s0, s1, l0, l1);
      im.start.push_back({s0, s1});
      im.length.push_back({l0, l1});
      // Must match the end window that candidate() computes, otherwise the enumeration and the
      // engine would start from different problems.
      im.end.push_back({s0 + l0, s1 + l1});
      t.set(static_cast<std::uint32_t>(n));
    }
    t.build();
    std::vector<std::string> steps;
    // Random set states, presences and result bounds before posting.
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t k = 0; k < n; ++k) {
        // One slot in ten is required, two in ten are excluded and the others stay open. Engine
        // and `im` are changed side by side here and in every later step; an update to just one of
        // them would make the comparison meaningless.
        const std::int64_t r = draw(0, 9);
        if (r == 0) {
          t.sets[j]->require(static_cast<std::uint32_t>(k));
          im.slot[j][k] = 1;
        } else if (r <= 2) {
          t.sets[j]->exclude(static_cast<std::uint32_t>(k));
          im.slot[j][k] = -1;
        }
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t r = draw(0, 9);
      im.presence.push_back(r == 0 ? -1 : (r <= 2 ? 1 : 0));
      if (r == 0) t.results[k]->setAbsent();
      if (r == 1 || r == 2) t.results[k]->setPresent();
      // The minimum is at most 3 and the maximum at least 4, so the range drawn is never empty.
      const std::int64_t smin = draw(0, 3);
      const std::int64_t smax = draw(4, 9);
      t.results[k]->setStartRange(smin, smax);
      im.rstart.push_back({smin, smax});
      // Wide enough not to restrict anything: the candidates have lengths of at most 4 and ends of
      // at most 12.
      im.rlength.push_back({0, 100});
      im.rend.push_back({-100, 100});
    }
    const bool posted = t.post();
    // Set only after posting, so the initial propagation runs in the normal mode in every round.
    if (lazy) t.model.setFlag(SModel::kLazyMode);

    // Returns false after a conflict as well as after a failed expectation. Callers tell the two
    // apart with HasFailure(): the first ends the narrowings of the round, the second ends the
    // test.
    auto check = [&](const char* when) {
      SCOPED_TRACE(std::string(when) + "\n" + coupling_oracle::describe(im, steps));
      const auto sup = coupling_oracle::enumerate(im);
      if (t.model.conflict != nullptr) {
        EXPECT_FALSE(sup.any) << "a conflict with a consistent assignment left";
        return false;
      }
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t c = 0; c <= m; ++c) {
          // Choices without support are skipped, since the engine is free to keep them open.
          if (!sup.choice[k][c]) continue;
          ++solutionsChecked;
          if (c < m) {
            EXPECT_FALSE(t.sets[c]->isExcluded(static_cast<std::uint32_t>(k))) << "slot " << k << " candidate " << c;
            EXPECT_FALSE(t.results[k]->isAbsent()) << "slot " << k;
          } else {
            EXPECT_FALSE(t.results[k]->isPresent()) << "slot " << k;
            // If some solution leaves the slot empty, no set may have been made to require it.
            for (std::size_t j = 0; j < m; ++j) EXPECT_FALSE(t.sets[j]->isRequired(static_cast<std::uint32_t>(k)));
          }
        }
        for (const auto& v : sup.rvalues[k]) {
          EXPECT_TRUE(coupling_oracle::containsValue(t.results[k]->domain, v))
              << "R" << k << " loses (" << v.s << "," << v.l << ") " << t.results[k]->domain.toString();
        }
      }
      for (std::size_t j = 0; j < m; ++j) {
        for (const auto& v : sup.values[j]) {
          EXPECT_TRUE(coupling_oracle::containsValue(t.candidates[j]->domain, v))
              << "X" << j << " loses (" << v.s << "," << v.l << ") " << t.candidates[j]->domain.toString();
        }
      }
      return !testing::Test::HasFailure();
    };
    // A refused posting is acceptable only if the enumeration finds nothing either. There is no
    // root state to return to, so the round ends here.
    if (!posted) {
      SCOPED_TRACE(coupling_oracle::describe(im, steps));
      EXPECT_FALSE(coupling_oracle::enumerate(im).any) << "posting failed with a consistent assignment";
      ++conflicts;
      if (testing::Test::HasFailure()) return;
      continue;
    }
    if (!check("after posting")) return;

    std::vector<SIntervalDomain> saved;
    // Copies the domains of candidates and results alike, in model order, so that they can be
    // compared by index after the restore.
    for (SIntervalVar* v : t.model.intervalVars) saved.push_back(v->domain);
    std::vector<std::int32_t> savedStates;
    for (std::uint32_t k = 0; k < n; ++k) savedStates.push_back(t.coupling->openCandidateCount(k));
    // The imposed state belonging to the saved domains; it has to be put back together with the
    // engine's state.
    const Imposed root = im;

    // Applies one random change to the engine and the same change to `im`. Both j and k are drawn
    // whichever case follows, though some cases use only one of them.
    auto narrow = [&]() {
      const auto j = static_cast<std::size_t>(draw(0, static_cast<std::int64_t>(m) - 1));
      const auto k = static_cast<std::uint32_t>(draw(0, static_cast<std::int64_t>(n) - 1));
      switch (draw(0, 5)) {
        case 0:
          steps.push_back("require " + std::to_string(k) + " in S" + std::to_string(j));
          t.sets[j]->require(k);
          if (im.slot[j][k] == -1) im.slot[j][k] = 2;  // contradiction: no solution
          else im.slot[j][k] = 1;
          break;
        case 1:
          steps.push_back("exclude " + std::to_string(k) + " from S" + std::to_string(j));
          t.sets[j]->exclude(k);
          if (im.slot[j][k] == 1) im.slot[j][k] = 2;
          else im.slot[j][k] = -1;
          break;
        case 2: {
          const bool present = draw(0, 1) == 1;
          steps.push_back(std::string(present ? "present R" : "absent R") + std::to_string(k));
          if (present) {
            t.results[k]->setPresent();
            // Asking for presence after absence, or the reverse below, cannot be expressed by a
            // single state and is recorded as the marker 2.
            im.presence[k] = im.presence[k] == -1 ? 2 : 1;
          } else {
            t.results[k]->setAbsent();
            im.presence[k] = im.presence[k] == 1 ? 2 : -1;
          }
          break;
        }
        case 3: {
          const std::int64_t v = draw(0, 8);
          steps.push_back("X" + std::to_string(j) + " start min " + std::to_string(v));
          t.candidates[j]->setStartMin(v);
          // The new bound may pass the upper one: with starts 2 to 4 and v = 7 the range becomes 7
          // to 4, valuesOf() returns nothing and a conflict is accepted.
          im.start[j].lo = std::max(im.start[j].lo, v);
          break;
        }
        case 4: {
          const std::int64_t v = draw(0, 8);
          steps.push_back("X" + std::to_string(j) + " start max " + std::to_string(v));
          t.candidates[j]->setStartMax(v);
          im.start[j].hi = std::min(im.start[j].hi, v);
          break;
        }
        default: {
          const std::int64_t v = draw(1, 12);
          steps.push_back("R" + std::to_string(k) + " end max " + std::to_string(v));
          t.results[k]->setEndMax(v);
          im.rend[k].hi = std::min(im.rend[k].hi, v);
          break;
        }
      }
      // In the lazy mode the listeners of the results are run explicitly here. The conflict is
      // tested before each result, so that propagation does not go on from a failed state.
      if (lazy) {
        for (SIntervalVar* r : t.results) {
          if (t.model.conflict == nullptr) r->propagateLazyListeners();
        }
      }
    };
    // A contradiction recorded as state 2 (set) or presence 2 leaves no
    // solution; the enumeration sees it through these markers.
    auto contradictory = [&]() {
      for (const auto& row : im.slot) {
        for (int s : row) {
          if (s == 2) return true;
        }
      }
      for (int p : im.presence) {
        if (p == 2) return true;
      }
      return false;
    };
    bool alive = true;
    for (int step = 0; step < 6 && alive; ++step) {
      narrow();
      // Contradictory demands end the narrowings without a check, as `im` no longer describes a
      // state that enumerate() could evaluate.
      if (contradictory()) {
        alive = false;
        break;
      }
      alive = check("after a narrowing");
      if (testing::Test::HasFailure()) return;
    }
    // Back to the root state.
    const bool consistent = t.model.propagateFromScratch(false);
    steps.push_back("restore");
    SCOPED_TRACE(coupling_oracle::describe(root, steps));
    // The root state was posted without a conflict, so recomputing it must succeed even if the
    // narrowings ended in one.
    ASSERT_TRUE(consistent);
    ++restores;
    im = root;
    // Exact equality with the saved domains and slot counts is demanded in the normal mode only.
    // Lazy rounds rely on the check against the enumeration that follows for both modes.
    if (!lazy) {
      for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_EQ(t.model.intervalVars[i]->domain, saved[i]) << t.model.intervalVars[i]->print(false);
      }
      for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(t.coupling->openCandidateCount(k), savedStates[k]);
    }
    if (!check("after the restore")) return;
    // One more change shows that the coupling still reacts to events after its state has been
    // rebuilt, and not merely that the domains look right.
    narrow();
    if (!contradictory()) check("after a narrowing past the restore");
    if (testing::Test::HasFailure()) return;
  }
  // Guards against a test that passes because hardly any round reached the comparisons.
  EXPECT_GT(solutionsChecked, 1000);
  EXPECT_GT(restores, 100);
  RecordProperty("conflicts", conflicts);
}

// With every candidate fixed and every slot decided in every set, nothing is left to search.
// Posting must therefore accept exactly the consistent instances, a stricter demand than the
// one-way comparison of the enumeration test.
TEST(SIntervalCouplingExprTest, FixedInstancesAreAcceptedExactlyWhenConsistent) {
  std::mt19937_64 rng(7301);
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  int accepted = 0, refused = 0;
  for (int round = 0; round < 600; ++round) {
    const auto m = static_cast<std::size_t>(draw(2, 5));
    const auto n = static_cast<std::size_t>(draw(2, 4));
    CouplingModel t;
    std::vector<std::int64_t> s(m), l(m);
    std::vector<int> owner(n, -1);
    int owners = 0;
    bool consistent = true;
    std::ostringstream text;
    for (std::size_t j = 0; j < m; ++j) {
      s[j] = draw(0, 6);
      l[j] = draw(1, 3);
      t.candidate(s[j], s[j], l[j], l[j]);
      t.set(static_cast<std::uint32_t>(n));
      text << "X" << j << " [" << s[j] << "," << s[j] + l[j] << ") slots";
      for (std::size_t k = 0; k < n; ++k) {
        // Mostly one owner per slot, sometimes two.
        const bool mine = draw(0, static_cast<std::int64_t>(m)) == 0;
        text << " " << (mine ? 1 : 0);
        if (mine) {
          t.sets[j]->require(static_cast<std::uint32_t>(k));
          // `consistent` is never set back to true, so it does not matter that the next line
          // overwrites the first owner.
          if (owner[k] >= 0) consistent = false;
          owner[k] = static_cast<int>(j);
          ++owners;
        } else {
          t.sets[j]->exclude(static_cast<std::uint32_t>(k));
        }
      }
      text << "\n";
    }
    t.build();
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t r = draw(0, 3);
      const std::int64_t smax = draw(2, 8);
      text << "R" << k << " presence " << (r == 0 ? "absent" : r == 1 ? "present" : "open") << " start max " << smax
           << "\n";
      if (r == 0) t.results[k]->setAbsent();
      if (r == 1) t.results[k]->setPresent();
      t.results[k]->setStartMax(smax);
      // A taken slot needs a result that may be present and may start where its owner does: an
      // owner starting at 5 contradicts a start maximum of 3.
      if (owner[k] >= 0 && (r == 0 || s[owner[k]] > smax)) consistent = false;
      // Without an owner every set excludes the slot, so a present result has nothing to take its
      // values from.
      if (owner[k] < 0 && r == 1) consistent = false;
    }
    SCOPED_TRACE(text.str());
    const bool posted = t.post();
    ASSERT_EQ(posted, consistent);
    (posted ? accepted : refused)++;
    if (!posted) continue;
    for (std::size_t k = 0; k < n; ++k) {
      // Holds for results left open as well: once no candidate can take the slot, propagation must
      // make the result absent by itself.
      if (owner[k] < 0) {
        EXPECT_TRUE(t.results[k]->isAbsent());
        continue;
      }
      EXPECT_TRUE(t.results[k]->isPresent());
      // A result that was open or only bounded from above must end up with exactly the start and
      // end of its owner.
      EXPECT_TRUE(t.results[k]->isFixed());
      EXPECT_EQ(t.results[k]->domain.startMin, s[owner[k]]);
      EXPECT_EQ(t.results[k]->domain.endMin, s[owner[k]] + l[owner[k]]);
    }
    (void)owners;
  }
  // Both outcomes have to occur often enough, or the equality above would test only one direction.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 50);
}

}  // namespace vorlan
