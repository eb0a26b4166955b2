// The presolve-postsolve oracle: random small mixed-integer models, linear
// and nonlinear, solved by brute force before and after the presolve.
//
// A generated model has 2 to 8 integer or binary variables and up to 3
// floats. The floats that are not computed by a relation take their values
// on the grid of half-integers and are used so that the optimum lies on
// that grid (coefficient +-1, at most one of them per row, the other terms
// of such a row integer, squares only in the objective); every relation
// result is a fresh variable computed from its operands. Other rows may
// have decimal coefficients, and some are big-M rows on a binary. The
// original is enumerated exhaustively, its result variables computed.
//
// The presolve may create floats off that grid, so the presolved model is
// enumerated over its bounds, 0 and steps of one half (sampled when the
// product is large), and the original optimal points are carried forward.
// Then:
// (a) every presolved point found feasible maps back through the postsolve
//     stack to a feasible original point with the same objective, not
//     below the original optimum (beyond what the tolerance allows); after
//     a relaxation of a min, max, abs or piecewise result the objective
//     reads, the result moves back onto its relation, so the objective may
//     improve on the way back, never worsen;
// (b) an original optimum survives: a carried optimal point is feasible in
//     the presolved model with the same objective, or the presolved
//     enumeration reaches the optimum (a point is carried by pushForward,
//     or by the forward steps alone with the values they leave unknown
//     enumerated);
// (c) an infeasible original is found inconsistent or keeps no feasible
//     point;
// (d) the objective lower bound of the presolved model does not exceed the
//     original optimum.
// The driver runs on a clone with the standard table and with each
// registered action alone, under each of the four sequence selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan::PresolveOracleTest {

constexpr double kStep = 0.5;
// Feasibility of enumerated points, in either model.
constexpr double kPointTolerance = 1e-9;
// Feasibility of mapped-back points in the original.
constexpr double kMappingTolerance = 1e-6;
constexpr double kObjectiveTolerance = 1e-6;
constexpr std::size_t kOriginalPointLimit = 5000;
constexpr std::size_t kPresolvedPointLimit = 1500;
constexpr std::size_t kMappedPointLimit = 400;
constexpr std::size_t kOptimalPointLimit = 24;
constexpr int kMaxIntegers = 8;
constexpr int kMaxFloats = 3;

// Seeds per family of the oracle runs (makeInstances), and how many
// instances each linear elimination, and each switched-on row or probing
// action, must be seen reducing. The sanitizer build enumerates some twenty
// times slower: there the runs over every action alone, which take most of
// the time, and those of the standard table and of the switched-on row
// actions draw fewer instances, so that the suite stays well within the
// test timeout beside the other entries; fewer instances reduce fewer.
#if defined(__SANITIZE_ADDRESS__) || defined(VORLAN_SANITIZED)
constexpr int kStandardSeeds = 300;
constexpr int kEachActionSeeds = 100;
constexpr int kSwitchedOnSeeds = 200;
constexpr std::uint64_t kRowShapeSeeds = 150;
constexpr std::size_t kEliminationsSeen = 8;
constexpr std::size_t kReductionsSeen = 5;
#else
constexpr int kStandardSeeds = 900;
constexpr int kEachActionSeeds = 450;
constexpr int kSwitchedOnSeeds = 450;
constexpr std::uint64_t kRowShapeSeeds = 400;
constexpr std::size_t kEliminationsSeen = 20;
constexpr std::size_t kReductionsSeen = 10;
#endif

bool sameValue(double a, double b) {
  return std::fabs(a - b) <= kObjectiveTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// How far below the true optimum the objective of a point may lie when the
// point meets the rows and relations only within kMappingTolerance: the
// objective's sensitivity to moves of that size at the point.
double toleranceSlack(const FactoredModel& model, const std::vector<double>& point) {
  const SparseQuadraticFunction& f = model.objective;
  double slack = 0;
  for (std::size_t t = 0; t < f.linearVariables.size(); ++t)
    slack += std::fabs(f.linearCoefficients[t]) * std::max(1.0, std::fabs(point[f.linearVariables[t]]));
  for (std::size_t t = 0; t < f.quadCoefficients.size(); ++t)
    slack += 2 * std::fabs(f.quadCoefficients[t]) * std::max(1.0, std::fabs(point[f.quadFirst[t]])) *
             std::max(1.0, std::fabs(point[f.quadSecond[t]]));
  return kMappingTolerance * slack;
}

double objectiveValue(const FactoredModel& model, const std::vector<double>& point) {
  CompensatedPair value = model.objective.evaluate(point);
  addCompensated(value, model.objective.constant);
  return value.sum + value.error;
}

std::string pointText(const std::vector<double>& point) {
  std::ostringstream out;
  out.precision(17);
  out << '(';
  for (std::size_t v = 0; v < point.size(); ++v) out << (v == 0 ? "" : ", ") << point[v];
  out << ')';
  return out.str();
}

std::string modelText(const FactoredModel& model) { return model.detailedReport() + model.relationsReport(); }

// ---------------------------------------------------------------------------
// Brute force over any factored model.

// The relations of a model with a result variable computed from their
// operands (every kind but the product), and the candidate values of the
// other variables.
class Enumerator {
public:
  explicit Enumerator(FactoredModel& model) : model_(model) {
    std::vector<bool> computed(model.nbVariables, false);
    model.visitRelationKinds([&](auto& relations) {
      using Relation = typename std::decay_t<decltype(relations)>::value_type;
      if constexpr (!std::is_same_v<Relation, ProductRelation>) {
        for (auto& relation : relations) {
          if (relation.result >= model.nbVariables) continue;  // deleted
          definitions_.push_back({&relation, relation.result});
          computed[relation.result] = true;
        }
      }
    });
    for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
      if (computed[v]) continue;
      free_.push_back(v);
      candidates_.push_back(candidateValues(v));
    }
  }

  // The number of points of the full product (saturated at the limit + 1).
  std::size_t productSize(std::size_t limit) const {
    std::size_t count = 1;
    for (const auto& values : candidates_) {
      if (values.empty()) return 0;
      if (count > limit / values.size()) return limit + 1;
      count *= values.size();
    }
    return count;
  }

  // Calls visit(point) for every point of the product, or for `limit`
  // random points of it when it is larger; result variables computed.
  void forEachPoint(std::size_t limit, std::uint64_t seed, const std::function<void(std::vector<double>&)>& visit) {
    std::vector<double> point(model_.nbVariables, 0.0);
    const std::size_t count = productSize(limit);
    if (count == 0) return;
    if (count <= limit) {
      std::vector<std::size_t> digit(free_.size(), 0);
      while (true) {
        for (std::size_t k = 0; k < free_.size(); ++k) point[free_[k]] = candidates_[k][digit[k]];
        complete(point);
        visit(point);
        std::size_t k = 0;
        while (k < free_.size() && ++digit[k] == candidates_[k].size()) digit[k++] = 0;
        if (k == free_.size()) return;
      }
    }
    std::mt19937_64 rng(seed);
    for (std::size_t n = 0; n < limit; ++n) {
      for (std::size_t k = 0; k < free_.size(); ++k) point[free_[k]] = candidates_[k][rng() % candidates_[k].size()];
      complete(point);
      visit(point);
    }
  }

  // Calls visit(point) for the points that keep the known (non-NaN) values
  // of `base` on the enumerated variables and run through the candidates
  // of the unknown ones: all of them, or `limit` random ones.
  void forEachCompletion(const std::vector<double>& base, std::size_t limit, std::uint64_t seed,
                         const std::function<void(std::vector<double>&)>& visit) {
    Enumerator restricted(*this);
    for (std::size_t k = 0; k < free_.size(); ++k) {
      const double known = base[free_[k]];
      if (!std::isnan(known)) restricted.candidates_[k] = {known};
    }
    restricted.forEachPoint(limit, seed, visit);
  }

  // Writes the result of every relation from its operands, in passes until
  // nothing changes (the results may feed each other).
  void complete(std::vector<double>& point) {
    for (const auto& d : definitions_) point[d.result] = model_.domain.lowerBounds[d.result];
    for (std::size_t pass = 0; pass <= definitions_.size(); ++pass) {
      bool changed = false;
      for (const auto& d : definitions_) {
        const double before = point[d.result];
        d.relation->computeValue(point, d.result, model_.domain);
        const double after = point[d.result];
        changed = changed || !(before == after || (std::isnan(before) && std::isnan(after)));
      }
      if (!changed) return;
    }
  }

private:
  struct Definition {
    FactoredConstraint* relation;
    std::uint64_t result;
  };

  // Integers: every value of a small range, else the ends, 0 and a few
  // small values. Floats: the ends, 0, the half-integers inside and the
  // steps from the lower end, or a sparse set on a wide range.
  std::vector<double> candidateValues(std::uint64_t v) const {
    const double lo = model_.domain.lowerBounds[v];
    const double hi = model_.domain.upperBounds[v];
    const bool integer = model_.domain.integer[v];
    std::set<double> values;
    const auto add = [&](double x) {
      if (std::isfinite(x) && lo <= x && x <= hi && (!integer || x == std::round(x))) values.insert(x + 0.0);
    };
    if (integer) {
      const double first = std::ceil(lo);
      const double last = std::floor(hi);
      if (std::isfinite(first) && std::isfinite(last) && last - first <= 40) {
        for (double x = first; x <= last; x += 1) add(x);
      } else {
        for (double x : {first, last, first + 1, last - 1}) add(x);
        for (double x = -4; x <= 4; x += 1) add(x);
      }
      return {values.begin(), values.end()};
    }
    add(lo);
    add(hi);
    add(0.0);
    if (std::isfinite(lo) && std::isfinite(hi) && hi - lo <= 20 * kStep) {
      for (double x = lo; x <= hi; x += kStep) add(x);
      for (double x = std::ceil(lo / kStep) * kStep; x <= hi; x += kStep) add(x);
    } else {
      for (double x = -2; x <= 2; x += kStep) add(x);
      for (double x : {lo + kStep, hi - kStep}) add(x);
    }
    return {values.begin(), values.end()};
  }

  FactoredModel& model_;
  std::vector<Definition> definitions_;
  std::vector<std::uint64_t> free_;
  std::vector<std::vector<double>> candidates_;
};

// The brute-force optimum of a model and its optimal points.
struct Optimum {
  bool feasible = false;
  double value = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> points;  // optimal, at most kOptimalPointLimit
  std::size_t enumerated = 0;
};

Optimum solveByEnumeration(FactoredModel& model, std::size_t limit, std::uint64_t seed,
                           std::vector<std::vector<double>>* feasiblePoints) {
  Optimum best;
  Enumerator enumerator(model);
  enumerator.forEachPoint(limit, seed, [&](std::vector<double>& point) {
    ++best.enumerated;
    if (!isFeasiblePoint(model, point, kPointTolerance)) return;
    const double value = objectiveValue(model, point);
    if (feasiblePoints != nullptr && feasiblePoints->size() < kMappedPointLimit) feasiblePoints->push_back(point);
    if (best.feasible && sameValue(value, best.value)) {
      if (best.points.size() < kOptimalPointLimit) best.points.push_back(point);
      best.value = std::min(best.value, value);
      return;
    }
    if (value < best.value) {
      best.feasible = true;
      best.value = value;
      best.points.assign(1, point);
    }
  });
  return best;
}

// ---------------------------------------------------------------------------
// The instances.

struct Instance {
  std::uint64_t seed = 0;
  std::string family;
  bool forcedInfeasible = false;
  std::unique_ptr<NlpParameters> parameters = std::make_unique<NlpParameters>();
  std::unique_ptr<FactoredModel> model = std::make_unique<FactoredModel>(*parameters);
  std::set<RelationKind> kinds;  // the relation kinds it holds
};

// Builds one random instance. Every variable keeps the set of values it
// can take, so that a result's bounds follow from its operands'.
class InstanceBuilder {
public:
  InstanceBuilder(Instance& instance, bool nonlinear, bool eliminations = false, bool squares = false)
      : instance_(instance), model_(*instance.model), nonlinear_(nonlinear), eliminations_(eliminations),
        squares_(squares), rng_(instance.seed) {}

  void build() {
    addBaseVariables();
    if (nonlinear_) {
      const int relations = 1 + pick(4);
      for (int r = 0; r < relations; ++r) addRelation(static_cast<int>(pick(10)));
      if (chance(30)) duplicateRelation();
    }
    reference_ = referencePoint();
    const int linearRows = 1 + pick(3);
    for (int r = 0; r < linearRows; ++r) addRow(false);
    if (nonlinear_) {
      const int quadraticRows = pick(3);
      for (int r = 0; r < quadraticRows; ++r) addRow(true);
    }
    if (chance(30)) addBigMRow();
    if (chance(25)) addLinkingRow();
    if (instance_.forcedInfeasible) addInfeasibleRows();
    if (eliminations_) addEliminationShapes();
    if (squares_) addSquareShapes();
    addObjective();
    if (eliminations_) alignSumObjective();
    if (eliminations_ && chance(15)) addDefinedObjective();
    model_.keepQuadratic = nonlinear_ && pick(2) == 0;
    model_.finalize();
  }

private:
  struct Variable {
    std::vector<double> values;  // sorted, distinct
    bool integer = false;
    bool grid = false;  // a float on the grid or computed from one
    bool base = false;  // not computed by a relation
  };

  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  std::uint64_t newVariable(Variable variable, double lo, double hi) {
    const std::uint64_t v = variable.integer ? model_.addIntVariable(lo, hi) : model_.addFloatVariable(lo, hi);
    (variable.integer ? integers_ : floats_) += 1;
    variables_.push_back(std::move(variable));
    return v;
  }

  void addBaseVariables() {
    std::size_t product = 1;
    const int integers = 2 + pick(4);
    for (int i = 0; i < integers; ++i) {
      int lo = 0;
      int width = 1;
      if (!chance(50)) {
        lo = pick(4) - 2;
        width = chance(20) ? 4 + pick(3) : 1 + pick(3);
      }
      if (product * static_cast<std::size_t>(width + 1) > kOriginalPointLimit) width = 1;
      if (product * static_cast<std::size_t>(width + 1) > kOriginalPointLimit) break;
      product *= static_cast<std::size_t>(width + 1);
      Variable variable;
      variable.integer = true;
      variable.base = true;
      for (int x = lo; x <= lo + width; ++x) variable.values.push_back(x);
      newVariable(std::move(variable), lo, lo + width);
    }
    const int floats = pick(3);
    for (int f = 0; f < floats; ++f) {
      const int lo = -pick(3);
      const int hi = lo + 1 + pick(3);
      const auto count = static_cast<std::size_t>((hi - lo) / kStep) + 1;
      if (product * count > kOriginalPointLimit) break;
      product *= count;
      Variable variable;
      variable.grid = true;
      variable.base = true;
      for (double x = lo; x <= hi; x += kStep) variable.values.push_back(x);
      newVariable(std::move(variable), lo, hi);
    }
  }

  // An operand that can take some value: an integer variable off the grid,
  // or (gridAllowed) a grid float; kNone when there is none.
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t pickOperand(bool gridAllowed, const std::vector<std::uint64_t>& avoid = {}) {
    std::vector<std::uint64_t> choices;
    for (std::uint64_t v = 0; v < variables_.size(); ++v) {
      const Variable& variable = variables_[v];
      if (variable.values.empty() || std::find(avoid.begin(), avoid.end(), v) != avoid.end()) continue;
      if (variable.grid ? gridAllowed : variable.integer) choices.push_back(v);
    }
    if (choices.empty()) return kNone;
    return choices[static_cast<std::size_t>(pick(static_cast<int>(choices.size())))];
  }

  // The result variable of values `values` (NaN and infinite ones are
  // points the relation excludes); integer when every value is; its range
  // sometimes narrowed by one at an end. kNone when the budget is spent.
  std::uint64_t addResult(std::vector<double> values, bool grid, bool forceInteger = false) {
    std::erase_if(values, [](double x) { return !std::isfinite(x); });
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    bool integral = !values.empty();
    for (const double x : values) integral = integral && x == std::round(x) && std::fabs(x) < 1e6;
    Variable variable;
    variable.integer = forceInteger || (integral && integers_ < kMaxIntegers);
    variable.grid = grid;
    if (variable.integer ? integers_ >= kMaxIntegers : floats_ >= kMaxFloats) return kNone;
    double lo = values.empty() ? 0.0 : std::floor(values.front());
    double hi = values.empty() ? 1.0 : std::ceil(values.back());
    if (forceInteger) lo = 0.0, hi = 1.0;
    if (hi - lo >= 1 && chance(25)) {
      if (chance(50)) {
        lo += 1;
      } else {
        hi -= 1;
      }
    }
    std::erase_if(values, [&](double x) { return x < lo || x > hi; });
    variable.values = values;
    return newVariable(std::move(variable), lo, hi);
  }

  // The images of f over every combination of the operands' values.
  std::vector<double> images(const std::vector<std::uint64_t>& operands,
                             const std::function<double(const std::vector<double>&)>& f) {
    std::vector<double> result;
    std::vector<double> args(operands.size());
    std::vector<std::size_t> digit(operands.size(), 0);
    while (true) {
      for (std::size_t k = 0; k < operands.size(); ++k) args[k] = variables_[operands[k]].values[digit[k]];
      result.push_back(f(args));
      std::size_t k = 0;
      while (k < operands.size() && ++digit[k] == variables_[operands[k]].values.size()) digit[k++] = 0;
      if (k == operands.size()) return result;
    }
  }

  bool anyValueBelow(std::uint64_t v, double threshold) const { return variables_[v].values.front() < threshold; }

  void addRelation(int kind) {
    switch (kind) {
      case 0: addUnary(); break;
      case 1: addTrigo(); break;
      case 2: addOddPower(); break;
      case 3: addBilinear(); break;
      case 4: addMinMax(true); break;
      case 5: addMinMax(false); break;
      case 6: addPiecewise(); break;
      case 7: addAbs(); break;
      case 8: addProduct(); break;
      default: addComparison(); break;
    }
  }

  void addUnary() {
    const std::uint64_t x = pickOperand(false);
    if (x == kNone) return;
    auto kind = static_cast<UnaryKind>(pick(5));
    if (kind == UnaryKind::Log && anyValueBelow(x, 1)) kind = UnaryKind::Exp;
    if (kind == UnaryKind::Exp && variables_[x].values.back() > 4) kind = UnaryKind::Square;
    if (kind == UnaryKind::Sqrt && anyValueBelow(x, 0)) kind = UnaryKind::Square;
    const double p = kind == UnaryKind::Power ? (anyValueBelow(x, 0) ? 3.0 : 1.5) : 0.0;
    const auto code = static_cast<std::int16_t>(kind);
    const std::uint64_t y =
        addResult(images({x}, [&](const auto& a) { return UnaryRelation::forwardValue(code, a[0], p); }), false);
    if (y == kNone) return;
    if (kind == UnaryKind::Power) {
      model_.addPowerRelation(y, x, p);
    } else {
      model_.addUnaryRelation(y, x, kind);
    }
    instance_.kinds.insert(RelationKind::Unary);
  }

  void addTrigo() {
    const std::uint64_t x = pickOperand(false);
    if (x == kNone) return;
    const auto kind = static_cast<std::int16_t>(pick(3));
    const std::uint64_t y =
        addResult(images({x}, [&](const auto& a) { return TrigoRelation::forwardValue(kind, a[0]); }), false);
    if (y == kNone) return;
    model_.addTrigoRelation(y, x, kind);
    instance_.kinds.insert(RelationKind::Trigo);
  }

  void addOddPower() {
    const std::uint64_t x = pickOperand(false);
    if (x == kNone) return;
    const std::uint64_t y = addResult(images({x}, [](const auto& a) { return a[0] * a[0] * a[0]; }), false);
    if (y == kNone) return;
    model_.addOddPowerRelation(y, x, 1);
    instance_.kinds.insert(RelationKind::OddPower);
  }

  void addBilinear() {
    // Two integers, or a grid float times a binary.
    std::uint64_t a = pickOperand(chance(30));
    if (a == kNone) return;
    const bool grid = variables_[a].grid;
    std::uint64_t b = kNone;
    if (grid) {
      for (std::uint64_t v = 0; v < variables_.size(); ++v) {
        if (variables_[v].integer && !variables_[v].grid && variables_[v].values == std::vector<double>{0, 1}) b = v;
      }
    } else {
      b = pickOperand(false, {a});
    }
    if (b == kNone) return;
    const std::uint64_t z = addResult(images({a, b}, [](const auto& v) { return v[0] * v[1]; }), grid);
    if (z == kNone) return;
    model_.addBilinearRelation(z, a, b);
    instance_.kinds.insert(RelationKind::Bilinear);
  }

  void addMinMax(bool lowest) {
    std::vector<std::uint64_t> operands;
    bool grid = false;
    const int count = 1 + pick(3);
    for (int k = 0; k < count; ++k) {
      const std::uint64_t v = pickOperand(!grid && chance(30), operands);
      if (v == kNone) break;
      grid = grid || variables_[v].grid;
      operands.push_back(v);
    }
    if (operands.empty()) return;
    const double absent = lowest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    const double constant = chance(50) ? static_cast<double>(pick(5) - 2) : absent;
    const auto extremum = [lowest, constant](const std::vector<double>& values) {
      double e = constant;
      for (const double x : values) e = lowest ? std::min(e, x) : std::max(e, x);
      return e;
    };
    const std::uint64_t z = addResult(images(operands, extremum), grid);
    if (z == kNone) return;
    if (lowest) {
      MinRelation relation(z, operands, constant);
      model_.addMinRelation(relation);
      instance_.kinds.insert(RelationKind::Min);
    } else {
      MaxRelation relation(z, operands, constant);
      model_.addMaxRelation(relation);
      instance_.kinds.insert(RelationKind::Max);
    }
  }

  void addPiecewise() {
    const std::uint64_t x = pickOperand(false);
    if (x == kNone) return;
    const double lo = variables_[x].values.front();
    const double hi = variables_[x].values.back();
    // Breakpoints from at or below lo to at or above hi (sometimes short of
    // hi, leaving values of x outside the function), with one jump at most.
    std::vector<double> breakpoints{lo - pick(2)};
    const double end = chance(15) && hi - 1 >= breakpoints.front() ? hi - 1 : hi;
    bool jumped = false;
    while (breakpoints.back() < end) {
      if (!jumped && breakpoints.size() > 1 && chance(25)) {
        breakpoints.push_back(breakpoints.back());
        jumped = true;
      }
      breakpoints.push_back(breakpoints.back() + 1 + pick(2));
    }
    if (breakpoints.size() == 1) breakpoints.push_back(breakpoints.back() + 1);
    std::vector<double> values;
    for (std::size_t k = 0; k < breakpoints.size(); ++k) values.push_back(pick(7) - 3);
    const PiecewiseLinearFunction f(breakpoints, values);
    const std::uint64_t y = addResult(images({x}, [&f](const auto& a) { return f.evaluate(a[0]); }), false);
    if (y == kNone) return;
    model_.piecewiseRelations.emplace_back(y, x, breakpoints, values);
    model_.size += 2;
    instance_.kinds.insert(RelationKind::Piecewise);
  }

  void addAbs() {
    const std::uint64_t x = pickOperand(chance(40));
    if (x == kNone) return;
    const std::uint64_t y = addResult(images({x}, [](const auto& a) { return std::fabs(a[0]); }), variables_[x].grid);
    if (y == kNone) return;
    model_.addAbsRelation(y, x);
    instance_.kinds.insert(RelationKind::Abs);
  }

  void addProduct() {
    const std::uint64_t a = pickOperand(false);
    if (a == kNone) return;
    const std::uint64_t b = pickOperand(false, {a});
    if (b == kNone) return;
    // Mostly a product some pair of values reaches.
    const std::vector<double> products = images({a, b}, [](const auto& v) { return v[0] * v[1]; });
    const double c = chance(90) ? products[static_cast<std::size_t>(pick(static_cast<int>(products.size())))]
                                : static_cast<double>(pick(9) - 4);
    model_.addProductRelation(a, b, c);
    instance_.kinds.insert(RelationKind::Product);
  }

  void addComparison() {
    const std::uint64_t x = pickOperand(false);
    if (x == kNone) return;
    const auto kind = static_cast<std::uint16_t>(pick(3));
    const double lo = variables_[x].values.front();
    const double hi = variables_[x].values.back();
    double c = lo - 1 + pick(static_cast<int>(hi - lo) + 3);
    if (chance(30)) c += 0.5;
    const std::uint64_t b =
        addResult(images({x}, [&](const auto& a) { return evaluateComparison(kind, a[0], c); }), false, true);
    if (b == kNone) return;
    model_.addComparisonRelation(b, x, kind, c);
    instance_.kinds.insert(RelationKind::Comparison);
  }

  // A copy of an abs, bilinear, trigonometric, min or max relation over the
  // same operands, with a new result of the same values and bounds.
  void duplicateRelation() {
    std::vector<std::function<void()>> copies;
    const auto twin = [this](std::uint64_t result) {
      const double lo = model_.domain.lowerBounds[result];
      const double hi = model_.domain.upperBounds[result];
      Variable variable = variables_[result];
      variable.base = false;
      if (variable.integer ? integers_ >= kMaxIntegers : floats_ >= kMaxFloats) return kNone;
      return newVariable(std::move(variable), lo, hi);
    };
    for (const auto& r : model_.absRelations) {
      copies.push_back([this, twin, x = r.argument, y = r.result] {
        const std::uint64_t z = twin(y);
        if (z != kNone) model_.addAbsRelation(z, x);
      });
    }
    for (const auto& r : model_.bilinearRelations) {
      copies.push_back([this, twin, a = r.factor1, b = r.factor2, y = r.result] {
        const std::uint64_t z = twin(y);
        if (z != kNone) model_.addBilinearRelation(z, b, a);
      });
    }
    for (const auto& r : model_.trigoRelations) {
      copies.push_back([this, twin, x = r.argument, y = r.result, kind = r.kind] {
        const std::uint64_t z = twin(y);
        if (z != kNone) model_.addTrigoRelation(z, x, kind);
      });
    }
    for (const auto& r : model_.minRelations) {
      copies.push_back([this, twin, r] {
        const std::uint64_t z = twin(r.result);
        if (z == kNone) return;
        MinRelation copy(z, r.operands, r.constant);
        model_.addMinRelation(copy);
      });
    }
    for (const auto& r : model_.maxRelations) {
      copies.push_back([this, twin, r] {
        const std::uint64_t z = twin(r.result);
        if (z == kNone) return;
        MaxRelation copy(z, r.operands, r.constant);
        model_.addMaxRelation(copy);
      });
    }
    if (!copies.empty()) copies[static_cast<std::size_t>(pick(static_cast<int>(copies.size())))]();
  }

  // The point every row is built to hold at: random values of the base
  // variables, the results computed; among a few draws the first that
  // satisfies the relations and bounds.
  std::vector<double> referencePoint() {
    std::vector<double> point(variables_.size(), 0.0);
    Enumerator enumerator(model_);
    for (int attempt = 0; attempt < 30; ++attempt) {
      for (std::uint64_t v = 0; v < variables_.size(); ++v) {
        const auto& values = variables_[v].values;
        if (variables_[v].base) point[v] = values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))];
      }
      enumerator.complete(point);
      if (isFeasiblePoint(model_, point, kPointTolerance)) break;
    }
    return point;
  }

  // A row that a random point satisfies (tightly or with some slack). A
  // row holds at most one grid variable, with coefficient +-1, and then
  // only integer variables besides.
  void addRow(bool quadratic) {
    QuadraticExpression e;
    std::vector<std::uint64_t> used;
    bool grid = false;
    const int terms = 2 + pick(3);
    for (int t = 0; t < terms; ++t) {
      const std::uint64_t v = static_cast<std::uint64_t>(pick(static_cast<int>(variables_.size())));
      if (std::find(used.begin(), used.end(), v) != used.end()) continue;
      if (variables_[v].grid && grid) continue;
      used.push_back(v);
      grid = grid || variables_[v].grid;
      e.addTerm(v, variables_[v].grid ? (chance(50) ? 1.0 : -1.0) : static_cast<double>(nonzero(3)));
    }
    if (grid) {
      std::erase_if(e.linearTerms, [&](const auto& term) {
        return !variables_[term.variable].grid && !variables_[term.variable].integer;
      });
    } else if (chance(30)) {
      // Decimal coefficients, which binary floating point rounds.
      for (auto& term : e.linearTerms) term.coefficient = (pick(2) == 0 ? 0.1 : -0.1) * (1 + pick(29));
    }
    if (quadratic) {
      const int products = 1 + pick(2);
      for (int q = 0; q < products; ++q) {
        const std::uint64_t i = pickOperand(false);
        const std::uint64_t j = pickOperand(false);
        if (i == kNone || j == kNone) break;
        e.quadraticTerms.push_back({std::min(i, j), std::max(i, j), static_cast<double>(nonzero(2))});
      }
    }
    e.normalize();
    if (e.linearTerms.empty() && e.quadraticTerms.empty()) return;
    const std::vector<double>& point = reference_;
    double activity = 0.0;
    for (const auto& term : e.linearTerms) activity += term.coefficient * point[term.variable];
    for (const auto& term : e.quadraticTerms) activity += term.coefficient * point[term.i] * point[term.j];
    const bool equality = chance(30);
    e.constant = -activity - (equality ? 0.0 : static_cast<double>(pick(3)));
    if (!std::isfinite(e.constant)) return;
    if (quadratic) {
      if (equality) {
        model_.addQuadraticEq(e);
      } else {
        model_.addQuadraticIneq(e, false);
      }
      return;
    }
    LinearExpression row{e.linearTerms, e.constant};
    if (equality) {
      model_.addLinearEq(row);
    } else {
      model_.addLinearIneq(row);
    }
  }

  // x <= M b for a binary b and M from 10 to 1e5 (in the rows' form
  // x - M b <= 0), or its complement x <= M (1 - b) when the reference
  // point needs it.
  void addBigMRow() {
    const std::uint64_t x = pickOperand(chance(30));
    if (x == kNone) return;
    std::uint64_t b = kNone;
    for (std::uint64_t v = 0; v < variables_.size(); ++v) {
      if (v != x && variables_[v].integer && variables_[v].values == std::vector<double>{0, 1}) b = v;
    }
    if (b == kNone) return;
    const double big = std::pow(10.0, 1 + pick(5));
    const bool complement = reference_[x] > 0 && reference_[b] == 0;
    if (complement) {
      model_.addLinearIneq2(1, x, big, b, -big);
    } else {
      model_.addLinearIneq2(1, x, -big, b, 0);
    }
  }

  // a x_i - a x_j = 0 for two variables off the grid that are equal at the
  // reference point.
  void addLinkingRow() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (std::uint64_t i = 0; i < variables_.size(); ++i) {
      for (std::uint64_t j = i + 1; j < variables_.size(); ++j) {
        if (variables_[i].grid || variables_[j].grid || reference_[i] != reference_[j]) continue;
        pairs.emplace_back(i, j);
      }
    }
    if (pairs.empty()) return;
    const auto [i, j] = pairs[static_cast<std::size_t>(pick(static_cast<int>(pairs.size())))];
    const double a = std::vector<double>{1.0, -1.0, 2.0, 0.5}[static_cast<std::size_t>(pick(4))];
    model_.addLinearEq2(a, i, -a, j, 0.0);
  }

  // The number of points the enumeration of the original visits.
  std::size_t enumeratedPoints() const {
    std::size_t count = 1;
    for (std::uint64_t v = 0; v < variables_.size(); ++v) {
      const bool free = variables_[v].base || std::find(defined_.begin(), defined_.end(), v) != defined_.end();
      if (free && !variables_[v].values.empty()) count *= variables_[v].values.size();
    }
    return count;
  }

  // A new free variable holding `values` (its bounds their hull, sometimes
  // one wider at an end so that it is strictly implied), its reference
  // value `reference`; kNone when the enumeration would grow too large.
  std::uint64_t addDefinedVariable(std::vector<double> values, bool integer, double reference) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    double lo = values.front();
    double hi = values.back();
    if (chance(30)) (chance(50) ? lo : hi) += chance(50) ? -1 : 1;
    Variable variable;
    variable.integer = integer;
    variable.grid = !integer;
    if (!integer) {
      values.clear();
      for (double x = lo; x <= hi; x += kStep) values.push_back(x);
    } else {
      values.clear();
      for (double x = lo; x <= hi; x += 1) values.push_back(x);
    }
    if (values.empty() || enumeratedPoints() * values.size() > kOriginalPointLimit) return kNone;
    if (integer ? integers_ >= kMaxIntegers : floats_ >= kMaxFloats) return kNone;
    variable.values = values;
    const std::uint64_t v = newVariable(std::move(variable), lo, hi);
    reference_.push_back(reference);
    defined_.push_back(v);
    return v;
  }

  // The integer variables off the grid, in index order.
  std::vector<std::uint64_t> integerOperands() const {
    std::vector<std::uint64_t> operands;
    for (std::uint64_t v = 0; v < variables_.size(); ++v) {
      if (variables_[v].integer && !variables_[v].grid && !variables_[v].values.empty()) operands.push_back(v);
    }
    return operands;
  }

  // Squares of affine functions of one integer x: s = x^2 and t = w^2 with
  // w = a x + b through an equality (b = 0 makes the two arguments
  // proportional), the squares sometimes tied by a row that holds at the
  // reference point.
  void addSquareShapes() {
    const std::vector<std::uint64_t> operands = integerOperands();
    if (operands.empty()) return;
    const std::uint64_t x = operands[static_cast<std::size_t>(pick(static_cast<int>(operands.size())))];
    const double a = std::vector<double>{1.0, -1.0, 2.0}[static_cast<std::size_t>(pick(3))];
    const double b = chance(40) ? 0.0 : static_cast<double>(pick(5) - 2);
    std::vector<double> values;
    for (const double v : variables_[x].values) values.push_back(a * v + b);
    const std::uint64_t w = addDefinedVariable(values, true, a * reference_[x] + b);
    if (w == kNone) return;
    model_.addLinearEq2(1.0, w, -a, x, -b);
    const std::uint64_t s = addSquareOf(x);
    const std::uint64_t t = addSquareOf(w);
    if (s == kNone || t == kNone || !chance(60)) return;
    model_.addLinearIneq2(1.0, s, -1.0, t, -(reference_[s] - reference_[t]) - pick(3));
  }

  // y = x^2 as a square relation with its reference value; kNone when the
  // budget is spent.
  std::uint64_t addSquareOf(std::uint64_t x) {
    const std::uint64_t y = addResult(images({x}, [](const auto& v) { return v[0] * v[0]; }), false);
    if (y == kNone) return kNone;
    model_.addUnaryRelation(y, x, UnaryKind::Square);
    reference_.push_back(reference_[x] * reference_[x]);
    instance_.kinds.insert(RelationKind::Unary);
    return y;
  }

  // Shapes the linear eliminations reduce, each true at the reference
  // point: a variable defined by an equality of integer terms (an
  // implied-free pivot), two-term equalities, two equalities on one pair
  // of variables (regular or proportional), a product relation whose pair
  // also forms a quadratic term, and floats that only occur together in
  // one weighted sum.
  void addEliminationShapes() {
    const std::vector<std::uint64_t> operands = integerOperands();
    if (operands.size() < 2) return;
    const auto any = [&]() { return operands[static_cast<std::size_t>(pick(static_cast<int>(operands.size())))]; };
    // z = sum a_i x_i + k, z integer or a float on the grid.
    if (chance(70)) {
      const std::uint64_t x = any();
      const std::uint64_t y = any();
      QuadraticExpression e;
      e.addTerm(x, static_cast<double>(nonzero(2)));
      if (y != x) e.addTerm(y, chance(50) ? 1.0 : -1.0);
      const double k = pick(5) - 2;
      std::vector<double> values;
      std::vector<std::uint64_t> used;
      for (const auto& t : e.linearTerms) used.push_back(t.variable);
      for (const double value : images(used, [&](const std::vector<double>& a) {
             double sum = k;
             for (std::size_t i = 0; i < a.size(); ++i) sum += e.linearTerms[i].coefficient * a[i];
             return sum;
           })) {
        values.push_back(value);
      }
      double reference = k;
      for (const auto& t : e.linearTerms) reference += t.coefficient * reference_[t.variable];
      const std::uint64_t z = addDefinedVariable(values, chance(50), reference);
      if (z != kNone) {
        e.addTerm(z, -1.0);
        e.constant = k;
        model_.addLinearEq(LinearExpression{e.linearTerms, e.constant});
        // Its one other place: a row, or the objective drawn later.
        if (chance(50)) {
          const std::uint64_t w = any();
          const double slack = pick(3);
          model_.addLinearIneq2(1.0, z, -1.0, w, -(reference - reference_[w]) - slack);
        }
      }
    }
    // t = +-x + k over an integer x, t integer or a float.
    if (chance(60)) {
      const std::uint64_t x = any();
      const double a = chance(50) ? 1.0 : -1.0;
      const double k = chance(70) ? pick(5) - 2 : 0.5;
      std::vector<double> values;
      for (const double v : variables_[x].values) values.push_back(a * v + k);
      const double reference = a * reference_[x] + k;
      const std::uint64_t t = addDefinedVariable(values, k == std::round(k) && chance(60), reference);
      if (t != kNone) model_.addLinearEq2(1.0, t, -a, x, -k);
    }
    // Two equalities on one pair of integers.
    if (chance(40)) {
      const std::uint64_t x = any();
      const std::uint64_t y = any();
      if (x != y) {
        const double a = nonzero(2);
        const double b = nonzero(2);
        const double rx = reference_[x];
        const double ry = reference_[y];
        model_.addLinearEq2(a, x, b, y, -(a * rx + b * ry));
        double c = nonzero(3);
        double d = nonzero(3);
        if (chance(40)) c = 2 * a, d = 2 * b;
        model_.addLinearEq2(c, x, d, y, -(c * rx + d * ry));
      }
    }
    // A product relation and a quadratic term of the same pair.
    if (nonlinear_ && chance(50)) {
      const std::uint64_t x = any();
      const std::uint64_t y = any();
      if (x != y) {
        model_.addProductRelation(x, y, reference_[x] * reference_[y]);
        instance_.kinds.insert(RelationKind::Product);
        QuadraticExpression e;
        e.quadraticTerms.push_back({std::min(x, y), std::max(x, y), static_cast<double>(nonzero(2))});
        const std::uint64_t w = any();
        e.addTerm(w, 1.0);
        e.constant = -(e.quadraticTerms[0].coefficient * reference_[x] * reference_[y] + reference_[w]) - pick(2);
        model_.addQuadraticIneq(e, false);
      }
    }
    // Two floats in [0, 1] and [-1, 1] only ever seen as f + 2 g.
    if (chance(50)) {
      const std::uint64_t f = addDefinedVariable({0.0, 1.0}, false, 0.5);
      const std::uint64_t g = f == kNone ? kNone : addDefinedVariable({-1.0, 1.0}, false, 0.0);
      if (g != kNone) {
        sum_ = {f, g};
        const std::uint64_t x = any();
        model_.addLinearIneq3(1.0, f, 2.0, g, static_cast<double>(nonzero(2)), x,
                              -(0.5 + variables_[x].values.back() * 2) - 1);
        if (chance(50)) model_.addLinearEq3(-1.0, f, -2.0, g, 1.0, x, -(reference_[x] - 0.5));
      }
    }
  }

  // The floats of the weighted sum keep its ratio in the objective too.
  void alignSumObjective() {
    if (sum_.size() != 2) return;
    QuadraticExpression e(model_.objective, QuadraticExpression::FunctionTerms::All);
    std::erase_if(e.linearTerms, [&](const auto& t) { return t.variable == sum_[0] || t.variable == sum_[1]; });
    if (chance(60)) {
      const double c = nonzero(2);
      e.addTerm(sum_[0], c);
      e.addTerm(sum_[1], 2 * c);
    }
    e.normalize();
    model_.objective = SparseQuadraticFunction(e);
  }

  // The objective a z + b of a variable z that one row defines: z >= sum of
  // integer terms for a > 0 (z <= for a < 0), or z = the sum.
  void addDefinedObjective() {
    const std::vector<std::uint64_t> operands = integerOperands();
    if (operands.empty()) return;
    const std::uint64_t x = operands[static_cast<std::size_t>(pick(static_cast<int>(operands.size())))];
    const double c = nonzero(3);
    std::vector<double> values;
    for (const double v : variables_[x].values) values.push_back(c * v);
    const std::uint64_t z = addDefinedVariable(values, false, c * reference_[x]);
    if (z == kNone) return;
    const double a = nonzero(2);
    switch (pick(3)) {
      case 0: model_.addLinearEq2(1.0, z, -c, x, 0.0); break;
      case 1: model_.addLinearIneq2(a > 0 ? -1.0 : 1.0, z, a > 0 ? c : -c, x, 0.0); break;
      default: model_.addLinearIneq2(a > 0 ? 1.0 : -1.0, z, a > 0 ? -c : c, x, 0.0); break;
    }
    QuadraticExpression e;
    e.addTerm(z, a);
    e.constant = pick(5) - 2;
    model_.objective = SparseQuadraticFunction(e);
  }

  int nonzero(int m) {
    const int a = 1 + pick(m);
    return chance(50) ? a : -a;
  }

  // Rows no point satisfies: a parity conflict, a sum beyond its reach or
  // two opposite rows on one sum.
  void addInfeasibleRows() {
    const std::uint64_t x = pickOperand(false);
    const std::uint64_t y = pickOperand(false, {x});
    if (x == kNone || y == kNone) return;
    const double reach = variables_[x].values.back() + variables_[y].values.back();
    switch (pick(3)) {
      case 0: model_.addLinearEq2(2, x, -2, y, 1); break;
      case 1: model_.addLinearIneq2(-1, x, -1, y, reach + 1); break;
      default: {
        const double k = reach - static_cast<double>(pick(2));
        model_.addLinearIneq2(-1, x, -1, y, k);
        model_.addLinearIneq2(1, x, 1, y, 1 - k);
      }
    }
  }

  // Integer linear coefficients; for the nonlinear family squares of the
  // base grid floats and products of integer variables, or of an integer
  // and a grid float.
  void addObjective() {
    QuadraticExpression e;
    for (std::uint64_t v = 0; v < variables_.size(); ++v) {
      if (chance(60)) e.addTerm(v, static_cast<double>(pick(7) - 3));
    }
    if (nonlinear_) {
      for (std::uint64_t v = 0; v < variables_.size(); ++v) {
        if (variables_[v].grid && variables_[v].base && chance(50)) e.quadraticTerms.push_back({v, v, 1.0});
      }
      const int products = pick(3);
      for (int q = 0; q < products; ++q) {
        const std::uint64_t i = pickOperand(false);
        const std::uint64_t j = pickOperand(chance(30), {i});
        if (i == kNone || j == kNone) break;
        if (variables_[j].grid && !variables_[j].base) continue;
        e.quadraticTerms.push_back({std::min(i, j), std::max(i, j), static_cast<double>(nonzero(2))});
      }
    }
    e.constant = pick(11) - 5;
    e.normalize();
    std::erase_if(e.linearTerms, [](const auto& term) { return term.coefficient == 0.0; });
    model_.objective = SparseQuadraticFunction(e);
  }

  Instance& instance_;
  FactoredModel& model_;
  bool nonlinear_;
  bool eliminations_;
  bool squares_;
  std::mt19937_64 rng_;
  std::vector<Variable> variables_;
  std::vector<double> reference_;
  std::vector<std::uint64_t> defined_;  // the free variables of the elimination shapes
  std::vector<std::uint64_t> sum_;      // the two floats seen only as f + 2 g
  int integers_ = 0;
  int floats_ = 0;
};

std::unique_ptr<Instance> makeInstance(std::uint64_t seed, bool nonlinear, bool forcedInfeasible,
                                       bool eliminations, bool squares = false) {
  auto instance = std::make_unique<Instance>();
  instance->seed = seed;
  instance->family = std::string(forcedInfeasible ? "infeasible " : "") + (nonlinear ? "MINLP" : "MILP") +
                     (eliminations ? " with elimination shapes" : "") + (squares ? " with square pairs" : "");
  instance->forcedInfeasible = forcedInfeasible;
  InstanceBuilder(*instance, nonlinear, eliminations, squares).build();
  return instance;
}

// The family of a seed is its hundred-thousands digit: 1 MILP, 2 MINLP,
// 3 infeasible MILP, 4 infeasible MINLP, 5 and 6 MILP and MINLP with the
// shapes of the linear eliminations, 7 MINLP with pairs of squares of
// affine functions of one variable; an instance is rebuilt from its seed
// alone.
constexpr std::uint64_t kFamilySeeds = 100000;

std::unique_ptr<Instance> makeInstance(std::uint64_t seed) {
  const std::uint64_t family = seed / kFamilySeeds;
  if (family == 7) return makeInstance(seed, true, false, false, true);
  return makeInstance(seed, family % 2 == 0, family == 3 || family == 4, family >= 5);
}

// The first `count` seeds of each family: MILPs, MINLPs, and half as many
// of each made infeasible and of each with the elimination shapes, and of
// MINLPs with square pairs.
std::vector<std::unique_ptr<Instance>> makeInstances(int count) {
  std::vector<std::unique_ptr<Instance>> instances;
  for (std::uint64_t family = 1; family <= 7; ++family) {
    const int n = family <= 2 ? count : count / 2;
    for (int i = 1; i <= n; ++i) {
      const std::uint64_t seed = family * kFamilySeeds + static_cast<std::uint64_t>(i);
      instances.push_back(makeInstance(seed));
    }
  }
  return instances;
}

// ---------------------------------------------------------------------------
// The oracle.

struct Selection {
  const char* name;
  void (*select)(Presolver&);
};

const Selection kSelections[] = {
    {"main", [](Presolver& p) { p.selectMainSequence(); }},
    {"probing", [](Presolver& p) { p.selectProbingSequence(); }},
    {"linearization", [](Presolver& p) { p.selectLinearizationSequences(); }},
    {"mip", [](Presolver& p) { p.selectMipSequences(); }},
};

// What the runs of one test saw, so that a test shows it checked
// something.
struct Coverage {
  std::size_t runs = 0;
  std::size_t inconsistentRuns = 0;
  std::size_t mappedPoints = 0;
  std::size_t carriedOptima = 0;
  std::size_t shrunkRuns = 0;  // runs that removed variables
  // Runs in which an elimination reduced something, by its code.
  std::map<std::string, std::size_t> eliminations;
};

struct OracleRun {
  const Instance& instance;
  const Optimum& original;
  const PresolveActionFactories& factories;
  const Selection& selection;
  std::string table;  // "standard" or the one code
};

std::string describeRun(const OracleRun& run, const std::string& reason, const FactoredModel* presolved,
                        const PostsolveStack* postsolve, const std::vector<double>* point) {
  std::ostringstream out;
  out.precision(17);
  out << reason << "\nseed " << run.instance.seed << " (" << run.instance.family << "), table " << run.table
      << ", selection " << run.selection.name << "\noriginal optimum: "
      << (run.original.feasible ? std::to_string(run.original.value) : std::string("infeasible"));
  if (point != nullptr) out << "\npoint " << pointText(*point);
  out << "\n--- original model\n" << modelText(*run.instance.model);
  if (presolved != nullptr) out << "\n--- presolved model\n" << modelText(*presolved);
  if (postsolve != nullptr) {
    out << "\n--- postsolve records";
    for (std::size_t r = 0; r < postsolve->size(); ++r) out << '\n' << (*postsolve)[r].describe();
  }
  return out.str();
}

// The variables a relation refers to.
template <class Relation>
std::vector<std::uint64_t> relationVariables(const Relation& relation) {
  if constexpr (std::is_same_v<Relation, MinRelation> || std::is_same_v<Relation, MaxRelation>) {
    std::vector<std::uint64_t> variables = relation.operands;
    variables.push_back(relation.result);
    return variables;
  } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
    return {relation.factor1, relation.factor2, relation.result};
  } else {
    return {relation.argument, relation.result};
  }
}

// Whether every row and relation of the model is live and refers to its
// variables only: the brute force evaluates all of them.
bool isCompact(const FactoredModel& model) {
  bool compact = true;
  const auto rows = [&](const auto& kind) {
    for (const auto& row : kind) compact = compact && !std::isnan(row.constant);
  };
  rows(model.linearEqs);
  rows(model.linearIneqs);
  rows(model.quadraticEqs);
  rows(model.quadraticIneqs);
  model.visitRelationKinds([&](const auto& kind) {
    for (const auto& relation : kind) {
      for (const std::uint64_t v : relationVariables(relation)) compact = compact && v < model.nbVariables;
    }
  });
  return compact;
}

// Runs the driver on a clone and checks (a), (b) and (c); returns the
// first failure's text, empty when the run passes.
std::string checkRun(const OracleRun& run, Coverage& coverage) {
  FactoredModel& original = *run.instance.model;
  const std::unique_ptr<FactoredModel> presolved = original.clone([] { return false; });
  if (!presolved) return describeRun(run, "the model could not be cloned", nullptr, nullptr, nullptr);
  PresolvePlan plan;
  PostsolveStack postsolve;
  RandomGenerator random(run.instance.seed);
  MinlpStatistics statistics;
  const auto fail = [&](const std::string& reason, const std::vector<double>* point) {
    return describeRun(run, reason, presolved.get(), &postsolve, point);
  };
  Presolver presolver(*presolved, plan, postsolve, random, statistics, run.factories);
  run.selection.select(presolver);
  try {
    presolver.run();
  } catch (const std::exception& e) {
    return fail(std::string("the presolve threw: ") + e.what(), nullptr);
  }
  ++coverage.runs;
  const MinlpStatistics::Presolve& counters = statistics.presolve;
  if (counters.nagg > 0) ++coverage.eliminations["AGGR"];
  if (counters.npiv2 > 0) ++coverage.eliminations["AFFI"];
  if (counters.block2x2 > 0) ++coverage.eliminations["L2X2"];
  if (counters.objvar > 0) ++coverage.eliminations["OBJV"];
  const auto quadraticTerms = [](const FactoredModel& model) {
    std::uint64_t terms = model.objective.nbQuadratic;
    for (const auto& row : model.quadraticEqs) terms += row.nbQuadratic;
    for (const auto& row : model.quadraticIneqs) terms += row.nbQuadratic;
    return terms;
  };
  // Quadratic terms replaced by constants (the inverse pivot alone).
  if (quadraticTerms(*presolved) < quadraticTerms(original)) ++coverage.eliminations["INVP"];
  for (std::size_t r = 0; r < postsolve.size(); ++r) {
    if (dynamic_cast<const SubSumDesaggregator*>(&postsolve[r]) != nullptr) {
      ++coverage.eliminations["AXBY"];
      break;
    }
  }
  if (!presolved->domain.consistent) {
    ++coverage.inconsistentRuns;
    if (run.original.feasible) {
      return fail("a feasible model was made inconsistent", nullptr);
    }
    return {};
  }
  if (!isCompact(*presolved)) return fail("deleted items remain after the run", nullptr);
  const double bound = presolved->domain.objectiveLowerBound;
  if (run.original.feasible && bound > run.original.value && !sameValue(bound, run.original.value)) {
    std::ostringstream reason;
    reason.precision(17);
    reason << "the objective lower bound " << bound << " is above the original optimum";
    return fail(reason.str(), nullptr);
  }
  if (presolved->nbVariables < original.nbVariables) ++coverage.shrunkRuns;
  std::vector<std::vector<double>> points;
  const Optimum reached = solveByEnumeration(*presolved, kPresolvedPointLimit, run.instance.seed * 7 + 1, &points);
  bool optimumCarried = false;
  const auto carry = [&](const std::vector<double>& carried) {
    if (!isFeasiblePoint(*presolved, carried, kPointTolerance)) return false;
    if (points.size() < 2 * kMappedPointLimit) points.push_back(carried);
    const bool optimal = sameValue(objectiveValue(*presolved, carried), run.original.value);
    optimumCarried = optimumCarried || optimal;
    return optimal;
  };
  for (const auto& optimal : run.original.points) {
    std::vector<double> carried = optimal;
    if (postsolve.pushForward(*presolved, carried, false) && carry(carried)) continue;
    // The forward steps alone, the values they leave unknown enumerated.
    carried = optimal;
    for (std::size_t r = 0; r < postsolve.size(); ++r) postsolve[r].presolve(carried);
    if (carried.size() != presolved->nbVariables) continue;
    clampVectorToBox(carried, presolved->domain.lowerBounds, presolved->domain.upperBounds);
    Enumerator(*presolved)
        .forEachCompletion(carried, kPresolvedPointLimit, run.instance.seed,
                           [&](std::vector<double>& point) { carry(point); });
  }
  // A relaxed result the objective pushes (recomputed by one of these
  // records) may improve the objective when it moves back onto its relation.
  bool resultsRelaxed = false;
  for (std::size_t r = 0; r < postsolve.size(); ++r) {
    const DepresolveAction* record = &postsolve[r];
    resultsRelaxed = resultsRelaxed || dynamic_cast<const PivotMin*>(record) != nullptr ||
                     dynamic_cast<const PivotMax*>(record) != nullptr ||
                     dynamic_cast<const PivotAbs*>(record) != nullptr ||
                     dynamic_cast<const PivotPiecewise*>(record) != nullptr;
  }
  // (a) and (c): every feasible presolved point maps back.
  for (const auto& point : points) {
    const double value = objectiveValue(*presolved, point);
    std::vector<double> mapped = point;
    if (!postsolve.postsolveChecked(*presolved, original, mapped, kMappingTolerance)) {
      const std::string reason = run.original.feasible ? "a feasible presolved point maps back to an infeasible point"
                                                       : "an infeasible model was made feasible";
      return fail(reason + "; mapped " + pointText(mapped), &point);
    }
    ++coverage.mappedPoints;
    const double originalValue = objectiveValue(original, mapped);
    if (!sameValue(value, originalValue) && !(resultsRelaxed && originalValue < value)) {
      std::ostringstream reason;
      reason.precision(17);
      reason << "objective " << value << " maps back to " << originalValue << "; mapped " << pointText(mapped);
      return fail(reason.str(), &point);
    }
    if (originalValue < run.original.value - toleranceSlack(original, mapped) &&
        !sameValue(originalValue, run.original.value)) {
      std::ostringstream reason;
      reason.precision(17);
      reason << "a mapped point has objective " << originalValue << " below the original optimum; mapped "
             << pointText(mapped);
      return fail(reason.str(), &point);
    }
  }
  // (b): an optimum survives.
  if (run.original.feasible) {
    if (optimumCarried) ++coverage.carriedOptima;
    // A presolved model may admit points that meet the original only within
    // the tolerance, slightly better than its optimum.
    const double slack = toleranceSlack(original, run.original.points.front());
    const bool reachesOptimum =
        reached.feasible && (sameValue(reached.value, run.original.value) ||
                             (reached.value < run.original.value && reached.value >= run.original.value - slack));
    if (!optimumCarried && !reachesOptimum) {
      std::ostringstream reason;
      reason.precision(17);
      reason << "the optimum is lost: no carried optimal point is feasible and the presolved enumeration reaches "
             << (reached.feasible ? std::to_string(reached.value) : std::string("no feasible point"));
      return fail(reason.str(), &run.original.points.front());
    }
  }
  return {};
}

struct Reference {
  const Instance* instance;
  Optimum optimum;
};

std::vector<Reference> solveOriginals(const std::vector<std::unique_ptr<Instance>>& instances) {
  std::vector<Reference> references;
  for (const auto& instance : instances) {
    Optimum optimum = solveByEnumeration(*instance->model, kOriginalPointLimit, instance->seed, nullptr);
    references.push_back({instance.get(), std::move(optimum)});
  }
  return references;
}

// Every instance under every selection with `factories`; one failure per
// instance is reported.
void runOracle(const std::vector<Reference>& references, const PresolveActionFactories& factories,
               const std::string& table, Coverage& coverage) {
  for (const Reference& reference : references) {
    for (const Selection& selection : kSelections) {
      const OracleRun run{*reference.instance, reference.optimum, factories, selection, table};
      const std::string failure = checkRun(run, coverage);
      if (!failure.empty()) {
        ADD_FAILURE() << failure;
        break;
      }
    }
  }
}

// An action that applies one edit in its first run and reports one
// reduction for it.
class ScriptedAction final : public PresolveAction {
public:
  using Edit = void (*)(Presolver&);
  ScriptedAction(std::string code, Edit edit) : PresolveAction(std::move(code)), edit_(edit) {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ScriptedAction>(*this); }
  void apply(Presolver& presolver, int) override {
    if (executions > 0) return;
    edit_(presolver);
    reductions = 1;
  }

private:
  Edit edit_;
};

// The generator gives what the oracle needs: exhaustive original
// enumerations, feasible and infeasible instances, every relation kind.
TEST(PresolveOracleTest, InstancesCoverTheirFamilies) {
  const auto instances = makeInstances(900);
  const auto references = solveOriginals(instances);
  std::set<RelationKind> kinds;
  int feasible = 0;
  int infeasible = 0;
  for (const Reference& reference : references) {
    const Instance& instance = *reference.instance;
    kinds.insert(instance.kinds.begin(), instance.kinds.end());
    Enumerator enumerator(*instance.model);
    EXPECT_LE(enumerator.productSize(kOriginalPointLimit), kOriginalPointLimit) << "seed " << instance.seed;
    EXPECT_LE(instance.model->nbVariables, static_cast<std::uint64_t>(kMaxIntegers + kMaxFloats)) << instance.seed;
    if (instance.forcedInfeasible) {
      EXPECT_FALSE(reference.optimum.feasible) << "seed " << instance.seed << '\n' << modelText(*instance.model);
    }
    (reference.optimum.feasible ? feasible : infeasible) += 1;
  }
  EXPECT_EQ(kinds.size(), 10u);
  EXPECT_GE(feasible, 1200);
  EXPECT_GE(infeasible, 900);
}

// The standard table under the four selections.
TEST(PresolveOracleTest, StandardActionsKeepOptimumAndFeasibility) {
  const auto instances = makeInstances(kStandardSeeds);
  const auto references = solveOriginals(instances);
  Coverage coverage;
  runOracle(references, standardPresolveActions(), "standard", coverage);
  EXPECT_EQ(coverage.runs, references.size() * std::size(kSelections));
  EXPECT_GT(coverage.mappedPoints, 1000u);
  EXPECT_GT(coverage.carriedOptima, 0u);
}

// Each registered action alone (with the clean-up pass of the standard
// table) under the four selections.
TEST(PresolveOracleTest, EachActionAloneKeepsOptimumAndFeasibility) {
  const auto instances = makeInstances(kEachActionSeeds);
  const auto references = solveOriginals(instances);
  const PresolveActionFactories& standard = standardPresolveActions();
  ASSERT_FALSE(standard.actions.empty());
  for (const auto& [code, factory] : standard.actions) {
    PresolveActionFactories single;
    single.actions[code] = factory;
    single.cleanUp = standard.cleanUp;
    single.fullRelationLinearizer = standard.fullRelationLinearizer;
    Coverage coverage;
    runOracle(references, single, code, coverage);
    EXPECT_EQ(coverage.runs, references.size() * std::size(kSelections)) << code;
    EXPECT_GT(coverage.mappedPoints, 500u) << code;
    // The generator gives every linear elimination models it reduces.
    if (code == "AGGR" || code == "AFFI" || code == "L2X2" || code == "OBJV" || code == "AXBY" || code == "INVP") {
      EXPECT_GT(coverage.eliminations[code], kEliminationsSeen) << code;
    }
  }
}

struct SabotageCase {
  const char* code;
  ScriptedAction::Edit edit;
  const char* reason;  // the start of the failure it must cause
};

// The oracle itself: each kind of unsound reduction is caught on some of
// the instances with the failure text of its check.
TEST(PresolveOracleTest, UnsoundReductionsAreCaught) {
  const SabotageCase cases[] = {
      {"CUTS",
       [](Presolver& p) {
         for (std::uint64_t v = 0; v < p.model.nbVariables; ++v) {
           p.model.domain.tighten(v, p.model.domain.lowerBounds[v], p.model.domain.lowerBounds[v]);
         }
       },
       "the optimum is lost"},
      {"DROP",
       [](Presolver& p) {
         p.model.linearIneqs.clear();
         p.model.linearEqs.clear();
         p.linearInequalityIndexValid = false;
         p.linearEqualityIndexValid = false;
       },
       "an infeasible model was made feasible"},
      {"LOSE",
       [](Presolver& p) {
         p.model.linearIneqs.clear();
         p.model.linearEqs.clear();
         p.linearInequalityIndexValid = false;
         p.linearEqualityIndexValid = false;
       },
       "a feasible presolved point maps back to an infeasible point"},
      {"SHFT", [](Presolver& p) { p.model.objective.constant += 1; }, "objective "},
      {"BNDS", [](Presolver& p) { p.model.domain.objectiveLowerBound = 1e9; }, "the objective lower bound 1000000000 "},
      {"NANR",
       [](Presolver& p) {
         if (!p.model.linearIneqs.empty()) p.model.linearIneqs.front().constant = std::nan("");
       },
       "deleted items remain after the run"},
  };
  const auto instances = makeInstances(30);
  const auto references = solveOriginals(instances);
  for (const SabotageCase& c : cases) {
    PresolveActionFactories factories;
    const ScriptedAction::Edit edit = c.edit;
    const std::string code = c.code;
    factories.actions["FBBT"] = [edit, code](const NlpParameters&) {
      return std::make_unique<ScriptedAction>(code, edit);
    };
    std::size_t caught = 0;
    Coverage coverage;
    for (const Reference& reference : references) {
      const OracleRun run{*reference.instance, reference.optimum, factories, kSelections[0], c.code};
      const std::string failure = checkRun(run, coverage);
      if (failure.rfind(c.reason, 0) == 0) ++caught;
    }
    EXPECT_GT(caught, 0u) << c.code;
  }
}

// The variable cleaner between rounds: an action that reports a reduction
// once makes the sequence run it, and it removes the variables the model
// does not use.
TEST(PresolveOracleTest, VariableCleanerBetweenRoundsKeepsOptimum) {
  const auto instances = makeInstances(60);
  const auto references = solveOriginals(instances);
  const PresolveActionFactories& standard = standardPresolveActions();
  const auto cleaner = standard.actions.find("VREM");
  ASSERT_NE(cleaner, standard.actions.end());
  PresolveActionFactories factories;
  factories.actions["VREM"] = cleaner->second;
  factories.actions["FBBT"] = [](const NlpParameters&) {
    return std::make_unique<ScriptedAction>("FBBT", [](Presolver&) {});
  };
  factories.cleanUp = standard.cleanUp;
  Coverage coverage;
  runOracle(references, factories, "VREM after a reducing round", coverage);
  EXPECT_EQ(coverage.runs, references.size() * std::size(kSelections));
  EXPECT_GT(coverage.shrunkRuns, 50u);
  EXPECT_GT(coverage.carriedOptima, 50u);
}


// Small models of the shapes the clique tightening and the big-M
// disaggregation reduce, which the general generator seldom draws: an
// integer y = c + sum a_k x_k over binaries of a clique (at most one, or
// exactly one, sometimes sharing a binary with a second clique) with a
// row on y and x_0; or a row sum a_k x_k - M z <= 0 over integers in [0,
// u_k] and a binary z, M at least the reach of the sum or one below it.
std::unique_ptr<Instance> makeRowShapeInstance(std::uint64_t seed) {
  auto instance = std::make_unique<Instance>();
  instance->seed = seed;
  instance->parameters->minlpPresolveDisaggregateConstraints = true;
  FactoredModel& model = *instance->model;
  std::mt19937_64 rng(seed);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  QuadraticExpression objective;
  if (seed % 2 == 0) {
    instance->family = "clique rows";
    const int k = 2 + pick(3);
    const int lo = pick(3);
    const std::uint64_t y = model.addIntVariable(lo, lo + 3 + pick(8));
    LinearExpression definition;
    definition.terms.push_back({y, 1.0});
    LinearExpression clique;
    clique.constant = -1.0;
    for (int i = 0; i < k; ++i) {
      const std::uint64_t x = model.addIntVariable(0, 1);
      definition.terms.push_back({x, -static_cast<double>(1 + pick(5))});
      clique.terms.push_back({x, 1.0});
    }
    definition.constant = -static_cast<double>(pick(3));
    model.addLinearEq(definition);
    if (pick(2) == 0) {
      model.addLinearEq(clique);
    } else {
      model.addLinearIneq(clique);
    }
    if (pick(4) == 0) {
      const std::uint64_t w = model.addIntVariable(0, 1);
      model.addLinearIneq2(1.0, 1, 1.0, w, -1.0);
    }
    model.addLinearIneq2(1.0, y, static_cast<double>(pick(5) - 2), 1, -static_cast<double>(lo + 2 + pick(6)));
  } else {
    instance->family = "big-M rows";
    const int n = 2 + pick(3);
    LinearExpression row;
    double reach = 0.0;
    for (int i = 0; i < n; ++i) {
      const int u = 1 + pick(3);
      const std::uint64_t x = model.addIntVariable(0, u);
      const double a = 1 + pick(3);
      row.terms.push_back({x, a});
      reach += a * u;
    }
    const std::uint64_t z = model.addIntVariable(0, 1);
    row.terms.push_back({z, -(reach + (pick(3) == 0 ? -1.0 : static_cast<double>(pick(3))))});
    model.addLinearIneq(row);
    model.addLinearIneq2(1.0, 0, 1.0, 1, -static_cast<double>(1 + pick(3)));
  }
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) objective.linearTerms.push_back({v, static_cast<double>(pick(9) - 4)});
  model.objective.assign(objective);
  model.finalize();
  return instance;
}

// The actions that the default settings leave off or hold back on these
// small models (big-M disaggregation off, knapsack extension limited to
// long rows) switched on, each alone over the general instances and over
// the row shapes above, and each row and probing action seen reducing the
// instances.
TEST(PresolveOracleTest, SwitchedOnRowActionsKeepOptimumAndFeasibility) {
  auto instances = makeInstances(kSwitchedOnSeeds);
  for (const auto& instance : instances) {
    instance->parameters->minlpPresolveDisaggregateConstraints = true;
    instance->parameters->minlpPresolveConfigurationKnapsackLevel = 2;
  }
  for (std::uint64_t seed = 1; seed <= kRowShapeSeeds; ++seed) instances.push_back(makeRowShapeInstance(500000 + seed));
  const auto references = solveOriginals(instances);
  const PresolveActionFactories& standard = standardPresolveActions();
  for (const char* code : {"DSGR", "CKNP", "CTGT", "SLAK", "SLOK"}) {
    const auto factory = standard.actions.find(code);
    ASSERT_NE(factory, standard.actions.end()) << code;
    PresolveActionFactories single;
    single.actions[code] = factory->second;
    single.cleanUp = standard.cleanUp;
    single.fullRelationLinearizer = standard.fullRelationLinearizer;
    Coverage coverage;
    runOracle(references, single, code, coverage);
    EXPECT_EQ(coverage.runs, references.size() * std::size(kSelections)) << code;
  }
  // Each action, run once on every original instance, reduces some.
  for (const char* code : {"DSGR", "CKNP", "SLAK", "SLOK", "CTGT", "BPRB"}) {
    std::size_t reduced = 0;
    for (const Reference& reference : references) {
      const std::unique_ptr<FactoredModel> model = reference.instance->model->clone([] { return false; });
      ASSERT_NE(model, nullptr);
      PresolvePlan plan;
      PostsolveStack postsolve;
      RandomGenerator random(reference.instance->seed);
      MinlpStatistics statistics;
      Presolver presolver(*model, plan, postsolve, random, statistics, standard);
      presolver.determined.assign(model->nbVariables, false);
      const std::unique_ptr<PresolveAction> action = standard.actions.at(code)(*model->parameters);
      action->apply(presolver, 0);
      reduced += action->reductions > 0 ? 1 : 0;
    }
    EXPECT_GT(reduced, kReductionsSeen) << code;
  }
}

}  // namespace vorlan::PresolveOracleTest
