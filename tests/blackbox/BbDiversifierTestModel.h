// Small black-box problems for the diversifier tests: a user model around
// one surrogate-enabled call on integer, boolean or float arguments, the
// optimizer-side objects over it (problem, generator, box, surrogate
// manager), and the integer-neighbourhood oracle: random instances with
// evaluated points and fitted surrogates, whose best neighbour is found by
// brute force and compared with DiversifierInteger.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blackbox/BbDiversifiers.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_diversifier_model {

inline double neverCalledHost(BSolver*, const BArguments*, void*) { return 0.0; }

// Argument kinds of the test models.
enum class Arg { Float, Int, Bool };

struct ArgSpec {
  Arg kind;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
};

// A user model around one surrogate-enabled call of a double host function
// on the given arguments. The call is the first objective (minimized);
// optional extras: an analytic second objective sum(x) (minimized or
// maximized), a model constraint sum(x) <= sumLimit, and a black-box
// constraint call >= callFloor.
struct UserModel {
  struct Options {
    bool secondObjective = false;
    bool secondMinimized = true;
    bool sumConstraint = false;
    std::int64_t sumLimit = 0;
    bool callConstraint = false;
    double callFloor = 0.0;
  };

  explicit UserModel(const std::vector<ArgSpec>& args) : UserModel(args, Options{}) {}
  UserModel(const std::vector<ArgSpec>& args, const Options& options) {
    BModel& m = model;
    for (const ArgSpec& a : args) {
      std::uint32_t e = 0;
      if (a.kind == Arg::Bool) {
        e = m.createExpression(op::kBool);
      } else if (a.kind == Arg::Int) {
        e = m.createExpression(op::kInt);
        m.addOperand(e, m.intConstant(a.lower));
        m.addOperand(e, m.intConstant(a.upper));
      } else {
        e = m.createExpression(op::kFloat);
        m.addOperand(e, m.doubleConstant(static_cast<double>(a.lower)));
        m.addOperand(e, m.doubleConstant(static_cast<double>(a.upper)));
      }
      decisions.push_back(e);
    }
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = m.createDoubleExternalFunction(nullptr, neverCalledHost, nullptr, std::move(settings));
    call = m.createExpression(op::kCall);
    m.addOperand(call, f);
    for (std::uint32_t e : decisions) m.addOperand(call, e);
    m.addObjective(call, ObjectiveDirection::Minimize);
    const std::uint32_t total = m.createExpression(op::kSum);
    for (std::uint32_t e : decisions) m.addOperand(total, e);
    if (options.secondObjective) {
      m.addObjective(total, options.secondMinimized ? ObjectiveDirection::Minimize : ObjectiveDirection::Maximize);
    }
    if (options.sumConstraint) {
      const std::uint32_t c = m.createExpression(op::kLeq);
      m.addOperand(c, total);
      m.addOperand(c, m.intConstant(options.sumLimit));
      m.addConstraint(c);
    }
    if (options.callConstraint) {
      const std::uint32_t c = m.createExpression(op::kGeq);
      m.addOperand(c, call);
      m.addOperand(c, m.doubleConstant(options.callFloor));
      m.addConstraint(c);
    }
    m.close();
  }

  BModel model;
  std::vector<std::uint32_t> decisions;
  std::uint32_t call = 0;
};

// The optimizer-side objects over a user model: the problem, the generator,
// the box, the manager, with outer parameters the test may change before
// the manager is built.
struct Optimizer {
  explicit Optimizer(const BModel& user, std::uint32_t seed = 7) : problem(user), generator(seed) {}

  void build() {
    box = std::make_unique<BbSearchBox>(problem, generator.stateWord());
    manager = std::make_unique<SurrogateManager>(problem, *box, outer.parameters(), generator);
  }

  // Registers an evaluation at `coordinates` with value `value` and updates
  // the best point as the loop does.
  void evaluate(const std::vector<double>& coordinates, double value) {
    const FunctionPoint point(coordinates, {value});
    problem.function()->registerEvaluation(point);
    problem.noteEvaluation(problem.toSolutionPoint(point));
  }

  // Fits and ranks every set on the selected points.
  void fit() {
    const std::vector<const FunctionPoint*> points = manager->selectFitPoints();
    for (const auto& set : manager->sets()) set->fitAndRank(points);
  }

  BCorvane outer;
  BbProblem problem;
  RandomGenerator generator;
  std::unique_ptr<BbSearchBox> box;
  std::unique_ptr<SurrogateManager> manager;
};

inline std::string coordinatesText(const std::vector<double>& x) {
  std::ostringstream out;
  out << "(";
  for (std::size_t i = 0; i < x.size(); ++i) out << (i ? ", " : "") << x[i];
  out << ")";
  return out.str();
}

// One random integer problem for the oracle.
struct IntegerInstance {
  std::vector<ArgSpec> args;
  UserModel::Options options;
  std::vector<std::pair<std::vector<double>, double>> evaluations;
  std::vector<std::pair<double, double>> box;  // search box per argument

  std::string text() const {
    std::ostringstream out;
    out << "arguments:";
    for (const ArgSpec& a : args) {
      if (a.kind == Arg::Bool) {
        out << " bool";
      } else {
        out << " int[" << a.lower << ", " << a.upper << "]";
      }
    }
    out << "\nsecond objective: " << (options.secondObjective ? (options.secondMinimized ? "min" : "max") : "none")
        << "\nsum <= " << (options.sumConstraint ? std::to_string(options.sumLimit) : "-")
        << "\ncall >= " << (options.callConstraint ? std::to_string(options.callFloor) : "-") << "\nbox:";
    for (const auto& [lo, hi] : box) out << " [" << lo << ", " << hi << "]";
    out << "\nevaluations:";
    for (const auto& [x, v] : evaluations) out << " " << coordinatesText(x) << "=" << v;
    return out.str();
  }
};

inline IntegerInstance randomInstance(std::mt19937& rng) {
  IntegerInstance instance;
  const int d = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < d; ++i) {
    if (rng() % 4 == 0) {
      instance.args.push_back({Arg::Bool});
    } else {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 5) - 2;
      instance.args.push_back({Arg::Int, lo, lo + 2 + static_cast<std::int64_t>(rng() % 10)});
    }
  }
  auto& options = instance.options;
  options.secondObjective = rng() % 2 == 0;
  options.secondMinimized = rng() % 2 == 0;
  options.sumConstraint = rng() % 2 == 0;
  options.callConstraint = rng() % 2 == 0;
  // Targets and values: a quadratic bowl rounded to quarters, so that the
  // flat-predicting surrogates often tie and the second objective decides.
  std::vector<double> target;
  std::int64_t sumLo = 0, sumHi = 0;
  for (const ArgSpec& a : instance.args) {
    const std::int64_t lo = a.kind == Arg::Bool ? 0 : a.lower;
    const std::int64_t hi = a.kind == Arg::Bool ? 1 : a.upper;
    target.push_back(static_cast<double>(lo) + static_cast<double>(rng() % 100) / 100.0 * static_cast<double>(hi - lo));
    sumLo += lo;
    sumHi += hi;
    std::int64_t boxLo = lo, boxHi = hi;
    if (rng() % 3 == 0 && hi - lo >= 2) {
      boxLo = lo + static_cast<std::int64_t>(rng() % 2);
      boxHi = hi - static_cast<std::int64_t>(rng() % 2);
    }
    // Fractional ends that round to the same integer range.
    instance.box.emplace_back(static_cast<double>(boxLo) - (rng() % 2 ? 0.3 : 0.0),
                              static_cast<double>(boxHi) + (rng() % 2 ? 0.3 : 0.0));
  }
  options.sumLimit = sumLo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(sumHi - sumLo + 1));
  const auto value = [&target](const std::vector<double>& x) {
    double v = 0;
    for (std::size_t i = 0; i < x.size(); ++i) v += (x[i] - target[i]) * (x[i] - target[i]);
    return std::round(v * 4.0) / 4.0;
  };
  options.callFloor = static_cast<double>(rng() % 16) * 0.5;
  // Evaluated points inside the box; the first one satisfies the sum
  // constraint so that a best point exists (the loop below retries).
  const int n = d + 3 + static_cast<int>(rng() % 3);
  std::set<std::vector<double>> seen;
  for (int k = 0, tries = 0; k < n && tries < 200; ++tries) {
    std::vector<double> x;
    double total = 0;
    for (std::size_t i = 0; i < instance.args.size(); ++i) {
      const BbIntRange r = bbIntRangeOf(instance.box[i].first, instance.box[i].second);
      x.push_back(static_cast<double>(r.lower + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(
                                                                                r.upper - r.lower + 1))));
      total += x.back();
    }
    if (seen.count(x) != 0) continue;
    if (k == 0 && options.sumConstraint && total > static_cast<double>(options.sumLimit)) continue;
    const double v = value(x);
    if (k == 0 && options.callConstraint && v < options.callFloor) continue;
    seen.insert(x);
    instance.evaluations.emplace_back(x, v);
    ++k;
  }
  return instance;
}

// The brute force over the same neighbourhoods: every admissible candidate
// (not evaluated, no model constraint violated) of the first radius that
// holds one, in enumeration order (first coordinate fastest), with its
// constraint status on the surrogate and its objective values.
struct NeighbourKey {
  int status;
  int violations;
  double amount;
  std::vector<double> objectives;  // as the model reads them
};

struct Neighbour {
  std::vector<double> point;
  NeighbourKey key;
};

// Whether `a` beats `b`: a smaller status, fewer violations, a smaller
// amount beyond 1e-6; with those equal (amounts within 1e-6), a better value
// at the first objective whose values differ beyond 1e-6.
inline bool neighbourBeats(const NeighbourKey& a, const NeighbourKey& b, const std::vector<bool>& minimized) {
  if (a.status != b.status) return a.status < b.status;
  if (a.violations != b.violations) return a.violations < b.violations;
  if (!approxEqual(a.amount, b.amount, 1e-6)) return a.amount < b.amount;
  for (std::size_t i = 0; i < a.objectives.size(); ++i) {
    if (approxEqual(a.objectives[i], b.objectives[i], 1e-6)) continue;
    return minimized[i] ? a.objectives[i] < b.objectives[i] : a.objectives[i] > b.objectives[i];
  }
  return false;
}

inline bool sameKey(const NeighbourKey& a, const NeighbourKey& b) {
  return a.status == b.status && a.violations == b.violations && a.amount == b.amount &&
         a.objectives == b.objectives;
}

inline std::vector<Neighbour> bruteForce(const IntegerInstance& instance, Optimizer& o, const UserModel& user) {
  const BbFunction& f = *o.problem.function();
  const std::size_t d = instance.args.size();
  std::uint32_t maxRadius = 0;
  for (const ArgSpec& a : instance.args) {
    const std::int64_t w = a.kind == Arg::Bool ? 1 : a.upper - a.lower;
    maxRadius = std::max(maxRadius, static_cast<std::uint32_t>(std::min<std::int64_t>(w, 5)));
  }
  const std::vector<double>& centre = f.validPoints.at(f.bestIndex)->coordinates;
  const Surrogate& surrogate = o.manager->currentSurrogate(user.call);
  const auto& options = instance.options;

  std::vector<Neighbour> admissible;
  for (std::uint32_t r = 1; r <= maxRadius && admissible.empty(); ++r) {
    std::vector<std::int64_t> lo(d), hi(d);
    for (std::size_t i = 0; i < d; ++i) {
      const std::int64_t c = static_cast<std::int64_t>(centre[i]);
      const std::int64_t boxLo = static_cast<std::int64_t>(std::ceil(instance.box[i].first - 1e-6));
      const std::int64_t boxHi = static_cast<std::int64_t>(std::floor(instance.box[i].second + 1e-6));
      lo[i] = std::max(boxLo, c - static_cast<std::int64_t>(r));
      hi[i] = std::min(boxHi, c + static_cast<std::int64_t>(r));
    }
    std::vector<double> x(lo.begin(), lo.end());
    for (bool more = true; more;) {
      bool evaluated = false;
      for (const auto& [y, v] : instance.evaluations) evaluated = evaluated || y == x;
      double total = 0;
      for (double xi : x) total += xi;
      const bool modelViolated = options.sumConstraint && total > static_cast<double>(options.sumLimit);
      if (!evaluated && !modelViolated) {
        const double s = surrogate.predict(FunctionPoint(x));
        double shortfall = options.callConstraint ? std::max(options.callFloor - s, 0.0) : 0.0;
        if (approxEqual(shortfall, 0.0, 1e-6)) shortfall = 0.0;
        NeighbourKey key{shortfall > 0 ? 1 : 0, shortfall > 0 ? 1 : 0, shortfall, {s}};
        if (options.secondObjective) key.objectives.push_back(total);
        admissible.push_back({x, key});
      }
      more = false;
      for (std::size_t i = 0; i < d; ++i) {
        if (x[i] < static_cast<double>(hi[i])) {
          x[i] += 1;
          more = true;
          break;
        }
        x[i] = static_cast<double>(lo[i]);
      }
    }
  }
  return admissible;
}

// Runs the oracle on `instances` random instances drawn from `seed`. With
// `knnOnly` the sets hold the kNN surrogates alone (their fits need no
// inner solve); otherwise every surrogate, the RBF ones included. Returns
// the number of instances where a neighbour was found.
inline int runIntegerOracle(std::uint32_t seed, int instances, bool knnOnly) {
  std::mt19937 rng(seed);
  int found = 0;
  for (int t = 0; t < instances; ++t) {
    const IntegerInstance instance = randomInstance(rng);
    SCOPED_TRACE("instance " + std::to_string(t) + "\n" + instance.text());
    UserModel user(instance.args, instance.options);
    Optimizer o(user.model, 1000u + static_cast<std::uint32_t>(t));
    if (knnOnly) {
      for (const char* name : {"bbRbfGaussianSurrogate", "bbRbfCubicSurrogate", "bbRbfMultiquadricSurrogate",
                               "bbRbfThinPlateSurrogate"}) {
        o.outer.parameters().setBool(name, false);
      }
    }
    o.build();
    for (std::size_t i = 0; i < instance.box.size(); ++i) {
      o.box->lower[i] = instance.box[i].first;
      o.box->upper[i] = instance.box[i].second;
    }
    for (const auto& [x, v] : instance.evaluations) o.evaluate(x, v);
    if (o.problem.function()->bestIndex == kBbNone) continue;
    o.fit();
    if (!o.manager->set(0).hasCurrent()) continue;
    SCOPED_TRACE("current surrogate " + o.manager->currentSurrogate(user.call).name() + ", best point " +
                 coordinatesText(o.problem.function()->validPoints[o.problem.function()->bestIndex]->coordinates));

    const std::vector<Neighbour> admissible = bruteForce(instance, o, user);
    DiversifierInteger integer(o.problem, *o.box, o.manager->constraints(), o.generator, o.outer.parameters(),
                               *o.manager);
    const std::uint32_t state = *o.generator.stateWord();
    const SolutionPoint point = integer.diversify();
    EXPECT_EQ(*o.generator.stateWord(), state);  // small neighbourhoods are enumerated
    if (admissible.empty()) {
      EXPECT_TRUE(point.coordinates.empty());
      EXPECT_EQ(point.status, kPointNotAssessed);
      continue;
    }
    ++found;
    EXPECT_EQ(point.status, kPointFeasible);
    const std::vector<double> chosen = o.problem.toFunctionPoint(point).coordinates;
    std::size_t at = 0;
    while (at < admissible.size() && admissible[at].point != chosen) ++at;
    if (at == admissible.size()) {
      ADD_FAILURE() << "the diversifier's " << coordinatesText(chosen)
                    << " is no admissible neighbour of the first productive radius";
      continue;
    }
    const NeighbourKey& key = admissible[at].key;
    std::vector<bool> minimized{true};
    if (instance.options.secondObjective) minimized.push_back(instance.options.secondMinimized);
    for (std::size_t k = 0; k < admissible.size(); ++k) {
      EXPECT_FALSE(neighbourBeats(admissible[k].key, key, minimized))
          << coordinatesText(admissible[k].point) << " beats the diversifier's " << coordinatesText(chosen);
      // Among exactly equal candidates the first one found stays.
      if (k < at) {
        EXPECT_FALSE(sameKey(admissible[k].key, key))
            << coordinatesText(admissible[k].point) << " comes first and equals the diversifier's "
            << coordinatesText(chosen);
      }
    }
  }
  return found;
}

}  // namespace bb_diversifier_model
}  // namespace vorlan
