/*
 * Checks an expression that gives, for each time window (bucket) of a table, the sum over tasks of
 * the overlap with the window times the task's height. The model's factory returns one result
 * variable per window, and the tests fetch the expression itself from the model when they need its
 * members, its buckets or a pull. Small cases fix exact values for dropped and merged members,
 * sums beyond 64 bits, negative heights and lazy pulls. Random cases compare the domains with an
 * enumeration of all assignments or with a plain loop over a fixed schedule. Lazy tests post
 * first, then set kLazyMode and save, and only then decide members.
 */
#include "scheduling/expressions/interval/SBucketEnergyExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sbuckettest {

using Windows = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The factory returns just the result variables, so the expression is taken from the end of the
// model's list. Call this right after createBucketEnergy: a later creation would hide it, and the
// list must not be empty.
SBucketEnergyExpr* lastBucketExpr(SModel& model) {
  return static_cast<SBucketEnergyExpr*>(model.bucketEnergies.back());
}

// The overlap of [s, e) with [lo, hi).
std::int64_t overlap(std::int64_t s, std::int64_t e, std::int64_t lo, std::int64_t hi) {
  // Disjoint or merely touching ranges give a difference of 0 or less, which is cut to 0. For
  // example [2, 5) and [4, 10) give 5 - 4 = 1, and [0, 4) and [4, 8) give 0.
  return std::max<std::int64_t>(0, std::min(e, hi) - std::max(s, lo));
}

// A task of a random instance: its domain and the height's range.
struct TaskSpec {
  // Bounds are inclusive. No end range is stored, as build derives it from start and length.
  bool optional = false;
  std::int64_t startMin = 0, startMax = 0, lengthMin = 0, lengthMax = 0;
  std::int64_t heightMin = 0, heightMax = 0;
  std::string text() const {
    std::ostringstream s;
    s << (optional ? "opt " : "") << "start " << startMin << ".." << startMax << " len " << lengthMin << ".."
      << lengthMax << " h " << heightMin << ".." << heightMax;
    return s.str();
  }
};

// One value of a task: presence, start, length, height.
struct Choice {
  bool present = true;
  std::int64_t start = 0, length = 0, height = 0;
};

// Lists all combinations in a fixed order. The position in this list identifies a choice later on,
// when the support flags are kept per index. An absent task is listed with each start, length and
// height too, because its height variable keeps a value of its own.
std::vector<Choice> choicesOf(const TaskSpec& t) {
  std::vector<Choice> out;
  for (int p = t.optional ? 0 : 1; p <= 1; ++p) {
    for (std::int64_t s = t.startMin; s <= t.startMax; ++s) {
      for (std::int64_t l = t.lengthMin; l <= t.lengthMax; ++l) {
        for (std::int64_t h = t.heightMin; h <= t.heightMax; ++h) out.push_back({p == 1, s, l, h});
      }
    }
  }
  return out;
}

// Works on exactly two windows and returns both energies together, so a pair can be tested against
// both limits at once. Neither window may be missing from the table.
std::pair<std::int64_t, std::int64_t> energyOf(const Choice& c, const Windows& w) {
  if (!c.present) return {0, 0};
  return {overlap(c.start, c.start + c.length, w[0].first, w[0].second) * c.height,
          overlap(c.start, c.start + c.length, w[1].first, w[1].second) * c.height};
}

// Keeps the instance small enough to enumerate: at most 3 starts, 2 lengths and 2 heights, doubled
// if optional, so 24 choices. Lengths may be 0, and heights run from -2 to 4, which covers both
// signs and members that contribute nothing.
TaskSpec randomTask(std::mt19937& rng) {
  TaskSpec t;
  t.optional = rng() % 2 == 0;
  t.startMin = static_cast<std::int64_t>(rng() % 7);
  t.startMax = t.startMin + static_cast<std::int64_t>(rng() % 3);
  t.lengthMin = static_cast<std::int64_t>(rng() % 4);
  t.lengthMax = t.lengthMin + static_cast<std::int64_t>(rng() % 2);
  t.heightMin = static_cast<std::int64_t>(rng() % 6) - 2;
  t.heightMax = t.heightMin + static_cast<std::int64_t>(rng() % 2);
  return t;
}

// Plain pointers to objects made through the model; nothing here deletes them. Entry i of xs and
// ys belongs to task i, and entry k of results to window k.
struct Built {
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> ys;
  std::vector<SIntegerVar*> results;
  SBucketEnergyExpr* expr = nullptr;
};

Built build(SModel& model, const std::vector<TaskSpec>& tasks, const Windows& windows) {
  Built b;
  for (const TaskSpec& t : tasks) {
    // The end range is the widest that start and length allow, so it removes nothing by itself. A
    // start of 2..4 with a length of 1..2 gives an end of 3..6.
    b.xs.push_back(model.createIntervalVar(t.optional, t.startMin, t.startMax, t.startMin + t.lengthMin,
                                           t.startMax + t.lengthMax, t.lengthMin, t.lengthMax));
    b.ys.push_back(model.createIntegerVar(false, t.heightMin, t.heightMax));
  }
  auto* set = model.create<SConstantIntervalSet>(windows);
  b.results = model.createBucketEnergy(b.xs, b.ys, set);
  // Taken directly after the factory call, while the new expression is still the last one in the
  // list.
  b.expr = lastBucketExpr(model);
  return b;
}

// The per-bucket energies of a fixed schedule, by a plain loop.
std::vector<std::int64_t> naiveEnergies(const std::vector<Choice>& schedule, const Windows& windows) {
  std::vector<std::int64_t> out;
  for (const auto& [lo, hi] : windows) {
    std::int64_t total = 0;
    for (const Choice& c : schedule) {
      // An empty or reversed window adds nothing, but its total of 0 is still pushed, so the
      // output stays aligned with the windows.
      if (c.present && lo < hi) total += overlap(c.start, c.start + c.length, lo, hi) * c.height;
    }
    out.push_back(total);
  }
  return out;
}

// Decides one task completely and leaves it to the caller to look for a conflict. An absent task
// keeps its start and length open, as they have no effect on the energy.
void fix(SIntervalVar* x, SIntegerVar* y, const Choice& c) {
  if (!c.present) {
    x->setAbsent();
  } else {
    x->setPresent();
    x->setStartRange(c.start, c.start);
    x->setLengthRange(c.length, c.length);
  }
  // The height variable is mandatory even when the interval is absent, so it is fixed in both
  // cases.
  y->setRange(c.height, c.height);
}

}  // namespace sbuckettest

using sbuckettest::Choice;
using sbuckettest::TaskSpec;
using sbuckettest::Windows;

TEST(SBucketEnergyExpr, EmptyTableIntervalsAndMissingMembersGiveTheConstantZero) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 5, 2, 7, 2, 2);
  SIntegerVar* h = model.createIntegerVar(false, 1, 3);
  // The window from 4 to 4 is empty and the one from 8 to 3 is reversed. Neither becomes a bucket,
  // yet both keep their place among the returned results.
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, 10}, {4, 4}, {8, 3}});
  const std::vector<SIntegerVar*> r = model.createBucketEnergy({x}, {h}, set);
  SBucketEnergyExpr* e = sbuckettest::lastBucketExpr(model);
  ASSERT_EQ(r.size(), 3U);
  EXPECT_EQ(e->buckets.size(), 1U);
  // The comparison is between pointers: an unused window gets the model's shared constant, not a
  // new variable whose range happens to be 0.
  EXPECT_EQ(r[1], model.getIntegerConstant(0));
  EXPECT_EQ(r[2], model.getIntegerConstant(0));
  EXPECT_NE(r[0], model.getIntegerConstant(0));

  // Every member absent, or of height 0: still an expression, all zeros.
  SIntervalVar* gone = model.createIntervalVar(true, 0, 5, 2, 7, 2, 2);
  // The interval must be absent before the factory runs, because that is when members that cannot
  // contribute are left out.
  gone->setAbsent();
  SIntegerVar* zero = model.createIntegerVar(false, 0, 0);
  const std::size_t before = model.bucketEnergies.size();
  // gone drops out through its absence and x through its height of 0, so even the window from 0 to
  // 10 ends up with the constant.
  const std::vector<SIntegerVar*> z = model.createBucketEnergy({gone, x}, {h, zero}, set);
  EXPECT_EQ(model.bucketEnergies.size(), before + 1);
  EXPECT_TRUE(sbuckettest::lastBucketExpr(model)->members.empty());
  for (SIntegerVar* v : z) EXPECT_EQ(v, model.getIntegerConstant(0));
}

TEST(SBucketEnergyExpr, MembersOnOneIntervalShareOneSummedHeight) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 0, 4, 4, 4, 4);
  SIntegerVar* h1 = model.createIntegerVar(false, 2, 2);
  SIntegerVar* h2 = model.createIntegerVar(false, 3, 3);
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, 10}, {2, 3}});
  // The same interval is passed twice with heights 2 and 3 and becomes one member of height 5. The
  // overlaps of 4 and 1 with the two windows then give 20 and 5.
  const std::vector<SIntegerVar*> r = model.createBucketEnergy({x, x}, {h1, h2}, set);
  SBucketEnergyExpr* e = sbuckettest::lastBucketExpr(model);
  ASSERT_EQ(e->members.size(), 1U);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(r[0]->getRange(), (SIntRange{20, 20}));
  EXPECT_EQ(r[1]->getRange(), (SIntRange{5, 5}));
  const std::string text = e->print(true);
  EXPECT_NE(text.find("] = sum([" + x->print(false) + ":"), std::string::npos) << text;
  // A backward search from position 0 can match only there, so the text must start with the
  // expression's id.
  EXPECT_EQ(text.rfind("c" + std::to_string(e->id), 0), 0U) << text;
}

// Energies beyond 64 bits: heights of 2^40 over buckets of length 2^30. The
// 128-bit sums keep what cancels exact and clamp what does not.
TEST(SBucketEnergyExpr, EnergiesBeyondSixtyFourBitsAreSummedExactlyAndClamped) {
  const std::int64_t L = std::int64_t{1} << 30;
  const std::int64_t H = std::int64_t{1} << 40;
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 0, L, L, L, L);
  SIntervalVar* b = model.createIntervalVar(false, 0, 0, L, L, L, L);
  // c spans both buckets, while a and b fill only the first, where their heights nearly cancel.
  SIntervalVar* c = model.createIntervalVar(false, 0, 0, 2 * L, 2 * L, 2 * L, 2 * L);
  SIntegerVar* up = model.createIntegerVar(false, H + 1, H + 1);
  SIntegerVar* down = model.createIntegerVar(false, -H, -H);
  SIntegerVar* big = model.createIntegerVar(false, H, H);
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, L}, {L, 2 * L}});
  const std::vector<SIntegerVar*> r = model.createBucketEnergy({a, b, c}, {up, down, big}, set);
  ASSERT_TRUE(stest::postExpressions(model)) << model.conflict->print(true);
  // (H + 1) L - H L + H L = 2^70 + 2^30 > INT64_MAX in the first bucket.
  EXPECT_EQ(r[0]->getRange(), (SIntRange{kSPlusInf, kSPlusInf}));
  // Only c reaches the second bucket, and its 2^40 * 2^30 = 2^70 clamps on its own.
  EXPECT_EQ(r[1]->getRange(), (SIntRange{kSPlusInf, kSPlusInf}));

  // Without the third task the two huge terms cancel down to 2^30. Clamping each term before
  // adding would lose that remainder.
  SModel second;
  SIntervalVar* p = second.createIntervalVar(false, 0, 0, L, L, L, L);
  SIntervalVar* q = second.createIntervalVar(false, 0, 0, L, L, L, L);
  SIntegerVar* hp = second.createIntegerVar(false, H + 1, H + 1);
  SIntegerVar* hq = second.createIntegerVar(false, -H, -H);
  auto* set2 = second.create<SConstantIntervalSet>(Windows{{0, L}});
  const std::vector<SIntegerVar*> r2 = second.createBucketEnergy({p, q}, {hp, hq}, set2);
  ASSERT_TRUE(stest::postExpressions(second));
  // 2^70 + 2^30 - 2^70: each term overflows 64 bits, the sum does not.
  EXPECT_EQ(r2[0]->getRange(), (SIntRange{L, L}));

  // The same product with a negative sign has to clamp at the lower end.
  SModel third;
  SIntervalVar* n = third.createIntervalVar(false, 0, 0, L, L, L, L);
  SIntegerVar* hn = third.createIntegerVar(false, -H, -H);
  auto* set3 = third.create<SConstantIntervalSet>(Windows{{0, L}});
  const std::vector<SIntegerVar*> r3 = third.createBucketEnergy({n}, {hn}, set3);
  ASSERT_TRUE(stest::postExpressions(third));
  EXPECT_EQ(r3[0]->getRange(), (SIntRange{kSMinusInf, kSMinusInf}));

  // An open height of up to 2^40 over a 2^30 bucket that must stay within
  // 2^62: the height comes down to 2^32 exactly.
  SModel fourth;
  SIntervalVar* m = fourth.createIntervalVar(false, 0, 0, L, L, L, L);
  SIntegerVar* hm = fourth.createIntegerVar(false, 0, H);
  auto* set4 = fourth.create<SConstantIntervalSet>(Windows{{0, L}});
  const std::vector<SIntegerVar*> r4 = fourth.createBucketEnergy({m}, {hm}, set4);
  ASSERT_TRUE(stest::postExpressions(fourth));
  // The largest height would give 2^70, so the result starts with an infinite maximum.
  EXPECT_EQ(r4[0]->getMax(), kSPlusInf);
  // The interval is fixed over the whole bucket, so the overlap is exactly 2^30 and the height
  // bound is 2^62 / 2^30 = 2^32.
  r4[0]->setMax(std::int64_t{1} << 62);
  ASSERT_EQ(fourth.conflict, nullptr);
  EXPECT_EQ(hm->getMax(), std::int64_t{1} << 32);
}

// Random small instances (3 to 5 tasks, 2 buckets, optional presences,
// heights of either sign) with random limits on the bucket energies: no
// value of any feasible assignment is removed, a conflict comes only
// without any feasible assignment, and a fully fixed assignment gives its
// exact energies.
TEST(SBucketEnergyBruteForce, PropagationKeepsEveryFeasibleAssignment) {
  std::mt19937 rng(131);
  int narrowed = 0;
  int conflicts = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = 3 + rng() % 3;
    std::vector<TaskSpec> tasks;
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(sbuckettest::randomTask(rng));
    Windows windows;
    for (int b = 0; b < 2; ++b) {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 7);
      // Windows are 1 to 5 long, hence never empty, but the two may overlap or coincide, so one
      // task can use energy in both.
      windows.emplace_back(lo, lo + 1 + static_cast<std::int64_t>(rng() % 5));
    }
    std::int64_t limitLo[2], limitHi[2];
    std::ostringstream log;
    log << "trial " << trial;
    for (const TaskSpec& t : tasks) log << " [" << t.text() << "]";
    for (int b = 0; b < 2; ++b) {
      // A limit that is not drawn stays infinite and restricts nothing. The lower limit may exceed
      // the upper one, which is one source of infeasible instances.
      limitLo[b] = rng() % 3 == 0 ? static_cast<std::int64_t>(rng() % 12) - 4 : kSMinusInf;
      limitHi[b] = rng() % 2 == 0 ? static_cast<std::int64_t>(rng() % 14) - 2 : kSPlusInf;
      log << " bucket [" << windows[b].first << "," << windows[b].second << ") in " << limitLo[b] << ".."
          << limitHi[b];
    }
    SCOPED_TRACE(log.str());

    // Energies reachable by all the tasks but one, for each left-out task.
    std::vector<std::vector<Choice>> choices;
    for (const TaskSpec& t : tasks) choices.push_back(sbuckettest::choicesOf(t));
    // Builds the reachable energy pairs task by task, starting from the empty sum (0, 0). Equal
    // pairs merge in the set, so far fewer sums are kept than the up to 24^4 combinations of four
    // tasks.
    auto sumsWithout = [&](std::size_t skip) {
      std::set<std::pair<std::int64_t, std::int64_t>> sums{{0, 0}};
      for (std::size_t i = 0; i < n; ++i) {
        if (i == skip) continue;
        std::set<std::pair<std::int64_t, std::int64_t>> next;
        // The two energies stay together in one pair because a single schedule has to meet both
        // limits. Separate sets per bucket would accept combinations that no schedule gives.
        for (const auto& s : sums) {
          for (const Choice& c : choices[i]) {
            const auto e = sbuckettest::energyOf(c, windows);
            next.emplace(s.first + e.first, s.second + e.second);
          }
        }
        sums.swap(next);
      }
      return sums;
    };
    auto within = [&](std::int64_t e0, std::int64_t e1) {
      return limitLo[0] <= e0 && e0 <= limitHi[0] && limitLo[1] <= e1 && e1 <= limitHi[1];
    };
    std::vector<std::vector<bool>> supported(n);
    bool feasible = false;
    std::set<std::pair<std::int64_t, std::int64_t>> reachable;
    for (std::size_t i = 0; i < n; ++i) {
      const auto others = sumsWithout(i);
      // supported[i][k] becomes true if choice k of task i can be completed by the other tasks to
      // a schedule within both limits.
      supported[i].assign(choices[i].size(), false);
      for (std::size_t k = 0; k < choices[i].size(); ++k) {
        const auto e = sbuckettest::energyOf(choices[i][k], windows);
        for (const auto& s : others) {
          if (within(s.first + e.first, s.second + e.second)) {
            supported[i][k] = true;
            feasible = true;
            // Task 0 alone is enough here: its choices combined with all sums of the others
            // already give each total that a full schedule can reach.
            if (i == 0) reachable.emplace(s.first + e.first, s.second + e.second);
          }
        }
      }
    }

    SModel model;
    const sbuckettest::Built b = sbuckettest::build(model, tasks, windows);
    bool ok = stest::postExpressions(model);
    // The limits are applied after posting, one bucket at a time, so the second bucket is narrowed
    // in domains the first has already cut. The loop stops at the first conflict.
    for (int k = 0; k < 2 && ok; ++k) {
      b.results[k]->setMin(limitLo[k]);
      b.results[k]->setMax(limitHi[k]);
      ok = model.conflict == nullptr;
    }
    // Propagation may miss that an instance is infeasible, so only the other direction is checked:
    // a conflict requires that no schedule exists.
    if (!ok) {
      EXPECT_FALSE(feasible) << "conflict on a feasible instance";
      ++conflicts;
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const SIntervalVar* x = b.xs[i];
      const SIntegerVar* y = b.ys[i];
      for (std::size_t k = 0; k < choices[i].size(); ++k) {
        // Values without support may well remain in the domains. Bounds propagation has to keep
        // what is feasible, not remove all that is infeasible.
        if (!supported[i][k]) continue;
        const Choice& c = choices[i][k];
        const SIntervalDomain& d = x->domain;
        // Start and length matter only for a present choice. For an absent one it is enough that
        // the interval has not been forced to be present.
        if (c.present) {
          EXPECT_FALSE(x->isAbsent()) << "task " << i << " lost its presence";
          EXPECT_TRUE(d.startMin <= c.start && c.start <= d.startMax) << "task " << i << " lost start " << c.start;
          EXPECT_TRUE(d.lengthMin <= c.length && c.length <= d.lengthMax)
              << "task " << i << " lost length " << c.length;
        } else {
          EXPECT_FALSE(x->isPresent()) << "task " << i << " lost its absence";
        }
        // Checked for absent choices too, since the height variable must keep its value whether or
        // not the interval takes part.
        EXPECT_TRUE(y->getMin() <= c.height && c.height <= y->getMax()) << "task " << i << " lost height " << c.height;
      }
    }
    // Each total pair lies within the limits by construction, so both of its parts must still be
    // inside the result ranges.
    for (const auto& e : reachable) {
      EXPECT_TRUE(b.results[0]->getMin() <= e.first && e.first <= b.results[0]->getMax()) << "energy " << e.first;
      EXPECT_TRUE(b.results[1]->getMin() <= e.second && e.second <= b.results[1]->getMax()) << "energy " << e.second;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (b.ys[i]->getMin() > tasks[i].heightMin || b.ys[i]->getMax() < tasks[i].heightMax ||
          b.xs[i]->domain.startMin > tasks[i].startMin || b.xs[i]->domain.startMax < tasks[i].startMax ||
          b.xs[i]->isPresent() != !tasks[i].optional) {
        // The break makes each trial count once, however many of its tasks were cut.
        ++narrowed;
        break;
      }
    }

    // A feasible assignment, fixed member by member, evaluates exactly.
    if (!feasible) continue;
    std::vector<Choice> schedule(n);
    bool found = false;
    // Choices that are supported one by one need not fit together, so whole schedules are drawn
    // until one meets both limits. If 2000 draws fail, the trial skips this last part.
    for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
      for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::size_t> ks;
        for (std::size_t k = 0; k < choices[i].size(); ++k) {
          if (supported[i][k]) ks.push_back(k);
        }
        // ks cannot be empty, as in a feasible instance each task has at least one supported
        // choice. The remainder is therefore well defined.
        schedule[i] = choices[i][ks[rng() % ks.size()]];
      }
      const std::vector<std::int64_t> e = sbuckettest::naiveEnergies(schedule, windows);
      found = within(e[0], e[1]);
    }
    if (!found) continue;
    for (std::size_t i = 0; i < n; ++i) {
      sbuckettest::fix(b.xs[i], b.ys[i], schedule[i]);
      // The schedule respects both limits, so no prefix of it may be rejected on the way.
      ASSERT_EQ(model.conflict, nullptr) << "conflict fixing task " << i;
    }
    const std::vector<std::int64_t> e = sbuckettest::naiveEnergies(schedule, windows);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(b.results[k]->getRange(), (SIntRange{e[k], e[k]})) << "bucket " << k;
  }
  // The limits do cut domains, and some instances are infeasible.
  EXPECT_GT(narrowed, 20);
  EXPECT_GT(conflicts, 5);
}

// Random fixed schedules of up to 12 tasks over up to 6 buckets (some
// empty, some overlapping): each result equals a plain per-bucket sum.
TEST(SBucketEnergySecondMethod, FixedSchedulesGiveThePerBucketSums) {
  std::mt19937 rng(2231);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 1 + rng() % 12;
    const std::size_t nb = 1 + rng() % 6;
    Windows windows;
    for (std::size_t k = 0; k < nb; ++k) {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 40) - 5;
      // The length runs from -2 to 12, so empty and reversed windows turn up and must give 0.
      windows.emplace_back(lo, lo + static_cast<std::int64_t>(rng() % 15) - 2);
    }
    std::vector<Choice> schedule(n);
    std::ostringstream log;
    log << "trial " << trial << " buckets";
    for (const auto& w : windows) log << " [" << w.first << "," << w.second << ")";
    for (Choice& c : schedule) {
      c.present = rng() % 4 != 0;
      c.start = static_cast<std::int64_t>(rng() % 40) - 5;
      c.length = static_cast<std::int64_t>(rng() % 12);
      c.height = static_cast<std::int64_t>(rng() % 21) - 8;
      log << " {" << c.present << " " << c.start << "+" << c.length << " h" << c.height << "}";
    }
    SCOPED_TRACE(log.str());
    // Before or after posting, the energies come out the same.
    for (int when = 0; when < 2; ++when) {
      SModel model;
      std::vector<SIntervalVar*> xs;
      std::vector<SIntegerVar*> ys;
      for (std::size_t i = 0; i < n; ++i) {
        // These domains contain each value the schedule can hold: starts from -5 to 34, lengths up
        // to 11 and heights from -8 to 12. Fixing a task therefore never empties a domain.
        xs.push_back(model.createIntervalVar(true, -10, 40, -10, 60, 0, 20));
        ys.push_back(model.createIntegerVar(false, -8, 12));
        // In the first pass the factory already sees fixed, absent and zero-height members and can
        // leave some out. In the second it sees open ones, and the sums have to follow the later
        // changes.
        if (when == 0) sbuckettest::fix(xs[i], ys[i], schedule[i]);
      }
      auto* set = model.create<SConstantIntervalSet>(windows);
      const std::vector<SIntegerVar*> r = model.createBucketEnergy(xs, ys, set);
      ASSERT_TRUE(stest::postExpressions(model));
      if (when == 1) {
        for (std::size_t i = 0; i < n; ++i) sbuckettest::fix(xs[i], ys[i], schedule[i]);
      }
      ASSERT_EQ(model.conflict, nullptr);
      const std::vector<std::int64_t> e = sbuckettest::naiveEnergies(schedule, windows);
      for (std::size_t k = 0; k < nb; ++k) {
        EXPECT_EQ(r[k]->getRange(), (SIntRange{e[k], e[k]})) << "bucket " << k << " when " << when;
      }
    }
  }
}

// Lazy mode: the members are decided by pulls (each pull proposes a start
// and a height; the start is then taken and the length set to its
// minimum). The results the lazy sums give once every member is fixed are
// those normal propagation gives for the same schedule.
TEST(SBucketEnergyLazy, PulledSchedulesGiveTheEnergiesOfNormalMode) {
  std::mt19937 rng(3232);
  int pulledHeights = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = 2 + rng() % 5;
    std::vector<TaskSpec> tasks;
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(sbuckettest::randomTask(rng));
    Windows windows;
    // Three windows are used here, so the check relies on naiveEnergies, which takes any number of
    // them.
    for (int k = 0; k < 3; ++k) {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 8);
      windows.emplace_back(lo, lo + 1 + static_cast<std::int64_t>(rng() % 5));
    }
    std::ostringstream log;
    log << "trial " << trial;
    for (const TaskSpec& t : tasks) log << " [" << t.text() << "]";
    SCOPED_TRACE(log.str());

    SModel lazy;
    const sbuckettest::Built b = sbuckettest::build(lazy, tasks, windows);
    ASSERT_TRUE(stest::postExpressions(lazy));
    // Posting has to be finished before lazy mode starts, and the save fixes the state from which
    // the lazy sums are counted.
    lazy.setFlag(SModel::kLazyMode);
    lazy.saveAll();
    std::vector<Choice> schedule(n);
    for (std::size_t i = 0; i < n; ++i) {
      SIntervalVar* x = b.xs[i];
      SIntegerVar* y = b.ys[i];
      // Noted before the pull, to tell a height fixed by the pull from one that was fixed all
      // along.
      const bool heightOpen = !y->isFixed();
      // Members of height 0 were dropped by the factory.
      for (std::size_t j = 0; j < b.expr->members.size(); ++j) {
        // The member is found by its interval and not by the task index, since dropped tasks shift
        // the positions.
        if (b.expr->members[j].interval == x) b.expr->pullMember(static_cast<unsigned>(j));
      }
      if (heightOpen && y->isFixed()) ++pulledHeights;
      if (!x->isAbsent() && !x->isPresent()) x->setPresent();
      if (!x->isAbsent()) {
        // A pull expresses its proposal by raising the minimum start, so taking the minimum adopts
        // it. The same line completes a member that was not pulled.
        x->setStartRange(x->domain.startMin, x->domain.startMin);
        x->setLengthRange(x->domain.lengthMin, x->domain.lengthMin);
      }
      // Reached by heights the pull left open, such as those of dropped members or absent tasks.
      if (!y->isFixed()) y->setRange(y->getMin(), y->getMin());
      ASSERT_EQ(lazy.conflict, nullptr) << "task " << i;
      // Records what was actually decided, read back from the variables, so the second model can
      // replay the same schedule without any pull.
      schedule[i] = {x->isPresent(), x->domain.startMin, x->domain.lengthMin, y->getMin()};
    }
    // The schedule is replayed in normal mode. Normal results are held against the plain loop and
    // lazy results against the normal ones, so a failure shows which mode is wrong.
    SModel normal;
    const sbuckettest::Built c = sbuckettest::build(normal, tasks, windows);
    ASSERT_TRUE(stest::postExpressions(normal));
    for (std::size_t i = 0; i < n; ++i) sbuckettest::fix(c.xs[i], c.ys[i], schedule[i]);
    ASSERT_EQ(normal.conflict, nullptr);
    const std::vector<std::int64_t> e = sbuckettest::naiveEnergies(schedule, windows);
    for (std::size_t k = 0; k < windows.size(); ++k) {
      EXPECT_EQ(c.results[k]->getRange(), (SIntRange{e[k], e[k]})) << "normal, bucket " << k;
      EXPECT_EQ(b.results[k]->getRange(), c.results[k]->getRange()) << "lazy, bucket " << k;
    }
  }
  // Makes sure that pulls really decided heights. Otherwise the fallback above could settle them
  // all and the test would still pass.
  EXPECT_GT(pulledHeights, 50);
}

// A pull on a member whose height may be 0 fixes the height to 0 and
// leaves the interval alone; a pull whose window lies past every bucket
// keeps the start and takes the end of the height range of larger
// magnitude.
TEST(SBucketEnergyLazy, PullsFixZeroHeightsAndPlacePastTheBuckets) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 2, 12, 2, 2);
  SIntegerVar* h = model.createIntegerVar(false, -1, 3);
  SIntervalVar* late = model.createIntervalVar(false, 20, 30, 22, 32, 2, 2);
  SIntegerVar* g = model.createIntegerVar(false, -5, 3);
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, 5}, {5, 10}});
  model.createBucketEnergy({x, late}, {h, g}, set);
  SBucketEnergyExpr* e = sbuckettest::lastBucketExpr(model);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  model.saveAll();
  // A copy of the whole domain, so that any change to start, end, length or presence would be
  // noticed.
  const SIntervalDomain before = x->domain;
  EXPECT_TRUE(e->pullMember(0));
  EXPECT_EQ(h->getRange(), (SIntRange{0, 0}));
  EXPECT_EQ(x->domain, before);
  // The range -5..3 still contains 0 and would be fixed to 0 like the first one. Cutting it to
  // -5..-1 forces a real choice, and -5 has the larger magnitude.
  g->setRange(-5, -1);
  // Members are numbered in the order given to the factory, so 1 is late. Its earliest start of 20
  // lies beyond the last bucket's end at 10, and nothing calls for moving it.
  e->pullMember(1);
  EXPECT_EQ(g->getRange(), (SIntRange{-5, -5}));
  EXPECT_EQ(late->domain.startMin, 20);
}

// A pull with positive heights that would overfill the first bucket met
// shifts the interval so that it overlaps that bucket only by what the
// bucket's remaining energy allows.
TEST(SBucketEnergyLazy, PullShiftsAnIntervalThatWouldOverfillItsFirstBucket) {
  SModel model;
  // At its earliest start of 0 the interval would overlap the first bucket by its full length of 4
  // and use 4 * 2 = 8 units.
  SIntervalVar* x = model.createIntervalVar(false, 0, 20, 4, 24, 4, 4);
  SIntegerVar* h = model.createIntegerVar(false, 2, 2);
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, 10}, {10, 20}});
  const std::vector<SIntegerVar*> r = model.createBucketEnergy({x}, {h}, set);
  SBucketEnergyExpr* e = sbuckettest::lastBucketExpr(model);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  model.saveAll();
  // At most 2 units of energy in [0, 10): one time unit of height 2.
  r[0]->setMax(2);
  ASSERT_EQ(model.conflict, nullptr);
  e->pullMember(0);
  // One unit of overlap before the bucket ends at 10 means a start of 9. The interval then covers
  // [9, 13), and its other three units fall into the second bucket.
  EXPECT_EQ(x->domain.startMin, 9);
}


// A negative height: a result maximum below the current minimum sum makes
// the member overlap more (energy -2 x overlap <= -8: an overlap of 4).
TEST(SBucketEnergyExpr, ANegativeHeightIsForcedToOverlapMore) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 5, 15, 5, 5);
  SIntegerVar* h = model.createIntegerVar(false, -2, -2);
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, 10}});
  const std::vector<SIntegerVar*> r = model.createBucketEnergy({x}, {h}, set);
  ASSERT_TRUE(stest::postExpressions(model));
  // Starts from 0 to 5 lie fully inside and give 5 * -2 = -10, while a start of 10 misses the
  // bucket and gives 0.
  EXPECT_EQ(r[0]->getRange(), (SIntRange{-10, 0}));
  r[0]->setMax(-8);
  ASSERT_EQ(model.conflict, nullptr);
  // An overlap of at least 4 with a length of 5 allows a start of 6 at the latest, since [6, 11)
  // has 4 units before 10. Early starts overlap fully, so the minimum does not move.
  EXPECT_EQ(x->domain.startMax, 6);
  EXPECT_EQ(x->domain.startMin, 0);
  // An energy of at least 1 cannot come from a negative height.
  r[0]->setMin(1);
  EXPECT_NE(model.conflict, nullptr);
}

// Lazy mode: a member whose energy was 0 in every bucket at the save
// changes no lazy sum when it becomes fixed; one inside a bucket moves its
// open range into the fixed sum.
TEST(SBucketEnergyLazy, AMemberOutsideEveryBucketChangesNoSum) {
  SModel model;
  SIntervalVar* far = model.createIntervalVar(false, 50, 60, 52, 62, 2, 2);
  SIntegerVar* hf = model.createIntegerVar(false, 1, 3);
  SIntervalVar* near = model.createIntervalVar(false, 0, 4, 3, 7, 3, 3);
  SIntegerVar* hn = model.createIntegerVar(false, 1, 3);
  auto* set = model.create<SConstantIntervalSet>(Windows{{0, 10}, {10, 20}});
  const std::vector<SIntegerVar*> r = model.createBucketEnergy({far, near}, {hf, hn}, set);
  SBucketEnergyExpr* e = sbuckettest::lastBucketExpr(model);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  model.saveAll();
  // Taken by value, so it keeps the state at the save while the live bucket changes.
  const SBucketEnergyExpr::Bucket first = e->buckets[0];
  // near lies inside [0, 10) for all its starts, so its overlap is always 3, and heights 1..3 give
  // an open range of 3..9. far adds nothing to either bound.
  EXPECT_EQ(static_cast<std::int64_t>(first.openMin), 3);
  EXPECT_EQ(static_cast<std::int64_t>(first.openMax), 9);
  far->setStartRange(55, 55);
  hf->setRange(2, 2);
  ASSERT_EQ(model.conflict, nullptr);
  // Start 55 is well past the last bucket's end at 20, so fixing far must leave the open bounds
  // and the fixed sum as they were.
  EXPECT_EQ(e->buckets[0].openMin, first.openMin);
  EXPECT_EQ(e->buckets[0].openMax, first.openMax);
  EXPECT_EQ(e->buckets[0].fixedSum, first.fixedSum);
  near->setStartRange(1, 1);
  hn->setRange(3, 3);
  ASSERT_EQ(model.conflict, nullptr);
  // With height 3 and overlap 3, near leaves the open part and enters the fixed sum as 9. The open
  // minimum falls back to 0, and the result is the fixed sum alone.
  EXPECT_EQ(static_cast<std::int64_t>(e->buckets[0].openMin), 0);
  EXPECT_EQ(static_cast<std::int64_t>(e->buckets[0].fixedSum), 9);
  EXPECT_EQ(r[0]->getRange(), (SIntRange{9, 9}));
  // near ends at 7 at the latest and never reaches the second bucket.
  EXPECT_EQ(r[1]->getRange(), (SIntRange{0, 0}));
}

}  // namespace vorlan
