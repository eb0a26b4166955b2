// Translation of element reads: `at` with an integer, boolean or float
// value and `at_interval`, each recognised in several shapes.
//
// The shapes are tried in a fixed order and the first whose matcher
// succeeds decides: when its construction then fails, the node is not
// translated and no later shape is tried. The operand rules below follow
// the same order and request what the deciding shape reads.
//
// Integer reads: a constant array at an index (the array element for an
// enumerated or fixed index, the step-function element otherwise); a read through
// nested constant arrays with one varying index (its element table, as
// above); a constant matrix read through two varying indexes (its table
// built row by row, refused beyond schedulingDetectionQuadraticMaxSize
// rows or columns); a read through arrays of expressions (the element over
// their variables); then the list reads first, last and at.
// Float reads: a float constant array, nested float constant arrays, arrays
// of expressions. Interval reads: the interval designated by fixed indexes,
// then a read through interval arrays with one varying index.
//
// Integer and float results are required present: the model reads them as
// defined values, so an index outside the table is a conflict in the
// engine rather than an absent value.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/ConstantMatrix.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SElementVarExprs.h"
#include "scheduling/expressions/interval/SIntervalElementExpr.h"
#include "scheduling/translation/SElementTables.h"
#include "scheduling/translation/SShapeMatchers.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_elements {

SIntegerVar* asInteger(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Integer) return nullptr;
  return static_cast<SIntegerVar*>(object);
}

SIntervalVar* asInterval(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Interval) return nullptr;
  return static_cast<SIntervalVar*>(object);
}

// The fixed value of a present index variable, if it has one.
bool fixedValue(const SIntegerVar* x, std::int64_t& v) {
  if (!x->isPresent() || x->getMin() != x->getMax()) return false;
  v = x->getMin();
  return true;
}

// Whether a constant table is read at x through its array form: for an
// enumerated index, and for a fixed one, which the array form folds into
// the entry or, outside the table, into the absent integer.
bool readsAsArray(const SIntegerVar* x) {
  std::int64_t v = 0;
  return x->kind() == SIntegerKind::Enumerated || fixedValue(x, v);
}

// The number of rows (or columns) a matrix index selects: its upper bound
// plus one, or 0 when its bounds are empty or unbounded above.
std::int64_t matrixExtent(PNode index) {
  const Int64Interval r = toIntInterval(index.getBounds());
  if (r.lo > r.hi || r.hi >= std::numeric_limits<std::int64_t>::max() - 1) return 0;
  return r.hi < 0 ? 0 : r.hi + 1;
}

}  // namespace translator_elements

SConstantFunction* SchedulingTranslator::translateCompactArray(PNode node) {
  const std::uint32_t index = condenser_.compactArrayOf(node);
  if (index == engineFunctions_.size()) engineFunctions_.push_back(makeFunction(condenser_.compactArrays()[index]));
  return engineFunctions_[index];
}

SConstantMatrix* SchedulingTranslator::constantMatrixFor(const ConstantMatrix& matrix) {
  const std::uint32_t index = condenser_.internMatrix(matrix);
  if (index == engineMatrices_.size()) engineMatrices_.push_back(createConstantMatrix(condenser_.matrices()[index]));
  return engineMatrices_[index];
}

// --- integer reads ------------------------------------------------------------

SIntegerVar* SchedulingTranslator::integerArrayElement(PNode array, SIntegerVar* x) {
  SModel& m = model();
  if (translator_elements::readsAsArray(x)) {
    SConstantArray<long long>* a = constantIntArrayOf(array);
    return a == nullptr ? nullptr : m.createAtConstantArray(a, x);
  }
  if (SConstantFunction* f = constantFunctionOf(array)) return m.createAtConstantFunction(f, x);
  // An empty array has no step function: its element is absent at every
  // index, which the array form says as well.
  SConstantArray<long long>* a = constantIntArrayOf(array);
  return a == nullptr || a->size() != 0 ? nullptr : m.createAtConstantArray(a, x);
}

SIntegerVar* SchedulingTranslator::integerMatrixElement(PNode node, PNode rowIndex, PNode columnIndex) {
  using translator_elements::asInteger;
  const std::int64_t rows = translator_elements::matrixExtent(rowIndex);
  const std::int64_t columns = translator_elements::matrixExtent(columnIndex);
  if (rows < 1 || columns < 1 || std::max(rows, columns) > settings_.quadraticMaxSize) return nullptr;
  const AtSumMatch<std::int64_t> read(node, {TermRange{rowIndex, 0, rows}, TermRange{columnIndex, 0, columns}},
                                      &intConstantValueOf, nullptr);
  if (!read.valid()) return nullptr;
  // The entries row by row first: index bounds looser than the table stop
  // the reading at the first missing entry, before the square matrix (of
  // the larger side) is allocated.
  std::vector<std::vector<std::int64_t>> entries(static_cast<std::size_t>(rows));
  for (std::int64_t r = 0; r < rows; ++r) {
    std::vector<std::int64_t>& row = entries[static_cast<std::size_t>(r)];
    row.reserve(static_cast<std::size_t>(columns));
    for (std::int64_t c = 0; c < columns; ++c) {
      const std::int64_t at[2] = {r, c};
      const std::int64_t v = read.evaluate(at);
      if (v == std::numeric_limits<std::int64_t>::min()) return nullptr;
      row.push_back(v);
    }
  }
  ConstantMatrix matrix(static_cast<std::size_t>(std::max(rows, columns)));
  for (std::size_t r = 0; r < entries.size(); ++r) std::copy(entries[r].begin(), entries[r].end(), matrix.rows[r].begin());
  matrix.computeHash();
  SIntegerVar* i = asInteger(integerVarOf(rowIndex));
  SIntegerVar* j = asInteger(integerVarOf(columnIndex));
  if (i == nullptr || j == nullptr) return nullptr;
  return model().createAtConstantMatrix(constantMatrixFor(matrix), i, j);
}

SObject* SchedulingTranslator::translateIntegerAt(PNode node) {
  using translator_elements::asInteger;
  SModel& m = model();
  PMatcherContext match;
  SIntegerVar* r = nullptr;
  if (matchAtConstantIntArray(node, match)) {
    SIntegerVar* x = asInteger(integerVarOf(match.capture(2)));
    if (x == nullptr) return nullptr;
    r = integerArrayElement(match.capture(1), x);
  } else if (matchMultiAtConstantIntArray(node, match)) {
    const PNode index = match.capture(2);
    SIntegerVar* x = asInteger(integerVarOf(index));
    std::vector<std::int64_t> values;
    if (x == nullptr || !tabulateIntegerElements(node, index, values)) return nullptr;
    r = translator_elements::readsAsArray(x) ? m.createAtConstantArray(constantIntArrayFor(values), x)
                                             : m.createAtConstantFunction(constantFunctionFor(values), x);
  } else if (matchMatrixAtConstantIntArray(node, match)) {
    r = integerMatrixElement(match.capture(3), match.capture(1), match.capture(2));
  } else if (matchAtIntExprArray(node, match)) {
    const PNode index = match.capture(1);
    SIntegerVar* x = asInteger(integerVarOf(index));
    std::vector<PNode> elements;
    if (x == nullptr || !tabulateElementNodes(node, index, elements)) return nullptr;
    std::vector<SIntegerVar*> vars;
    vars.reserve(elements.size());
    for (const PNode e : elements) {
      SIntegerVar* v = asInteger(integerVarOf(e));
      if (v == nullptr) return nullptr;
      vars.push_back(v);
    }
    std::int64_t k = 0;
    if (translator_elements::fixedValue(x, k)) {
      r = k >= 0 && k < static_cast<std::int64_t>(vars.size()) ? vars[static_cast<std::size_t>(k)]
                                                               : static_cast<SIntegerVar*>(m.absentInteger);
    } else if (x->isAbsent()) {
      r = m.absentInteger;
    } else {
      r = static_cast<SIntegerVar*>(m.addExpression(m.create<SAtVarIntegerArrayExpr>(vars, x)));
    }
  } else {
    bool matched = false;
    SIntegerVar* list = translateListAt(node, matched);
    if (!matched) return nullptr;
    r = list;
  }
  if (r == nullptr) return nullptr;
  r->setPresent();
  return r;
}

bool SchedulingTranslator::canTranslateIntegerAt(PNode node) {
  PMatcherContext match;
  if (matchAtConstantIntArray(node, match)) return scheduleNode(match.capture(2)) && scheduleNode(match.capture(1));
  if (matchMultiAtConstantIntArray(node, match)) return scheduleNode(match.capture(2));
  if (matchMatrixAtConstantIntArray(node, match)) return scheduleNode(match.capture(1)) && scheduleNode(match.capture(2));
  if (matchAtIntExprArray(node, match)) return scheduleElementTable(node, match.capture(1));
  bool matched = false;
  const bool scheduled = scheduleListAtOperands(node, matched);
  return matched && scheduled;
}

bool SchedulingTranslator::scheduleElementTable(PNode node, PNode index) {
  std::vector<PNode> elements;
  if (!tabulateElementNodes(node, index, elements)) return false;
  if (!scheduleNode(index)) return false;
  for (const PNode e : elements) {
    if (!scheduleNode(e)) return false;
  }
  return true;
}

// --- float reads --------------------------------------------------------------

SFloatVar* SchedulingTranslator::translateFloatAt(PNode node) {
  using translator_elements::asInteger;
  SModel& m = model();
  PMatcherContext match;
  SFloatVar* r = nullptr;
  if (matchAtConstantFloatArray(node, match)) {
    SIntegerVar* x = asInteger(integerVarOf(match.capture(2)));
    if (x == nullptr) return nullptr;
    // The operand rule had the array translated: its engine object is the
    // float constant array (a missing one is a broken invariant and throws).
    SObject* object = engineObjectOf(match.capture(1));
    if (object->category() != SCategory::Constant ||
        static_cast<SConstant*>(object)->constantType() != SConstantType::FloatArray) {
      return nullptr;
    }
    r = m.createAtFloatConstantArray(static_cast<SConstantArray<double>*>(object), x);
  } else if (matchMultiAtConstantFloatArray(node, match)) {
    const PNode index = match.capture(2);
    SIntegerVar* x = asInteger(integerVarOf(index));
    std::vector<double> values;
    if (x == nullptr || !tabulateDoubleElements(node, index, values)) return nullptr;
    r = m.createAtFloatConstantArray(constantDoubleArrayFor(values), x);
  } else if (matchAtExprArray(node, match)) {
    const PNode index = match.capture(1);
    SIntegerVar* x = asInteger(integerVarOf(index));
    std::vector<PNode> elements;
    if (x == nullptr || !tabulateElementNodes(node, index, elements)) return nullptr;
    std::vector<SFloatVar*> vars;
    vars.reserve(elements.size());
    for (const PNode e : elements) {
      SFloatVar* v = floatVarOf(e);
      if (v == nullptr) return nullptr;
      vars.push_back(v);
    }
    std::int64_t k = 0;
    if (translator_elements::fixedValue(x, k)) {
      r = k >= 0 && k < static_cast<std::int64_t>(vars.size()) ? vars[static_cast<std::size_t>(k)]
                                                               : static_cast<SFloatVar*>(m.absentFloat);
    } else if (x->isAbsent()) {
      r = m.absentFloat;
    } else {
      r = static_cast<SFloatVar*>(m.addExpression(m.create<SAtVarFloatArrayExpr>(vars, x)));
    }
  } else {
    return nullptr;
  }
  if (r == nullptr) return nullptr;
  r->setPresent();
  return r;
}

bool SchedulingTranslator::canTranslateFloatAt(PNode node) {
  PMatcherContext match;
  if (matchAtConstantFloatArray(node, match)) return scheduleNode(match.capture(2)) && scheduleNode(match.capture(1));
  if (matchMultiAtConstantFloatArray(node, match)) return scheduleNode(match.capture(2));
  if (matchAtExprArray(node, match)) return scheduleElementTable(node, match.capture(1));
  return false;
}

// --- interval reads -----------------------------------------------------------

SIntervalVar* SchedulingTranslator::translateIntervalAt(PNode node) {
  using translator_elements::asInteger;
  using translator_elements::asInterval;
  SModel& m = model();
  const PNode designated = resolveConstantAt(node);
  if (!designated.isEmpty()) return asInterval(engineObjectOf(designated));
  PMatcherContext match;
  if (!matchAtIntervalArray(node, match)) return nullptr;
  const PNode index = match.capture(1);
  SIntegerVar* x = asInteger(integerVarOf(index));
  std::vector<PNode> elements;
  if (x == nullptr || !tabulateElementNodes(node, index, elements)) return nullptr;
  std::vector<SIntervalVar*> intervals;
  intervals.reserve(elements.size());
  for (const PNode e : elements) {
    SIntervalVar* a = asInterval(engineObjectOf(e));
    if (a == nullptr) return nullptr;
    intervals.push_back(a);
  }
  std::int64_t k = 0;
  if (translator_elements::fixedValue(x, k)) {
    return k >= 0 && k < static_cast<std::int64_t>(intervals.size()) ? intervals[static_cast<std::size_t>(k)]
                                                                     : m.absentInterval;
  }
  if (x->isAbsent()) return m.absentInterval;
  return static_cast<SIntervalVar*>(m.addExpression(m.create<SIntervalAtVarExpr>(intervals, x)));
}

bool SchedulingTranslator::canTranslateIntervalAt(PNode node) {
  const PNode designated = resolveConstantAt(node);
  if (!designated.isEmpty()) return scheduleNode(designated);
  PMatcherContext match;
  if (!matchAtIntervalArray(node, match)) return false;
  return scheduleElementTable(node, match.capture(1));
}

}  // namespace vorlan
