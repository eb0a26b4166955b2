// The quadratic simplifier and the quadratic linearizer.
#include "nonlinear/minlp/presolve/reformulations/QuadraticActions.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace quadratic_actions {

// Rewrites quadratic terms of the objective and the quadratic rows over auxiliary variables, in
// two independent passes. A pass first indexes the relations already in the model, then goes
// through the objective, equalities and inequalities, building the new form in a
// QuadraticExpression and assigning it back last, because the loops still read the old terms.
// Product keys pack two variable indices into 64 bits, so they are unique only for indices below
// 2^32. The per-variable vectors are shared by all functions of a pass and must be back at their
// neutral values before the next function starts.
std::uint64_t pairKey(std::uint64_t a, std::uint64_t b) { return (a << 32) | b; }

// The bounds a new auxiliary variable gets: the widest the model allows.
double auxiliaryBound(const FactoredModel& model) {
  const double m = model.parameters->factoredMaxBound;
  // The product of two values within [-m, m] lies within [-m^2, m^2], hence the square.
  return m * m;
}

std::uint64_t newFloatVariable(Presolver& presolver) {
  const double m = auxiliaryBound(presolver.model);
  presolver.prepareNewVariable();
  return presolver.model.addFloatVariable(-m, m);
}

// Needed after a rewrite: functions have changed their terms and relations or rows were appended,
// so the positions cached by the presolver no longer match the model.
void invalidateAllIndexes(Presolver& presolver) {
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
}

// One deleted index is enough, so a partly cleared record is skipped too and kDeletedIndex never
// ends up in a product key.
bool isDeleted(const BilinearRelation& r) {
  return r.factor1 == kDeletedIndex || r.factor2 == kDeletedIndex || r.result == kDeletedIndex;
}

// Leaves out the terms of magnitude below `threshold` that the model's rule
// allows (by their range, their smallest values folded into the constant,
// however small that is); returns the sum of their ranges.
double dropSmallCoefficients(const FactoredModel& model, QuadraticExpression& e, double threshold) {
  const NegligibleTermRule rule = model.negligibleTermRule(threshold);
  // The constant is set aside so that the fold starts from zero and gathers its own part
  // separately; the original is added back in one step.
  const double constant = e.constant;
  e.constant = 0.0;
  const double varying = e.foldNegligibleTerms(rule);
  e.constant += constant;
  return varying;
}

}  // namespace quadratic_actions

// --- QuadraticSimplifier ---

void QuadraticSimplifier::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  products.clear();
  variableCount = model.nbVariables;
  offDiagonalCount.assign(variableCount, 0);
  squareCount.assign(variableCount, 0);
  linearPosition.assign(variableCount, -1);
  for (const BilinearRelation& r : model.bilinearRelations) {
    if (quadratic_actions::isDeleted(r)) continue;
    // Sorting the factors makes x y and y x share a key. If two relations define the same product,
    // the later one is the one reused.
    products[quadratic_actions::pairKey(std::min(r.factor1, r.factor2), std::max(r.factor1, r.factor2))] = r.result;
  }
  if (simplifyFunction(presolver, model.objective, true, false)) ++reductions;
  // Indices, not references: a rewrite may append rows.
  for (std::size_t k = 0; k < model.quadraticEqs.size(); ++k) {
    if (std::isnan(model.quadraticEqs[k].constant)) continue;
    if (simplifyFunction(presolver, model.quadraticEqs[k], false, true)) ++reductions;
  }
  for (std::size_t k = 0; k < model.quadraticIneqs.size(); ++k) {
    if (std::isnan(model.quadraticIneqs[k].constant)) continue;
    if (simplifyFunction(presolver, model.quadraticIneqs[k], false, false)) ++reductions;
  }
  if (reductions > 0) quadratic_actions::invalidateAllIndexes(presolver);
}

// A new product is entered in the map at once, so later functions of the same pass reuse its
// variable instead of defining it again.
std::uint64_t QuadraticSimplifier::productOf(Presolver& presolver, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t key = quadratic_actions::pairKey(std::min(a, b), std::max(a, b));
  const auto found = products.find(key);
  if (found != products.end()) return found->second;
  const std::uint64_t z = quadratic_actions::newFloatVariable(presolver);
  presolver.model.addBilinearRelation(z, std::min(a, b), std::max(a, b));
  products[key] = z;
  return z;
}

// Clears only the entries f touches, which costs the size of f rather than the number of
// variables. It reads f's terms, so it must run before f is overwritten.
void QuadraticSimplifier::resetCounters(const SparseQuadraticFunction& f) {
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    offDiagonalCount[f.quadFirst[t]] = 0;
    offDiagonalCount[f.quadSecond[t]] = 0;
    squareCount[f.quadFirst[t]] = 0;
    squareCount[f.quadSecond[t]] = 0;
  }
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) linearPosition[f.linearVariables[t]] = -1;
}

bool QuadraticSimplifier::simplifyFunction(Presolver& presolver, SparseQuadraticFunction& f, bool isObjective,
                                           bool isEquality) {
  if (f.nbQuadratic == 0) return false;
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  // Every variable of f existed when the storage was sized, unless an
  // earlier action of the round added it: grow the storage then.
  std::uint64_t largest = 0;
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) largest = std::max({largest, f.quadFirst[t], f.quadSecond[t]});
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) largest = std::max(largest, f.linearVariables[t]);
  if (largest >= offDiagonalCount.size()) {
    offDiagonalCount.resize(largest + 1, 0);
    squareCount.resize(largest + 1, 0);
    linearPosition.resize(largest + 1, -1);
  }
  // Terms are counted, not distinct partners: x y listed twice gives x and y a count of 2, and
  // neither copy is isolated. Zero coefficients count as well.
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = f.quadFirst[t];
    const std::uint64_t j = f.quadSecond[t];
    if (i == j) {
      ++squareCount[i];
    } else {
      ++offDiagonalCount[i];
      ++offDiagonalCount[j];
    }
  }
  // There is one slot per variable, so this relies on a variable occurring at most once in the
  // linear part; -1 means it has no linear term.
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) linearPosition[f.linearVariables[t]] = static_cast<std::int64_t>(t);

  QuadraticExpression e;
  std::vector<Candidate> candidates;
  const auto linearCoefficient = [&](std::uint64_t v) {
    const std::int64_t p = linearPosition[v];
    return p < 0 ? 0.0 : f.linearCoefficients[static_cast<std::uint64_t>(p)];
  };
  for (std::uint64_t k = 0; k < f.nbQuadratic; ++k) {
    const std::uint64_t i = f.quadFirst[k];
    const std::uint64_t j = f.quadSecond[k];
    const double t = f.quadCoefficients[k];
    // Besides dropping an empty term, this guarantees t != 0 for the divisions by c.t below.
    if (t == 0.0) continue;
    // A square is never isolated, since it has already raised its own squareCount.
    const bool isolated =
        squareCount[i] == 0 && squareCount[j] == 0 && offDiagonalCount[i] == 1 && offDiagonalCount[j] == 1;
    if (!isolated) {
      // A binary that also occurs in a product of f keeps its square as a quadratic term.
      if (i == j && domain.isBinary(i) && offDiagonalCount[i] == 0) {
        e.addTerm(i, t);  // x^2 = x on a binary
      } else {
        e.addQuadraticTerm(t, i, j);
      }
      continue;
    }
    const double ci = linearCoefficient(i);
    const double cj = linearCoefficient(j);
    const double range = std::max(domain.upperBounds[i] - domain.lowerBounds[i],
                                  domain.upperBounds[j] - domain.lowerBounds[j]);
    // The threshold is about 6.7e7: a factor with domain [0, 1e8] makes the product wide, one with
    // [0, 1e6] does not.
    const bool wide = isObjective && !std::isnan(range) && range > 1.0 / kWideRangeInverse;
    // Without linear terms on its factors a product can be replaced directly. With them it is
    // taken only when wide, and otherwise stays quadratic.
    if (wide || (ci == 0.0 && cj == 0.0)) {
      candidates.push_back({i, j, ci, cj, t});
    } else {
      e.addQuadraticTerm(t, i, j);
    }
  }
  // The expression built so far is discarded, including any binary squares made linear, so f stays
  // exactly as it was. The counters must still be cleared.
  if (candidates.empty()) {
    resetCounters(f);
    return false;
  }
  e.constant = f.constant;
  // Each factor is shifted by the other one's linear coefficient. For 2 x y + 6 x + 4 y: v = x +
  // 4/2 = x + 2, w = y + 6/2 = y + 3, and the function becomes 2 z - 12 with z = v w. If only one
  // coefficient is nonzero, only one factor is shifted and the constant does not change.
  for (const Candidate& c : candidates) {
    std::uint64_t a = c.i;
    std::uint64_t b = c.j;
    if (c.cj != 0.0) {
      // v = x_i + c_j / t.
      const std::uint64_t v = quadratic_actions::newFloatVariable(presolver);
      model.addLinearEq2(1.0, c.i, -1.0, v, c.cj / c.t);
      a = v;
    }
    if (c.ci != 0.0) {
      const std::uint64_t w = quadratic_actions::newFloatVariable(presolver);
      model.addLinearEq2(1.0, c.j, -1.0, w, c.ci / c.t);
      b = w;
    }
    if (c.ci != 0.0 || c.cj != 0.0) presolver.linearEqualityIndexValid = false;
    const std::uint64_t z = productOf(presolver, a, b);
    e.addTerm(z, c.t);
    e.constant -= c.ci * c.cj / c.t;
    // Marks the linear terms of both factors as absorbed, so that the copy loop below leaves them
    // out; copying them would count them twice.
    linearPosition[c.i] = -1;
    linearPosition[c.j] = -1;
  }
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    const std::uint64_t v = f.linearVariables[t];
    if (linearPosition[v] != -1) e.addTerm(v, f.linearCoefficients[t]);
  }
  resetCounters(f);
  e.normalize();
  // A term 1e-13 x with x in [1, 3], if the rule allows it, adds 1e-13 to the constant and 2e-13
  // to varying. An inequality needs no correction: with its terms at their smallest values the row
  // sum + c <= 0 only gets looser. The objective bound and an equality must account for the range.
  const double varying = quadratic_actions::dropSmallCoefficients(model, e, kDropThreshold);
  if (isObjective) model.widenObjectiveLowerBound(varying);
  if (isEquality) model.restrictOverLeftOutRange(varying, e.constant);
  f.assign(e);
  return true;
}

// --- QuadraticLinearizer ---

void QuadraticLinearizer::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  if (model.keepQuadratic) return;
  if (model.objective.nbQuadratic == 0 && model.quadraticEqs.empty() && model.quadraticIneqs.empty()) return;
  completed.assign(model.nbVariables, -1);
  products.clear();
  squares.clear();
  variableCount = model.nbVariables;
  for (const UnaryRelation& r : model.unaryRelations) {
    if (r.argument == kDeletedIndex || r.result == kDeletedIndex) continue;
    // Existing squares are entered with shift 0, so they are found only for variables without a
    // linear term of their own in the function.
    if (r.kind == static_cast<std::int16_t>(UnaryKind::Square)) squares[{r.argument, 0.0}] = r.result;
  }
  for (const BilinearRelation& r : model.bilinearRelations) {
    if (quadratic_actions::isDeleted(r)) continue;
    // The key keeps the factor order, unlike the sorted keys of QuadraticSimplifier;
    // linearizeFunction looks pairs up in the order its terms store them.
    products[quadratic_actions::pairKey(r.factor1, r.factor2)] = r.result;
  }
  linearizeFunction(presolver, model.objective);
  for (std::size_t k = 0; k < model.quadraticEqs.size(); ++k) {
    if (!std::isnan(model.quadraticEqs[k].constant)) linearizeFunction(presolver, model.quadraticEqs[k]);
  }
  for (std::size_t k = 0; k < model.quadraticIneqs.size(); ++k) {
    if (!std::isnan(model.quadraticIneqs[k].constant)) linearizeFunction(presolver, model.quadraticIneqs[k]);
  }
  if (reductions > 0) quadratic_actions::invalidateAllIndexes(presolver);
}

// Shifts must match exactly as doubles: 2 v^2 + 8 v and v^2 + 4 v both give shift 2 and share one
// s. A shift of -0.0, from b = 0 and c < 0, compares equal to 0.0 and so finds the unshifted
// square.
std::uint64_t QuadraticLinearizer::squareOf(Presolver& presolver, std::uint64_t x, double shift) {
  const auto found = squares.find({x, shift});
  if (found != squares.end()) return found->second;
  FactoredModel& model = presolver.model;
  const std::uint64_t s = quadratic_actions::newFloatVariable(presolver);
  std::uint64_t argument = x;
  if (shift != 0.0) {
    // w = x + shift.
    argument = quadratic_actions::newFloatVariable(presolver);
    model.addLinearEq2(-1.0, x, 1.0, argument, -shift);
    presolver.linearEqualityIndexValid = false;
  }
  model.addUnaryRelation(s, argument, UnaryKind::Square);
  // Recorded under x and the shift, not under the shifted argument, because callers ask in those
  // terms.
  squares[{x, shift}] = s;
  return s;
}

void QuadraticLinearizer::linearizeFunction(Presolver& presolver, SparseQuadraticFunction& f) {
  if (f.nbQuadratic == 0) return;
  const FactoredDomain& domain = presolver.model.domain;
  binarySquares.clear();
  // Sums the constant together with its rounding error, since the completed squares can add large
  // terms that cancel.
  CompensatedPair constant{f.constant, 0.0};
  // The quadratic variables in increasing order with their square and
  // linear coefficients.
  std::map<std::uint64_t, std::pair<double, double>> summary;
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = f.quadFirst[t];
    const std::uint64_t j = f.quadSecond[t];
    if (i == j) {
      summary[i].first += f.quadCoefficients[t];
    } else {
      // Enters product variables without disturbing a square coefficient already summed, so that
      // summary covers every quadratic variable of f.
      summary.try_emplace(i, 0.0, 0.0);
      summary.try_emplace(j, 0.0, 0.0);
    }
  }
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    const auto entry = summary.find(f.linearVariables[t]);
    if (entry != summary.end()) entry->second.second += f.linearCoefficients[t];
  }
  // summary cannot be empty here, because f has at least one quadratic term.
  const std::uint64_t largest = summary.rbegin()->first;
  if (largest >= completed.size()) completed.resize(largest + 1, -1);
  for (const auto& [v, coefficients] : summary) {
    const double c = coefficients.first;
    const double b = coefficients.second;
    // The variable occurs only in products, or its squares cancel. Nothing is completed and its
    // linear term is copied unchanged below.
    if (c == 0.0) continue;
    // The linear term of a binary is not absorbed: 3 b^2 + 2 b ends as 2 b from the copy loop plus
    // 3 b from binarySquares.
    if (domain.isBinary(v)) {
      binarySquares.emplace_back(v, c);
      continue;
    }
    // For 2 v^2 + 8 v the constant gets -64/8 = -8 and the shift is 8/4 = 2, giving 2 s - 8 with s
    // = (v + 2)^2.
    addCompensated(constant, -b * b / (4 * c));
    completed[v] = static_cast<std::int64_t>(squareOf(presolver, v, b / (2 * c)));
  }
  QuadraticExpression e;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    const std::uint64_t v = f.linearVariables[t];
    // The size test comes first because a variable with only a linear term may have an index
    // beyond completed.
    if (v < completed.size() && completed[v] != -1) continue;  // inside its square now
    e.addTerm(v, f.linearCoefficients[t]);
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = f.quadFirst[t];
    const std::uint64_t j = f.quadSecond[t];
    const double d = f.quadCoefficients[t];
    ++reductions;
    if (i == j) {
      // A binary's square comes back through binarySquares; a variable
      // without a completed square has square terms that cancel.
      if (completed[i] != -1) e.addTerm(static_cast<std::uint64_t>(completed[i]), d);
      continue;
    }
    const std::uint64_t key = quadratic_actions::pairKey(i, j);
    auto found = products.find(key);
    std::uint64_t z = 0;
    if (found != products.end()) {
      z = found->second;
    } else {
      z = quadratic_actions::newFloatVariable(presolver);
      presolver.model.addBilinearRelation(z, i, j);
      products[key] = z;
    }
    e.addTerm(z, d);
  }
  for (const auto& [v, c] : binarySquares) e.addTerm(v, c);
  // Back to -1 for the next function; a leftover entry would make it drop a linear term and use a
  // square with the wrong shift.
  for (const auto& entry : summary) completed[entry.first] = -1;
  e.normalize();
  e.removeZeroLinearTerms();
  const double a = constant.sum + constant.error;
  // A residue below 1e-12 left by cancellation becomes an exact zero, and -0.0 becomes 0.0.
  e.constant = (a == 0.0 || std::fabs(a) < kConstantThreshold) ? 0.0 : a;
  f.assign(e);
}

}  // namespace vorlan
