// Two propagation methods of a no-overlap resource compared on small random
// instances: (a) the pairwise rules of the disjunction network alone, (b)
// the same pairs with not-first/not-last and edge finding driven to a
// fix-point. Both must keep every feasible schedule, found by exhaustive
// enumeration, and (b) is never weaker than (a).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SDisjointPropagators.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {
namespace sdisjoracle {

// A task with the fixed duration p that must lie within [est, lct]; an optional one may also be
// left out.
struct OracleTask {
  bool optional;
  std::int64_t est, lct, p;
};

inline std::string oracleInstanceText(const std::vector<OracleTask>& tasks) {
  std::ostringstream out;
  for (const OracleTask& t : tasks) out << (t.optional ? "?" : "") << "[" << t.est << ", " << t.lct << ", " << t.p << "] ";
  return out.str();
}

// The resource model under one method; outcome after propagation.
struct OracleResource {
  // Posts the pairs, and with global also the two propagators, before the model is closed. It then
  // alternates the global rules with ordinary propagation until the bounds settle, so the domains
  // can be read as soon as construction ends.
  OracleResource(const std::vector<OracleTask>& tasks, bool global) {
    for (const OracleTask& t : tasks)
      vs.push_back(model.createIntervalVar(t.optional, t.est, t.lct - t.p, t.est + t.p, t.lct, t.p, t.p));
    for (std::size_t i = 0; i < vs.size(); ++i)
      for (std::size_t k = i + 1; k < vs.size(); ++k) model.addDisjointPair(vs[i], vs[k], 0, 0, nullptr);
    // Without global both pointers stay null; the loop below tests global first and so never uses
    // them.
    SDisjointEFPropagator* ef = global ? model.create<SDisjointEFPropagator>(vs) : nullptr;
    SDisjointNFNLPropagator* nfnl = global ? model.create<SDisjointNFNLPropagator>(vs) : nullptr;
    model.close();
    while (global && model.conflict == nullptr) {
      std::vector<SIntervalDomain> before;
      for (const SIntervalVar* x : vs) before.push_back(x->domain);
      // The global rules are called directly, and propagate then lets the pair rules react to the
      // new bounds. The second rule is skipped once the first has raised a conflict.
      ef->delayedPropagation();
      if (model.conflict == nullptr) nfnl->delayedPropagation();
      model.propagate();
      bool moved = false;
      for (std::size_t i = 0; i < vs.size(); ++i) {
        const SIntervalDomain& d = vs[i]->domain;
        // Another pass is made only if a start minimum, an end maximum or a presence status
        // changed. The comparison needs the copies taken before the rules ran.
        moved = moved || d.startMin != before[i].startMin || d.endMax != before[i].endMax ||
                d.present != before[i].present || d.absent != before[i].absent;
      }
      if (!moved) break;
    }
    // An inconsistency can show up as a pending conflict or as the root flag, so both are read.
    failed = model.conflict != nullptr || (model.rootFlags & SModel::kRootInconsistent) != 0;
  }

  SModel model;
  // In task order: vs[i] is the variable of tasks[i], which the comparisons rely on.
  std::vector<SIntervalVar*> vs;
  bool failed = false;
};

// Visits every feasible schedule: a presence for each task (mandatory ones
// present) and, for present ones, a start within the window, no two
// present tasks overlapping.
inline void oracleEnumerate(const std::vector<OracleTask>& tasks, std::size_t i, std::vector<std::int64_t>& start,
                            std::vector<bool>& present,
                            const std::function<void(const std::vector<std::int64_t>&, const std::vector<bool>&)>& visit) {
  // An absent task keeps whatever start an earlier branch wrote, so visit may read start[i] only
  // where present[i] is true.
  if (i == tasks.size()) {
    visit(start, present);
    return;
  }
  const OracleTask& t = tasks[i];
  if (t.optional) {
    present[i] = false;
    oracleEnumerate(tasks, i + 1, start, present, visit);
  }
  present[i] = true;
  for (std::int64_t s = t.est; s + t.p <= t.lct; ++s) {
    bool fits = true;
    // Only the tasks before i are placed, so only they are compared. Touching is allowed: a task
    // over [0, 2) and one that starts at 2 both fit.
    for (std::size_t k = 0; k < i && fits; ++k)
      fits = !present[k] || s + t.p <= start[k] || start[k] + tasks[k].p <= s;
    if (!fits) continue;
    start[i] = s;
    oracleEnumerate(tasks, i + 1, start, present, visit);
  }
  present[i] = false;
}

// Whether the schedule lies within the propagated domains; the first task
// that leaves them is named in lost.
inline bool oracleContains(const OracleResource& r, const std::vector<OracleTask>& tasks,
                           const std::vector<std::int64_t>& start, const std::vector<bool>& present, std::string& lost) {
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const SIntervalVar* x = r.vs[i];
    // A task whose presence is undecided accepts both cases: it contradicts a present task only
    // when it is absent, and an absent task only when it is present.
    const bool ok = present[i] ? !x->isAbsent() && x->domain.startMin <= start[i] && start[i] <= x->domain.startMax &&
                                     start[i] + tasks[i].p <= x->domain.endMax
                               : !x->isPresent();
    if (!ok) {
      lost = "task " + std::to_string(i) + (present[i] ? " at " + std::to_string(start[i]) : " absent");
      return false;
    }
  }
  return true;
}

}  // namespace sdisjoracle

// For each instance the enumeration gives the truth: neither method may fail or cut a domain when
// that loses a feasible schedule. The two results are then compared task by task to show that the
// global rules deduce at least as much as the pairs.
TEST(SDisjunctiveOracle, GlobalRulesAreSoundAndNeverWeakerThanPairs) {
  // The draws come straight from the engine, whose sequence the standard fixes, so the instances
  // are reproducible. Adding or reordering a draw changes them all, and with them the counts
  // checked at the end.
  std::mt19937 rng(7031);
  int stronger = 0;
  int pairConflicts = 0;
  int globalOnlyConflicts = 0;
  int removed = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = 3 + rng() % 5;
    std::vector<sdisjoracle::OracleTask> tasks;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t est = static_cast<std::int64_t>(rng() % 9);
      const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 4);
      // The latest end is est + p plus 0 to 5, so each task fits its own window and a conflict
      // comes from the tasks together.
      tasks.push_back({rng() % 3 == 0, est, est + p + static_cast<std::int64_t>(rng() % 6), p});
    }
    const std::string text = sdisjoracle::oracleInstanceText(tasks);
    const sdisjoracle::OracleResource pairs(tasks, false);
    const sdisjoracle::OracleResource global(tasks, true);
    int feasible = 0;
    std::string lost;
    std::vector<std::int64_t> start(n, 0);
    std::vector<bool> present(n, false);
    sdisjoracle::oracleEnumerate(tasks, 0, start, present,
                                 [&](const std::vector<std::int64_t>& s, const std::vector<bool>& pr) {
                                   ++feasible;
                                   if (!pairs.failed) {
                                     ASSERT_TRUE(sdisjoracle::oracleContains(pairs, tasks, s, pr, lost))
                                         << text << " pairs lose " << lost;
                                   }
                                   if (!global.failed) {
                                     ASSERT_TRUE(sdisjoracle::oracleContains(global, tasks, s, pr, lost))
                                         << text << " global rules lose " << lost;
                                   }
                                 });
    // A fatal assertion inside the callback only leaves the callback, and the enumeration goes on.
    // This check is what ends the test.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(pairs.failed && feasible > 0) << text << " pairs fail with a feasible schedule";
    ASSERT_FALSE(global.failed && feasible > 0) << text << " global rules fail with a feasible schedule";
    ASSERT_FALSE(pairs.failed && !global.failed) << text << " pairs fail where the global rules do not";
    if (pairs.failed) ++pairConflicts;
    // A failed model has no domains worth comparing. The assertion above has already ruled out
    // that the pairs alone failed, so past this point both models are consistent.
    if (global.failed) {
      if (!pairs.failed) ++globalOnlyConflicts;
      continue;
    }
    bool tighter = false;
    for (std::size_t i = 0; i < n; ++i) {
      const SIntervalVar* a = pairs.vs[i];
      const SIntervalVar* b = global.vs[i];
      SCOPED_TRACE(text + " task " + std::to_string(i));
      if (a->isAbsent()) {
        EXPECT_TRUE(b->isAbsent());
        continue;
      }
      // The pairs left this task possible and the global rules removed it, which counts as a
      // stronger result and leaves no bounds to compare.
      if (b->isAbsent()) {
        tighter = true;
        if (tasks[i].optional) ++removed;
        continue;
      }
      if (a->isPresent()) {
        EXPECT_TRUE(b->isPresent());
      }
      EXPECT_GE(b->domain.startMin, a->domain.startMin);
      EXPECT_LE(b->domain.startMax, a->domain.startMax);
      EXPECT_LE(b->domain.endMax, a->domain.endMax);
      EXPECT_GE(b->domain.endMin, a->domain.endMin);
      tighter = tighter || b->domain.startMin > a->domain.startMin || b->domain.endMax < a->domain.endMax;
    }
    if (tighter) ++stronger;
  }
  // The instances exercise both methods: conflicts of each kind, bounds the
  // pairs cannot find and optional tasks removed.
  EXPECT_GT(stronger, 100);
  // These minimum counts keep the test from passing on instances that are too easy, where both
  // methods would agree without deducing anything.
  EXPECT_GT(pairConflicts, 300);
  EXPECT_GT(globalOnlyConflicts, 2);
  EXPECT_GT(removed, 40);
}

}  // namespace vorlan
