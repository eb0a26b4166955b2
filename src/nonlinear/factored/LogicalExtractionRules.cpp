// Extraction rules of the comparison, logical, rounding, remainder,
// piecewise and array-read operators.
//
// Booleans are binary model variables. A comparison used as a constraint
// becomes one row; logical operators over binaries become the usual linear
// rows (And: b <= x_i and sum x_i - b <= n - 1; Or: x_i <= b <= sum x_i;
// Xor: sum x_i = b + 2k), and Or over binaries that a kept partition row
// already constrains reuses that row instead. Rounding of an integer is the
// integer itself, a remainder by a constant of a dividend of known sign is
// r = A - qB with 0 <= |r| < |B|, and a read of a constant array at a
// constant index is the element. Operators of constant operands fold; an
// undefined folded value (a remainder by 0, an index out of range) marks
// the graph invalid.
//
// A comparison used as a value, rounding of a non-integer, selection of
// array elements by a variable index and piecewise functions of a variable
// need comparison, product, absolute-value or piecewise relations, which
// the model does not have yet: those operators answer "no model" through
// the extractor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/NumericHelpers.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/ModelExtractor.h"
#include "nonlinear/factored/QuadraticExpression.h"
#include "nonlinear/factored/SparseLinearConstraint.h"

namespace vorlan {

// File-local helpers, in a named namespace so that unity batches keep
// the two rule files apart.
namespace logical_rules {

using T = DffNodeType;
using Expr = QuadraticExpression;

constexpr double kInf = std::numeric_limits<double>::infinity();
// A constant difference this close to 0 (relative to max(1, |k|)) makes a
// comparison hold.
constexpr double kComparisonSlack = 2e-6;
// Slack of the rounding of constants.
constexpr double kRoundingSlack = 1e-6;
// Bounds of the quotient of a remainder.
constexpr double kQuotientBound = 1e15;
// Cells of a multi-dimensional array enumerated at most.
constexpr std::uint64_t kMaxArrayCells = 1000000;
// Terms of candidate partition rows compared before the search gives up.
constexpr std::uint64_t kPartitionSearchBudget = 1000000;

Expr& expressionOf(ModelExtractor& ex, std::uint64_t node) { return ex.expressions[node]; }
std::uint64_t operandNode(const ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  return ex.dff->operand(node, k);
}
Expr& operandExpression(ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  return ex.expressions[operandNode(ex, node, k)];
}
bool isConstraintNode(const ModelExtractor& ex, std::uint64_t node) { return ex.dff->isConstraint[node]; }
bool isConstant(const Expr& e) { return e.termCount() == 0; }
// The variable of an expression that is exactly one variable or a*x.
std::uint64_t variableOf(const Expr& e) { return e.linearTerms[0].variable; }

void setConstant(Expr& e, double c) {
  e.clear();
  e.constant = c;
}

// v = 1 - e in place.
void negate(Expr& e) {
  e.scaleAffine(-1.0);
  e.scaleQuadraticTerms(-1.0);
  e.constant += 1.0;
}

// The row e - 1 = 0 of a node that must hold.
void requireTrue(ModelExtractor& ex, const Expr& e) {
  Expr row = e;
  row.constant -= 1.0;
  ex.addEquality(row);
}

void makeBinary(ModelExtractor& ex, std::uint64_t v) {
  FactoredDomain& domain = ex.model->domain;
  domain.integer[v] = true;
  domain.restrictBounds(v, 0.0, 1.0);
}

// --- Comparisons ---

// D = E_0 - E_1 (E_1 - E_0 for Geq and Gt), so that every comparison reads
// D op 0 with op one of =, !=, <=, <.
void buildDifference(ModelExtractor& ex, std::uint64_t node) {
  const int type = ex.dff->nodeType(node);
  const bool reversed = type == dffCode(T::Geq) || type == dffCode(T::Gt);
  Expr& d = expressionOf(ex, node);
  d = operandExpression(ex, node, reversed ? 1 : 0);
  d.mergeScaled(-1.0, operandExpression(ex, node, reversed ? 0 : 1));
  d.removeZeroLinearTerms();
  d.quadraticTerms.erase(std::remove_if(d.quadraticTerms.begin(), d.quadraticTerms.end(),
                                        [](const Expr::QuadraticTerm& q) { return q.coefficient == 0.0; }),
                         d.quadraticTerms.end());
}

bool nearZero(double k) { return std::abs(k) / std::max(1.0, std::abs(k)) <= kComparisonSlack; }

// E = [D <= 0]. A non-constant D needs a comparison relation: false.
bool makeLeqIndicator(Expr& e) {
  if (!isConstant(e)) return false;
  const double k = e.constant;
  setConstant(e, k <= 0.0 || nearZero(k) ? 1.0 : 0.0);
  return true;
}

// E = [D == 0]; false as above.
bool makeEqIndicator(Expr& e) {
  if (!isConstant(e)) return false;
  setConstant(e, nearZero(e.constant) ? 1.0 : 0.0);
  return true;
}

// E = 1 - E; a constraint node then requires the indicator to be 0.
void negateIndicator(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  negate(e);
  if (isConstraintNode(ex, node)) requireTrue(ex, e);
}

void comparisonRule(ModelExtractor& ex, std::uint64_t node) {
  const T type = static_cast<T>(ex.dff->nodeType(node));
  const bool constraint = isConstraintNode(ex, node);
  buildDifference(ex, node);
  Expr& d = expressionOf(ex, node);
  bool done = true;
  switch (type) {
    case T::Eq:
      if (constraint) {
        ex.addEquality(d);
      } else {
        done = makeEqIndicator(d);
      }
      break;
    case T::Neq:
      done = makeEqIndicator(d);
      if (done) negateIndicator(ex, node);
      break;
    case T::Leq:
    case T::Geq:
      if (constraint) {
        ex.addInequality(d);
      } else {
        done = makeLeqIndicator(d);
      }
      break;
    default: {  // Lt, Gt
      const bool integers = ex.dff->isIntegerNode(operandNode(ex, node, 0)) &&
                            ex.dff->isIntegerNode(operandNode(ex, node, 1));
      if (integers) {
        d.constant += 1.0;
        if (constraint) {
          ex.addInequality(d);
        } else {
          done = makeLeqIndicator(d);
        }
      } else {
        // D < 0 is the negation of -D <= 0.
        d.scaleAffine(-1.0);
        d.scaleQuadraticTerms(-1.0);
        done = makeLeqIndicator(d);
        if (done) negateIndicator(ex, node);
      }
      break;
    }
  }
  if (!done) ex.answerNoModel(node);
}

// --- If ---

void ifRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& c = operandExpression(ex, node, 0);
  const Expr& a = operandExpression(ex, node, 1);
  const Expr& b = operandExpression(ex, node, 2);
  if (isConstant(c)) {
    e = c.constant != 0.0 ? a : b;  // a NaN condition counts as true
  } else {
    const std::uint64_t cv = variableOf(c);
    makeBinary(ex, cv);
    if (isConstant(a) && isConstant(b)) {
      // (A - B) c + B
      e.clear();
      e.addTerm(cv, a.constant - b.constant);
      e.constant = b.constant;
    } else if (!isConstant(a) && !isConstant(b) && variableOf(a) == variableOf(b)) {
      e = a;
    } else {
      ex.answerNoModel(node);  // c times a branch variable is a bilinear relation
      return;
    }
  }
  if (isConstraintNode(ex, node)) requireTrue(ex, e);
}

// --- And, Or, Xor, Not ---

void andRule(ModelExtractor& ex, std::uint64_t node) {
  const std::uint64_t n = ex.dff->nbOperands(node);
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, 1.0);
    return;
  }
  FactoredDomain& domain = ex.model->domain;
  if (isConstraintNode(ex, node)) {
    for (std::uint64_t k = 0; k < n; ++k) {
      const Expr& o = operandExpression(ex, node, k);
      if (isConstant(o)) {
        if (o.constant == 0.0) {
          domain.consistent = false;
          setConstant(e, 1.0);
          return;
        }
        continue;
      }
      domain.integer[variableOf(o)] = true;
      domain.restrictBounds(variableOf(o), 1.0, 1.0);
    }
    setConstant(e, 1.0);
    return;
  }
  std::uint64_t constants = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (!isConstant(o)) continue;
    if (o.constant == 0.0) {
      setConstant(e, 0.0);
      return;
    }
    ++constants;
  }
  // b <= x_k for every variable operand, sum x_k - b <= n - 1 - constants.
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  Expr all;
  all.constant = 1.0 - static_cast<double>(n) + static_cast<double>(constants);
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (isConstant(o)) continue;
    Expr row;
    row.addTerm(b, 1.0);
    row.addTerm(variableOf(o), -1.0);
    row.normalize();
    ex.addInequality(row);
    all.addTerm(variableOf(o), 1.0);
  }
  all.addTerm(b, -1.0);
  all.normalize();
  ex.addInequality(all);
  setConstant(e, 0.0);
  e.addVariable(b);
}

// The sum of the variable operands, merged.
Expr variableOperandSum(ModelExtractor& ex, std::uint64_t node) {
  Expr sum;
  for (std::uint64_t k = 0; k < ex.dff->nbOperands(node); ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (!isConstant(o)) sum.addTerm(variableOf(o), 1.0);
  }
  sum.normalize();
  return sum;
}

// Whether the row's variables are those of `terms`, in order, possibly
// with one more variable inserted (`oneMore`); `budget` counts the terms
// compared.
bool sameVariables(const SparseLinearFunction& row, const std::vector<Expr::LinearTerm>& terms, bool oneMore,
                   std::uint64_t& compared) {
  const std::size_t n = terms.size();
  if (row.indices.size() != n && !(oneMore && row.indices.size() == n + 1)) return false;
  bool skipped = row.indices.size() == n;
  std::size_t k = 0;
  for (std::size_t r = 0; r < row.indices.size(); ++r) {
    ++compared;
    if (k < n && row.indices[r] == terms[k].variable) {
      ++k;
    } else if (!skipped) {
      skipped = true;
    } else {
      return false;
    }
  }
  return k == n;
}

// The first kept partition equality over the variables of `terms` (or
// with one more variable), or null.
const SparseLinearEq* findPartitionRow(const ModelExtractor& ex, const std::vector<Expr::LinearTerm>& terms) {
  std::uint64_t compared = 0;
  for (const SparseLinearEq& row : ex.partitionEqs) {
    if (sameVariables(row, terms, true, compared)) return &row;
    if (compared > kPartitionSearchBudget) return nullptr;
  }
  return nullptr;
}

bool hasPartitionIneq(const ModelExtractor& ex, const std::vector<Expr::LinearTerm>& terms) {
  std::uint64_t compared = 0;
  for (const SparseLinearIneq& row : ex.partitionIneqs) {
    if (sameVariables(row, terms, false, compared)) return true;
    if (compared > kPartitionSearchBudget) return false;
  }
  return false;
}

void orRule(ModelExtractor& ex, std::uint64_t node) {
  const std::uint64_t n = ex.dff->nbOperands(node);
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, 0.0);
    return;
  }
  if (isConstraintNode(ex, node)) {
    // 1 - constants - sum x_k <= 0
    Expr row;
    row.constant = 1.0;
    for (std::uint64_t k = 0; k < n; ++k) {
      const Expr& o = operandExpression(ex, node, k);
      if (isConstant(o)) {
        row.constant -= o.constant;
      } else {
        ex.model->domain.integer[variableOf(o)] = true;
        row.addTerm(variableOf(o), -1.0);
      }
    }
    row.normalize();
    ex.addInequality(row);
    setConstant(e, 1.0);
    return;
  }
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (isConstant(o) && o.constant == 1.0) {
      setConstant(e, 1.0);
      return;
    }
  }
  Expr sum = variableOperandSum(ex, node);
  const SparseLinearEq* partition = findPartitionRow(ex, sum.linearTerms);
  if (partition != nullptr && partition->indices.size() == sum.linearTerms.size()) {
    setConstant(e, 1.0);  // exactly one of them is 1
    return;
  }
  if (hasPartitionIneq(ex, sum.linearTerms)) {
    e = sum;  // at most one of them is 1
    return;
  }
  // x_k <= b for every variable operand, b <= sum x_k.
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (isConstant(o)) continue;
    Expr row;
    row.addTerm(variableOf(o), 1.0);
    row.addTerm(b, -1.0);
    row.normalize();
    ex.addInequality(row);
  }
  Expr upper = sum;
  upper.scaleAffine(-1.0);
  upper.addTerm(b, 1.0);
  upper.normalize();
  ex.addInequality(upper);
  setConstant(e, 0.0);
  e.addVariable(b);
}

// c_0 + sum of the operands = b + 2k with binary b and integer k.
void xorRule(ModelExtractor& ex, std::uint64_t node) {
  const std::uint64_t n = ex.dff->nbOperands(node);
  const std::uint64_t b = ex.model->addIntVariable(0.0, 1.0);
  const std::uint64_t k = ex.model->addIntVariable(0.0, std::floor((static_cast<double>(n) + 1.0) / 2.0));
  Expr row;
  row.constant = ex.dff->coef(node, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const Expr& o = operandExpression(ex, node, i);
    if (isConstant(o)) {
      row.constant += o.constant;
    } else {
      ex.model->domain.integer[variableOf(o)] = true;
      row.addTerm(variableOf(o), 1.0);
    }
  }
  row.addTerm(b, -1.0);
  row.addTerm(k, -2.0);
  row.normalize();
  ex.addEquality(row);
  Expr& e = expressionOf(ex, node);
  setConstant(e, 0.0);
  e.addVariable(b);
  if (isConstraintNode(ex, node)) ex.model->domain.restrictBounds(b, 1.0, 1.0);
}

void notRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& o = operandExpression(ex, node, 0);
  if (isConstant(o)) {
    setConstant(e, 1.0 - o.constant);
    return;
  }
  const std::uint64_t x = variableOf(o);
  if (isConstraintNode(ex, node)) {
    ex.model->domain.restrictBounds(x, 0.0, 0.0);
    setConstant(e, 1.0);
    return;
  }
  setConstant(e, 1.0);
  e.addTerm(x, -1.0);
}

// --- Rounding ---

void roundingRule(ModelExtractor& ex, std::uint64_t node) {
  const T type = static_cast<T>(ex.dff->nodeType(node));
  Expr& e = expressionOf(ex, node);
  const Expr& o = operandExpression(ex, node, 0);
  if (isConstant(o)) {
    const double c = o.constant;
    switch (type) {
      case T::Floor: setConstant(e, std::floor(c + kRoundingSlack)); break;
      case T::Ceil: setConstant(e, std::ceil(c - kRoundingSlack)); break;
      default: setConstant(e, std::floor(c + 0.5 + kRoundingSlack)); break;
    }
    return;
  }
  if (ex.model->domain.integer[variableOf(o)]) {
    e = o;
    return;
  }
  ex.answerNoModel(node);  // the rounding of a float is tied by a comparison relation
}

// --- Remainder ---

// The sign of a constant or a*x over the domain: +1, -1, or 0 when unknown.
int signOf(const ModelExtractor& ex, const Expr& e) {
  if (isConstant(e)) return e.constant > 0.0 ? 1 : -1;
  const double a = e.linearTerms[0].coefficient;
  const std::uint64_t x = variableOf(e);
  const double lo = ex.model->domain.lowerBounds[x];
  const double hi = ex.model->domain.upperBounds[x];
  if ((a > 0.0 && lo >= 0.0) || (a < 0.0 && hi <= 0.0)) return 1;
  if ((a > 0.0 && hi <= 0.0) || (a < 0.0 && lo >= 0.0)) return -1;
  return 0;
}

// Whether a constant truncates to no usable integer operand of a
// remainder: NaN, out of the 64-bit range, or -2^63.
bool undefinedIntegerOperand(double c) { return truncateToInt64(c) == kIntUndefined; }

void modRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& a = operandExpression(ex, node, 0);
  const Expr& b = operandExpression(ex, node, 1);
  // A remainder by a constant 0 (or by a constant without a 64-bit value)
  // is undefined whatever the dividend, as the graph's evaluator has it.
  if (isConstant(b) && (undefinedIntegerOperand(b.constant) || truncateToInt64(b.constant) == 0)) {
    e.clear();
    ex.markInvalid();
    return;
  }
  if (isConstant(a) && a.constant == 0.0) {
    e.clear();
    return;
  }
  if (isConstant(a) && isConstant(b)) {
    if (undefinedIntegerOperand(a.constant)) {
      e.clear();
      ex.markInvalid();
      return;
    }
    setConstant(e, static_cast<double>(truncateToInt64(a.constant) % truncateToInt64(b.constant)));
    return;
  }
  const int signA = signOf(ex, a);
  if (!isConstant(b) || signA == 0) {
    // q * y and r * x_A would be bilinear relations.
    ex.answerNoModel(node);
    return;
  }
  const double divisor = b.constant;
  const std::uint64_t r = ex.model->addIntVariable(ex.dff->lower[node], ex.dff->upper[node]);
  const std::uint64_t q = ex.model->addIntVariable(-kQuotientBound, kQuotientBound);
  // A - r - b q = 0
  Expr row = a;
  row.addTerm(r, -1.0);
  row.addTerm(q, -divisor);
  row.normalize();
  ex.addEquality(row);
  // |r| <= |b| - 1, r of the dividend's sign.
  const double magnitude = signOf(ex, b) > 0 ? divisor : -divisor;
  Expr bound;
  bound.constant = 1.0 - magnitude;
  bound.addTerm(r, signA > 0 ? 1.0 : -1.0);
  if (signA > 0) {
    ex.model->domain.restrictBounds(r, 0.0, kInf);
  } else {
    ex.model->domain.restrictBounds(r, -kInf, 0.0);
  }
  ex.addInequality(bound);
  setConstant(e, 0.0);
  e.addVariable(r);
}

// --- Piecewise ---

void piecewiseRule(ModelExtractor& ex, std::uint64_t node) {
  const Expr& argument = operandExpression(ex, node, 2);
  if (!isConstant(argument)) {
    ex.answerNoModel(node);  // a piecewise relation or comparison selectors
    return;
  }
  const LightDff& g = *ex.dff;
  const std::uint64_t xs = operandNode(ex, node, 0);
  const std::uint64_t ys = operandNode(ex, node, 1);
  const std::uint64_t m = g.nbCoefs(xs);
  if (g.nodeType(xs) != dffCode(T::CteA) || g.nodeType(ys) != dffCode(T::CteA) || m == 0 || g.nbCoefs(ys) != m) {
    ex.answerNoModel(node);  // breakpoints and values must be constant arrays of one length
    return;
  }
  const double* x = g.firstCoef(xs);
  const double* y = g.firstCoef(ys);
  const double a = argument.constant;
  const PiecewisePiece piece = piecewisePiece(x, m, a);
  const std::uint64_t k = piece.j;
  const std::uint64_t j = piece.k;
  double v = 0.0;
  if (a == x[k]) {
    v = y[k];
  } else if (a == x[j]) {
    v = y[j];
  } else {
    v = y[j] + (y[k] - y[j]) * (a - x[j]) / (x[k] - x[j]);
  }
  setConstant(expressionOf(ex, node), v);
}

// --- Array reads ---

// The position a constant index names in an array of m entries, or false.
bool constantPosition(double i, std::uint64_t m, std::uint64_t& position) {
  if (!(i >= 0.0) || !(i < static_cast<double>(m))) return false;
  position = static_cast<std::uint64_t>(i);
  return true;
}

// A constant array read at an affine index b + sum c_j x_j over binaries
// that a kept partition row covers (with possibly one more binary g):
// sum v_(b + c_j) x_j + v_b g. A binary whose position names no element
// cannot be 1.
bool partitionArrayRead(ModelExtractor& ex, std::uint64_t node, const Expr& index, const double* values,
                        std::uint64_t m) {
  if (index.linearTerms.size() < 2 || !index.quadraticTerms.empty()) return false;
  const SparseLinearEq* row = findPartitionRow(ex, index.linearTerms);
  if (row == nullptr) return false;
  Expr e;
  const auto addSelector = [&](std::uint64_t x, double at) {
    std::uint64_t position = 0;
    if (at == std::floor(at) && constantPosition(at, m, position)) {
      e.addTerm(x, values[position]);
    } else {
      ex.model->domain.restrictBounds(x, 0.0, 0.0);
    }
  };
  std::size_t k = 0;
  for (const std::uint64_t x : row->indices) {
    if (k < index.linearTerms.size() && index.linearTerms[k].variable == x) {
      addSelector(x, index.constant + index.linearTerms[k].coefficient);
      ++k;
    } else {
      addSelector(x, index.constant);
    }
  }
  e.normalize();
  expressionOf(ex, node) = std::move(e);
  return true;
}

double compressedValue(const LightDff& g, std::uint64_t array, std::uint64_t position) {
  if (g.isIntegerNode(array)) return int64ToDouble(g.integerArray(array).valueAt(static_cast<std::int64_t>(position)));
  return g.floatArray(array).valueAt(static_cast<std::int64_t>(position));
}

std::uint64_t compressedLength(const LightDff& g, std::uint64_t array) {
  return static_cast<std::uint64_t>(g.isIntegerNode(array) ? g.integerArray(array).length()
                                                           : g.floatArray(array).length());
}

// Lists the cells of a multi-dimensional array read with k indices into
// ex.arrayCells: index tuples with a constant value or the node holding
// it. False when the enumeration would pass kMaxArrayCells.
bool enumerateCells(ModelExtractor& ex, std::uint64_t array, std::uint64_t k) {
  const LightDff& g = *ex.dff;
  using Cell = ModelExtractor::ArrayCell;
  std::vector<Cell>& cells = ex.arrayCells;
  cells.assign(1, Cell{});
  std::vector<std::uint64_t> heads(1, array);  // the sub-array each tuple leads to
  for (std::uint64_t d = 0; d < k; ++d) {
    const bool last = d + 1 == k;
    std::uint64_t extensions = 0;
    for (const std::uint64_t h : heads) {
      const T kind = static_cast<T>(g.nodeType(h));
      extensions += last && kind == T::CteA   ? g.nbCoefs(h)
                    : last && kind == T::CompA ? compressedLength(g, h)
                                               : g.nbOperands(h);
    }
    if (extensions > kMaxArrayCells) return false;
    std::vector<Cell> next;
    std::vector<std::uint64_t> nextHeads;
    next.reserve(extensions);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::uint64_t h = heads[c];
      const T kind = static_cast<T>(g.nodeType(h));
      const std::uint64_t count = last && kind == T::CteA   ? g.nbCoefs(h)
                                  : last && kind == T::CompA ? compressedLength(g, h)
                                                             : g.nbOperands(h);
      for (std::uint64_t p = 0; p < count; ++p) {
        Cell cell = cells[c];
        cell.index.push_back(p);
        if (last && kind == T::CteA) {
          cell.value = g.coef(h, p);
        } else if (last && kind == T::CompA) {
          cell.value = compressedValue(g, h, p);
        } else if (last) {
          cell.valueNode = g.operand(h, p);
        } else {
          nextHeads.push_back(g.operand(h, p));
        }
        next.push_back(std::move(cell));
      }
    }
    cells = std::move(next);
    heads = std::move(nextHeads);
  }
  return cells.size() <= kMaxArrayCells;
}

// A read of a multi-dimensional array: the sum over its cells of the
// cell's value times the cell's selector. An array too large for that is
// read as a free variable with the node's bounds (relaxed). False when a
// selector needs a relation (a variable index, or two selectors whose
// product is the cell's).
bool readMultiDimensionalArray(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const std::uint64_t array = operandNode(ex, node, 0);
  const std::uint64_t k = g.nbOperands(node) - 1;
  if (!ex.arrayTried[array] || ex.arrayUsable[array]) {
    const bool listed = enumerateCells(ex, array, k);
    const double uses = static_cast<double>(g.parentCount[array]) * static_cast<double>(ex.arrayCells.size());
    ex.arrayTried[array] = true;
    ex.arrayUsable[array] = listed && uses < 2.0 * static_cast<double>(g.nbNodes + g.operands.size());
  }
  Expr& e = expressionOf(ex, node);
  if (!ex.arrayUsable[array]) {
    ex.arrayCells.clear();
    e.clear();
    ex.useNodeVariable(node);
    return true;
  }
  bool allConstant = true;
  for (std::uint64_t j = 1; j <= k; ++j) allConstant = allConstant && isConstant(operandExpression(ex, node, j));
  if (!allConstant || k == 2) {
    ex.arrayCells.clear();
    return false;
  }
  e.clear();
  bool matched = false;
  for (const ModelExtractor::ArrayCell& cell : ex.arrayCells) {
    bool selected = true;
    for (std::uint64_t j = 0; j < k && selected; ++j) {
      selected = operandExpression(ex, node, j + 1).constant == static_cast<double>(cell.index[j]);
    }
    if (!selected) continue;
    matched = true;
    // The cell's selector d = [every index names this cell], with one
    // selector fixed to 1 per constant index.
    std::vector<std::uint64_t> s;
    for (std::uint64_t j = 0; j < k; ++j) s.push_back(ex.model->addFloatVariable(1.0, 1.0));
    const std::uint64_t d = ex.model->addIntVariable(0.0, 1.0);
    LinearExpression all;
    for (const std::uint64_t sj : s) {
      ex.model->addLinearIneq2(1.0, d, -1.0, sj, 0.0);
      all.terms.push_back({sj, 1.0});
    }
    all.terms.push_back({d, -1.0});
    all.constant = 1.0 - static_cast<double>(k);
    ex.model->addLinearIneq(std::move(all));
    if (cell.valueNode == kDffNone) {
      e.addLinearTerm(cell.value, d);
    } else {
      e.addProductWithVariable(ex.expressions[cell.valueNode], d);
    }
  }
  ex.arrayCells.clear();
  // Constant indices that name no cell read outside the array.
  if (!matched) ex.markInvalid();
  return true;
}

// The read itself; false when it needs selectors (comparison relations).
bool readArray(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const std::uint64_t array = operandNode(ex, node, 0);
  const T kind = static_cast<T>(g.nodeType(array));
  Expr& e = expressionOf(ex, node);
  if (kind == T::NDArr) return readMultiDimensionalArray(ex, node);
  if (g.nbOperands(node) != 2) return false;
  const Expr& index = operandExpression(ex, node, 1);
  std::uint64_t m = 0;
  switch (kind) {
    case T::CteA: m = g.nbCoefs(array); break;
    case T::OneDArr: m = g.nbOperands(array); break;
    case T::CompA: m = compressedLength(g, array); break;
    default: return false;
  }
  if (!isConstant(index)) {
    return kind == T::CteA && partitionArrayRead(ex, node, index, g.firstCoef(array), m);
  }
  std::uint64_t position = 0;
  if (!constantPosition(index.constant, m, position)) {
    e.clear();
    ex.markInvalid();
    return true;
  }
  switch (kind) {
    case T::CteA: setConstant(e, g.coef(array, position)); break;
    case T::OneDArr: e = ex.expressions[g.operand(array, position)]; break;
    default: setConstant(e, compressedValue(g, array, position)); break;
  }
  return true;
}

void atRule(ModelExtractor& ex, std::uint64_t node) {
  if (!readArray(ex, node)) {
    ex.answerNoModel(node);
    return;
  }
  if (isConstraintNode(ex, node)) requireTrue(ex, expressionOf(ex, node));
}

}  // namespace logical_rules

void registerLogicalExtractionRules(ExtractionRules& rules) {
  using namespace logical_rules;
  const auto set = [&](DffNodeType type, ExtractionRule rule) { rules.byType[dffCode(type)] = rule; };
  for (const DffNodeType type : {DffNodeType::Eq, DffNodeType::Neq, DffNodeType::Leq, DffNodeType::Lt,
                                 DffNodeType::Geq, DffNodeType::Gt}) {
    set(type, comparisonRule);
  }
  set(DffNodeType::If, ifRule);
  set(DffNodeType::And, andRule);
  set(DffNodeType::Or, orRule);
  set(DffNodeType::Xor, xorRule);
  set(DffNodeType::Not, notRule);
  set(DffNodeType::Floor, roundingRule);
  set(DffNodeType::Ceil, roundingRule);
  set(DffNodeType::Round, roundingRule);
  set(DffNodeType::Mod, modRule);
  set(DffNodeType::Pw, piecewiseRule);
  set(DffNodeType::At, atRule);
}

}  // namespace vorlan
