// The duplicate finder and the duplicate remover. The remover works in
// three passes over the model: link the variables of the equalities
// x_i - x_j = 0 into classes, resolve the relations that a class makes
// degenerate, then rename every variable to its class's representative.
#include "nonlinear/minlp/presolve/cleanup/DuplicateActions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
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

namespace vorlan {

namespace {
namespace duplicate_actions {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The one solution of x = cos(x).
constexpr double kCosineFixedPoint = 0.739085133215;
// A row without terms whose constant is this small says nothing.
constexpr double kEmptyLinearConstant = 1e-6;
constexpr double kEmptyQuadraticConstant = 1e-9;

void deleteRelation(PresolvableBinaryConstraint& r) {
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
}

void deleteRelation(BilinearRelation& r) {
  r.factor1 = kDeletedIndex;
  r.factor2 = kDeletedIndex;
  r.result = kDeletedIndex;
}

template <class Extremum>
void deleteExtremum(Extremum& r) {
  r.result = kDeletedIndex;
  r.constant = kNaN;
}

// Intersects the bounds of v with [lo, hi], rounded to whole numbers when
// v is integer.
void restrictTo(FactoredDomain& domain, std::uint64_t v, double lo, double hi) {
  domain.restrictBounds(v, std::max(lo, domain.lowerBounds[v]), std::min(hi, domain.upperBounds[v]));
}

// v becomes an integer of [lo, hi].
void restrictToIntegers(FactoredDomain& domain, std::uint64_t v, double lo, double hi) {
  domain.integer[v] = true;
  restrictTo(domain, v, lo, hi);
}

// x takes one of the values among -1, 0 and 1 that `solves` accepts and
// that lie in its bounds: fixed at a single one, an integer range for
// consecutive ones, a choice of two otherwise; inconsistent without any.
template <class Solves>
void restrictToUnitValues(Presolver& presolver, std::uint64_t x, Solves&& solves) {
  FactoredDomain& domain = presolver.model.domain;
  std::vector<double> values;
  for (const double v : {-1.0, 0.0, 1.0}) {
    if (solves(v) && domain.lowerBounds[x] <= v && v <= domain.upperBounds[x]) values.push_back(v);
  }
  if (values.empty()) {
    domain.consistent = false;
  } else if (values.size() == 1) {
    domain.restrictBounds(x, values[0], values[0]);
  } else if (values.back() - values.front() == static_cast<double>(values.size() - 1)) {
    restrictToIntegers(domain, x, values.front(), values.back());
  } else {
    presolver.restrictToTwoValues(x, values.front(), values.back());
  }
}

}  // namespace duplicate_actions
}  // namespace

// --- DuplicatesFinder ---

void DuplicatesFinder::apply(Presolver& presolver, int) {
  using duplicate_actions::deleteRelation;
  FactoredModel& model = presolver.model;
  presolver.relationIndexValid = false;

  std::vector<BilinearRelation>& products = model.bilinearRelations;
  std::sort(products.begin(), products.end(), [](const BilinearRelation& a, const BilinearRelation& b) {
    return a.factor1 != b.factor1 ? a.factor1 < b.factor1 : a.factor2 < b.factor2;
  });
  for (std::size_t first = 0; first < products.size();) {
    std::size_t last = first + 1;
    while (last < products.size() && products[last].factor1 == products[first].factor1 &&
           products[last].factor2 == products[first].factor2) {
      ++last;
    }
    // Deleted relations sort last and form no run of duplicates.
    if (products[first].factor1 != kDeletedIndex) {
      const std::uint64_t kept = products[first].result;
      for (std::size_t k = first + 1; k < last; ++k) {
        const std::uint64_t other = products[k].result;
        if (other != kept) {
          model.addLinearEq2(1.0, kept, -1.0, other, 0.0);
          presolver.linearEqualityIndexValid = false;
        }
        deleteRelation(products[k]);
        ++reductions;
      }
    }
    first = last;
  }

  for (ComparisonRelation& r : model.comparisonRelations) {
    if (r.argument == kDeletedIndex || r.kind != ComparisonRelation::kEqual) continue;
    if (!model.isBinary(r.argument) || !model.isBinary(r.result)) continue;
    if (r.threshold == 1.0) {
      model.addLinearEq2(1.0, r.argument, -1.0, r.result, 0.0);
    } else if (r.threshold == 0.0) {
      model.addLinearEq2(1.0, r.argument, 1.0, r.result, -1.0);
    } else {
      continue;
    }
    presolver.linearEqualityIndexValid = false;
    deleteRelation(r);
    ++reductions;
  }
}

// --- DuplicateRemover ---

void DuplicateRemover::onNewVariable(FactoredModel& model) { representative.push_back(model.nbVariables); }

void DuplicateRemover::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.ndup += static_cast<std::int64_t>(reductions);
}

void DuplicateRemover::synchronizeDomains(FactoredModel& model) const {
  using duplicate_actions::restrictTo;
  FactoredDomain& domain = model.domain;
  const auto intersect = [&domain](std::uint64_t into, std::uint64_t from) {
    if (domain.integer[from]) domain.integer[into] = true;
    if (domain.nonzero[from]) domain.nonzero[into] = true;
    restrictTo(domain, into, domain.lowerBounds[from], domain.upperBounds[from]);
  };
  for (std::uint64_t i = 0; i < representative.size(); ++i) {
    if (representative[i] != i) intersect(representative[i], i);
  }
  for (std::uint64_t j = 0; j < representative.size(); ++j) {
    if (representative[j] != j) intersect(j, representative[j]);
  }
}

void DuplicateRemover::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  std::vector<std::uint64_t>& r = representative;
  r.resize(model.nbVariables);
  std::iota(r.begin(), r.end(), std::uint64_t{0});

  // Linking: rows a x_i - a x_j = 0 with a != 0 (a zero row says nothing).
  for (const SparseLinearEq& row : model.linearEqs) {
    if (row.nbTerms != 2 || row.constant != 0.0) continue;
    const double c = row.coefficients[0];
    if (c != -row.coefficients[1] || c == 0.0 || !std::isfinite(c)) continue;
    const std::uint64_t a = std::min(row.indices[0], row.indices[1]);
    const std::uint64_t b = std::max(row.indices[0], row.indices[1]);
    if (a == b) continue;
    if (r[a] == a && r[b] == b) {
      r[b] = a;
    } else if (r[a] == a) {
      r[a] = r[b];
    } else if (r[b] == b) {
      r[b] = r[a];
    } else {
      const std::uint64_t m = std::min(r[a], r[b]);
      r[std::max(r[a], r[b])] = m;
      r[a] = m;
      r[b] = m;
    }
  }
  // Compression: every variable points at its class's root.
  for (bool moved = true; moved;) {
    moved = false;
    for (std::uint64_t i = 0; i < r.size(); ++i) {
      if (r[i] != i && r[r[i]] != r[i]) {
        r[i] = r[r[i]];
        moved = true;
      }
    }
  }
  // y = f(x) with x = y has no closed form for these: the pair stays apart.
  const auto exclude = [&r](const PresolvableBinaryConstraint& relation) {
    if (relation.argument == kDeletedIndex || r[relation.argument] != r[relation.result]) return;
    r[relation.argument] = relation.argument;
    r[relation.result] = relation.result;
  };
  for (const PiecewiseRelation& relation : model.piecewiseRelations) exclude(relation);
  for (const TrigoRelation& relation : model.trigoRelations) {
    if (relation.kind == TrigoRelation::kTan) exclude(relation);
  }

  for (std::uint64_t i = 0; i < r.size(); ++i) {
    if (r[i] != i) ++reductions;
  }
  if (reductions == 0) return;

  synchronizeDomains(model);
  resolveDegenerateRelations(presolver);
  // Variables created outside a running action were not announced.
  while (r.size() < model.nbVariables) r.push_back(r.size());
  synchronizeDomains(model);

  std::vector<std::uint64_t> removed;
  std::vector<std::uint64_t> replacements;
  if (presolver.determined.size() < model.nbVariables) presolver.determined.resize(model.nbVariables, false);
  for (std::uint64_t j = 0; j < r.size(); ++j) {
    if (r[j] == j) continue;
    removed.push_back(j);
    replacements.push_back(r[j]);
    if (model.domain.integer[j] && !model.impliedInteger[j]) model.impliedInteger[r[j]] = false;
    presolver.determined[j] = true;
  }
  presolver.postsolve.push(std::make_unique<DuplicatesHandler>(std::move(removed), std::move(replacements)));
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
  // The cached clique and implication tables name merged-away variables.
  model.binaryRowIndex.reset();
  model.implicationTable.reset();

  // Renaming.
  // Small terms are left out as the model's rule allows (by their range,
  // their smallest values kept); the objective's bound is lowered by what
  // its left-out terms vary, and an equality that loses more than its
  // rounding restricts the model.
  const double epsilon = model.parameters->epsilonCoef;
  const NegligibleTermRule rule = model.negligibleTermRule(epsilon);
  model.widenObjectiveLowerBound(model.objective.renumberAndMerge(r, rule));
  const auto renameLinear = [&](auto& rows, bool equalities) {
    for (auto& row : rows) {
      if (std::isnan(row.constant)) continue;
      if (row.nbTerms == 0 && std::fabs(row.constant) <= duplicate_actions::kEmptyLinearConstant) continue;
      const double range = row.mergeVariables(r, rule);
      if (equalities) model.restrictOverLeftOutRange(range, row.constant);
    }
  };
  renameLinear(model.linearEqs, true);
  renameLinear(model.linearIneqs, false);
  const auto renameExtrema = [&](auto& relations) {
    for (auto& relation : relations) {
      if (relation.result != kDeletedIndex && !relation.operands.empty()) relation.mergeVariables(r, epsilon);
    }
  };
  renameExtrema(model.minRelations);
  renameExtrema(model.maxRelations);
  const auto renameBinary = [&](auto& relations) {
    for (auto& relation : relations) {
      if (relation.argument != kDeletedIndex) relation.mergeVariables(r, epsilon);
    }
  };
  renameBinary(model.piecewiseRelations);
  renameBinary(model.comparisonRelations);
  renameBinary(model.absRelations);
  renameBinary(model.unaryRelations);
  renameBinary(model.trigoRelations);
  renameBinary(model.oddPowerRelations);
  renameBinary(model.productRelations);
  // A product keeps its factors in index order.
  for (ProductRelation& relation : model.productRelations) {
    if (relation.argument != kDeletedIndex && relation.result < relation.argument) {
      std::swap(relation.argument, relation.result);
    }
  }
  for (BilinearRelation& relation : model.bilinearRelations) {
    if (relation.factor1 != kDeletedIndex) relation.renumberVariables(r);
  }
  const auto renameQuadratic = [&](auto& rows, bool equalities) {
    for (auto& row : rows) {
      if (std::isnan(row.constant)) continue;
      if (row.nbLinear == 0 && row.nbQuadratic == 0 &&
          std::fabs(row.constant) <= duplicate_actions::kEmptyQuadraticConstant) {
        continue;
      }
      const double range = row.renumberAndMerge(r, rule);
      if (equalities) model.restrictOverLeftOutRange(range, row.constant);
    }
  };
  renameQuadratic(model.quadraticEqs, true);
  renameQuadratic(model.quadraticIneqs, false);
  // The occurrence and objective indexes read the functions' variable
  // lists, which the renaming left stale.
  model.prepareQuadraticFunctions();
}

void DuplicateRemover::resolveDegenerateRelations(Presolver& presolver) {
  using duplicate_actions::deleteExtremum;
  using duplicate_actions::deleteRelation;
  using duplicate_actions::kInfinity;
  using duplicate_actions::restrictTo;
  using duplicate_actions::restrictToIntegers;
  using duplicate_actions::restrictToUnitValues;
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;

  // y = min(x_1..x_k, c) with y merged with x_p: y <= every x_i and y <= c.
  for (std::size_t k = 0; k < model.minRelations.size(); ++k) {
    MinRelation& relation = model.minRelations[k];
    if (relation.result == kDeletedIndex) continue;
    const std::uint64_t y = relation.result;
    const auto p = std::find_if(relation.operands.begin(), relation.operands.end(),
                                [&](std::uint64_t x) { return equivalent(x, y); });
    if (p == relation.operands.end()) continue;
    for (const std::uint64_t x : relation.operands) {
      if (x != *p) model.addLinearIneq2(1.0, y, -1.0, x, 0.0);
    }
    presolver.linearInequalityIndexValid = false;
    if (relation.hasConstant()) restrictTo(domain, y, -kInfinity, relation.constant);
    deleteExtremum(relation);
    ++reductions;
  }
  for (std::size_t k = 0; k < model.maxRelations.size(); ++k) {
    MaxRelation& relation = model.maxRelations[k];
    if (relation.result == kDeletedIndex) continue;
    const std::uint64_t y = relation.result;
    const auto p = std::find_if(relation.operands.begin(), relation.operands.end(),
                                [&](std::uint64_t x) { return equivalent(x, y); });
    if (p == relation.operands.end()) continue;
    for (const std::uint64_t x : relation.operands) {
      if (x != *p) model.addLinearIneq2(-1.0, y, 1.0, x, 0.0);
    }
    presolver.linearInequalityIndexValid = false;
    if (relation.hasConstant()) restrictTo(domain, y, relation.constant, kInfinity);
    deleteExtremum(relation);
    ++reductions;
  }

  // b = (b op v): b is a boolean, which the deleted relation said too.
  for (std::size_t k = 0; k < model.comparisonRelations.size(); ++k) {
    ComparisonRelation& relation = model.comparisonRelations[k];
    if (relation.argument == kDeletedIndex || !equivalent(relation.argument, relation.result)) continue;
    relation.argument = relation.result;
    restrictToIntegers(domain, relation.result, 0.0, 1.0);
    presolver.resolveSelfComparison(k);
    ++reductions;
  }

  for (AbsRelation& relation : model.absRelations) {
    if (relation.argument == kDeletedIndex || !equivalent(relation.argument, relation.result)) continue;
    restrictTo(domain, relation.argument, 0.0, kInfinity);
    deleteRelation(relation);
    ++reductions;
  }

  for (std::size_t k = 0; k < model.unaryRelations.size(); ++k) {
    UnaryRelation& relation = model.unaryRelations[k];
    if (relation.argument == kDeletedIndex || !equivalent(relation.argument, relation.result)) continue;
    const std::uint64_t x = relation.argument;
    switch (static_cast<UnaryKind>(relation.kind)) {
      case UnaryKind::Exp:
      case UnaryKind::Log: domain.consistent = false; break;
      case UnaryKind::Sqrt:
      case UnaryKind::Square: restrictToIntegers(domain, x, 0.0, 1.0); break;
      case UnaryKind::Power: {
        // x = x^p: every x for p = 1, else the solutions among -1, 0, 1.
        const double p = relation.exponent;
        if (p == 1.0) break;
        const std::int16_t kind = relation.kind;
        const auto solves = [kind, p](double v) { return UnaryRelation::forwardValue(kind, v, p) == v; };
        restrictToUnitValues(presolver, x, solves);
        break;
      }
      default: continue;
    }
    deleteRelation(model.unaryRelations[k]);
    ++reductions;
  }

  for (TrigoRelation& relation : model.trigoRelations) {
    if (relation.argument == kDeletedIndex || !equivalent(relation.argument, relation.result)) continue;
    if (relation.kind == TrigoRelation::kCos) {
      domain.restrictBounds(relation.argument, duplicate_actions::kCosineFixedPoint,
                            duplicate_actions::kCosineFixedPoint);
    } else if (relation.kind == TrigoRelation::kSin) {
      domain.restrictBounds(relation.argument, 0.0, 0.0);
    } else {
      continue;
    }
    deleteRelation(relation);
    ++reductions;
  }

  for (std::size_t k = 0; k < model.oddPowerRelations.size(); ++k) {
    OddPowerRelation& relation = model.oddPowerRelations[k];
    if (relation.argument == kDeletedIndex || !equivalent(relation.argument, relation.result)) continue;
    const std::uint64_t x = relation.argument;
    // x = x^1 always holds; x = x^(2m+1) for m >= 1 has the solutions -1, 0, 1.
    if (relation.halfExponent > 0) {
      const double l = domain.lowerBounds[x];
      const double u = domain.upperBounds[x];
      if (l <= -1 && u >= 1) {
        restrictToIntegers(domain, x, -1.0, 1.0);
      } else if (l <= -1 && u >= 0) {
        restrictToIntegers(domain, x, -1.0, 0.0);
      } else if (l <= 0 && u >= 1) {
        restrictToIntegers(domain, x, 0.0, 1.0);
      } else if (l <= -1 && u >= -1) {
        domain.restrictBounds(x, -1.0, -1.0);
      } else if (l <= 0 && u >= 0) {
        domain.restrictBounds(x, 0.0, 0.0);
      } else if (l <= 1 && u >= 1) {
        domain.restrictBounds(x, 1.0, 1.0);
      } else {
        domain.consistent = false;
      }
    }
    deleteRelation(model.oddPowerRelations[k]);
    ++reductions;
  }

  for (std::size_t k = 0; k < model.productRelations.size(); ++k) {
    ProductRelation& relation = model.productRelations[k];
    if (relation.argument == kDeletedIndex || !equivalent(relation.argument, relation.result)) continue;
    const std::uint64_t x = relation.argument;
    const double c = relation.constant;
    deleteRelation(relation);
    ++reductions;
    // x^2 = c.
    if (!(c >= 0.0)) {
      domain.consistent = false;
    } else {
      // The square root rounds upward: the two values enclose the exact ones.
      const double root = std::sqrt(c);
      presolver.restrictToTwoValues(x, -root, root);
    }
  }

  for (std::size_t k = 0; k < model.bilinearRelations.size(); ++k) {
    BilinearRelation& relation = model.bilinearRelations[k];
    if (relation.factor1 == kDeletedIndex) continue;
    const std::uint64_t x = relation.factor1;
    const std::uint64_t y = relation.factor2;
    const std::uint64_t z = relation.result;
    const bool xy = equivalent(x, y);
    const bool xz = equivalent(x, z);
    const bool yz = equivalent(y, z);
    if (!xy && !xz && !yz) continue;
    deleteRelation(relation);
    ++reductions;
    if (xy && xz) {
      // z = z^2.
      restrictToIntegers(domain, x, 0.0, 1.0);
      restrictToIntegers(domain, y, 0.0, 1.0);
      restrictToIntegers(domain, z, 0.0, 1.0);
    } else if (xy) {
      model.addUnaryRelation(z, x, UnaryKind::Square);
      presolver.relationIndexValid = false;
    } else if (xz) {
      // z (1 - y) = 0.
      presolver.addValueDisjunction(z, 0.0, y, 1.0);
    } else {
      presolver.addValueDisjunction(z, 0.0, x, 1.0);
    }
  }
}

}  // namespace vorlan
