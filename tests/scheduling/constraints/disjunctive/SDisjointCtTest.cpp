/*
 * Tests the plain and group disjunctive constraints, and the free time line behind the plain one,
 * mostly by comparing propagation with brute force on tiny instances. In the random tests the
 * tasks are enumerated into a list of feasible placements, the same tasks are built into a model
 * and posted, and the surviving domains must still contain the listed placements. The check is
 * one-sided: weak propagation passes, while losing a schedule or failing when one exists does not.
 * The remaining tests call constraint methods directly on hand-made intervals. The lazy-mode ones
 * set the flag before restore, because the pull and push calls that follow work on the state
 * restore leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace sdisjointcttest {

// The arguments are the optional flag followed by the bounds of start, end and length, so equal
// pairs leave nothing to decide: 5 and 9 give start 5, end 9 and length 4.
inline SIntervalVar* fixedInterval(SModel& model, std::int64_t s, std::int64_t e) {
  return model.createIntervalVar(false, s, s, e, e, e - s, e - s);
}

// The n intervals are present, of length 2, and interchangeable: starts 0 to 10 and therefore ends
// 2 to 12. None of them is fixed.
inline std::vector<SIntervalVar*> windows(SModel& model, int n) {
  std::vector<SIntervalVar*> out;
  for (int i = 0; i < n; ++i) out.push_back(model.createIntervalVar(false, 0, 10, 2, 12, 2, 2));
  return out;
}

// A random small resource: fixed lengths, windows, optional presences and
// (for the group form) group numbers.
struct OracleTask {
  // An optional task may be left out of a placement, which the enumeration records as INT64_MIN in
  // place of a start.
  bool optional;
  // lo and hi are inclusive bounds of the start, not of the end; the latest end is hi + len.
  std::int64_t lo, hi, len;
  // Read only when form is 1. Form 0 is the plain constraint, form 1 the group constraint with
  // group numbers, and form 2 the group constraint with a null group array, where all tasks count
  // as one group.
  long long group;
};

// Renders an instance for failure messages, since the tasks are random and otherwise invisible. An
// optional task with starts 2 to 5, length 3 and group 1 appears as "?[2, 5]+3 g1".
inline std::string oracleText(int form, const std::vector<OracleTask>& tasks) {
  std::ostringstream out;
  out << "form " << form << ": ";
  for (const OracleTask& t : tasks) {
    out << (t.optional ? "?" : "") << "[" << t.lo << ", " << t.hi << "]+" << t.len << " g" << t.group << "  ";
  }
  return out.str();
}

inline std::string matrixText(const std::vector<std::vector<std::int64_t>>& m) {
  std::ostringstream out;
  for (const auto& row : m) {
    out << "(";
    for (std::int64_t v : row) out << " " << v;
    out << " )";
  }
  return out.str();
}

// Whether two placed present tasks may share the resource: apart, or (same
// group of a group form) identical.
// The transition times of the resource (empty: none), required here between
// every ordered pair of present tasks: with neighbours only the schedules
// are a superset, so this check is weaker but never wrong.
using OracleMatrix = std::vector<std::vector<std::int64_t>>;

inline std::int64_t oracleTransition(const OracleMatrix& m, std::size_t a, std::size_t b) {
  return m.empty() ? 0 : m[a][b];
}

// Symmetric test of one pair, with the transition of the matching direction added to the gap. With
// a at 3, length 2 and transition 1 to b, b may start at 6 but not at 5, because 3 + 2 + 1 = 6.
// The coincidence rule below ignores the transition, so members of one batch need no gap even when
// the matrix has a positive entry.
inline bool oracleCompatible(int form, const OracleMatrix& m, std::size_t ia, const OracleTask& a, std::int64_t sa,
                             std::size_t ib, const OracleTask& b, std::int64_t sb) {
  if (sa + a.len + oracleTransition(m, ia, ib) <= sb || sb + b.len + oracleTransition(m, ib, ia) <= sa) return true;
  const bool sameGroup = form == 2 || (form == 1 && a.group == b.group);
  return form != 0 && sameGroup && sa == sb && a.len == b.len;
}

// Every feasible placement: start per task, or INT64_MIN when absent.
inline void oracleEnumerate(int form, const OracleMatrix& m, const std::vector<OracleTask>& tasks,
                            std::vector<std::int64_t>& current, std::vector<std::vector<std::int64_t>>& out) {
  // Depth-first search: current holds the choices for tasks 0 to k-1, and k is the task being
  // placed. Each recursive call is bracketed by a push and a pop, so the vector is unchanged when
  // control returns here.
  const std::size_t k = current.size();
  if (k == tasks.size()) {
    out.push_back(current);
    return;
  }
  const OracleTask& t = tasks[k];
  // Absence is tried without a compatibility check because an absent task takes no room. It is an
  // extra branch, so the same optional task is also tried at each start below.
  if (t.optional) {
    current.push_back(INT64_MIN);
    oracleEnumerate(form, m, tasks, current, out);
    current.pop_back();
  }
  for (std::int64_t s = t.lo; s <= t.hi; ++s) {
    bool ok = true;
    // Checking the new start against the earlier tasks is enough, as the rule is pairwise and the
    // earlier ones were checked among themselves. Pruning here keeps the list small; without it
    // five optional tasks with seven starts would give 8^5 = 32768 combinations.
    for (std::size_t j = 0; j < k && ok; ++j) {
      if (current[j] != INT64_MIN) ok = oracleCompatible(form, m, j, tasks[j], current[j], k, t, s);
    }
    if (!ok) continue;
    current.push_back(s);
    oracleEnumerate(form, m, tasks, current, out);
    current.pop_back();
  }
}

// Whether the model's intervals still hold the placement.
inline bool oracleHolds(const std::vector<SIntervalVar*>& iv, const std::vector<OracleTask>& tasks,
                        const std::vector<std::int64_t>& placement) {
  // Compares bounds only, so it tells whether the placement was cut off by a bound or a presence
  // decision, not whether the domains are as tight as they could be.
  for (std::size_t i = 0; i < iv.size(); ++i) {
    const SIntervalDomain& d = iv[i]->domain;
    // A task absent in the placement needs an interval that has not been forced present; undecided
    // is good enough. Its sentinel must not reach the bound checks below, where it would be taken
    // for a start.
    if (placement[i] == INT64_MIN) {
      if (d.present != 0) return false;
      continue;
    }
    if (d.absent != 0) return false;
    if (placement[i] < d.startMin || placement[i] > d.startMax) return false;
    // The end has its own bounds, which may be narrowed separately from the start. Lengths are
    // fixed here, so the end to look for is start plus len.
    if (placement[i] + tasks[i].len < d.endMin || placement[i] + tasks[i].len > d.endMax) return false;
  }
  return true;
}

// Whether the placement agrees with a ranked head: the head's intervals
// present, each one after its predecessor's end (or, same group of a group
// form, identical to it), and every other present interval after the last.
inline bool oracleFollowsHead(int form, const OracleMatrix& m, const std::vector<OracleTask>& tasks,
                              const std::vector<std::int64_t>& p, const std::vector<std::uint32_t>& head) {
  // One-way counterpart of oracleCompatible: b may come after a or coincide with it, but b before
  // a is rejected.
  auto follows = [&](std::uint32_t a, std::uint32_t b) {
    if (p[a] + tasks[a].len + oracleTransition(m, a, b) <= p[b]) return true;
    const bool sameGroup = form == 2 || (form == 1 && tasks[a].group == tasks[b].group);
    return form != 0 && sameGroup && p[a] == p[b] && tasks[a].len == tasks[b].len;
  };
  // Only neighbours in the head are compared. Lengths are at least 1 in these tests, so following
  // is passed along the chain, and the placements given here were already found pairwise
  // compatible.
  for (std::size_t h = 0; h < head.size(); ++h) {
    if (p[head[h]] == INT64_MIN) return false;
    if (h > 0 && !follows(head[h - 1], head[h])) return false;
  }
  if (head.empty()) return true;
  // Unranked present tasks are compared with the last ranked one only, as the ones before it end
  // no later. Absent tasks cannot contradict a head that does not contain them.
  for (std::uint32_t j = 0; j < tasks.size(); ++j) {
    if (p[j] == INT64_MIN || std::find(head.begin(), head.end(), j) != head.end()) continue;
    if (!follows(head.back(), j)) return false;
  }
  return true;
}

}  // namespace sdisjointcttest

// Ranking intervals one after another, against every feasible schedule
// that follows the ranked head.
TEST(SDisjointCtOracle, RankingKeepsEveryFollowingSchedule) {
  using namespace sdisjointcttest;
  // The sequence of mt19937 is fixed by the standard and the values are reduced with a plain
  // modulo, so the same instances come up on each run. Adding or removing a draw shifts all later
  // rounds.
  std::mt19937 rng(9001);
  for (int round = 0; round < 600; ++round) {
    // The three forms take turns, 200 rounds each, on 3 to 5 tasks. The small ranges below make
    // overlaps frequent and keep the enumeration short.
    const int form = round % 3;
    const int n = 3 + static_cast<int>(rng() % 3);
    std::vector<OracleTask> tasks;
    for (int i = 0; i < n; ++i) {
      OracleTask t;
      t.optional = rng() % 3 == 0;
      t.lo = static_cast<std::int64_t>(rng() % 6);
      t.hi = t.lo + static_cast<std::int64_t>(rng() % 7);
      t.len = 1 + static_cast<std::int64_t>(rng() % 3);
      t.group = form == 1 ? static_cast<long long>(rng() % 2) : 0;
      tasks.push_back(t);
    }
    OracleMatrix m;
    // About half of the rounds have transition times of 0 to 2 with a zero diagonal. They need not
    // satisfy the triangle inequality: 0 to 1 may cost 2 while both legs through 2 cost 0.
    if (rng() % 2 == 0) {
      m.assign(tasks.size(), std::vector<std::int64_t>(tasks.size(), 0));
      for (std::size_t a = 0; a < tasks.size(); ++a) {
        for (std::size_t b = 0; b < tasks.size(); ++b) m[a][b] = a == b ? 0 : static_cast<std::int64_t>(rng() % 3);
      }
    }
    std::vector<std::vector<std::int64_t>> feasible;
    std::vector<std::int64_t> current;
    oracleEnumerate(form, m, tasks, current, feasible);
    SModel model;
    std::vector<SIntervalVar*> iv;
    for (const OracleTask& t : tasks) {
      // With a fixed length the end window is the start window shifted by len, so the domains
      // given to the model match the ones enumerated.
      iv.push_back(model.createIntervalVar(t.optional, t.lo, t.hi, t.lo + t.len, t.hi + t.len, t.len, t.len));
    }
    SConstantMatrix* matrix = m.empty() ? nullptr : model.create<SConstantMatrix>(m);
    SDisjointBaseCt* ct = nullptr;
    if (form == 0) {
      ct = model.create<SDisjointCt>(iv, matrix, nullptr, nullptr);
    } else {
      std::vector<std::int64_t> groups;
      for (const OracleTask& t : tasks) groups.push_back(t.group);
      ct = model.create<SDisjointGroupCt>(iv, form == 1 ? model.createConstantArray(groups) : nullptr, matrix,
                                          nullptr, nullptr);
    }
    model.addConstraint(ct);
    std::string text = oracleText(form, tasks) + (m.empty() ? "" : "with " + matrixText(m));
    // A failure at posting leaves nothing to rank. Whether such a failure is justified is checked
    // by PropagationKeepsEveryFeasibleSchedule.
    if (!stest::postExpressions(model)) continue;
    // Reads the ranked prefix afresh on each call, because propagation can extend it beyond the
    // interval that was appended.
    auto currentHead = [ct]() {
      std::vector<std::uint32_t> out;
      for (std::uint32_t p = 0; p < ct->list->domain.headSize(); ++p) out.push_back(ct->list->domain.elementAt(p));
      return out;
    };
    // A ranked head the constraint deduced must hold in every schedule.
    std::vector<std::uint32_t> head = currentHead();
    for (const std::vector<std::int64_t>& p : feasible) {
      ASSERT_TRUE(oracleFollowsHead(form, m, tasks, p, head)) << text << " deduces a wrong head";
    }
    // Up to two ranking decisions are made in a row, so the second starts from a state already
    // narrowed by the first.
    for (int step = 0; step < 2; ++step) {
      std::vector<std::uint32_t> candidates;
      for (std::uint32_t e = 0; e < iv.size(); ++e) {
        if (ct->list->domain.isCandidate(e)) candidates.push_back(e);
      }
      if (candidates.empty()) break;
      const std::uint32_t c = candidates[rng() % candidates.size()];
      text += " rank " + std::to_string(c);
      // The expected head is extended and the surviving placements are selected before the
      // constraint is touched, so the expectation does not depend on what propagation does.
      head.push_back(c);
      std::vector<std::vector<std::int64_t>> kept;
      for (const std::vector<std::int64_t>& p : feasible) {
        if (oracleFollowsHead(form, m, tasks, p, head)) kept.push_back(p);
      }
      ct->list->appendHead(c);
      // A conflict is right only if no placement follows the new head. The reverse is not
      // demanded: with kept empty and no conflict, the loop below simply has nothing to check.
      if (model.conflict != nullptr) {
        EXPECT_TRUE(kept.empty()) << text << " fails";
        break;
      }
      head = currentHead();
      for (const std::vector<std::int64_t>& p : kept) {
        ASSERT_TRUE(oracleHolds(iv, tasks, p)) << text << " loses a schedule";
        ASSERT_TRUE(oracleFollowsHead(form, m, tasks, p, head)) << text << " deduces a wrong head";
      }
      // The ranking is now a commitment, so the next step is measured against the placements that
      // respect it and not against the original list.
      feasible = kept;
    }
  }
}

// The constraints against every feasible schedule of small random
// resources, at the first propagation and after a random narrowing: no
// schedule is lost, and a failure means there is none.
TEST(SDisjointCtOracle, PropagationKeepsEveryFeasibleSchedule) {
  using namespace sdisjointcttest;
  std::mt19937 rng(4242);
  // Count the rounds in which the first propagation moved a start bound, so the final expectations
  // can tell real filtering from a constraint that does nothing and would pass the other checks.
  // The group counter covers forms 1 and 2.
  int narrowedGroup = 0;
  int narrowedPlain = 0;
  for (int round = 0; round < 600; ++round) {
    const int form = round % 3;
    const int n = 3 + static_cast<int>(rng() % 3);
    std::vector<OracleTask> tasks;
    for (int i = 0; i < n; ++i) {
      OracleTask t;
      t.optional = rng() % 3 == 0;
      t.lo = static_cast<std::int64_t>(rng() % 7);
      t.hi = t.lo + static_cast<std::int64_t>(rng() % 6);
      t.len = 1 + static_cast<std::int64_t>(rng() % 3);
      t.group = form == 1 ? static_cast<long long>(rng() % 2) : 0;
      tasks.push_back(t);
    }
    OracleMatrix m;
    if (rng() % 2 == 0) {
      m.assign(tasks.size(), std::vector<std::int64_t>(tasks.size(), 0));
      for (std::size_t a = 0; a < tasks.size(); ++a) {
        for (std::size_t b = 0; b < tasks.size(); ++b) m[a][b] = a == b ? 0 : static_cast<std::int64_t>(rng() % 3);
      }
    }
    std::vector<std::vector<std::int64_t>> feasible;
    std::vector<std::int64_t> current;
    oracleEnumerate(form, m, tasks, current, feasible);
    SModel model;
    std::vector<SIntervalVar*> iv;
    for (const OracleTask& t : tasks) {
      iv.push_back(model.createIntervalVar(t.optional, t.lo, t.hi, t.lo + t.len, t.hi + t.len, t.len, t.len));
    }
    SConstantMatrix* matrix = m.empty() ? nullptr : model.create<SConstantMatrix>(m);
    SConstraint* ct = nullptr;
    if (form == 0) {
      ct = model.create<SDisjointCt>(iv, matrix, nullptr, nullptr);
    } else {
      std::vector<std::int64_t> groups;
      for (const OracleTask& t : tasks) groups.push_back(t.group);
      ct = model.create<SDisjointGroupCt>(iv, form == 1 ? model.createConstantArray(groups) : nullptr, matrix,
                                          nullptr, nullptr);
    }
    model.addConstraint(ct);
    const std::string text = oracleText(form, tasks) + (m.empty() ? "" : "with " + matrixText(m));
    // Posting may fail only when the enumeration found nothing. Not failing on an infeasible
    // instance is accepted, since propagation is not required to be complete.
    if (!stest::postExpressions(model)) {
      EXPECT_TRUE(feasible.empty()) << text << " fails at the first propagation";
      continue;
    }
    for (const std::vector<std::int64_t>& p : feasible) {
      ASSERT_TRUE(oracleHolds(iv, tasks, p)) << text << " loses a schedule at the first propagation";
    }
    for (std::size_t i = 0; i < iv.size(); ++i) {
      if (iv[i]->domain.startMin != tasks[i].lo || iv[i]->domain.startMax != tasks[i].hi) {
        ++(form == 0 ? narrowedPlain : narrowedGroup);
        break;
      }
    }
    // Narrow one start and propagate again.
    const std::size_t k = rng() % iv.size();
    // A copy, so cut and the test for a decided interval rest on the bounds before the change.
    const SIntervalDomain d = iv[k]->domain;
    // An absent or fixed interval has no start to narrow, and equal bounds would also make the
    // modulus below zero.
    if (d.absent != 0 || d.startMax <= d.startMin) continue;
    // cut lies between startMin + 1 and startMax, so either half is non-empty and strictly
    // smaller. For starts 3 to 7 the offset is 0 to 3 and cut 4 to 7; with cut 5 the start becomes
    // 5 to 7 or 3 to 4.
    const std::int64_t cut = d.startMin + 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(d.startMax - d.startMin));
    const bool raiseMin = rng() % 2 == 0;
    if (raiseMin) {
      iv[k]->setStartMin(cut);
    } else {
      iv[k]->setStartMax(cut - 1);
    }
    std::vector<std::vector<std::int64_t>> kept;
    for (const std::vector<std::int64_t>& p : feasible) {
      // Placements without interval k survive either way, because narrowing the start of an
      // optional interval does not make it present.
      if (p[k] == INT64_MIN || (raiseMin ? p[k] >= cut : p[k] <= cut - 1)) kept.push_back(p);
    }
    const std::string text2 = text + (raiseMin ? " start min " : " start max ") + std::to_string(raiseMin ? cut : cut - 1) +
                              " on " + std::to_string(k);
    if (model.conflict != nullptr) {
      EXPECT_TRUE(kept.empty()) << text2 << " fails";
      continue;
    }
    for (const std::vector<std::int64_t>& p : kept) {
      ASSERT_TRUE(oracleHolds(iv, tasks, p)) << text2 << " loses a schedule";
    }
  }
  // The first propagation narrows a fair share of the instances.
  EXPECT_GT(narrowedPlain, 20);
  EXPECT_GT(narrowedGroup, 20);
}

// The free time line against a unit-slot occupancy model: a fixed interval
// [s, e] fits exactly when none of the slots s .. e-1 is taken.
TEST(SDisjointCtFreeRanges, AgreesWithSlotOccupancy) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 400; ++round) {
    SDisjointFreeRanges ranges;
    ranges.reset();
    std::vector<bool> taken(40, false);
    std::ostringstream trace;
    for (int step = 0; step < 8; ++step) {
      const std::int64_t s = static_cast<std::int64_t>(rng() % 30);
      // The length is 0 to 5, so empty intervals occur and must be accepted without taking
      // anything. The largest end is 29 + 5 = 34, inside the 40 slots.
      const std::int64_t e = s + static_cast<std::int64_t>(rng() % 6);
      trace << "[" << s << ", " << e << "] ";
      bool expected = true;
      for (std::int64_t t = s; t < e; ++t) expected = expected && !taken[static_cast<std::size_t>(t)];
      // take both asks and books: true means the range is now occupied. Touching ranges such as
      // [2, 5] and [5, 7] both fit, since slot 5 belongs to the second alone.
      ASSERT_EQ(ranges.take(s, e), expected) << trace.str();
      if (expected) {
        for (std::int64_t t = s; t < e; ++t) taken[static_cast<std::size_t>(t)] = true;
      }
      // The whole line is compared after each step, refused ones included, so a take that returns
      // false must leave no partial booking behind.
      for (std::int64_t t = 0; t < 40; ++t) ASSERT_EQ(ranges.isFree(t), !taken[static_cast<std::size_t>(t)]) << trace.str();
    }
  }
}

TEST(SDisjointCtFreeRanges, UnboundedSidesAndEmptyRanges) {
  SDisjointFreeRanges ranges;
  ranges.reset();
  // A range whose end lies before its start counts as empty: it is accepted and the single initial
  // free range stays whole.
  EXPECT_TRUE(ranges.take(1, -1));
  EXPECT_EQ(ranges.rangeCount(), 1U);
  EXPECT_TRUE(ranges.take(SDisjointFreeRanges::kLow, 0));
  EXPECT_TRUE(ranges.take(100, SDisjointFreeRanges::kHigh));
  // This range runs into the part taken from 100 upwards, and the next one into the part below 0.
  // Both must be refused as a whole, which the later success of [0, 100] confirms by needing all
  // that is left.
  EXPECT_FALSE(ranges.take(50, SDisjointFreeRanges::kHigh));
  EXPECT_FALSE(ranges.take(SDisjointFreeRanges::kLow, 10));
  EXPECT_TRUE(ranges.take(0, 100));
  EXPECT_FALSE(ranges.isFree(-5));
  EXPECT_FALSE(ranges.isFree(99));
}

// The earliest fit against the slot model: the first start t >= s whose
// slots t .. max(e, t + length) - 1 are all free, with the end of that free
// run (the unbounded last range when nothing is taken after t).
TEST(SDisjointCtFreeRanges, EarliestFitAgreesWithSlotOccupancy) {
  std::mt19937 rng(20261230);
  for (int round = 0; round < 300; ++round) {
    SDisjointFreeRanges ranges;
    ranges.reset();
    std::vector<bool> taken(40, false);
    std::ostringstream trace;
    for (int step = 0; step < 6; ++step) {
      const std::int64_t s = static_cast<std::int64_t>(rng() % 30);
      const std::int64_t e = s + 1 + static_cast<std::int64_t>(rng() % 6);
      // Refused ranges are dropped from the model and from the trace, so the trace lists what is
      // really occupied.
      if (ranges.take(s, e)) {
        trace << "[" << s << ", " << e << "] ";
        for (std::int64_t t = s; t < e; ++t) taken[static_cast<std::size_t>(t)] = true;
      }
    }
    // Slots from 40 up count as free, which guarantees that the search for a start below ends.
    auto isTaken = [&](std::int64_t t) { return t < 40 && taken[static_cast<std::size_t>(t)]; };
    for (int query = 0; query < 10; ++query) {
      const std::int64_t s = static_cast<std::int64_t>(rng() % 40);
      const std::int64_t length = 1 + static_cast<std::int64_t>(rng() % 5);
      const std::int64_t e = s + length + static_cast<std::int64_t>(rng() % 3);
      std::int64_t start = s;
      for (;; ++start) {
        bool free = true;
        // The end asked for is at least e, even if the length alone would finish sooner. With slot
        // 5 taken, s = 3, e = 7 and length = 2, starts 3 to 5 all need slot 5; start 6 needs slots
        // 6 and 7 and is the answer.
        for (std::int64_t t = start; t < std::max(e, start + length); ++t) free = free && !isTaken(t);
        if (free) break;
      }
      std::int64_t end = start;
      while (end < 40 && !isTaken(end)) ++end;
      // No slot above 34 can be taken and s is at most 39, so start stays below 40 and a run
      // without a taken slot after it stops at exactly 40. That stands for the unbounded last
      // range.
      if (end == 40) end = SDisjointFreeRanges::kHigh;
      const auto fit = ranges.earliestFit(s, e, length);
      ASSERT_EQ(fit.first, start) << trace.str() << " s=" << s << " e=" << e << " length=" << length;
      ASSERT_EQ(fit.second, end) << trace.str() << " s=" << s << " e=" << e << " length=" << length;
    }
  }
}

TEST(SDisjointCtPrint, IndicesOnlyWithMatrixOrUserList) {
  SModel model;
  std::vector<SIntervalVar*> iv = sdisjointcttest::windows(model, 3);
  // The absent interval is left out of the printed list, yet the indices of the others keep their
  // original positions, hence 0 and 2 in the expected texts.
  iv[1]->setAbsent();
  SDisjointCt* bare = model.create<SDisjointCt>(iv, nullptr, nullptr, nullptr);
  auto* matrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}});
  SDisjointCt* withMatrix = model.create<SDisjointCt>(iv, matrix, nullptr, nullptr);
  SListVar* list = model.createListVar(3);
  SDisjointCt* withList = model.create<SDisjointCt>(iv, nullptr, nullptr, list);
  const std::string a = iv[0]->print(false);
  const std::string c = iv[2]->print(false);
  EXPECT_EQ(bare->print(false), "c" + std::to_string(bare->id));
  EXPECT_EQ(bare->print(true), bare->print(false) + sObjectPrintPadding(*bare) + "disjoint([" + a + ", " + c + "])");
  EXPECT_EQ(withMatrix->print(true), withMatrix->print(false) + sObjectPrintPadding(*withMatrix) + "disjoint([" + a +
                                         ":0, " + c + ":2], " + matrix->print(false) + ")");
  EXPECT_EQ(withList->print(true), withList->print(false) + sObjectPrintPadding(*withList) + "disjoint([" + a + ":0, " +
                                       c + ":2], " + list->print(false) + ")");
}

TEST(SDisjointCtPrint, GroupNumbersFollowIndices) {
  SModel model;
  std::vector<SIntervalVar*> iv = sdisjointcttest::windows(model, 3);
  // Each item reads name, index, group, so the middle one prints as ":1:2". Without a group array
  // only the index follows the name, and the index appears here even without a matrix or a user
  // list.
  SConstantArray<long long>* groups = model.createConstantArray({0, 2, 2});
  SDisjointGroupCt* grouped = model.create<SDisjointGroupCt>(iv, groups, nullptr, nullptr, nullptr);
  SDisjointGroupCt* single = model.create<SDisjointGroupCt>(iv, nullptr, nullptr, nullptr, nullptr);
  std::vector<std::string> n;
  for (SIntervalVar* v : iv) n.push_back(v->print(false));
  EXPECT_EQ(grouped->print(true), grouped->print(false) + sObjectPrintPadding(*grouped) + "disjoint_group([" + n[0] +
                                      ":0:0, " + n[1] + ":1:2, " + n[2] + ":2:2])");
  EXPECT_EQ(single->print(true), single->print(false) + sObjectPrintPadding(*single) + "disjoint_group([" + n[0] +
                                     ":0, " + n[1] + ":1, " + n[2] + ":2])");
  // Groups 0, 2 and 2 give three representatives although only two numbers are in use; the null
  // group array gives one.
  EXPECT_EQ(grouped->representatives.size(), 3U);
  EXPECT_EQ(single->representatives.size(), 1U);
  EXPECT_EQ(grouped->classCode(), 25);
}

TEST(SDisjointCtTimeline, LeftWithMatrixOrSharedOrder) {
  SModel model;
  std::vector<SIntervalVar*> iv = sdisjointcttest::windows(model, 2);
  auto* matrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 1}, {1, 0}});
  SDisjointCt* plain = model.create<SDisjointCt>(iv, nullptr, nullptr, nullptr);
  SDisjointCt* withMatrix = model.create<SDisjointCt>(iv, matrix, nullptr, nullptr);
  SListVar* shared = model.createListVar(2);
  SDisjointCt* first = model.create<SDisjointCt>(iv, nullptr, nullptr, shared);
  SDisjointCt* second = model.create<SDisjointCt>(iv, nullptr, nullptr, shared);
  // Runs after all four exist, so both constraints on the shared list are known when the mode is
  // chosen. Finishing first before second is created would test a list with a single user instead.
  for (SDisjointCt* ct : {plain, withMatrix, first, second}) ct->finishConstruction();
  EXPECT_EQ(plain->timelineMode, 1);
  EXPECT_EQ(withMatrix->timelineMode, 0);
  EXPECT_EQ(first->timelineMode, 0);
  EXPECT_EQ(second->timelineMode, 0);
  EXPECT_EQ(plain->classCode(), 24);
  EXPECT_TRUE(plain->fixedRanges.positiveLength);
}

// Lazy mode in timeline mode: a fixed interval overlapping an earlier fixed
// one is the conflict; touching ones are not.
TEST(SDisjointCtTimeline, OverlapOfFixedIntervalsIsTheConflict) {
  SModel model;
  std::vector<SIntervalVar*> iv{sdisjointcttest::fixedInterval(model, 0, 5), sdisjointcttest::fixedInterval(model, 5, 9),
                                model.createIntervalVar(false, 0, 20, 0, 30, 3, 3),
                                sdisjointcttest::fixedInterval(model, 8, 12)};
  SDisjointCt* ct = model.create<SDisjointCt>(iv, nullptr, nullptr, nullptr);
  ct->finishConstruction();
  model.setFlag(SModel::kLazyMode);
  ct->restore();
  // Slot 8 is already covered by [5, 9], so the last interval is the one reported. The active
  // count is 1 because a single interval is unfixed.
  EXPECT_EQ(model.conflict, iv[3]);
  EXPECT_EQ(ct->activeCount, 1U);
  EXPECT_FALSE(ct->fixedRanges.isFree(4));
  EXPECT_FALSE(ct->fixedRanges.isFree(6));
  // Time 9 lies inside the conflicting [8, 12] but stays free: the refused interval is not booked.
  EXPECT_TRUE(ct->fixedRanges.isFree(9));
}

// Lazy mode in timeline mode: an unfixed interval's lazy pass moves its
// start to the earliest free range that holds it, past the fixed ones.
TEST(SDisjointCtTimeline, LazyPassStartsAfterTheFixedIntervals) {
  SModel model;
  std::vector<SIntervalVar*> iv{sdisjointcttest::fixedInterval(model, 0, 8), sdisjointcttest::fixedInterval(model, 10, 12),
                                model.createIntervalVar(false, 0, 20, 0, 30, 3, 3),
                                model.createIntervalVar(false, 0, 20, 0, 30, 2, 2)};
  SDisjointCt* ct = model.create<SDisjointCt>(iv, nullptr, nullptr, nullptr);
  ct->finishConstruction();
  ct->attach();
  model.clearFlag(SModel::kSuspended);
  model.setFlag(SModel::kLazyMode);
  ct->restore();
  ASSERT_EQ(model.conflict, nullptr);
  // Three units do not fit in the gap [8, 10): after 12.
  EXPECT_TRUE(ct->pull(iv[2], 2));
  EXPECT_EQ(iv[2]->domain.startMin, 12);
  // Two units do.
  EXPECT_TRUE(ct->pull(iv[3], 3));
  EXPECT_EQ(iv[3]->domain.startMin, 8);
  // The start is already at its earliest fit, so a repeated pull changes nothing and returns
  // false, as it does for an interval that is fixed.
  EXPECT_FALSE(ct->pull(iv[3], 3));
  EXPECT_FALSE(ct->pull(iv[0], 0));
}

TEST(SDisjointCtGlobalPropagators, BudgetsPaySmallestFirst) {
  SModel model;
  auto make = [&model](int n) {
    std::vector<SIntervalVar*> iv;
    for (int i = 0; i < n; ++i) iv.push_back(model.createIntervalVar(false, 0, 100000, 1, 100001, 1, 1));
    return model.create<SDisjointCt>(iv, nullptr, nullptr, nullptr);
  };
  SDisjointCt* big1 = make(10000);
  SDisjointCt* big2 = make(10000);
  SDisjointCt* one = make(1);
  std::int64_t nfnl = 100000;
  std::int64_t ef = 100000;
  // Both values agree with n ln n rounded up: 1 * 0 = 0, and 10000 * 9.21034 = 92103.4, which
  // becomes 92104.
  EXPECT_EQ(SDisjointCt::propagatorCost(1), 0);
  EXPECT_EQ(SDisjointCt::propagatorCost(10000), 92104);
  // The two budgets are passed by reference and reduced by what is spent. The single-interval
  // constraint costs 0, one large constraint then leaves 100000 - 92104 = 7896, and that cannot
  // pay for the second.
  SDisjointCt::setUpGlobalPropagators({big1, big2, one}, nfnl, ef, false);
  ASSERT_EQ(big1->globalPropagators.size(), 2U);
  EXPECT_TRUE(big2->globalPropagators.empty());
  EXPECT_EQ(one->globalPropagators.size(), 2U);
  EXPECT_EQ(nfnl, 100000 - 92104);
  EXPECT_EQ(ef, 100000 - 92104);
  auto* nfnlProp = dynamic_cast<SDisjointNFNLPropagator*>(big1->globalPropagators[0]);
  auto* efProp = dynamic_cast<SDisjointEFPropagator*>(big1->globalPropagators[1]);
  ASSERT_NE(nfnlProp, nullptr);
  ASSERT_NE(efProp, nullptr);
  EXPECT_EQ(nfnlProp->owner, big1);
  EXPECT_EQ(nfnlProp->intervals, big1->intervals);
  // The EF propagator of big1 is the newest object of the model, so those of the small constraint
  // were made earlier, although it is listed last.
  EXPECT_EQ(efProp->id + 1, model.objects.size());
}

// What "a before b in the sequence" implies for a group constraint, against
// every pair of fixed placements: different groups keep the end of a before
// the start of b; one group also allows the two to coincide.
TEST(SDisjointCtGroupRelations, OrderOrIdenticalKeepsEveryPlacement) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    SModel model;
    const bool sameGroup = rng() % 2 == 0;
    std::int64_t lo[2], hi[2], len[2];
    std::vector<SIntervalVar*> iv;
    for (int k = 0; k < 2; ++k) {
      lo[k] = static_cast<std::int64_t>(rng() % 5);
      hi[k] = lo[k] + static_cast<std::int64_t>(rng() % 5);
      len[k] = 1 + static_cast<std::int64_t>(rng() % 3);
      iv.push_back(model.createIntervalVar(false, lo[k], hi[k], lo[k] + len[k], hi[k] + len[k], len[k], len[k]));
    }
    SConstantArray<long long>* groups = model.createConstantArray({0, sameGroup ? 0 : 1});
    SDisjointGroupCt* ct = model.create<SDisjointGroupCt>(iv, groups, nullptr, nullptr, nullptr);
    std::ostringstream instance;
    instance << (sameGroup ? "same" : "different") << " a=[" << lo[0] << ", " << hi[0] << "]+" << len[0] << " b=["
             << lo[1] << ", " << hi[1] << "]+" << len[1];
    // Called directly, without posting the constraint, so the domains show the effect of this one
    // relation and not of the whole propagation.
    ct->orderOrIdentical(0, 1, false);
    for (std::int64_t sa = lo[0]; sa <= hi[0]; ++sa) {
      for (std::int64_t sb = lo[1]; sb <= hi[1]; ++sb) {
        const bool ordered = sa + len[0] <= sb;
        const bool identical = sameGroup && sa == sb && len[0] == len[1];
        // Placements with b strictly before a are meant to be lost, so they are skipped. If no
        // pair qualifies, nothing is asserted and a conflict is acceptable.
        if (!ordered && !identical) continue;
        const SIntervalDomain& a = iv[0]->domain;
        const SIntervalDomain& b = iv[1]->domain;
        ASSERT_TRUE(a.present != 0 && b.present != 0) << instance.str();
        ASSERT_TRUE(a.startMin <= sa && sa <= a.startMax && b.startMin <= sb && sb <= b.startMax)
            << instance.str() << " loses " << sa << " " << sb;
      }
    }
  }
}

TEST(SDisjointCtGroupRelations, UnorderableSameGroupBecomesIdentical) {
  struct Case {
    bool sameGroup;
    std::int64_t aLo, aHi, bLo, bHi;
    bool expectConflict;
    // The start ranges after a before b: a's, then b's.
    std::int64_t aStartLo, aStartHi, bStartLo, bStartHi;
  };
  // Lengths 4.
  const std::vector<Case> cases = {
      // Neither order fits: the two become identical.
      {true, 2, 4, 3, 5, false, 3, 4, 3, 4},
      {true, 2, 3, 3, 4, false, 3, 3, 3, 3},
      // Different groups: the order cannot hold.
      {false, 2, 4, 3, 5, true, 0, 0, 0, 0},
      // Both orders fit: b starts no earlier than a, a no later than b.
      {true, 2, 4, 0, 6, false, 2, 4, 2, 6},
      {true, 3, 8, 0, 5, false, 3, 5, 3, 5},
  };
  for (const Case& c : cases) {
    SModel model;
    std::vector<SIntervalVar*> iv{model.createIntervalVar(false, c.aLo, c.aHi, c.aLo + 4, c.aHi + 4, 4, 4),
                                  model.createIntervalVar(false, c.bLo, c.bHi, c.bLo + 4, c.bHi + 4, 4, 4)};
    SConstantArray<long long>* groups = model.createConstantArray({0, c.sameGroup ? 0 : 1});
    SDisjointGroupCt* ct = model.create<SDisjointGroupCt>(iv, groups, nullptr, nullptr, nullptr);
    // Judged before any narrowing: the lengths are equal and the start windows overlap in each
    // row, so the group alone decides.
    EXPECT_EQ(ct->mayBeIdentical(0, 1), c.sameGroup);
    ct->orderOrIdentical(0, 1, false);
    if (c.expectConflict) {
      EXPECT_NE(model.conflict, nullptr);
      continue;
    }
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(iv[0]->domain.startMin, c.aStartLo) << c.aLo << " " << c.bLo;
    EXPECT_EQ(iv[0]->domain.startMax, c.aStartHi) << c.aLo << " " << c.bLo;
    EXPECT_EQ(iv[1]->domain.startMin, c.bStartLo) << c.aLo << " " << c.bLo;
    EXPECT_EQ(iv[1]->domain.startMax, c.bStartHi) << c.aLo << " " << c.bLo;
  }
}

TEST(SDisjointCtGroupRelations, MayPrecede) {
  SModel model;
  std::vector<SIntervalVar*> iv{sdisjointcttest::fixedInterval(model, 0, 4), sdisjointcttest::fixedInterval(model, 0, 4),
                                sdisjointcttest::fixedInterval(model, 2, 6), sdisjointcttest::fixedInterval(model, 4, 8)};
  SDisjointGroupCt* ct = model.create<SDisjointGroupCt>(iv, nullptr, nullptr, nullptr, nullptr);
  // kNone stands for no predecessor and can come before anything. Without a group array all four
  // share a group, so 0 and 1 may coincide; 2 starts at 2, before 0 ends at 4, and is not
  // identical to it, while 3 starts exactly at 4.
  EXPECT_TRUE(ct->mayPrecede(SDisjointGroupCt::kNone, 2));
  EXPECT_TRUE(ct->mayPrecede(0, 1));
  EXPECT_FALSE(ct->mayPrecede(0, 2));
  EXPECT_TRUE(ct->mayPrecede(0, 3));
  EXPECT_FALSE(ct->mayPrecede(3, 0));
}

// Lazy mode: identical same-group intervals form one batch; an interval of
// a new batch that starts before the last batch's end is the conflict.
TEST(SDisjointCtGroupLazy, BatchesAndLateStarts) {
  SModel model;
  std::vector<SIntervalVar*> iv{sdisjointcttest::fixedInterval(model, 0, 5), sdisjointcttest::fixedInterval(model, 0, 5),
                                sdisjointcttest::fixedInterval(model, 6, 9), sdisjointcttest::fixedInterval(model, 8, 10),
                                model.createIntervalVar(false, 0, 20, 0, 30, 3, 3)};
  SDisjointGroupCt* ct = model.create<SDisjointGroupCt>(iv, model.createConstantArray({0, 0, 1, 0, 0}), nullptr, nullptr,
                                                         nullptr);
  model.setFlag(SModel::kLazyMode);
  ct->restore();
  EXPECT_EQ(ct->activeCount, 1U);
  // Set by hand so the following pushes can be counted: each push of a fixed interval lowers it by
  // one, from 4 to 2 after two of them.
  ct->activeCount = 4;
  ct->push(iv[0], 0);
  ct->push(iv[1], 1);
  // The second interval is identical and of the same group, so it joins the batch and the first
  // remains its reference.
  EXPECT_EQ(ct->lastFixed, 0U);
  EXPECT_EQ(ct->lastEnd, 5);
  EXPECT_EQ(ct->activeCount, 2U);
  // This interval has the group of the batch but length 3 against 5, so it cannot coincide with it
  // and its start moves to the batch's end.
  EXPECT_TRUE(ct->pull(iv[4], 4));
  EXPECT_EQ(iv[4]->domain.startMin, 5);
  ct->push(iv[2], 2);
  EXPECT_EQ(ct->lastFixed, 2U);
  EXPECT_EQ(ct->lastEnd, 9);
  EXPECT_EQ(model.conflict, nullptr);
  // It starts at 8, before the end 9 of the last batch, and belongs to another group, so neither
  // following nor joining is possible.
  ct->push(iv[3], 3);
  EXPECT_EQ(model.conflict, iv[3]);
}

}  // namespace vorlan

namespace vorlan {

// A transition that a chain through a third interval undercuts makes the
// constraint read the closed matrix, unless the model's option is off.
TEST(SDisjointCtMatrix, TriangleViolationSwitchesToClosure) {
  struct Case {
    std::vector<std::vector<std::int64_t>> rows;
    bool optionOn;
    int expected;
  };
  // In the first matrix going from 0 to 1 directly costs 10, while the way through 2 costs 1 + 1,
  // or 3 with the unit length of 2 included. In the last one the detour costs at least 4 against
  // 2, so there is nothing to close.
  const std::vector<Case> cases = {
      {{{0, 10, 1}, {10, 0, 1}, {1, 1, 0}}, true, 1},
      {{{0, 10, 1}, {10, 0, 1}, {1, 1, 0}}, false, 0},
      {{{0, 2, 2}, {2, 0, 2}, {2, 2, 0}}, true, 0},
  };
  for (const Case& c : cases) {
    SModel model;
    // Clears one bit and keeps the other options. The complement is computed as int, hence the
    // cast back to the width of the field.
    if (!c.optionOn) model.options = static_cast<std::uint8_t>(model.options & ~SModel::kHandleTriangularInequality);
    std::vector<SIntervalVar*> iv;
    for (int i = 0; i < 3; ++i) iv.push_back(model.createIntervalVar(true, 0, 100, 1, 101, 1, 1));
    auto* matrix = model.create<SConstantMatrix>(c.rows);
    SDisjointCt* ct = model.create<SDisjointCt>(iv, matrix, nullptr, nullptr);
    model.addConstraint(ct);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(ct->useEffectiveMatrix, c.expected) << c.rows[0][1] << (c.optionOn ? " on" : " off");
    // The closed matrix is stored on the shared matrix object and must not be built when the
    // constraint does not read it.
    EXPECT_EQ(matrix->closure != nullptr, c.expected == 1);
  }
}

// Once every interval of a group constraint is fixed in lazy mode, the
// unranked ones are ranked by start; a batch is not an overlap, an overlap
// across groups is the conflict.
TEST(SDisjointCtGroupLazy, AllFixedRanksOrFails) {
  struct Case {
    std::vector<long long> groups;
    bool expectConflict;
  };
  // The first two intervals occupy the same [0, 4] in both cases; only their groups differ.
  // Sharing group 0 makes them a batch, and the third touches them at 4. Groups 0 and 1 make the
  // same times an overlap.
  const std::vector<Case> cases = {{{0, 0, 1}, false}, {{0, 1, 1}, true}};
  for (const Case& c : cases) {
    SModel model;
    std::vector<SIntervalVar*> iv{sdisjointcttest::fixedInterval(model, 0, 4), sdisjointcttest::fixedInterval(model, 0, 4),
                                  sdisjointcttest::fixedInterval(model, 4, 6)};
    std::vector<std::int64_t> groups(c.groups.begin(), c.groups.end());
    SDisjointGroupCt* ct =
        model.create<SDisjointGroupCt>(iv, model.createConstantArray(groups), nullptr, nullptr, nullptr);
    model.setFlag(SModel::kLazyMode);
    ct->restore();
    EXPECT_EQ(ct->activeCount, 0U);
    if (c.expectConflict) {
      EXPECT_EQ(model.conflict, iv[1]);
      continue;
    }
    EXPECT_EQ(model.conflict, nullptr);
    // The list applies the appended head in the fix-point.
    model.clearFlag(SModel::kSuspended);
    model.propagate();
    EXPECT_EQ(model.conflict, nullptr);
    // The two members of the batch take a position each, so the head holds three elements and the
    // later interval comes last.
    EXPECT_EQ(ct->list->domain.headSize(), 3U);
    EXPECT_EQ(ct->list->domain.elementAt(2), 2U);
  }
}

}  // namespace vorlan

namespace vorlan {

// Bounds at the engine's infinities and transitions near them take part as
// they are: the sums saturate and never wrap to the other side.
TEST(SDisjointCtSaturation, InfiniteBoundsAndHugeTransitionsNeverWrap) {
  // Three below the upper infinity, so adding the end 5 of the first interval would pass infinity
  // by 2. Plain addition beyond the limit could come out as a small or negative start.
  const std::int64_t huge = kSPlusInf - 3;
  for (int form = 0; form < 2; ++form) {
    SModel model;
    std::vector<SIntervalVar*> iv{sdisjointcttest::fixedInterval(model, 0, 5),
                                  model.createIntervalVar(false, 0, kSPlusInf, 2, kSPlusInf, 2, 2),
                                  model.createIntervalVar(true, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf, 0, kSPlusInf)};
    auto* matrix =
        model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, huge, huge}, {huge, 0, huge}, {huge, huge, 0}});
    SConstraint* ct = nullptr;
    if (form == 0) {
      ct = model.create<SDisjointCt>(iv, matrix, nullptr, nullptr);
    } else {
      // Three different groups rule out coincidence, so the group form must reach the same bounds
      // as the plain one.
      ct = model.create<SDisjointGroupCt>(iv, model.createConstantArray({0, 1, 2}), matrix, nullptr, nullptr);
    }
    model.addConstraint(ct);
    ASSERT_TRUE(stest::postExpressions(model)) << form;
    // The second interval cannot come first: it follows the first one after
    // the huge transition, a sum that saturates at the upper infinity.
    EXPECT_EQ(iv[1]->domain.startMin, kSPlusInf) << form;
    EXPECT_EQ(iv[1]->domain.endMin, kSPlusInf) << form;
    // The optional unbounded interval keeps its infinite bounds.
    EXPECT_EQ(iv[2]->domain.startMin, kSMinusInf) << form;
    EXPECT_EQ(iv[2]->domain.endMax, kSPlusInf) << form;
    // The fixed interval must come through untouched; a wrapped sum would show up here as a bound
    // pulled below 5.
    EXPECT_EQ(iv[0]->domain.endMax, 5) << form;
  }
}

}  // namespace vorlan
