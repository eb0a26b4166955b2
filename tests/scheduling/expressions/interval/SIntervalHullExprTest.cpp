// The hull of optional intervals: construction, member pruning through the
// precedence network, the listener routines, lazy counting and save and
// restore, against an enumeration of every assignment of small instances.
#include "scheduling/expressions/interval/SIntervalHullExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

// A model with optional or present members and their hull, built and posted
// as closing would.
struct HullTestModel {
  SIntervalVar* member(bool optional, std::int64_t s0, std::int64_t s1, std::int64_t e0, std::int64_t e1,
                       std::int64_t l0 = 0, std::int64_t l1 = kSPlusInf) {
    SIntervalVar* m = model.createIntervalVar(optional, s0, s1, e0, e1, l0, l1);
    members.push_back(m);
    return m;
  }
  // Runs after the members exist. The tests set the path limit and add precedence arcs before it
  // and call post() after it. h() reads hull, which is null until this has run.
  SIntervalHullExpr* build() {
    hull = model.create<SIntervalHullExpr>(members);
    model.addExpression(hull);
    return hull;
  }
  bool post() { return stest::postExpressions(model); }
  SIntervalVar* h() const { return hull->result; }

  SModel model;
  std::vector<SIntervalVar*> members;
  SIntervalHullExpr* hull = nullptr;
};

// The present member fixes the hull's start at 0, and the optional one, starting at 5, cannot
// lower it. Its end at 20 can only raise the hull's end, which is 10..20 while its presence is
// open, 20 with it and 10 without it.
TEST(SIntervalHullExprTest, PresentAndOptionalMemberGiveTheEndRange) {
  for (const bool makePresent : {false, true}) {
    HullTestModel t;
    t.member(false, 0, 0, 10, 10);
    SIntervalVar* b = t.member(true, 5, 5, 20, 20);
    t.build();
    ASSERT_TRUE(t.post());
    const SIntervalDomain& h = t.h()->domain;
    EXPECT_TRUE(t.h()->isPresent());
    EXPECT_EQ(h.startMin, 0);
    EXPECT_EQ(h.startMax, 0);
    EXPECT_EQ(h.endMin, 10);
    EXPECT_EQ(h.endMax, 20);
    if (makePresent) {
      b->setPresent();
      EXPECT_EQ(h.endMin, 20);
    } else {
      b->setAbsent();
      EXPECT_EQ(h.endMin, 10);
      EXPECT_EQ(h.endMax, 10);
    }
    EXPECT_EQ(t.model.conflict, nullptr);
  }
}

TEST(SIntervalHullExprTest, PrecedenceNetworkDropsMembersThatCanNeverGiveAnEnd) {
  struct Case {
    std::int64_t delay;
    std::int64_t pathLimit;
    std::size_t startCandidates;
  };
  // A strict precedence between the starts drops the later one, unless the
  // member count does not exceed the path limit.
  for (const Case c : {Case{3, 0, 1}, Case{0, 0, 2}, Case{3, 2, 2}}) {
    HullTestModel t;
    SIntervalVar* a = t.member(false, 0, 10, 0, 30, 0, 30);
    SIntervalVar* b = t.member(false, 0, 10, 0, 30, 0, 30);
    t.model.precNetPathLimit = c.pathLimit;
    t.model.addPrecedenceArc(a->startNode, c.delay, b->startNode, false);
    t.build();
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.hull->startSide.candidates.size(), c.startCandidates) << "delay " << c.delay;
    if (c.startCandidates == 1) {
      EXPECT_EQ(t.hull->startSide.candidates.front(), a);
    }
    EXPECT_EQ(t.hull->endSide.candidates.size(), 2u);
    EXPECT_EQ(t.h()->domain.startMin, 0);
    // The arc also bounds the hull through the members' own domains: with delay 3, a starts by 10
    // - 3 = 7, even where the path limit keeps both candidates.
    EXPECT_EQ(t.h()->domain.startMax, 10 - c.delay);
  }
}

TEST(SIntervalHullExprTest, PrecedencePathsBoundTheLengthAboveThePathLimit) {
  // a (length 2) ends at least 5 before b (length 3) starts: the hull spans
  // the path a.start -> a.end -> b.start -> b.end of length 10.
  for (const std::int64_t limit : {0, 2}) {
    HullTestModel t;
    SIntervalVar* a = t.member(false, 0, 100, 0, 200, 2, 2);
    SIntervalVar* b = t.member(false, 0, 100, 0, 200, 3, 3);
    t.model.precNetPathLimit = limit;
    t.model.addPrecedenceArc(a->endNode, 5, b->startNode, false);
    t.build();
    ASSERT_TRUE(t.post());
    // The path gives 2 + 5 + 3 = 10. At limit 2 the two members do not exceed it, the path is not
    // used, and the longer member's length of 3 is the bound left.
    EXPECT_EQ(t.h()->domain.lengthMin, limit == 0 ? 10 : 3) << "path limit " << limit;
  }
  // b lies strictly inside a (length at most 4): a is the only candidate
  // of both ends, and the path back from its end to its start bounds the
  // hull's length from above.
  for (const std::int64_t limit : {0, 2}) {
    HullTestModel t;
    SIntervalVar* a = t.member(false, 0, 10, 0, 20, 0, 4);
    SIntervalVar* b = t.member(false, 0, 10, 0, 20);
    t.model.precNetPathLimit = limit;
    t.model.addPrecedenceArc(a->startNode, 1, b->startNode, false);
    t.model.addPrecedenceArc(b->endNode, 1, a->endNode, false);
    t.build();
    ASSERT_TRUE(t.post());
    // With both arcs b starts after a and ends before it, so neither end of the hull can come from
    // b. The hull then spans exactly a, with a length of at most 4. While both remain candidates,
    // that bound is not carried over.
    EXPECT_EQ(t.hull->startSide.candidates.size(), limit == 0 ? 1u : 2u);
    EXPECT_EQ(t.hull->endSide.candidates.size(), limit == 0 ? 1u : 2u);
    if (limit == 0) {
      EXPECT_EQ(t.h()->domain.lengthMax, 4);
    } else {
      EXPECT_GT(t.h()->domain.lengthMax, 4);
    }
  }
}

TEST(SIntervalHullExprTest, NarrowedStartLeavesASingleCompatibleCandidate) {
  HullTestModel t;
  SIntervalVar* a = t.member(true, 0, 1, 0, 20);
  t.member(true, 5, 9, 0, 20);
  t.build();
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.h()->domain.startMin, 0);
  EXPECT_EQ(t.h()->domain.startMax, 9);
  // The second member starts at 5 or later, so a hull starting by 3 must take its start from a,
  // and a's latest start of 1 becomes the hull's.
  t.h()->setStartMax(3);
  EXPECT_EQ(t.h()->domain.startMax, 1);
  EXPECT_TRUE(t.hull->startSide.singleCandidate);
  EXPECT_EQ(t.hull->startSide.innerSupport, a);
  // Present, the hull needs its only start candidate.
  t.h()->setPresent();
  EXPECT_TRUE(a->isPresent());
  EXPECT_EQ(t.model.conflict, nullptr);
}

TEST(SIntervalHullExprTest, HullPresenceReachesTheMembers) {
  {
    HullTestModel t;
    t.member(true, 0, 5, 0, 20);
    t.member(true, 3, 8, 0, 20);
    t.member(true, 2, 9, 0, 20);
    t.build();
    ASSERT_TRUE(t.post());
    // A present member would make the hull present, so an absent hull has all its members absent.
    t.h()->setAbsent();
    for (SIntervalVar* m : t.members) EXPECT_TRUE(m->isAbsent());
  }
  {
    HullTestModel t;
    SIntervalVar* a = t.member(true, 0, 2, 0, 20);
    SIntervalVar* b = t.member(true, 5, 8, 0, 20);
    t.build();
    ASSERT_TRUE(t.post());
    // b starts at 5 or later and cannot give a start of 4 or less, so a present hull needs a. Once
    // a is there b may come or not, and its presence stays open.
    t.h()->setStartMax(4);
    t.h()->setPresent();
    EXPECT_TRUE(a->isPresent());
    EXPECT_FALSE(b->isPresenceFixed());
  }
}

TEST(SIntervalHullExprTest, LazyModeCountsFixedStartCandidates) {
  HullTestModel t;
  SIntervalVar* a = t.member(false, 0, 10, 0, 30);
  SIntervalVar* b = t.member(false, 0, 10, 0, 30);
  t.build();
  ASSERT_TRUE(t.post());
  t.model.setFlag(SModel::kLazyMode);
  const SIntervalDomain& h = t.h()->domain;
  a->setStartRange(7, 7);
  EXPECT_EQ(h.startMax, 7);
  // b may still start at 0, so fixing a lowers only the upper bound. Once both candidates are
  // fixed and present, the hull's start is known: min(7, 4) = 4.
  EXPECT_EQ(h.startMin, 0);
  b->setStartRange(4, 4);
  EXPECT_EQ(h.startMax, 4);
  EXPECT_EQ(h.startMin, 4);
  EXPECT_EQ(t.hull->startSide.nbFixedPresent, 2u);
  EXPECT_EQ(t.model.conflict, nullptr);
}

TEST(SIntervalHullExprTest, MemberGivenTwiceIsStoredAndPrintedOnce) {
  HullTestModel t;
  SIntervalVar* a = t.member(true, 0, 5, 0, 20);
  SIntervalVar* b = t.member(true, 3, 8, 0, 20);
  // Replaces the list by hand, with b twice and out of creation order; the expression has to keep
  // one of each, a before b.
  t.members = {b, a, b};
  t.build();
  EXPECT_EQ(t.hull->members, (std::vector<SIntervalVar*>{a, b}));
  const std::string text = t.hull->print(true);
  EXPECT_NE(text.find(" = hull([" + a->print(false) + ", " + b->print(false) + "])"), std::string::npos) << text;
  EXPECT_EQ(text.rfind(t.hull->print(false) + " ", 0), 0u) << text;
  EXPECT_NE(text.find(t.h()->print(false)), std::string::npos) << text;
}

TEST(SIntervalHullExprTest, ListenersPrintTheirOwnerAndMember) {
  HullTestModel t;
  SIntervalVar* a = t.member(true, 0, 5, 0, 20);
  t.member(true, 3, 8, 0, 20);
  t.build();
  ASSERT_TRUE(t.post());
  const std::string expected = "listener " + t.hull->print(false) + "::_member_(" + a->print(false) + ")";
  int found = 0;
  for (const auto& listener : t.model.listeners) found += listener->print() == expected;
  // Start and end presence and range, length, push and pull of both sides.
  EXPECT_EQ(found, 9);
}

TEST(SIntervalHullExprTest, RestoreBringsBackTheCandidatesAndRecomputesBothSides) {
  HullTestModel t;
  SIntervalVar* a = t.member(true, 0, 2, 4, 6);
  SIntervalVar* b = t.member(true, 1, 3, 5, 9);
  SIntervalVar* c = t.member(true, 2, 4, 3, 8);
  t.build();
  ASSERT_TRUE(t.post());
  // A copy, like the two candidate lists below, because the narrowings change the live ones.
  const SIntervalDomain before = t.h()->domain;
  const auto startBefore = t.hull->startSide.candidates;
  const auto endBefore = t.hull->endSide.candidates;
  a->setAbsent();
  b->setAbsent();
  c->setPresent();
  EXPECT_EQ(t.h()->domain.startMin, 2);
  EXPECT_EQ(t.hull->startSide.candidates, std::vector<SIntervalVar*>{c});
  // No save was made in this test, so the state expected back is the one after posting, with a's
  // presence open again.
  ASSERT_TRUE(t.model.propagateFromScratch(false));
  EXPECT_EQ(t.hull->startSide.candidates, startBefore);
  EXPECT_EQ(t.hull->endSide.candidates, endBefore);
  EXPECT_EQ(t.h()->domain, before);
  EXPECT_FALSE(a->isPresenceFixed());
}

// ---------------------------------------------------------------- oracle

namespace hull_oracle {

// What the test imposed on a variable: the ranges and presence narrowings
// an assignment must satisfy.
struct Imposed {
  // Both false leaves presence open. Both true can come from two narrowings and allows nothing,
  // neither a placement nor absence.
  bool present = false;
  bool absent = false;
  std::int64_t s0, s1, e0, e1, l0, l1;

  // Tests a present placement only; whether absence is allowed follows from the present flag,
  // which the enumeration reads itself.
  bool admits(std::int64_t s, std::int64_t e) const {
    return !absent && s0 <= s && s <= s1 && e0 <= e && e <= e1 && l0 <= e - s && e - s <= l1;
  }
};

// The bounds of the values one variable takes over the feasible
// assignments.
struct Support {
  bool canBeAbsent = false;
  bool canBePresent = false;
  std::int64_t s0 = kSPlusInf, s1 = kSMinusInf, e0 = kSPlusInf, e1 = kSMinusInf, l0 = kSPlusInf, l1 = kSMinusInf;

  void addPresent(std::int64_t s, std::int64_t e) {
    canBePresent = true;
    s0 = std::min(s0, s);
    s1 = std::max(s1, s);
    e0 = std::min(e0, e);
    e1 = std::max(e1, e);
    l0 = std::min(l0, e - s);
    l1 = std::max(l1, e - s);
  }
};

struct Option {
  bool present;
  std::int64_t s, e;
};

// A precedence between two members, holding when both are present:
// point(to) >= point(from) + delay, a point being the start or the end.
struct Arc {
  std::size_t from, to;
  bool fromEnd, toEnd;
  std::int64_t delay;
};

// Every feasible assignment of the members, the hull following from it.
// Returns the supports: one per member, the hull's last.
std::vector<Support> enumerate(const std::vector<Imposed>& members, const Imposed& hull, const std::vector<Arc>& arcs) {
  const std::size_t n = members.size();
  std::vector<std::vector<Option>> options(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!members[i].present) options[i].push_back({false, 0, 0});
    for (std::int64_t s = members[i].s0; s <= members[i].s1; ++s) {
      for (std::int64_t e = std::max(s, members[i].e0); e <= members[i].e1; ++e) {
        if (members[i].admits(s, e)) options[i].push_back({true, s, e});
      }
    }
  }
  std::vector<Support> supports(n + 1);
  for (const auto& list : options) {
    // A member without any option makes the instance infeasible. The supports go back with both
    // flags false, which the caller reads as such, and the walk below does not index an empty
    // list.
    if (list.empty()) return supports;
  }
  std::vector<std::size_t> pick(n, 0);
  for (;;) {
    bool any = false;
    // The hull is not enumerated: it runs from the smallest start to the largest end of the
    // present members. Members at 2..4 and 3..7 give 2..7.
    std::int64_t s = kSPlusInf, e = kSMinusInf;
    for (std::size_t i = 0; i < n; ++i) {
      const Option& o = options[i][pick[i]];
      if (!o.present) continue;
      any = true;
      s = std::min(s, o.s);
      e = std::max(e, o.e);
    }
    bool feasible = any ? hull.admits(s, e) : !hull.present;
    for (const Arc& arc : arcs) {
      const Option& u = options[arc.from][pick[arc.from]];
      const Option& v = options[arc.to][pick[arc.to]];
      // An arc with an absent member imposes nothing. Otherwise a source point at 2 with delay 3
      // asks for a target point of at least 5.
      if (u.present && v.present && (arc.toEnd ? v.e : v.s) < (arc.fromEnd ? u.e : u.s) + arc.delay) feasible = false;
    }
    if (feasible) {
      for (std::size_t i = 0; i < n; ++i) {
        const Option& o = options[i][pick[i]];
        if (o.present) {
          supports[i].addPresent(o.s, o.e);
        } else {
          supports[i].canBeAbsent = true;
        }
      }
      if (any) {
        supports[n].addPresent(s, e);
      } else {
        supports[n].canBeAbsent = true;
      }
    }
    std::size_t i = 0;
    while (i < n && ++pick[i] == options[i].size()) pick[i++] = 0;
    if (i == n) break;
  }
  return supports;
}

std::string describe(const std::vector<SIntervalVar*>& members, const SIntervalVar* hull,
                     const std::vector<Arc>& arcs, const std::vector<std::string>& steps) {
  std::ostringstream out;
  for (const Arc& a : arcs) {
    out << members[a.from]->print(false) << (a.fromEnd ? ".end" : ".start") << " + " << a.delay << " <= "
        << members[a.to]->print(false) << (a.toEnd ? ".end" : ".start") << "\n";
  }
  for (const SIntervalVar* m : members) out << m->print(true) << "\n";
  out << "hull " << hull->print(true) << "\n";
  for (const std::string& step : steps) out << "  " << step << "\n";
  return out.str();
}

// The propagated domain covers the support; for the hull, the start min
// and the end max are exactly the support's.
void expectCovers(const SIntervalVar* var, const Support& support, bool exactOuter, const std::string& context) {
  const SIntervalDomain& d = var->domain;
  if (support.canBeAbsent) {
    EXPECT_FALSE(var->isPresent()) << var->print(false) << "\n" << context;
  }
  if (!support.canBePresent) return;
  ASSERT_FALSE(var->isAbsent()) << var->print(false) << "\n" << context;
  EXPECT_LE(d.startMin, support.s0) << var->print(false) << "\n" << context;
  EXPECT_GE(d.startMax, support.s1) << var->print(false) << "\n" << context;
  EXPECT_LE(d.endMin, support.e0) << var->print(false) << "\n" << context;
  EXPECT_GE(d.endMax, support.e1) << var->print(false) << "\n" << context;
  EXPECT_LE(d.lengthMin, support.l0) << var->print(false) << "\n" << context;
  EXPECT_GE(d.lengthMax, support.l1) << var->print(false) << "\n" << context;
  // These two bounds must not be looser than the support either, while the hull's other bounds may
  // stay wider.
  if (exactOuter) {
    EXPECT_EQ(d.startMin, support.s0) << var->print(false) << " start min\n" << context;
    EXPECT_EQ(d.endMax, support.e1) << var->print(false) << " end max\n" << context;
  }
}

}  // namespace hull_oracle

TEST(SIntervalHullExprTest, DomainsCoverEveryFeasibleAssignmentAndBoundTheHullExactly) {
  using hull_oracle::Imposed;
  // The engine's numbers are the same everywhere for a given seed, but the standard leaves the
  // distribution's algorithm open, so another standard library can draw other rounds.
  std::mt19937 engine(20261229);
  auto draw = [&](int lo, int hi) { return static_cast<std::int64_t>(std::uniform_int_distribution<int>(lo, hi)(engine)); };
  constexpr std::int64_t kHorizon = 8;
  int conflicts = 0, checks = 0, restores = 0, exactRounds = 0;
  for (int round = 0; round < 800; ++round) {
    HullTestModel t;
    std::vector<Imposed> imposed;
    const int n = static_cast<int>(draw(2, 4));
    for (int i = 0; i < n; ++i) {
      Imposed d;
      d.s0 = draw(0, kHorizon - 2);
      d.s1 = std::min(kHorizon, d.s0 + draw(0, 3));
      // The end min can pass the horizon: d.s0 = 6 and a draw of 3 give 9, while d.e1 is capped at
      // 8. Such a member has no placement, so it is absent or, if imposed present, makes the
      // instance infeasible.
      d.e0 = d.s0 + draw(0, 3);
      d.e1 = std::min(kHorizon, d.e0 + draw(0, 3));
      d.l0 = draw(0, 1);
      d.l1 = draw(2, kHorizon);
      d.present = draw(0, 3) == 0;
      t.member(!d.present, d.s0, d.s1, d.e0, d.e1, d.l0, d.l1);
      imposed.push_back(d);
    }
    // Precedences between members let the network drop members that can
    // never give an end of the hull.
    std::vector<hull_oracle::Arc> arcs;
    for (int k = static_cast<int>(draw(0, 2)); k > 0; --k) {
      const auto from = static_cast<std::size_t>(draw(0, n - 1));
      // A shift of 1..n-1 modulo n never returns to from: with n = 3, from = 2 and a shift of 2,
      // to is 1.
      const auto to = (from + static_cast<std::size_t>(draw(1, n - 1))) % static_cast<std::size_t>(n);
      const hull_oracle::Arc arc{from, to, draw(0, 1) == 1, draw(0, 1) == 1, draw(-1, 3)};
      auto point = [&](std::size_t i, bool end) -> SPrecNetNode* {
        if (end) return t.members[i]->endNode;
        return t.members[i]->startNode;
      };
      t.model.addPrecedenceArc(point(from, arc.fromEnd), arc.delay, point(to, arc.toEnd), false);
      arcs.push_back(arc);
    }
    t.build();
    // Half the rounds run in lazy mode, where only fixed members propagate:
    // there the domains are checked for covering the assignments only.
    const bool lazy = round % 2 == 1;
    // The hull's own bounds are exact; with precedences between members
    // the enumeration also reasons on those, which the hull does not.
    const bool exact = !lazy && arcs.empty();
    exactRounds += exact;
    // These ranges restrict nothing yet: members are placed within 0..8, well inside -8..24 for
    // start and end and 0..24 for length.
    Imposed hull{false, false, -kHorizon, 3 * kHorizon, -kHorizon, 3 * kHorizon, 0, 3 * kHorizon};
    std::vector<SIntervalVar*> all = t.members;
    all.push_back(t.h());
    std::vector<std::string> steps;
    // Compares all domains with a fresh enumeration of what has been imposed so far. Returns true
    // only if the round can go on: no conflict, a feasible instance and no failed expectation.
    // False is therefore not itself a failure, and callers ask HasFailure() to tell the cases
    // apart.
    auto check = [&](const std::string& when) {
      std::vector<Imposed> current = imposed;
      const auto supports = hull_oracle::enumerate(current, hull, arcs);
      const bool empty = !supports.back().canBeAbsent && !supports.back().canBePresent;
      const std::string context = when + "\n" + hull_oracle::describe(t.members, t.h(), arcs, steps);
      if (t.model.conflict != nullptr) {
        ++conflicts;
        EXPECT_TRUE(empty) << "conflict with a feasible assignment " << context;
        return false;
      }
      // Propagation may overlook that nothing is feasible; this ends the round without a failure.
      if (empty) return false;
      ++checks;
      for (std::size_t i = 0; i < t.members.size(); ++i) {
        hull_oracle::expectCovers(t.members[i], supports[i], false, context);
      }
      hull_oracle::expectCovers(t.h(), supports.back(), exact, context);
      return !testing::Test::HasFailure();
    };
    // Imposes a random narrowing on variable k (the hull when k = n).
    auto narrow = [&]() {
      const std::size_t k = static_cast<std::size_t>(draw(0, n));
      SIntervalVar* v = all[k];
      // A reference, so the narrowing is written to the enumeration's side while v gets the same
      // bound on the propagated side. If the two differed, the comparison would say nothing about
      // the hull.
      Imposed& d = k == static_cast<std::size_t>(n) ? hull : imposed[k];
      const std::int64_t value = draw(0, kHorizon);
      const int kind = static_cast<int>(draw(0, 7));
      static const char* const kNames[] = {"present",   "absent",  "startMin", "startMax",
                                           "endMin",    "endMax",  "lengthMin", "lengthMax"};
      steps.push_back(v->print(false) + " " + kNames[kind] + " " + std::to_string(value));
      switch (kind) {
        case 0: d.present = true; v->setPresent(); break;
        // Contradictions in presence are not filtered out: a variable imposed both present and
        // absent is one way a round becomes infeasible.
        case 1: d.absent = true; v->setAbsent(); break;
        case 2: d.s0 = std::max(d.s0, value); v->setStartMin(value); break;
        case 3: d.s1 = std::min(d.s1, value); v->setStartMax(value); break;
        case 4: d.e0 = std::max(d.e0, value); v->setEndMin(value); break;
        case 5: d.e1 = std::min(d.e1, value); v->setEndMax(value); break;
        case 6: d.l0 = std::max(d.l0, value / 2); v->setLengthMin(value / 2); break;
        default: d.l1 = std::min(d.l1, value); v->setLengthMax(value); break;
      }
    };
    if (!t.post()) {
      // check() is called for its own expectations. After a conflict it returns false, and the
      // second operand then lets the round pass as a rightly refused instance.
      ASSERT_TRUE(check("after posting") || t.model.conflict != nullptr);
      continue;
    }
    if (lazy) t.model.setFlag(SModel::kLazyMode);
    if (!check("after posting")) {
      if (testing::Test::HasFailure()) return;
      continue;
    }
    // A save point in the middle of the narrowings: a restore comes back to
    // the domains at that point.
    const int saveAt = static_cast<int>(draw(0, 2));
    std::vector<SIntervalDomain> saved;
    std::vector<Imposed> savedImposed;
    Imposed savedHull = hull;
    for (int step = 0; step < 5; ++step) {
      // The save comes before the step's narrowing, so the domains, the impositions and the
      // model's save all describe the state that the last check accepted.
      if (step == saveAt) {
        t.model.saveAll();
        saved.clear();
        for (SIntervalVar* v : all) saved.push_back(v->domain);
        savedImposed = imposed;
        savedHull = hull;
        steps.push_back("save");
      }
      narrow();
      if (!check("after a narrowing")) break;
    }
    if (testing::Test::HasFailure()) return;
    // A round that broke off before step saveAt has saved nothing to come back to.
    if (saved.empty()) continue;
    const bool consistent = t.model.propagateFromScratch(false);
    steps.push_back("restore");
    // The saved state had passed a check, so a feasible assignment exists and the restore may not
    // end in a conflict.
    ASSERT_TRUE(consistent) << hull_oracle::describe(t.members, t.h(), arcs, steps);
    // The enumeration's side has to go back too, or later checks would still apply the narrowings
    // undone by the restore.
    imposed = savedImposed;
    hull = savedHull;
    for (std::size_t i = 0; i < all.size() && !lazy; ++i) {
      ASSERT_EQ(all[i]->domain, saved[i]) << all[i]->print(false) << " after restore\n"
                                          << hull_oracle::describe(t.members, t.h(), arcs, steps);
    }
    ++restores;
    if (lazy && !check("after the restore")) continue;
    // One more narrowing shows whether the expression still reacts correctly from its restored
    // state, not just whether the domains look the same. The result of check() is ignored, as a
    // conflict is a valid end here.
    narrow();
    check("after a narrowing past the restore");
    if (testing::Test::HasFailure()) return;
  }
  // Rounds can end early in several ways, so these floors keep the test from passing without
  // having compared much. For the last one, 400 rounds are not lazy and about one in three of
  // those draws no arc, near 133 in all.
  EXPECT_GT(checks, 1000);
  EXPECT_GT(conflicts, 10);
  EXPECT_GT(restores, 100);
  EXPECT_GT(exactRounds, 100);
}

}  // namespace vorlan
