// Propagation methods of a no-overlap resource compared on small random
// instances: the pairwise rules of the disjunction network alone against
// the same pairs with not-first/not-last and edge finding driven to a
// fix-point, and the disjunctive constraint alone against the constraint
// with its global propagators. Every method must keep every feasible
// schedule, found by exhaustive enumeration, and the second of each
// comparison is never weaker than the first.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sdisjoracle {

struct OracleTask {
  bool optional;
  std::int64_t est, lct, p;
};

inline std::string oracleInstanceText(const std::vector<OracleTask>& tasks) {
  std::ostringstream out;
  for (const OracleTask& t : tasks) out << (t.optional ? "?" : "") << "[" << t.est << ", " << t.lct << ", " << t.p << "] ";
  return out.str();
}

// The resource model under one method; outcome after propagation. The
// methods: the disjunction network's pairs, alone or with the global
// propagators driven to a fix-point; or the disjunctive constraint, alone
// or with its global propagators.
enum class OracleMethod { kPairs, kPairsAndGlobal, kConstraint, kConstraintAndGlobal };

struct OracleResource {
  OracleResource(const std::vector<OracleTask>& tasks, OracleMethod method) {
    for (const OracleTask& t : tasks)
      vs.push_back(model.createIntervalVar(t.optional, t.est, t.lct - t.p, t.est + t.p, t.lct, t.p, t.p));
    if (method == OracleMethod::kConstraint || method == OracleMethod::kConstraintAndGlobal) {
      // At least three intervals: the posting builds the constraint.
      model.postDisjoint(vs, nullptr, nullptr, nullptr);
      if (method == OracleMethod::kConstraintAndGlobal) {
        model.disjointNFNLBudget = INT64_MAX / 2;
        model.disjointEFBudget = INT64_MAX / 2;
        model.addStrongPropagators();
      }
      model.close();
      failed = model.conflict != nullptr || (model.rootFlags & SModel::kRootInconsistent) != 0;
      return;
    }
    const bool global = method == OracleMethod::kPairsAndGlobal;
    for (std::size_t i = 0; i < vs.size(); ++i)
      for (std::size_t k = i + 1; k < vs.size(); ++k) model.addDisjointPair(vs[i], vs[k], 0, 0, nullptr);
    SDisjointEFPropagator* ef = global ? model.create<SDisjointEFPropagator>(vs) : nullptr;
    SDisjointNFNLPropagator* nfnl = global ? model.create<SDisjointNFNLPropagator>(vs) : nullptr;
    model.close();
    while (global && model.conflict == nullptr) {
      std::vector<SIntervalDomain> before;
      for (const SIntervalVar* x : vs) before.push_back(x->domain);
      ef->delayedPropagation();
      if (model.conflict == nullptr) nfnl->delayedPropagation();
      model.propagate();
      bool moved = false;
      for (std::size_t i = 0; i < vs.size(); ++i) {
        const SIntervalDomain& d = vs[i]->domain;
        moved = moved || d.startMin != before[i].startMin || d.endMax != before[i].endMax ||
                d.present != before[i].present || d.absent != before[i].absent;
      }
      if (!moved) break;
    }
    failed = model.conflict != nullptr || (model.rootFlags & SModel::kRootInconsistent) != 0;
  }

  SModel model;
  std::vector<SIntervalVar*> vs;
  bool failed = false;
};

// Visits every feasible schedule: a presence for each task (mandatory ones
// present) and, for present ones, a start within the window, no two
// present tasks overlapping.
inline void oracleEnumerate(const std::vector<OracleTask>& tasks, std::size_t i, std::vector<std::int64_t>& start,
                            std::vector<bool>& present,
                            const std::function<void(const std::vector<std::int64_t>&, const std::vector<bool>&)>& visit) {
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

// Counts of what one comparison of a weaker and a stronger method saw.
struct OracleComparison {
  int stronger = 0;
  int weakConflicts = 0;
  int strongOnlyConflicts = 0;
  int removed = 0;
};

// Runs rounds random instances under both methods: both keep every
// feasible schedule and fail only without one; strong fails when weak does
// and its domains lie within weak's.
inline OracleComparison oracleCompare(std::uint32_t seed, int rounds, OracleMethod weakMethod,
                                      OracleMethod strongMethod) {
  OracleComparison c;
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    const std::size_t n = 3 + rng() % 5;
    std::vector<OracleTask> tasks;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t est = static_cast<std::int64_t>(rng() % 9);
      const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 4);
      tasks.push_back({rng() % 3 == 0, est, est + p + static_cast<std::int64_t>(rng() % 6), p});
    }
    const std::string text = oracleInstanceText(tasks);
    const OracleResource weak(tasks, weakMethod);
    const OracleResource strong(tasks, strongMethod);
    int feasible = 0;
    std::string lost;
    std::vector<std::int64_t> start(n, 0);
    std::vector<bool> present(n, false);
    oracleEnumerate(tasks, 0, start, present, [&](const std::vector<std::int64_t>& s, const std::vector<bool>& pr) {
      ++feasible;
      if (!weak.failed) {
        ASSERT_TRUE(oracleContains(weak, tasks, s, pr, lost)) << text << " the weaker method loses " << lost;
      }
      if (!strong.failed) {
        ASSERT_TRUE(oracleContains(strong, tasks, s, pr, lost)) << text << " the stronger method loses " << lost;
      }
    });
    if (::testing::Test::HasFatalFailure()) return c;
    EXPECT_FALSE(weak.failed && feasible > 0) << text << " the weaker method fails with a feasible schedule";
    EXPECT_FALSE(strong.failed && feasible > 0) << text << " the stronger method fails with a feasible schedule";
    EXPECT_FALSE(weak.failed && !strong.failed) << text << " only the weaker method fails";
    if (::testing::Test::HasFailure()) return c;
    if (weak.failed) ++c.weakConflicts;
    if (strong.failed) {
      if (!weak.failed) ++c.strongOnlyConflicts;
      continue;
    }
    bool tighter = false;
    for (std::size_t i = 0; i < n; ++i) {
      const SIntervalVar* a = weak.vs[i];
      const SIntervalVar* b = strong.vs[i];
      SCOPED_TRACE(text + " task " + std::to_string(i));
      if (a->isAbsent()) {
        EXPECT_TRUE(b->isAbsent());
        continue;
      }
      if (b->isAbsent()) {
        tighter = true;
        if (tasks[i].optional) ++c.removed;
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
    if (tighter) ++c.stronger;
  }
  return c;
}

}  // namespace sdisjoracle

TEST(SDisjunctiveOracle, GlobalRulesAreSoundAndNeverWeakerThanPairs) {
  const sdisjoracle::OracleComparison c =
      sdisjoracle::oracleCompare(7031, 2000, sdisjoracle::OracleMethod::kPairs, sdisjoracle::OracleMethod::kPairsAndGlobal);
  // The instances exercise both methods: conflicts of each kind, bounds the
  // pairs cannot find and optional tasks removed.
  EXPECT_GT(c.stronger, 100);
  EXPECT_GT(c.weakConflicts, 300);
  EXPECT_GT(c.strongOnlyConflicts, 2);
  EXPECT_GT(c.removed, 40);
}

TEST(SDisjunctiveOracle, ConstraintWithGlobalPropagatorsIsSoundAndNeverWeaker) {
  const sdisjoracle::OracleComparison c = sdisjoracle::oracleCompare(
      9127, 2000, sdisjoracle::OracleMethod::kConstraint, sdisjoracle::OracleMethod::kConstraintAndGlobal);
  EXPECT_GT(c.weakConflicts, 300);
  EXPECT_GT(c.stronger, 100);
  EXPECT_GT(c.strongOnlyConflicts, 2);
  EXPECT_GT(c.removed, 40);
}

}  // namespace vorlan
