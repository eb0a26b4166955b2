// Bound propagation over the relations of a factored model, as the search
// runs it: rounds in which every relation tightens the bounds once, under
// rounding toward +infinity, until a round changes nothing.
//
// The model holds 100,000 relations, half bilinear z = x * y and half
// exponential y = exp(x), over 2,000 root variables and one new variable per
// relation. Each relation picks its other variables at random among those
// that exist, so variables are shared and a tightening runs on along chains
// of relations, forward and backward. The model is built around one point
// that satisfies every relation (to the rounding of its values): roots have
// narrow boxes around it, every other variable a wider box around it with
// some infinite ends, so that the narrow roots narrow the rest.
//
// The figures, each with the model's rounds per second ("rounds/s") and
// tightenings per round ("tight/round", the bound changes the domain's
// observers see):
//   - FirstRound: the first round from the starting boxes, the busiest.
//   - ToFixPoint: from the starting boxes to the fix point; "rounds" is the
//     number of rounds it takes (the last one changes nothing).
//   - AtFixPoint: one round at the fix point, where nothing changes, over
//     every relation or over one kind alone, with the relations tightened
//     per second ("items_per_second").
// Before timing, the setup propagates to the fix point once and checks that
// the domain stayed consistent, that every variable's box still holds the
// point and that the rounds tightened something; otherwise the benchmark
// stops with an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {
namespace factored_propagation_bench {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kRoots = 2000;
constexpr std::uint64_t kRelations = 100000;
// Beyond this many rounds the fix point counts as not reached.
constexpr std::uint64_t kMaxRounds = 100000;

struct PropagationModel {
  std::vector<double> point;  // satisfies every relation
  std::vector<double> lower, upper;
  std::vector<BilinearRelation> bilinear;
  std::vector<UnaryRelation> exponential;
};

using Rng = std::mt19937_64;

double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// A box around v: each end at a random distance, infinite with
// probability 0.15.
void addVariable(PropagationModel& model, Rng& rng, double v, double minWidth, double maxWidth) {
  const double scale = std::max(1.0, std::fabs(v));
  model.point.push_back(v);
  model.lower.push_back(chance(rng, 0.15) ? -kInf : v - scale * uniform(rng, minWidth, maxWidth));
  model.upper.push_back(chance(rng, 0.15) ? kInf : v + scale * uniform(rng, minWidth, maxWidth));
}

bool moderate(double v) { return std::fabs(v) >= 0.05 && std::fabs(v) <= 8.0; }

// One bilinear relation with one new variable: z = a * b new, or a = c * b
// with c = a / b new. False when the picks give no moderate new value.
bool addBilinear(PropagationModel& model, Rng& rng) {
  std::uniform_int_distribution<std::uint64_t> pick(0, model.point.size() - 1);
  const std::uint64_t a = pick(rng), b = pick(rng);
  const std::uint64_t fresh = model.point.size();
  if (a == b) return false;
  if (chance(rng, 0.5)) {
    const double z = model.point[a] * model.point[b];
    if (!moderate(z)) return false;
    addVariable(model, rng, z, 0.05, 2.0);
    model.bilinear.emplace_back(fresh, a, b);
  } else {
    if (std::fabs(model.point[b]) < 0.25) return false;
    const double c = model.point[a] / model.point[b];
    if (!moderate(c)) return false;
    addVariable(model, rng, c, 0.05, 2.0);
    model.bilinear.emplace_back(a, fresh, b);
  }
  return true;
}

// One exponential relation with one new variable: y = exp(x) new, or
// x = log(y) new.
bool addExponential(PropagationModel& model, Rng& rng) {
  std::uniform_int_distribution<std::uint64_t> pick(0, model.point.size() - 1);
  const std::uint64_t old = pick(rng);
  const std::uint64_t fresh = model.point.size();
  const double v = model.point[old];
  if (chance(rng, 0.5)) {
    if (v > 2.0) return false;
    addVariable(model, rng, std::exp(v), 0.05, 2.0);
    model.exponential.emplace_back(fresh, old, UnaryKind::Exp);
  } else {
    if (v < 0.05) return false;
    addVariable(model, rng, std::log(v), 0.05, 2.0);
    model.exponential.emplace_back(old, fresh, UnaryKind::Exp);
  }
  return true;
}

PropagationModel randomModel(std::uint32_t seed) {
  Rng rng(seed);
  PropagationModel model;
  for (std::uint64_t i = 0; i < kRoots; ++i) {
    double v = 0.0;
    while (std::fabs(v) < 0.25) v = uniform(rng, -3.0, 3.0);
    addVariable(model, rng, v, 0.001, 0.01);
  }
  while (model.bilinear.size() + model.exponential.size() < kRelations) {
    if (chance(rng, 0.5)) {
      addBilinear(model, rng);
    } else {
      addExponential(model, rng);
    }
  }
  return model;
}

const PropagationModel& theModel() {
  static const PropagationModel model = randomModel(64);
  return model;
}

// Counts the bound changes the domain applies.
class TighteningCounter final : public FactoredDomain::BoundTighteningCallback {
public:
  explicit TighteningCounter(FactoredDomain& domain) : BoundTighteningCallback(domain) {}
  void onTighten(std::uint64_t, double, double) override { ++count; }
  std::uint64_t count = 0;
};

void resetDomain(FactoredDomain& domain, const PropagationModel& model) {
  domain.consistent = true;
  domain.lowerBounds = model.lower;
  domain.upperBounds = model.upper;
  domain.integer.assign(model.point.size(), false);
  domain.nonzero.assign(model.point.size(), false);
}

// Every relation's tightenBounds once; stops at an inconsistency. The
// caller sets the rounding mode.
void propagationRound(std::vector<BilinearRelation>& bilinear, std::vector<UnaryRelation>& exponential,
                      FactoredDomain& domain) {
  for (BilinearRelation& relation : bilinear) {
    relation.tightenBounds(domain);
    if (!domain.consistent) return;
  }
  for (UnaryRelation& relation : exponential) {
    relation.tightenBounds(domain);
    if (!domain.consistent) return;
  }
}

// Rounds until one changes nothing; the number of rounds including that
// last one, or kMaxRounds + 1 when it is not reached.
std::uint64_t propagateToFixPoint(std::vector<BilinearRelation>& bilinear, std::vector<UnaryRelation>& exponential,
                                  FactoredDomain& domain, const TighteningCounter& counter) {
  const RoundingModeGuard upward(RoundingModeGuard::kUpward);
  for (std::uint64_t round = 1; round <= kMaxRounds; ++round) {
    const std::uint64_t before = counter.count;
    propagationRound(bilinear, exponential, domain);
    if (!domain.consistent || counter.count == before) return round;
  }
  return kMaxRounds + 1;
}

// Empty when the domain is consistent and every box holds the point within
// a relative 1e-9 (its values carry the rounding of their computation).
std::string guardFailure(const FactoredDomain& domain, const PropagationModel& model) {
  if (!domain.consistent) return "the domain became inconsistent";
  for (std::uint64_t v = 0; v < model.point.size(); ++v) {
    const double slack = 1e-9 * std::max(1.0, std::fabs(model.point[v]));
    if (model.point[v] < domain.lowerBounds[v] - slack || model.point[v] > domain.upperBounds[v] + slack) {
      return "the point left the box of x" + std::to_string(v);
    }
  }
  return "";
}

// The setup check; false after stopping the benchmark with an error.
bool checkedModel(benchmark::State& state, std::vector<BilinearRelation>& bilinear,
                  std::vector<UnaryRelation>& exponential) {
  const PropagationModel& model = theModel();
  FactoredDomain domain;
  resetDomain(domain, model);
  const TighteningCounter counter(domain);
  const std::uint64_t rounds = propagateToFixPoint(bilinear, exponential, domain, counter);
  std::string failure = guardFailure(domain, model);
  if (failure.empty() && rounds > kMaxRounds) failure = "no fix point";
  if (failure.empty() && counter.count == 0) failure = "nothing tightened";
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  return failure.empty();
}

void setCounters(benchmark::State& state, std::uint64_t rounds, std::uint64_t tightenings) {
  state.counters["rounds/s"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kIsRate);
  const double perRound = static_cast<double>(std::max<std::uint64_t>(1, rounds));
  state.counters["tight/round"] = static_cast<double>(tightenings) / perRound;
  state.counters["relations"] = static_cast<double>(kRelations);
  state.counters["vars"] = static_cast<double>(theModel().point.size());
}

void BM_FirstRound(benchmark::State& state) {
  const PropagationModel& model = theModel();
  std::vector<BilinearRelation> bilinear = model.bilinear;
  std::vector<UnaryRelation> exponential = model.exponential;
  if (!checkedModel(state, bilinear, exponential)) return;
  FactoredDomain domain;
  const TighteningCounter counter(domain);
  std::uint64_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetDomain(domain, model);
    state.ResumeTiming();
    const RoundingModeGuard upward(RoundingModeGuard::kUpward);
    propagationRound(bilinear, exponential, domain);
    ++rounds;
  }
  setCounters(state, rounds, counter.count);
}
BENCHMARK(BM_FirstRound)->Unit(benchmark::kMillisecond);

void BM_ToFixPoint(benchmark::State& state) {
  const PropagationModel& model = theModel();
  std::vector<BilinearRelation> bilinear = model.bilinear;
  std::vector<UnaryRelation> exponential = model.exponential;
  if (!checkedModel(state, bilinear, exponential)) return;
  FactoredDomain domain;
  const TighteningCounter counter(domain);
  std::uint64_t rounds = 0, lastRounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetDomain(domain, model);
    state.ResumeTiming();
    lastRounds = propagateToFixPoint(bilinear, exponential, domain, counter);
    rounds += lastRounds;
  }
  setCounters(state, rounds, counter.count);
  state.counters["rounds"] = static_cast<double>(lastRounds);
}
BENCHMARK(BM_ToFixPoint)->Unit(benchmark::kMillisecond);

// range(0): 0 every relation, 1 the bilinear ones alone, 2 the exponential
// ones alone (the other kind's relations sit idle in the same domain).
void BM_AtFixPoint(benchmark::State& state) {
  const PropagationModel& model = theModel();
  std::vector<BilinearRelation> bilinear = model.bilinear;
  std::vector<UnaryRelation> exponential = model.exponential;
  if (!checkedModel(state, bilinear, exponential)) return;
  FactoredDomain domain;
  resetDomain(domain, model);
  const TighteningCounter counter(domain);
  propagateToFixPoint(bilinear, exponential, domain, counter);
  std::vector<BilinearRelation> noBilinear;
  std::vector<UnaryRelation> noExponential;
  std::vector<BilinearRelation>& roundBilinear = state.range(0) == 2 ? noBilinear : bilinear;
  std::vector<UnaryRelation>& roundExponential = state.range(0) == 1 ? noExponential : exponential;
  const std::uint64_t before = counter.count;
  std::uint64_t rounds = 0;
  for (auto _ : state) {
    const RoundingModeGuard upward(RoundingModeGuard::kUpward);
    propagationRound(roundBilinear, roundExponential, domain);
    ++rounds;
  }
  setCounters(state, rounds, counter.count - before);
  const double perRound = static_cast<double>(roundBilinear.size() + roundExponential.size());
  state.counters["relations"] = perRound;
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(rounds) * perRound));
}
BENCHMARK(BM_AtFixPoint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace factored_propagation_bench
}  // namespace vorlan
