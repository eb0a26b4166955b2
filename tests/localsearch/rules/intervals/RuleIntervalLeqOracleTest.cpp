// Random interval repairs against brute force: two intervals with random
// domains, committed placements and moves, a random precedence (or
// equality, or a step-function delay of the suspended chain) between them.
// After the repair each interval keeps its length, lies within its bounds
// and has moved no end point back against the move; the relation holds
// when the repair reports success, and nothing moved when it reports
// failure. A failure is also checked against every placement of the two
// intervals that respects the bounds and the move's directions: none may
// satisfy the relation. The third test runs random chains through the
// network and checks the terms the move and the repairs touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/intervals/RuleIntervalLeq.h"
#include "localsearch/rules/intervals/RuleIntervalLeqBench.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_interval_leq_oracle_test {

using testing_interval::Domain;
using testing_interval_leq::Bench;
using testing_interval_leq::ModelSpec;
using testing_interval_leq::orderFields;
using testing_interval_leq::Placement;
using testing_interval_leq::text;
using Rng = std::mt19937_64;

std::int64_t draw(Rng& rng, std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
}

// A domain of lengths [l0, l1] within [lo, hi] and a placement in it.
struct RandomInterval {
  Domain domain;
  Placement committed;
  Placement moved;
};

Placement randomPlacement(Rng& rng, const Domain& d) {
  for (;;) {
    const double s = static_cast<double>(draw(rng, static_cast<std::int64_t>(d.start.lo),
                                              static_cast<std::int64_t>(d.start.hi)));
    const double len = static_cast<double>(draw(rng, static_cast<std::int64_t>(d.length.lo),
                                                static_cast<std::int64_t>(d.length.hi)));
    if (s + len >= d.end.lo && s + len <= d.end.hi) return {s, s + len, true};
  }
}

RandomInterval randomInterval(Rng& rng, std::int64_t horizon) {
  RandomInterval r;
  const std::int64_t l0 = draw(rng, 0, 4);
  const std::int64_t l1 = l0 + (draw(rng, 0, 2) == 0 ? draw(rng, 0, 3) : 0);
  const std::int64_t lo = draw(rng, 0, horizon / 2);
  const std::int64_t hi = std::min(horizon, lo + l1 + draw(rng, 0, horizon / 2));
  r.domain.start = {static_cast<double>(lo), static_cast<double>(hi - l0)};
  r.domain.end = {static_cast<double>(lo + l0), static_cast<double>(hi)};
  r.domain.length = {static_cast<double>(l0), static_cast<double>(std::min(l1, hi - lo))};
  r.committed = randomPlacement(rng, r.domain);
  r.moved = draw(rng, 0, 1) == 0 ? r.committed : randomPlacement(rng, r.domain);
  if (draw(rng, 0, 9) == 0) r.committed.present = r.moved.present = false;
  return r;
}

std::string describe(const std::vector<RandomInterval>& v) {
  std::ostringstream os;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Domain& d = v[i].domain;
    os << "interval " << i << ": start [" << d.start.lo << ", " << d.start.hi << "], end [" << d.end.lo << ", "
       << d.end.hi << "], length [" << d.length.lo << ", " << d.length.hi << "], committed " << text(v[i].committed)
       << ", moved " << text(v[i].moved) << '\n';
  }
  return os.str();
}

// Whether the interval may go from `from` (its placement before the
// repair) to `to`: same length and presence, within the bounds, and each
// end point either unchanged or moved a way the move has not moved it
// back from.
bool allowed(const RandomInterval& r, const Placement& from, const Placement& to) {
  if (to.present != from.present || to.end - to.start != from.end - from.start) return false;
  if (to.start == from.start) return true;
  const Domain& d = r.domain;
  if (to.start < d.start.lo || to.start > d.start.hi || to.end < d.end.lo || to.end > d.end.hi) return false;
  const auto ok = [](double fromX, double toX, double committedX) {
    return toX == fromX || (toX > fromX ? fromX >= committedX : fromX <= committedX);
  };
  return ok(from.start, to.start, r.committed.start) && ok(from.end, to.end, r.committed.end);
}

// The same without keeping the length: each end point within its bounds
// and moved only a way the move has not moved it back from, the length
// within its bounds.
bool movedAlong(const RandomInterval& r, const Placement& from, const Placement& to) {
  const Domain& d = r.domain;
  if (to.present != from.present) return false;
  const double length = to.end - to.start;
  if (length < d.length.lo || length > d.length.hi) return false;
  if (to.start < d.start.lo || to.start > d.start.hi || to.end < d.end.lo || to.end > d.end.hi) return false;
  const auto ok = [](double fromX, double toX, double committedX) {
    return toX == fromX || (toX > fromX ? fromX >= committedX : fromX <= committedX);
  };
  return ok(from.start, to.start, r.committed.start) && ok(from.end, to.end, r.committed.end);
}

// Every placement of the interval from `from` that `allowed` admits.
std::vector<Placement> candidates(const RandomInterval& r, const Placement& from) {
  std::vector<Placement> out;
  const double length = from.end - from.start;
  for (auto s = static_cast<std::int64_t>(r.domain.start.lo); s <= static_cast<std::int64_t>(r.domain.start.hi); ++s) {
    const Placement to{static_cast<double>(s), static_cast<double>(s) + length, from.present};
    if (allowed(r, from, to)) out.push_back(to);
  }
  if (out.empty()) out.push_back(from);
  return out;
}

double endPoint(const Placement& p, std::uint8_t accessor) { return accessor == kind::kStart ? p.start : p.end; }

void expectSound(const std::vector<RandomInterval>& v, const std::vector<Placement>& before,
                 const std::vector<Placement>& after, bool success, bool relationHolds, const std::string& trace) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_TRUE(allowed(v[i], before[i], after[i]) ||
                (after[i].start == before[i].start && after[i].end == before[i].end))
        << trace << "interval " << i << " went from " << text(before[i]) << " to " << text(after[i]);
    if (!success) {
      EXPECT_TRUE(after[i].start == before[i].start && after[i].end == before[i].end)
          << trace << "failed, yet interval " << i << " moved to " << text(after[i]);
    }
  }
  if (success) {
    EXPECT_TRUE(relationHolds) << trace << "success without the relation";
  }
}

TEST(RuleIntervalLeqOracleTest, RandomPrecedencesAndEqualities) {
  Rng rng(20260101);
  int successes = 0;
  int failures = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::vector<RandomInterval> v = {randomInterval(rng, 24), randomInterval(rng, 24)};
    const auto k = static_cast<std::uint8_t>(draw(rng, 0, 1) == 0 ? kind::kStart : kind::kEnd);
    const auto l = static_cast<std::uint8_t>(draw(rng, 0, 1) == 0 ? kind::kStart : kind::kEnd);
    const auto setup = static_cast<double>(draw(rng, -5, 5));
    const std::int32_t relation = draw(rng, 0, 2) == 0 ? RuleIntervalLeq::kEquality : RuleIntervalLeq::kInequality;
    std::ostringstream os;
    os << "round " << round << ": X_" << (k == kind::kStart ? "start" : "end") << "(0) - X_"
       << (l == kind::kStart ? "start" : "end") << "(1) " << (relation == 2 ? "=" : "<=") << ' ' << setup << '\n'
       << describe(v);
    const std::string trace = os.str();

    Bench bench(ModelSpec({v[0].domain, v[1].domain}), {v[0].committed, v[1].committed}, {},
                static_cast<std::uint32_t>(round + 1));
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleIntervalLeq>(setup, 0, 1, k, l, relation));
    bench.start(std::move(rules));
    bench.place(0, v[0].moved);
    bench.place(1, v[1].moved);
    const std::vector<Placement> before = {bench.tentative(0), bench.tentative(1)};
    const bool success = bench.rule().propagate(*bench.network) == RuleStatus::Holds;
    const std::vector<Placement> after = {bench.tentative(0), bench.tentative(1)};
    const auto holds = [&](const Placement& a, const Placement& b) {
      if (!a.present || !b.present) return false;
      const double e = endPoint(a, k) - endPoint(b, l) - setup;
      return relation == RuleIntervalLeq::kEquality ? e == 0 : e <= 0;
    };
    expectSound(v, before, after, success, holds(after[0], after[1]), trace);
    EXPECT_EQ(success, bench.rule().isSatisfied(*bench.network)) << trace;
    if (success) {
      ++successes;
    } else {
      ++failures;
      for (const Placement& a : candidates(v[0], before[0])) {
        for (const Placement& b : candidates(v[1], before[1])) {
          EXPECT_FALSE(holds(a, b)) << trace << "failed, yet " << text(a) << " and " << text(b) << " would do";
        }
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Both outcomes occur often enough for the checks to say something.
  EXPECT_GT(successes, 300);
  EXPECT_GT(failures, 100);
}

// The step function of the suspended chain's oracle: values 0 .. 2, or
// -1 .. 2 (then only the soundness is checked), over [0, 30).
std::vector<std::int64_t> randomSteps(Rng& rng, bool negative) {
  std::vector<std::int64_t> steps;
  while (steps.size() < 30) {
    const std::int64_t value = draw(rng, negative ? -1 : 0, 2);
    const std::int64_t run = draw(rng, 1, 6);
    for (std::int64_t i = 0; i < run && steps.size() < 30; ++i) steps.push_back(value);
  }
  return steps;
}

TEST(RuleIntervalLeqOracleTest, RandomSuspendedDelays) {
  Rng rng(20261231);
  int successes = 0;
  int failures = 0;
  for (int round = 0; round < 1500; ++round) {
    const bool negative = draw(rng, 0, 3) == 0;
    const std::vector<std::int64_t> steps = randomSteps(rng, negative);
    const std::vector<RandomInterval> v = {randomInterval(rng, 30), randomInterval(rng, 30)};
    const auto w = static_cast<double>(draw(rng, -8, 1));
    std::ostringstream os;
    os << "round " << round << ": delay " << -w << " over steps";
    for (const std::int64_t x : steps) os << ' ' << x;
    os << '\n' << describe(v);
    const std::string trace = os.str();

    const ModelSpec model({v[0].domain, v[1].domain}, true, steps);
    Bench bench(model, {v[0].committed, v[1].committed}, {0, 1}, static_cast<std::uint32_t>(round + 1));
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleIntervalLeqSuspendedChain>(
        std::vector<NodeIndex>{0, 1}, std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{1}, kind::kEnd,
        kind::kStart, orderFields(bench.list(), 2), w, bench.stepSum(), false));
    bench.start(std::move(rules));
    const auto& chain = static_cast<const RuleIntervalLeqSuspendedChain&>(bench.rule());
    bench.place(0, v[0].moved);
    bench.place(1, v[1].moved);
    const std::vector<Placement> before = {bench.tentative(0), bench.tentative(1)};
    const bool success = chain.suspendedRepair(*bench.network, 0, 1, w);
    const std::vector<Placement> after = {bench.tentative(0), bench.tentative(1)};
    // S(a, b) + w >= 0, S the brute-force sum over [a, b).
    const auto holds = [&](const Placement& a, const Placement& b) {
      if (!a.present || !b.present) return false;
      // A window leaving the step function is undefined.
      if (a.end < b.start && (a.end < 0 || b.start > 30)) return false;
      double s = 0;
      for (auto t = static_cast<std::int64_t>(a.end); t < static_cast<std::int64_t>(b.start); ++t) {
        s += static_cast<double>(steps[static_cast<std::size_t>(t)]);
      }
      return s + w >= 0;
    };
    expectSound(v, before, after, success, holds(after[0], after[1]), trace);
    if (success) {
      ++successes;
    } else {
      ++failures;
      // Complete when the delay can only grow by separating the intervals.
      if (!negative && before[0].end <= before[1].start) {
        for (const Placement& a : candidates(v[0], before[0])) {
          for (const Placement& b : candidates(v[1], before[1])) {
            EXPECT_FALSE(holds(a, b)) << trace << "failed, yet " << text(a) << " and " << text(b) << " would do";
          }
        }
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(successes, 300);
  EXPECT_GT(failures, 100);
}

// Random chains through the network: up to six intervals, a random list
// over some of them, one of the three chains, a move that shifts an
// interval or exchanges two list positions, then the evaluation. When the
// propagation did not fail every active term holds (the or-equal chain:
// or runs as one batch; the suspended chain: and its delay holds), and
// whatever the outcome each interval kept its length, stayed within its
// bounds and moved no end point back against the move.
TEST(RuleIntervalLeqOracleTest, RandomChainsThroughTheNetwork) {
  Rng rng(31122026);
  int repaired = 0;
  for (int round = 0; round < 600; ++round) {
    const auto n = static_cast<std::uint32_t>(draw(rng, 2, 6));
    const int family = static_cast<int>(draw(rng, 0, 2));  // plain, or-equal, suspended
    std::vector<RandomInterval> v;
    std::vector<Domain> domains;
    std::vector<Placement> committed;
    for (std::uint32_t i = 0; i < n; ++i) {
      RandomInterval r = randomInterval(rng, 30);
      r.committed.present = r.moved.present = true;
      r.moved = r.committed;
      v.push_back(r);
      domains.push_back(r.domain);
      committed.push_back(r.committed);
    }
    std::vector<std::int64_t> order;
    for (std::uint32_t e = 0; e < n; ++e) order.push_back(e);
    std::shuffle(order.begin(), order.end(), rng);
    order.resize(static_cast<std::size_t>(draw(rng, 2, n)));
    const std::vector<std::int64_t> steps = randomSteps(rng, false);
    const auto setup = static_cast<double>(draw(rng, family == 2 ? -4 : -2, 1));
    std::vector<std::uint32_t> keys;
    for (std::uint32_t e = 0; e < n; ++e) keys.push_back(static_cast<std::uint32_t>(draw(rng, 0, 1)));
    std::ostringstream os;
    os << "round " << round << ", family " << family << ", setup " << setup << ", list";
    for (const std::int64_t e : order) os << ' ' << e;
    os << ", keys";
    for (const std::uint32_t k : keys) os << ' ' << k;
    os << '\n';

    Bench bench(ModelSpec(domains, true, family == 2 ? steps : std::vector<std::int64_t>{}), committed, order,
                static_cast<std::uint32_t>(round) * 2654435761u);
    std::vector<NodeIndex> decisions;
    std::vector<std::uint32_t> prev;
    std::vector<std::uint32_t> next;
    for (std::uint32_t e = 0; e < n; ++e) decisions.push_back(e);
    for (std::uint32_t t = 0; t + 1 < n; ++t) {
      prev.push_back(t);
      next.push_back(t + 1);
    }
    const RuleChainFields fields = testing_interval_leq::orderFields(bench.list(), n, prev, next);
    std::vector<std::unique_ptr<Rule>> rules;
    if (family == 0) {
      rules.push_back(std::make_unique<RuleIntervalLeqChain>(decisions, prev, next, kind::kEnd, kind::kStart, fields,
                                                             setup, true));
    } else if (family == 1) {
      rules.push_back(std::make_unique<RuleIntervalLeqOrEqChain>(decisions, prev, next, kind::kEnd, kind::kStart,
                                                                 fields, setup, keys));
    } else {
      rules.push_back(std::make_unique<RuleIntervalLeqSuspendedChain>(
          decisions, prev, next, kind::kEnd, kind::kStart, fields, setup, bench.stepSum(), false));
    }
    bench.start(std::move(rules));
    // The move: an interval elsewhere in its domain, or two list positions
    // exchanged.
    if (draw(rng, 0, 1) == 0) {
      const auto i = static_cast<std::uint32_t>(draw(rng, 0, n - 1));
      v[i].moved = randomPlacement(rng, v[i].domain);
      bench.place(i, v[i].moved);
    } else {
      std::vector<std::int64_t> swapped = order;
      std::swap(swapped[0], swapped[static_cast<std::size_t>(draw(rng, 1, static_cast<std::int64_t>(order.size()) - 1))]);
      bench.setList(swapped);
    }
    os << describe(v);
    if (family == 2) {
      os << "steps";
      for (const std::int64_t x : steps) os << ' ' << x;
      os << '\n';
    }
    const std::string trace = os.str();
    std::vector<Placement> before;
    for (std::uint32_t i = 0; i < n; ++i) before.push_back(bench.tentative(i));
    bench.evaluate();
    const bool failed = bench.network->totalNbFailures() > 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const Placement after = bench.tentative(i);
      // The or-equal chain may give an interval the placement of a batch
      // mate (which may move on afterwards), of another length within its
      // own length bounds; the other chains only shift.
      const bool ok = family == 1 ? movedAlong(v[i], before[i], after)
                                  : allowed(v[i], before[i], after) ||
                                        (after.start == before[i].start && after.end == before[i].end);
      EXPECT_TRUE(ok) << trace << "interval " << i << " went from " << text(before[i]) << " to " << text(after);
    }
    if (!failed) {
      ++repaired;
      // The committed state need not satisfy the chain: only the terms the
      // move or the repairs touched (a new element at one of their
      // positions, or a moved interval) must hold.
      const std::vector<std::int64_t> list = bench.tentativeList();
      const auto changed = [&](std::size_t p) {
        const auto e = static_cast<NodeIndex>(list[p]);
        const Placement now = bench.tentative(e);
        return p >= order.size() || order[p] != list[p] || now.start != committed[e].start ||
               now.end != committed[e].end;
      };
      for (std::size_t t = 0; t + 1 < list.size(); ++t) {
        if (!changed(t) && !changed(t + 1)) continue;
        const auto ea = static_cast<std::size_t>(list[t]);
        const auto eb = static_cast<std::size_t>(list[t + 1]);
        const Placement a = bench.tentative(static_cast<NodeIndex>(ea));
        const Placement b = bench.tentative(static_cast<NodeIndex>(eb));
        bool holds = a.end - b.start <= (family == 2 ? 0 : setup);
        if (family == 1 && !holds) holds = a.start == b.start && a.end == b.end && keys[ea] == keys[eb];
        if (family == 2 && holds && a.end < b.start) {
          double sum = 0;
          for (auto x = static_cast<std::int64_t>(a.end); x < static_cast<std::int64_t>(b.start); ++x) {
            sum += static_cast<double>(steps[static_cast<std::size_t>(x)]);
          }
          holds = sum + setup >= 0;
        } else if (family == 2 && holds) {
          holds = setup >= 0;
        }
        EXPECT_TRUE(holds) << trace << "term " << t << " broken: " << text(a) << ", " << text(b);
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(repaired, 300);
}

}  // namespace rule_interval_leq_oracle_test
}  // namespace vorlan
