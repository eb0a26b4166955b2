/*
 * Evaluates a smooth objective plus the augmented-Lagrangian terms of its constraints, with first
 * and second derivatives in product, dense, sparse and extended form. The records list the
 * constraint rows first, then any bound entries in pairs, lower before upper, for each variable.
 * evaluateEntries stores slope and curvature of every term in these records, and gradient reads
 * them, so evaluate must have run last at the same point. prepareHessian does the same at the
 * current point and has to precede the Hessian routines. The two sparse forms send values to a
 * pattern by position alone, so pattern and values must be produced in the same order.
 */
#include "nonlinear/al/AlSmoothModel.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/al/AlIterData.h"
#include "nonlinear/NlpParameters.h"

namespace vorlan {

namespace al_detail {

// The term of one entry from its scaled value: slope, curvature and the
// contribution to the penalty sum.
void entryTerm(AlConstraintRecord& e, double value, bool isBound, DoubleDouble& penalty) {
  // An inactive entry counts as value 0 and has no curvature.
  e.scaledValue = e.active ? value : 0.0;
  const double s = e.scale;
  // Derivative of the term with respect to the unscaled constraint, hence the factor s. Callers
  // multiply it by the unscaled constraint gradient and must not apply the scale again.
  e.firstOrder = (e.penalty * e.scaledValue + e.multiplier) * s;
  e.secondOrder = e.active ? e.penalty * s * s : 0.0;
  if (e.isInequality) {
    // A bound entry exactly at its kink gets no curvature, whereas a constraint row there keeps
    // it.
    if (e.firstOrder == 0.0 && isBound) e.secondOrder = 0.0;
    // The inequality is satisfied with enough margin that its term is flat, so it adds neither
    // slope nor curvature.
    if (e.firstOrder < 0.0) e.firstOrder = e.secondOrder = 0.0;
  }
  // Equals (rho * v + lambda)^2 / (2 * rho); the scale cancels. With rho = 2, lambda = 1, v = 3
  // and s = 0.5 the slope is 3.5 and the term 12.25 / 1 = 12.25, that is lambda * v + rho * v^2 /
  // 2 = 12 plus the constant lambda^2 / (2 * rho) = 0.25. Without a penalty the division is
  // impossible and the linear term is used.
  const double term = e.penalty != 0.0 ? e.firstOrder * e.firstOrder / (2.0 * e.penalty * s * s)
                                       : e.multiplier * e.scaledValue;
  addTo(penalty, term);
}

}  // namespace al_detail

std::uint32_t AlSmoothModel::hessianSizeWithLinear() const {
  if (!isQuadratizable()) return kAlNoHessianSize;
  const std::uint64_t n = static_cast<std::uint64_t>(nbVariables());
  // The cap stays one below the marker for "no Hessian", so a huge size is not mistaken for it.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n + records_.size(), kAlNoHessianSize - 1));
}

// Refreshes all records at x. The two sums are added to and must arrive at zero, while the
// violated count and the complementarity are reset here.
void AlSmoothModel::evaluateEntries(const double* x, DoubleDouble& penalty, DoubleDouble& constraintTerm,
                                    std::int64_t& violated, double& complementarity) {
  const std::int32_t n = nbVariables();
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  raw_.resize(rows);
  if (rows > 0) constraintValues(x, raw_.data());
  violated = 0;
  complementarity = 0.0;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    AlConstraintRecord& e = records_[k];
    double value;
    const bool isBound = k >= rows;
    if (!isBound) {
      value = e.scale * raw_[k];
    } else {
      // With 3 rows, entry 3 is the lower bound of variable 0, entry 4 its upper bound and entry 5
      // the lower bound of variable 1. Both kinds are written so that a positive value means
      // violation.
      const std::size_t j = (k - rows) / 2;
      value = (k - rows) % 2 == 0 ? lowerBounds()[j] - x[j] : x[j] - upperBounds()[j];
      value *= e.scale;
    }
    al_detail::entryTerm(e, value, isBound, penalty);
    addProduct(constraintTerm, e.multiplier, e.scaledValue);
    const double violation = e.isInequality ? std::max(e.scaledValue, 0.0) : std::fabs(e.scaledValue);
    // The value is already scaled, so the tolerance is scaled too and the test amounts to
    // comparing unscaled quantities.
    if (violation > e.tolerance * e.scale) ++violated;
    if (!isBound && e.isInequality) {
      // Zero when the constraint is tight with a non-negative multiplier, or satisfied with
      // multiplier 0. A scaled value of -0.5 with multiplier 0.2 gives 0.2; a violation of 0.3
      // with multiplier 0 gives 0.3.
      complementarity = std::max(complementarity, std::fabs(std::min(-e.scaledValue, e.multiplier)));
    }
  }
  (void)n;
}

bool AlSmoothModel::evaluate(AlPoint& point) {
  ++evaluationCount_;
  const double f = objectiveValue(point.x.data());
  point.objective = toDoubleDouble(f);
  DoubleDouble penalty, term;
  evaluateEntries(point.x.data(), penalty, term, point.nbViolated, point.complementarity);
  point.penalty = penalty;
  point.constraintTerm = term;
  DoubleDouble value = point.objective + penalty;
  // NaN becomes +infinity so that comparisons rank the point as worst; the point is then marked
  // invalid like any other non-finite value.
  if (std::isnan(value.hi)) value = DoubleDouble{INFINITY, 0.0};
  point.alValue = value;
  point.invalid = !std::isfinite(value.hi);
  point.iterationLowerBound = point.lowerBound = point.certificate = DoubleDouble{-1e32, 0.0};
  return !point.invalid;
}

// Sets the merit value to the bare objective and leaves the constraint records as they were, so
// gradient must not be called on the strength of this evaluation.
bool AlSmoothModel::evaluateObjective(AlPoint& point) {
  const double f = objectiveValue(point.x.data());
  point.objective = toDoubleDouble(f);
  point.alValue = std::isnan(f) ? DoubleDouble{INFINITY, 0.0} : point.objective;
  point.invalid = !std::isfinite(point.alValue.hi);
  return !point.invalid;
}

// The penalty sums are dropped, but the records, the violated count and the complementarity are
// updated as in a full evaluation.
double AlSmoothModel::evaluateConstraints(AlPoint& point) {
  DoubleDouble penalty, term;
  evaluateEntries(point.x.data(), penalty, term, point.nbViolated, point.complementarity);
  return point.complementarity;
}

double AlSmoothModel::objectiveGradient(AlPoint& point) {
  const std::size_t n = point.x.size();
  std::vector<double>& g = point.gradient;
  // point.gradient serves as the buffer and holds the objective gradient on return; gradient later
  // overwrites it with the total. The vectors are not resized here and must already have one slot
  // per variable.
  objectiveGradientAt(point.x.data(), g.data());
  double squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    point.objectiveGradient[i] = toDoubleDouble(g[i]);
    squares += g[i] * g[i];
  }
  point.objectiveGradNormSq = squares;
  return squares;
}

// Combines objective, row and bound gradients using the slopes left in the records by the last
// evaluation. It does not check that this evaluation was made at the same point.
double AlSmoothModel::gradient(AlPoint& point) {
  ++gradientCount_;
  const std::size_t n = point.x.size();
  objectiveGradient(point);
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  for (std::size_t i = 0; i < n; ++i) point.constraintGradient[i] = point.boundGradient[i] = DoubleDouble{};
  for (std::size_t k = 0; k < rows; ++k) {
    const AlConstraintRecord& e = records_[k];
    // Flat terms are skipped, which saves computing their constraint gradients.
    if (e.firstOrder == 0.0) continue;
    constraintGradientAt(static_cast<std::int32_t>(k), point.x.data(), row_);
    for (const auto& [j, a] : row_) addProduct(point.constraintGradient[static_cast<std::size_t>(j)], e.firstOrder, a);
  }
  for (std::size_t k = rows; k < records_.size(); ++k) {
    const AlConstraintRecord& e = records_[k];
    const std::size_t j = (k - rows) / 2;
    // The lower entry is l - x, with derivative -1, so its slope enters with a minus sign.
    addTo(point.boundGradient[j], (k - rows) % 2 == 0 ? -e.firstOrder : e.firstOrder);
  }
  double squares = 0.0;
  double kkt = 0.0;
  gradientFinite_ = true;
  for (std::size_t i = 0; i < n; ++i) {
    // The three parts are added in compensated arithmetic and rounded once, since near a solution
    // they largely cancel.
    const double g = (point.objectiveGradient[i] + point.constraintGradient[i] + point.boundGradient[i]).hi;
    point.gradient[i] = g;
    if (!std::isfinite(g)) gradientFinite_ = false;
    squares += g * g;
    if (!boundsAsRows_) {
      // Length of a gradient step after clipping to the box. At x = 1 with bounds 0 and 5 and
      // gradient 3 it moves -1; at x = 0 the same gradient moves nothing, so a variable pushed
      // against its bound does not count as a violation.
      const double moved = std::clamp(point.x[i] - g, lowerBounds()[i], upperBounds()[i]) - point.x[i];
      kkt += std::isnan(g) ? g : moved * moved;
    }
  }
  point.gradNormSq = squares;
  // With bounds as rows their terms are already in the gradient, so its plain norm is the measure.
  point.kktViolation = boundsAsRows_ ? std::sqrt(squares) : std::sqrt(kkt);
  return squares;
}

// Freezes what the Hessian routines need: x, the slopes as weights of the constraint Hessians, the
// curvatures as weights of the gradient outer products, and the bound curvatures as a diagonal.
// Since it rewrites the records, a gradient at another point needs a new evaluation afterwards.
void AlSmoothModel::prepareHessian() {
  const IterData* data = iterData();
  const std::vector<double>& x = data->current.x;
  hessianX_ = x;
  DoubleDouble penalty, term;
  std::int64_t violated;
  double complementarity;
  // The entries are rewritten at the current point so that the second
  // derivatives match it whatever was evaluated last.
  evaluateEntries(x.data(), penalty, term, violated, complementarity);
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  weights_.assign(rows, 0.0);
  curvatures_.assign(rows, 0.0);
  rows_.resize(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    weights_[k] = records_[k].firstOrder;
    curvatures_[k] = records_[k].secondOrder;
    // Gradients are fetched only for rows with curvature; the others stay empty, and later loops
    // must test the curvature before using them.
    if (curvatures_[k] != 0.0) constraintGradientAt(static_cast<std::int32_t>(k), x.data(), rows_[k]);
    else rows_[k].clear();
  }
  boundDiagonal_.assign(x.size(), 0.0);
  for (std::size_t k = rows; k < records_.size(); ++k) boundDiagonal_[(k - rows) / 2] += records_[k].secondOrder;
}

// Applies the Hessian without forming it. A row with curvature 2 and gradient (1, 3) meets p = (1,
// 1) with dot product 4, so it adds (8, 24) to q. The shift acts as a multiple of the identity.
void AlSmoothModel::hessianTimesVector(const double* p, double* q, double shift) {
  ++hessianProductCount_;
  const std::size_t n = hessianX_.size();
  lagrangianHessianProduct(hessianX_.data(), 1.0, weights_.data(), p, q);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (curvatures_[k] == 0.0) continue;
    double dot = 0.0;
    for (const auto& [j, a] : rows_[k]) dot += a * p[j];
    const double w = curvatures_[k] * dot;
    for (const auto& [j, a] : rows_[k]) q[j] += w * a;
  }
  for (std::size_t i = 0; i < n; ++i) q[i] += (boundDiagonal_[i] + shift) * p[i];
}

// Writes both triangles of an n by n array; the shift of the product form is not included.
void AlSmoothModel::denseHessian(double* out) {
  ++hessianCount_;
  const std::size_t n = hessianX_.size();
  lagrangianHessianDense(hessianX_.data(), 1.0, weights_.data(), out);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (curvatures_[k] == 0.0) continue;
    for (const auto& [i, a] : rows_[k]) {
      for (const auto& [j, b] : rows_[k]) out[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)] += curvatures_[k] * a * b;
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i * n + i] += boundDiagonal_[i];
}

}  // namespace vorlan

namespace vorlan {

// ------------------------------------------------- sparse second derivatives

void AlSmoothModel::lagrangianHessianPositions(PositionList& positions) {
  // Upper triangle column by column: (0,0), (0,1), (1,1), (0,2) and so on. lagrangianHessianValues
  // must deliver its numbers in this very order, so replacing one of the two means replacing both.
  const std::int32_t n = nbVariables();
  positions.clear();
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i <= j; ++i) positions.emplace_back(i, j);
  }
}

void AlSmoothModel::lagrangianHessianValues(const double* x, double w0, const double* w, double* values) {
  // The default positions are the full triangle in column order.
  const std::size_t n = static_cast<std::size_t>(nbVariables());
  std::vector<double> dense(n * n, 0.0);
  lagrangianHessianDense(x, w0, w, dense.data());
  std::size_t p = 0;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i <= j; ++i) values[p++] = dense[i * n + j];
  }
}

// By default a row may touch every variable. A narrower list must still contain each column its
// gradient can return, because the sparse routines read only the listed ones.
void AlSmoothModel::constraintGradientColumns(std::int32_t, std::vector<std::int32_t>& columns) {
  const std::int32_t n = nbVariables();
  columns.resize(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) columns[static_cast<std::size_t>(j)] = j;
}

// Runs once and keeps its result, so the positions and the columns of the rows must not change
// after the first call.
void AlSmoothModel::buildStructure() {
  if (structureBuilt_) return;
  lagrangianHessianPositions(positions_);
  const std::size_t rows = static_cast<std::size_t>(nbEqualities()) + static_cast<std::size_t>(nbInequalities());
  rowColumns_.assign(rows, {});
  for (std::size_t k = 0; k < rows; ++k) constraintGradientColumns(static_cast<std::int32_t>(k), rowColumns_[k]);
  positionValues_.assign(positions_.size(), 0.0);
  scatter_.assign(static_cast<std::size_t>(nbVariables()), 0.0);
  structureBuilt_ = true;
}

void AlSmoothModel::entryColumns(std::size_t k, std::vector<std::int32_t>& columns) {
  const std::size_t rows = rowColumns_.size();
  if (k < rows) {
    columns = rowColumns_[k];
  } else {
    columns.assign(1, static_cast<std::int32_t>((k - rows) / 2));
  }
}

std::uint32_t AlSmoothModel::hessianSize() const {
  if (!isQuadratizable() || !hasSparseLagrangianHessian()) return kAlNoHessianSize;
  // The structure is a cache of what the derived problem answers.
  AlSmoothModel* self = const_cast<AlSmoothModel*>(this);
  self->buildStructure();
  // Counts pushed contributions, with repeated positions counted each time. For 3 variables, 6
  // Lagrangian positions and one row with 2 columns this is 3 + 6 + 3 = 12.
  std::uint64_t count = static_cast<std::uint64_t>(nbVariables()) + positions_.size();
  for (const std::vector<std::int32_t>& columns : rowColumns_) {
    const std::uint64_t s = columns.size();
    count += s * (s + 1) / 2;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kAlNoHessianSize - 1));
}

std::uint32_t AlSmoothModel::extendedHessianSize() const {
  if (!isQuadratizable() || !hasSparseLagrangianHessian()) return kAlNoHessianSize;
  AlSmoothModel* self = const_cast<AlSmoothModel*>(this);
  self->buildStructure();
  // Each record brings an extra unknown with its own diagonal, plus one coupling per column. The 3
  // variables and 6 positions with one 2-column row and 6 bound entries give 3 + 6 + 7 + 2 + 6 =
  // 24.
  std::uint64_t count = static_cast<std::uint64_t>(nbVariables()) + positions_.size() + records_.size();
  for (const std::vector<std::int32_t>& columns : rowColumns_) count += columns.size();
  count += records_.size() - rowColumns_.size();  // one column per bound entry
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kAlNoHessianSize - 1));
}

// The order of these calls is a contract with sparseHessian, which supplies one value per entry
// without indices. Any change here needs the same change there.
void AlSmoothModel::pushNormalPattern(SparsityPattern& out) {
  buildStructure();
  const std::int32_t n = nbVariables();
  for (std::int32_t j = 0; j < n; ++j) out.addEntry(static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(j));
  for (const auto& [i, j] : positions_) out.addEntry(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j));
  for (const std::vector<std::int32_t>& columns : rowColumns_) {
    for (std::size_t a = 0; a < columns.size(); ++a) {
      for (std::size_t b = a; b < columns.size(); ++b) {
        out.addEntry(static_cast<std::uint64_t>(columns[a]), static_cast<std::uint64_t>(columns[b]));
      }
    }
  }
}

// Variables occupy indices 0 to n - 1 and record k occupies n + k. Each record pushes its diagonal
// first and its couplings next, and extendedHessian follows the same order.
void AlSmoothModel::pushExtendedPattern(SparsityPattern& out) {
  buildStructure();
  const std::uint64_t n = static_cast<std::uint64_t>(nbVariables());
  for (std::uint64_t j = 0; j < n; ++j) out.addEntry(j, j);
  for (const auto& [i, j] : positions_) out.addEntry(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j));
  std::vector<std::int32_t> columns;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    out.addEntry(n + k, n + k);
    entryColumns(k, columns);
    for (std::int32_t c : columns) out.addEntry(static_cast<std::uint64_t>(c), n + k);
  }
}

// Fills the caller's pattern and builds an identical one that is finalized and kept, because
// sparseHessian later accumulates its values there.
void AlSmoothModel::hessianPattern(SparsityPattern* out) {
  pushNormalPattern(*out);
  normalPattern_ = std::make_unique<SparsityPattern>(out->dimension());
  pushNormalPattern(*normalPattern_);
  normalPattern_->finalize();
}

void AlSmoothModel::extendedHessianPattern(SparsityPattern* out) {
  pushExtendedPattern(*out);
  extendedPattern_ = std::make_unique<SparsityPattern>(out->dimension());
  pushExtendedPattern(*extendedPattern_);
  extendedPattern_->finalize();
}

void AlSmoothModel::sparseHessian(double* out) {
  ++hessianCount_;
  if (!normalPattern_) {
    SparsityPattern scratch(static_cast<std::uint64_t>(nbVariables()));
    hessianPattern(&scratch);
  }
  SparsityPattern& pattern = *normalPattern_;
  const std::size_t n = hessianX_.size();
  pattern.beginValues();
  // Diagonal contributions are halved throughout while off-diagonal ones are whole, so the stored
  // triangle plus its transpose gives the Hessian.
  for (std::size_t j = 0; j < n; ++j) pattern.addValue(0.5 * boundDiagonal_[j]);
  lagrangianHessianValues(hessianX_.data(), 1.0, weights_.data(), positionValues_.data());
  for (std::size_t p = 0; p < positions_.size(); ++p) {
    const double v = positionValues_[p];
    pattern.addValue(positions_[p].first == positions_[p].second ? 0.5 * v : v);
  }
  for (std::size_t k = 0; k < rowColumns_.size(); ++k) {
    const std::vector<std::int32_t>& columns = rowColumns_[k];
    const std::uint64_t s = columns.size();
    if (curvatures_[k] == 0.0) {
      // The slots of a flat row still have to be passed over, otherwise all later values would
      // land on wrong entries.
      pattern.skipValues(s * (s + 1) / 2);
      continue;
    }
    // Spreads the row gradient over a dense work vector, adding up repeated columns. The vector is
    // all zero between rows, which the reset below restores by touching only the columns used.
    for (const auto& [j, a] : rows_[k]) scatter_[static_cast<std::size_t>(j)] += a;
    const double rho = curvatures_[k];
    for (std::size_t a = 0; a < columns.size(); ++a) {
      const double ga = scatter_[static_cast<std::size_t>(columns[a])];
      // For curvature 2 and gradient (1, 3) the pushed values are 1, 6 and 9; with the transpose
      // added this is 2, 6, 18, twice the outer product.
      pattern.addValue(0.5 * rho * ga * ga);
      for (std::size_t b = a + 1; b < columns.size(); ++b) {
        pattern.addValue(rho * ga * scatter_[static_cast<std::size_t>(columns[b])]);
      }
    }
    for (const auto& [j, a] : rows_[k]) scatter_[static_cast<std::size_t>(j)] = 0.0;
  }
  const std::vector<double>& values = pattern.entryValues();
  // Values are added to what out already holds, one slot per pattern entry, so the caller decides
  // the starting content.
  for (std::size_t e = 0; e < values.size(); ++e) out[e] += values[e];
}

// Builds the Hessian with one extra unknown per record in place of the outer products. The records
// are read directly, so nothing may be evaluated between prepareHessian and this call, or they no
// longer match the stored row gradients.
void AlSmoothModel::extendedHessian(std::vector<std::int32_t>* rows, std::vector<std::int32_t>* cols,
                                    std::vector<double>* values) {
  ++hessianCount_;
  const std::uint64_t n = hessianX_.size();
  if (!extendedPattern_) {
    SparsityPattern scratch(n + records_.size());
    extendedHessianPattern(&scratch);
  }
  SparsityPattern& pattern = *extendedPattern_;
  pattern.beginValues();
  // Bound curvature enters through the records' own unknowns here, so the leading diagonal slots
  // receive nothing.
  pattern.skipValues(n);
  lagrangianHessianValues(hessianX_.data(), 1.0, weights_.data(), positionValues_.data());
  for (std::size_t p = 0; p < positions_.size(); ++p) {
    const double v = positionValues_[p];
    pattern.addValue(positions_[p].first == positions_[p].second ? 0.5 * v : v);
  }
  const std::size_t constraintRows = rowColumns_.size();
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const AlConstraintRecord& e = records_[k];
    const std::size_t count = k < constraintRows ? rowColumns_[k].size() : 1;
    if (!(e.secondOrder > 0.0) || !(e.penalty > 0.0)) {
      // A flat entry has no coupling; its unknown keeps a diagonal of -1 once doubled, so its row
      // is not empty.
      pattern.addValue(-0.5);
      pattern.skipValues(count);
      continue;
    }
    // Doubled, the diagonal is -1 / rho. Eliminating the unknown gives back rho * s^2 times the
    // outer product: with rho = 4 and s = 0.5 the diagonal is -0.25 and the restored curvature 1,
    // the same as secondOrder.
    pattern.addValue(-0.5 / e.penalty);
    if (k < constraintRows) {
      for (const auto& [j, a] : rows_[k]) scatter_[static_cast<std::size_t>(j)] += a;
      for (std::int32_t c : rowColumns_[k]) pattern.addValue(e.scale * scatter_[static_cast<std::size_t>(c)]);
      for (const auto& [j, a] : rows_[k]) scatter_[static_cast<std::size_t>(j)] = 0.0;
    } else {
      // The sign follows the derivative of the entry, -1 for a lower bound and +1 for an upper
      // one.
      pattern.addValue((k - constraintRows) % 2 == 0 ? -e.scale : e.scale);
    }
  }
  const std::size_t entries = pattern.nbEntries();
  // The output is resized to the pattern's entries and overwritten, unlike sparseHessian, which
  // adds.
  rows->resize(entries), cols->resize(entries), values->resize(entries);
  for (std::size_t e = 0; e < entries; ++e) {
    (*rows)[e] = static_cast<std::int32_t>(pattern.entryLower()[e]);
    (*cols)[e] = static_cast<std::int32_t>(pattern.entryUpper()[e]);
    (*values)[e] = pattern.entryValues()[e];
  }
}

}  // namespace vorlan
