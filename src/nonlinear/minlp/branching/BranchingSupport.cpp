// The part of the branching scores fixed once per search: which variables
// may be branched on, which kept variable stands for a removed one, the
// priorities and the variable classes of the statistics.
//
// The candidate set only ever loses a variable that other candidates
// determine through a relation or a two-variable equality, and the
// determining variables then stay candidates for good; so branching on the
// candidates until they are fixed fixes the removed variables as well.
// Integer variables leave only through equalities that carry integrality
// over (x = k y + c with integral k and c): a nonlinear relation can hold
// at an integral argument with a fractional result, and the search must
// still see that result's integer infeasibility.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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
#include "nonlinear/minlp/branching/BranchingScores.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"

namespace vorlan {
namespace branching_support {

// Eigenvalue bounds beyond this margin make a quadratic form nonconvex.
constexpr double kCurvatureTolerance = 1.5e-8;

// One way a variable is determined by others: `a` by the variables of
// `by`. A symmetric link (one determiner) works both ways.
struct Link {
  std::uint64_t a = 0;
  std::vector<std::uint64_t> by;
  bool symmetric = false;
  // Removing `a` keeps integrality: a is continuous, or every determiner
  // is integer and an integral determiner makes a integral.
  bool integralOk = false;
};

// Calls f(v) for every variable of the relation (an index may repeat).
template <class F>
void forEachRelationVariable(const BinaryConstraint& r, F&& f) {
  f(r.argument);
  f(r.result);
}
template <class F>
void forEachRelationVariable(const MinRelation& r, F&& f) {
  f(r.result);
  for (const std::uint64_t v : r.operands) f(v);
}
template <class F>
void forEachRelationVariable(const MaxRelation& r, F&& f) {
  f(r.result);
  for (const std::uint64_t v : r.operands) f(v);
}
template <class F>
void forEachRelationVariable(const BilinearRelation& r, F&& f) {
  f(r.result);
  f(r.factor1);
  f(r.factor2);
}

// The relation's variables, each once, all inside the model; false for a
// deleted relation or one referring to a variable beyond the model.
template <class R>
bool relationVariables(const R& r, std::uint64_t n, std::vector<std::uint64_t>& out) {
  out.clear();
  bool inside = true;
  forEachRelationVariable(r, [&](std::uint64_t v) {
    if (v >= n) {
      inside = false;
      return;
    }
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  });
  return inside;
}

bool isIntegralNumber(double x) noexcept { return std::isfinite(x) && x == std::floor(x); }

// Marks the quadratic variables of q.
void markQuadraticVariables(const SparseQuadraticFunction& q, std::uint64_t n, std::vector<bool>& marks) {
  for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
    if (q.quadFirst[t] < n) marks[q.quadFirst[t]] = true;
    if (q.quadSecond[t] < n) marks[q.quadSecond[t]] = true;
  }
}

// q <= 0 (or -q <= 0 when reversed) is not convex by the stored bounds.
bool isNonconvexDirection(const SparseQuadraticFunction& q, bool reversed) noexcept {
  if (reversed) return !(q.maxEigenvalue <= kCurvatureTolerance);
  return q.nbQuadratic > 0 && !(q.minEigenvalue >= -kCurvatureTolerance);
}

void raise(std::vector<std::uint64_t>& priority, std::uint64_t v, std::uint64_t level) {
  priority[v] = std::max(priority[v], level);
}

// The relations, the row links and the per-variable counts derived from
// them, built once.
struct Structure {
  std::vector<std::uint64_t> relationCount;
  std::vector<std::uint64_t> integerRelationCount;
  std::vector<bool> inexactQuadratic;
  std::vector<Link> links;
};

class StructureBuilder {
public:
  StructureBuilder(const FactoredModel& model, Structure& structure)
      : model_(model), s_(structure), n_(model.nbVariables) {
    s_.relationCount.assign(n_, 0);
    s_.integerRelationCount.assign(n_, 0);
    s_.inexactQuadratic.assign(n_, false);
  }

  void build() {
    const auto visitKind = [this](const auto& relations) {
      for (const auto& r : relations) addRelation(r);
    };
    model_.visitRelationKinds(visitKind);
    for (const SparseLinearEq& row : model_.linearEqs) addLinearLink(row);
    for (const SparseQuadraticEq& row : model_.quadraticEqs) {
      markQuadraticVariables(row, n_, s_.inexactQuadratic);
    }
    for (const SparseQuadraticIneq& row : model_.quadraticIneqs) {
      if (isNonconvexDirection(row, false)) markQuadraticVariables(row, n_, s_.inexactQuadratic);
    }
    if (isNonconvexDirection(model_.objective, false)) {
      markQuadraticVariables(model_.objective, n_, s_.inexactQuadratic);
    }
  }

private:
  bool integer(std::uint64_t v) const { return model_.domain.integer[v]; }

  template <class R>
  void count(const R& r) {
    if (!relationVariables(r, n_, vars_)) return;
    bool allInteger = true;
    for (const std::uint64_t v : vars_) allInteger = allInteger && integer(v);
    for (const std::uint64_t v : vars_) {
      ++s_.relationCount[v];
      if (allInteger) ++s_.integerRelationCount[v];
    }
  }

  // y = g(x) one-to-one: either side determines the other; a link between
  // two integers is left alone (an integral x may give a fractional y).
  void symmetricLink(std::uint64_t x, std::uint64_t y) {
    if (x == y || (integer(x) && integer(y))) return;
    s_.links.push_back(Link{x, {y}, true, false});
  }
  // y = g(x): y is determined, the link used only for a continuous y.
  void directedLink(std::uint64_t y, std::vector<std::uint64_t> by) {
    if (integer(y) || by.empty()) return;
    if (std::find(by.begin(), by.end(), y) != by.end()) return;
    s_.links.push_back(Link{y, std::move(by), false, true});
  }

  void linkBinary(const BinaryConstraint& r, bool monotone) {
    if (r.argument >= n_ || r.result >= n_) return;
    if (monotone) {
      symmetricLink(r.argument, r.result);
    } else {
      directedLink(r.result, {r.argument});
    }
  }

  void addRelation(const UnaryRelation& r) {
    count(r);
    if (r.argument >= n_ || r.result >= n_) return;
    const FactoredDomain& d = model_.domain;
    linkBinary(r, r.isMonotoneOn(d.lowerBounds[r.argument], d.upperBounds[r.argument]));
  }
  void addRelation(const OddPowerRelation& r) {
    count(r);
    linkBinary(r, true);
  }
  void addRelation(const ProductRelation& r) {
    count(r);
    if (r.argument >= n_ || r.result >= n_) return;
    // x y = c with c != 0 and x of one sign: y = c / x one-to-one; x y = 0
    // ties neither factor to the other.
    if (r.isMonotone(model_.domain)) symmetricLink(r.argument, r.result);
  }
  void addRelation(const AbsRelation& r) {
    count(r);
    linkBinary(r, false);
  }
  void addRelation(const TrigoRelation& r) {
    count(r);
    linkBinary(r, false);
  }
  void addRelation(const PiecewiseRelation& r) {
    count(r);
    linkBinary(r, false);
  }
  void addRelation(const ComparisonRelation& r) {
    count(r);
    linkBinary(r, false);
  }
  void addRelation(const MinRelation& r) {
    count(r);
    addExtremumLink(r.result, r.operands);
  }
  void addRelation(const MaxRelation& r) {
    count(r);
    addExtremumLink(r.result, r.operands);
  }
  void addRelation(const BilinearRelation& r) {
    count(r);
    if (r.result >= n_ || r.factor1 >= n_ || r.factor2 >= n_) return;
    if (r.factor1 == r.factor2) {
      directedLink(r.result, {r.factor1});
    } else {
      directedLink(r.result, {r.factor1, r.factor2});
    }
  }

  void addExtremumLink(std::uint64_t result, const std::vector<std::uint64_t>& operands) {
    if (result >= n_ || operands.empty()) return;
    for (const std::uint64_t v : operands) {
      if (v >= n_) return;
    }
    directedLink(result, operands);
  }

  // a1 x1 + a2 x2 + c = 0: x1 = -(a2 x2 + c) / a1 and back.
  void addLinearLink(const SparseLinearEq& row) {
    if (row.nbTerms != 2) return;
    const std::uint64_t x1 = row.indices[0];
    const std::uint64_t x2 = row.indices[1];
    const double a1 = row.coefficients[0];
    const double a2 = row.coefficients[1];
    if (x1 >= n_ || x2 >= n_ || x1 == x2) return;
    if (!(std::isfinite(a1) && std::isfinite(a2) && a1 != 0.0 && a2 != 0.0 && std::isfinite(row.constant))) return;
    if (!integer(x1) || !integer(x2)) {
      s_.links.push_back(Link{x1, {x2}, true, true});
      return;
    }
    const bool firstByIntegral = isIntegralNumber(a2 / a1) && isIntegralNumber(row.constant / a1);
    const bool secondByIntegral = isIntegralNumber(a1 / a2) && isIntegralNumber(row.constant / a2);
    if (firstByIntegral && secondByIntegral) {
      s_.links.push_back(Link{x1, {x2}, true, true});
    } else if (firstByIntegral) {
      s_.links.push_back(Link{x1, {x2}, false, true});
    } else if (secondByIntegral) {
      s_.links.push_back(Link{x2, {x1}, false, true});
    }
  }

  const FactoredModel& model_;
  Structure& s_;
  std::uint64_t n_;
  std::vector<std::uint64_t> vars_;
};

// The reduction state: remove(a, r) takes a out of the candidates with r
// (then kept) as its representative.
class Reducer {
public:
  Reducer(BranchingScores& scores, const FactoredDomain& domain) : s_(scores), domain_(domain) {}

  // One pass over the links; true when a variable left the candidates.
  bool pass(const std::vector<Link>& links) {
    bool changed = false;
    for (const Link& link : links) changed = apply(link) || changed;
    return changed;
  }

private:
  bool integer(std::uint64_t v) const { return domain_.integer[v]; }

  void remove(std::uint64_t a, const std::vector<std::uint64_t>& by) {
    s_.candidate[a] = false;
    s_.representative[a] = by.front();
    for (const std::uint64_t b : by) s_.kept[b] = true;
  }
  bool removeIfFree(std::uint64_t a, std::uint64_t b) {
    if (s_.kept[a]) return false;
    remove(a, {b});
    return true;
  }

  bool apply(const Link& link) {
    if (!s_.candidate[link.a]) return false;
    for (const std::uint64_t b : link.by) {
      if (!s_.candidate[b]) return false;
    }
    if (!link.symmetric) {
      if (s_.kept[link.a] || !link.integralOk) return false;
      remove(link.a, link.by);
      return true;
    }
    const std::uint64_t a = link.a;
    const std::uint64_t b = link.by.front();
    if (integer(a) != integer(b)) {
      // The integer side stays: it carries the integer infeasibility.
      return integer(a) ? removeIfFree(b, a) : removeIfFree(a, b);
    }
    const std::uint64_t low = std::min(a, b);
    const std::uint64_t high = std::max(a, b);
    return removeIfFree(high, low) || removeIfFree(low, high);
  }

  BranchingScores& s_;
  const FactoredDomain& domain_;
};

void classifyVariables(BranchingScores& s, const BbContext& context, const Structure& structure) {
  const std::uint64_t n = s.nbVariables();
  auto& continuousNoRelation = s.continuousNoRelation;
  auto& integerNoRelation = s.integerNoRelation;
  auto& continuousOneRelation = s.continuousOneRelation;
  auto& integerOneRelation = s.integerOneRelation;
  auto& continuousManyRelations = s.continuousManyRelations;
  auto& integerManyRelations = s.integerManyRelations;
  continuousNoRelation.clear();
  integerNoRelation.clear();
  continuousOneRelation.clear();
  integerOneRelation.clear();
  continuousManyRelations.clear();
  integerManyRelations.clear();
  std::uint64_t maxRelations = 0;
  std::uint64_t maxIntegerRelations = 0;
  const FactoredDomain& domain = context.model->domain;
  for (std::uint64_t v = 0; v < n; ++v) {
    const bool continuous = !domain.integer[v] || s.exempt[v];
    const std::uint64_t relations = structure.inexactQuadratic[v] ? std::max<std::uint64_t>(2, structure.relationCount[v])
                                                                  : structure.relationCount[v];
    if (relations == 0) {
      (continuous ? continuousNoRelation : integerNoRelation).push_back(v);
    } else if (relations == 1) {
      (continuous ? continuousOneRelation : integerOneRelation).push_back(v);
    } else {
      (continuous ? continuousManyRelations : integerManyRelations).push_back(v);
    }
    maxRelations = std::max(maxRelations, structure.relationCount[v]);
    if (domain.integer[v]) maxIntegerRelations = std::max(maxIntegerRelations, structure.integerRelationCount[v]);
  }
  if (MinlpStatistics* statistics = context.statistics) {
    statistics->modelvar.lpvar = static_cast<std::int64_t>(continuousNoRelation.size());
    statistics->modelvar.mipvar = static_cast<std::int64_t>(integerNoRelation.size());
    statistics->modelvar.lprelvar = static_cast<std::int64_t>(continuousOneRelation.size());
    statistics->modelvar.miprelvar = static_cast<std::int64_t>(integerOneRelation.size());
    statistics->modelvar.nlpfloatvar = static_cast<std::int64_t>(continuousManyRelations.size());
    statistics->modelvar.nlpintvar = static_cast<std::int64_t>(integerManyRelations.size());
    statistics->modelvar.maxrel = static_cast<std::int64_t>(maxRelations);
    statistics->modelvar.maxintctr = static_cast<std::int64_t>(maxIntegerRelations);
  }
}

void reduceCandidates(BranchingScores& s, const BbContext& context, const Structure& structure) {
  FactoredModel& model = *context.model;
  const std::uint64_t n = s.nbVariables();
  if (context.parameters->branchingSupport) {
    // A continuous variable outside every relation and every quadratic term
    // the relaxation relaxes is exact in the relaxation whatever its box.
    for (const std::uint64_t v : s.continuousNoRelation) s.candidate[v] = false;
    const FactoredDomain& domain = model.domain;
    for (std::uint64_t v = 0; v < n; ++v) {
      if (structure.relationCount[v] >= 3) s.kept[v] = true;
      if (domain.integer[v] && !s.exempt[v] && domain.nonzero[v] && domain.lowerBounds[v] < 0.0 &&
          domain.upperBounds[v] > 0.0) {
        s.kept[v] = true;
      }
    }
    Reducer reducer(s, domain);
    // Each pass that changes something removes a candidate, so at most n
    // passes run; a stop leaves a larger (still valid) candidate set.
    while (reducer.pass(structure.links)) {
      if (model.checkStop()) break;
    }
  }
  s.nbCandidates = static_cast<std::uint64_t>(std::count(s.candidate.begin(), s.candidate.end(), true));
  if (context.statistics != nullptr) context.statistics->modelvar.brvar = static_cast<std::int64_t>(s.nbCandidates);
}

void assignPriorities(BranchingScores& s, const BbContext& context, const Structure& structure) {
  const FactoredModel& model = *context.model;
  const FactoredDomain& domain = model.domain;
  const NlpParameters& parameters = *context.parameters;
  const std::uint64_t n = s.nbVariables();
  std::vector<std::uint64_t>& priority = s.priority;
  const std::int32_t mode = parameters.branchingPriorities;
  if (mode != 0 && mode != 1 && mode != 2) return;
  if (mode == 0) {
    for (std::uint64_t v = 0; v < n; ++v) raise(priority, v, 1);
    return;
  }
  const auto isUnitInteger = [&](std::uint64_t v) {
    return domain.integer[v] && domain.upperBounds[v] == domain.lowerBounds[v] + 1.0;
  };
  if (!parameters.bbUseSolvers) {
    for (std::uint64_t v = 0; v < n; ++v) raise(priority, v, isUnitInteger(v) ? 2 : 1);
    return;
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    const bool integerVariable = domain.integer[v] && !s.exempt[v];
    if (mode == 1 ? isUnitInteger(v) : integerVariable) {
      raise(priority, v, 2);
    } else if (structure.relationCount[v] > 0 || integerVariable) {
      raise(priority, v, 1);
    }
  }
  const auto raiseQuadratic = [&](const SparseQuadraticFunction& q) {
    for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
      if (q.quadFirst[t] < n) raise(priority, q.quadFirst[t], 1);
      if (q.quadSecond[t] < n) raise(priority, q.quadSecond[t], 1);
    }
  };
  if (isNonconvexDirection(model.objective, false)) raiseQuadratic(model.objective);
  const ConvexRelaxation* relaxation = context.relaxation;
  if (relaxation != nullptr && !relaxation->quadraticRelaxations.empty()) {
    for (const SparseQuadraticRelaxation& row : relaxation->quadraticRelaxations) {
      if (row.function != nullptr && isNonconvexDirection(*row.function, row.negated)) raiseQuadratic(*row.function);
    }
  } else {
    // Without the relaxation's rows, the rows they would be: one per
    // quadratic inequality and both directions of each quadratic equality.
    for (const SparseQuadraticIneq& row : model.quadraticIneqs) {
      if (isNonconvexDirection(row, false)) raiseQuadratic(row);
    }
    for (const SparseQuadraticEq& row : model.quadraticEqs) {
      if (isNonconvexDirection(row, false) || isNonconvexDirection(row, true)) raiseQuadratic(row);
    }
  }
}

}  // namespace branching_support

void BranchingScores::buildSupport() {
  candidate.assign(n_, true);
  kept.assign(n_, false);
  representative.resize(n_);
  for (std::uint64_t v = 0; v < n_; ++v) representative[v] = v;
  priority.assign(n_, 0);
  // Every integer variable is branched on as such: the relaxation may
  // leave an implied integer fractional when the rows implying it are
  // relaxed.
  exempt.assign(n_, false);
  branching_support::Structure structure;
  branching_support::StructureBuilder(*context_.model, structure).build();
  branching_support::classifyVariables(*this, context_, structure);
  branching_support::reduceCandidates(*this, context_, structure);
  branching_support::assignPriorities(*this, context_, structure);
}

}  // namespace vorlan
