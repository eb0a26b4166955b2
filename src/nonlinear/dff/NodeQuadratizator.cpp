/*
 * Builds sparse linear and quadratic forms in the variables that describe how graph nodes change
 * around the current point. A degree analysis splits the nodes: low-degree polynomials are
 * expanded once and afterwards only re-centred, while the others get a Taylor form from their
 * operands' forms at each new point. Both passes follow the topological order, and a child used
 * once by a sum or extremum is poured into that parent early to free its storage. One term budget
 * covers all forms; exceeding it empties everything and disables the object. The node values must
 * be evaluated at the point before either pass runs.
 */
#include "nonlinear/dff/NodeQuadratizator.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace {

using T = DffNodeType;

constexpr double kHugeCoefficient = 1e32;
// Graphs with more variables leave the two dense work arrays empty, which accumulate takes as the
// signal to leave all merging to normalize.
constexpr std::uint64_t kDenseAccumulatorMaxVariables = 3000;
constexpr std::uint64_t kQuadratizeStopPoll = 100000;

bool isSumNodeType(int t) { return t == dffCode(T::Sum) || t == dffCode(T::SSum); }
bool isExtremumNodeType(int t) {
  return t == dffCode(T::Min) || t == dffCode(T::Max) || t == dffCode(T::SMin) || t == dffCode(T::SMax);
}

// The product of two forms up to the given degree (1 or 2); the degree
// analysis guarantees that no dropped term is present.
QuadraticExpression multiplyForms(const QuadraticExpression& a, const QuadraticExpression& b, int maxDegree) {
  // A factor without constant contributes no term through it (no zero
  // coefficients are stored).
  QuadraticExpression r;
  // For (2 + 3x)(5 + y) the result is 10, then 15x and 2y, then 3xy from the outer product. A
  // variable present in both factors leaves repeated terms here; computeForm merges them through
  // accumulate.
  r.constant = a.constant * b.constant;
  if (b.constant != 0.0) {
    for (const auto& t : a.linearTerms) r.linearTerms.push_back({t.variable, b.constant * t.coefficient});
  }
  if (a.constant != 0.0) {
    for (const auto& t : b.linearTerms) r.linearTerms.push_back({t.variable, a.constant * t.coefficient});
  }
  if (maxDegree >= 2) {
    if (b.constant != 0.0) {
      for (const auto& q : a.quadraticTerms) r.quadraticTerms.push_back({q.i, q.j, b.constant * q.coefficient});
    }
    if (a.constant != 0.0) {
      for (const auto& q : b.quadraticTerms) r.quadraticTerms.push_back({q.i, q.j, a.constant * q.coefficient});
    }
    r.addOuterProduct(a.linearTerms, b.linearTerms, 1.0);
  }
  return r;
}

}  // namespace

// Holds a pointer to the solution's values, so each refresh reads the point found there at that
// moment, and the solution must outlive this object. The output pointers lead into `forms`, which
// is sized here and must not be reallocated; later code replaces or clears its elements in place.
NodeQuadratizator::NodeQuadratizator(DffSolution& solution, const NlpParameters& parameters)
    : dff(solution.dff),
      values(&solution.values),
      forms(solution.dff->nbNodes),
      maxTermsInMemory(parameters.quadratizatorMaxTermsInMem),
      maxDenseProduct(parameters.quadratizatorMaxDenseProd) {
  if (dff->nbVariables <= kDenseAccumulatorMaxVariables) {
    denseAccumulator.assign(dff->nbVariables, 0.0);
    denseUsed.assign(dff->nbVariables, 0);
  }
  if (dff->nbObjectives > 0) objectiveForm = &forms[dff->objectives[0]];
  for (std::uint64_t e : dff->equalities) equalityForms.push_back(&forms[e]);
  for (std::uint64_t i : dff->inequalities) inequalityForms.push_back(&forms[i]);
  retained.assign(dff->nbNodes, false);
  savedIndex.assign(dff->nbNodes, kDffNone);
}

int NodeQuadratizator::quadratize() {
  if (enabled) {
    // The order is fixed: findAbsorbingParents reads the degrees, and the exact pass needs both
    // results as well as one pending buffer per sum node.
    analyseDegrees();
    findAbsorbingParents();
    pendingIndex.assign(dff->nbNodes, kDffNone);
    std::uint64_t sums = 0;
    for (std::uint64_t n : dff->order) {
      if (isSumNodeType(dff->nodeType(n))) pendingIndex[n] = sums++;
    }
    pendingForms.assign(sums, QuadraticExpression());
    const int r = exactPass();
    if (r != kDone) return r;
    exactPassDone = 1;
  }
  if (checkStop()) return kStopped;
  if (!exactPassDone || !enabled) return kDone;
  valid = 1;
  refreshQuadraticNodes();
  const int r = processNodes(otherNodes);
  if (r != kDone) return r;
  // Counts the distinct variables of the widest constraint, linear and quadratic terms together:
  // linear terms in 1 and 4 with a product of 1 and 2 give 3. This must precede
  // releaseOutputForms, which empties the forms that are not retained.
  maxConstraintVariables = 0;
  std::vector<std::uint64_t> seen;
  for (const auto* list : {&equalityForms, &inequalityForms}) {
    for (const QuadraticExpression* f : *list) {
      seen.clear();
      for (const auto& t : f->linearTerms) seen.push_back(t.variable);
      for (const auto& q : f->quadraticTerms) {
        seen.push_back(q.i);
        seen.push_back(q.j);
      }
      std::sort(seen.begin(), seen.end());
      const auto distinct = static_cast<std::uint64_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
      maxConstraintVariables = std::max(maxConstraintVariables, distinct);
    }
  }
  releaseOutputForms();
  return kDone;
}

int NodeQuadratizator::refresh() {
  if (!exactPassDone && enabled) {
    const int r = quadratize();
    if (r != kDone) return r;
  }
  if (!enabled) return kAborted;
  // computeForm starts from what a node's form already holds, because children may have merged
  // into it. An output sum left over from the previous point would therefore be added to the new
  // one.
  releaseOutputForms();
  valid = 1;
  refreshQuadraticNodes();
  return processNodes(otherNodes);
}

const QuadraticExpression& NodeQuadratizator::exactForm(std::uint64_t node) const {
  static const QuadraticExpression kEmpty;
  // A quadratic node's entry in `forms` holds its Taylor form at the current point, so its exact
  // terms come from the saved copy. A linear polynomial needs no copy, as its terms do not depend
  // on the point. The constant is 0 in both cases.
  if (savedIndex[node] != kDffNone) return savedExactForms[savedIndex[node]];
  return retained[node] ? forms[node] : kEmpty;
}

// Degree 3 stands for anything not known to be a polynomial of degree 2 or less. With linearOnly,
// quadratic nodes go to the Taylor pass too.
bool NodeQuadratizator::isPolynomial(std::uint64_t node) const { return degrees[node] < (linearOnly ? 2 : 3); }

// Topological order makes operand degrees final before they are read. Products add degrees up to
// the cap: x * y * 5 gives 1 + 1 + 0 = 2, and x * y * z gives 3.
void NodeQuadratizator::analyseDegrees() {
  degrees.assign(dff->nbNodes, 3);
  polynomialNodes.clear();
  otherNodes.clear();
  for (std::uint64_t n : dff->order) {
    const auto type = static_cast<T>(dff->nodeType(n));
    const std::uint64_t m = dff->nbOperands(n);
    const auto deg = [&](std::uint64_t k) { return static_cast<int>(degrees[dff->operand(n, k)]); };
    const auto isCte = [&](std::uint64_t k) { return dff->nodeType(dff->operand(n, k)) == dffCode(T::Cte); };
    int d = 3;
    switch (type) {
      case T::Float:
      case T::Int:
        d = 1;
        break;
      case T::Cte:
      case T::Lift:
        d = 0;
        break;
      case T::Sum:
      case T::SSum:
        d = 0;
        for (std::uint64_t k = 0; k < m; ++k) d = std::max(d, deg(k));
        break;
      case T::Prod:
        d = 0;
        for (std::uint64_t k = 0; k < m; ++k) d = std::min(3, d + deg(k));
        break;
      case T::Div:
        d = isCte(1) ? deg(0) : 3;
        break;
      case T::Pow:
        // Only the exact exponent 2 qualifies, because buildExact expands a Pow by multiplying the
        // base by itself. A linear base gives 2, a quadratic one min(3, 4) = 3.
        d = isCte(1) && dff->coef(dff->operand(n, 1), 0) == 2.0 ? std::min(3, 2 * deg(0)) : 3;
        break;
      case T::Min:
      case T::Max: {
        d = 0;
        for (std::uint64_t k = 0; k < m; ++k) {
          if (deg(k) != 0) d = 3;
        }
        break;
      }
      case T::Eq:
      case T::Leq:
      case T::Lt:
      case T::Geq:
      case T::Gt:
        // A constraint is represented by operand 0 minus operand 1, hence the larger degree; a
        // comparison used as a 0 or 1 value keeps degree 3.
        if (dff->isConstraint[n]) d = std::max(deg(0), deg(1));
        break;
      default:
        break;
    }
    degrees[n] = static_cast<std::uint8_t>(d);
    (isPolynomial(n) ? polynomialNodes : otherNodes).push_back(n);
  }
}

// Chooses, for a node used exactly once, the sum or extremum its form will be poured into. A
// second use finds `decided` set and cancels the choice, even within the same parent, because
// merging empties the child.
void NodeQuadratizator::findAbsorbingParents() {
  absorbingParent.assign(dff->nbNodes, kDffNone);
  absorbedPosition.assign(dff->nbNodes, 0);
  std::vector<bool> decided(dff->nbNodes, false);
  for (std::uint64_t p : dff->order) {
    const int t = dff->nodeType(p);
    const bool absorbing = isSumNodeType(t) || isExtremumNodeType(t);
    for (std::uint64_t k = 0; k < dff->nbOperands(p); ++k) {
      const std::uint64_t o = dff->operand(p, k);
      // An objective or constraint keeps its own form for the owner.
      const bool output = dff->objectiveOfNode[o] != kDffNone || dff->isConstraint[o];
      // A polynomial child of a non-polynomial parent is not absorbed either: its form is built
      // once and must stay available for later refreshes.
      if ((isPolynomial(o) && !isPolynomial(p)) || !absorbing || decided[o] || output) {
        absorbingParent[o] = kDffNone;
      } else {
        absorbingParent[o] = p;
        absorbedPosition[o] = k;
      }
      decided[o] = true;
    }
  }
  for (std::uint64_t n = 0; n < dff->nbNodes; ++n) {
    if (dff->parentCount[n] == 0) absorbingParent[n] = kDffNone;
  }
}

// Only polynomial nodes are processed, so a node that also has a non-polynomial parent is never
// fully consumed and still holds its form afterwards. What survives is the border from which the
// Taylor pass starts, plus the polynomial outputs.
int NodeQuadratizator::exactPass() {
  exactMode = 1;
  const int r = processNodes(polynomialNodes);
  if (r != kDone) return r;
  quadraticNodes.clear();
  savedExactForms.clear();
  for (std::uint64_t n : polynomialNodes) {
    forms[n].constant = 0.0;
    if (forms[n].termCount() == 0) {
      releaseForm(n);
      continue;
    }
    retained[n] = true;
    if (!forms[n].quadraticTerms.empty()) {
      // Taken before the push, so that savedIndex, quadraticNodes and savedExactForms share one
      // numbering.
      savedIndex[n] = quadraticNodes.size();
      quadraticNodes.push_back(n);
      savedExactForms.push_back(forms[n]);
    }
  }
  exactMode = 0;
  return kDone;
}

// The Taylor form of a quadratic polynomial at the point: its gradient there
// as the linear part, and its (constant) quadratic terms unchanged.
void NodeQuadratizator::refreshQuadraticNodes() {
  const std::vector<double>& v = *values;
  const auto x = [&](std::uint64_t variable) { return v[dff->variables[variable]]; };
  for (std::size_t k = 0; k < quadraticNodes.size(); ++k) {
    const std::uint64_t n = quadraticNodes[k];
    const QuadraticExpression& saved = savedExactForms[k];
    const std::uint64_t before = heldTerms(n);
    QuadraticExpression f;
    f.linearTerms = saved.linearTerms;
    for (const auto& q : saved.quadraticTerms) {
      // The two partial derivatives of c * xi * xj: 3 * x0 * x1 at (2, 5) adds 15 to x0 and 6 to
      // x1. For a square both terms fall on the same variable and sum to 2 * c * xi.
      f.linearTerms.push_back({q.i, q.coefficient * x(q.j)});
      f.linearTerms.push_back({q.j, q.coefficient * x(q.i)});
    }
    f.quadraticTerms = saved.quadraticTerms;
    accumulate(f);
    clampForm(f);
    forms[n] = std::move(f);
    countTerms(before, heldTerms(n));
  }
}

int NodeQuadratizator::processNodes(const std::vector<std::uint64_t>& nodes) {
  consumed.assign(dff->nbNodes, 0);
  std::uint64_t done = 0;
  for (std::uint64_t n : nodes) {
    computeForm(n);
    if (!enabled) return kAborted;
    mergeIntoParent(n);
    for (std::uint64_t k = 0; k < dff->nbOperands(n); ++k) {
      const std::uint64_t o = dff->operand(n, k);
      // Counted once per operand slot, as parentCount is, so a node used twice by one parent is
      // released only after both uses.
      ++consumed[o];
      if (dff->objectiveOfNode[o] == kDffNone && !dff->isConstraint[o] && consumed[o] >= dff->parentCount[o]) {
        releaseForm(o);
      }
    }
    if (termCount >= maxTermsInMemory) {
      abort();
      return kAborted;
    }
    if (!enabled) return kAborted;
    if (++done % kQuadratizeStopPoll == 0 && checkStop()) return kStopped;
  }
  return kDone;
}

void NodeQuadratizator::computeForm(std::uint64_t n) {
  // No other node reads this one and it is no output, so no terms are spent on it.
  if (dff->parentCount[n] == 0 && dff->objectiveOfNode[n] == kDffNone && !dff->isConstraint[n]) {
    releaseForm(n);
    return;
  }
  const std::uint64_t before = heldTerms(n);
  QuadraticExpression f = std::move(forms[n]);  // what children merged directly
  forms[n].clear();
  if (exactMode) {
    buildExact(n, f);
  } else {
    buildTaylor(n, f);
  }
  if (pendingIndex[n] != kDffNone) pendingForms[pendingIndex[n]].clear();
  if (!enabled) {
    termCount -= std::min(termCount, before);
    return;
  }
  // A Taylor form describes the change from the current point, which is 0 at the point itself. The
  // exact pass keeps the constant because products multiply by it.
  if (!exactMode) f.constant = 0.0;
  accumulate(f);
  clampForm(f);
  if (f.termCount() > maxTermsInMemory) {
    termCount -= std::min(termCount, before);
    abort();
    return;
  }
  forms[n] = std::move(f);
  countTerms(before, heldTerms(n));
}

void NodeQuadratizator::buildExact(std::uint64_t n, QuadraticExpression& f) {
  const auto type = static_cast<T>(dff->nodeType(n));
  const auto F = [&](std::uint64_t k) -> const QuadraticExpression& { return forms[dff->operand(n, k)]; };
  switch (type) {
    case T::Float:
    case T::Int:
      variableForm(n, f);
      return;
    case T::Cte:
      f.clear();
      f.constant = dff->coef(n, 0);
      return;
    case T::Sum:
    case T::SSum:
      sumForm(n, f, type == T::SSum);
      return;
    case T::Prod:
      productExact(n, f);
      return;
    case T::Div:
      f.clear();
      f.addScaled(1.0 / dff->coef(dff->operand(n, 1), 0), F(0));
      return;
    case T::Pow:
      f = multiplyForms(F(0), F(0), linearOnly ? 1 : 2);
      return;
    case T::Min:
    case T::Max:
      f.clear();
      f.constant = (*values)[n];
      return;
    case T::Eq:
    case T::Leq:
    case T::Lt:
    case T::Geq:
    case T::Gt:
      differenceForm(n, f);
      return;
    default:  // Lift
      f.clear();
      return;
  }
}

void NodeQuadratizator::buildTaylor(std::uint64_t n, QuadraticExpression& f) {
  const std::vector<double>& v = *values;
  const auto type = static_cast<T>(dff->nodeType(n));
  const auto F = [&](std::uint64_t k) -> const QuadraticExpression& { return forms[dff->operand(n, k)]; };
  const auto arg = [&](std::uint64_t k) { return v[dff->operand(n, k)]; };
  switch (type) {
    case T::Float:
    case T::Int:
      variableForm(n, f);
      return;
    case T::Sum:
    case T::SSum:
      sumForm(n, f, type == T::SSum);
      return;
    case T::Prod:
      productTaylor(n, f);
      return;
    case T::Div:
      divisionTaylor(n, f);
      return;
    case T::Pow: {
      const double x = arg(0);
      const double e = arg(1);
      // The exponent's own variation is not modelled.
      if (dff->nodeType(dff->operand(n, 1)) != dffCode(T::Cte)) valid = 0;
      // Since v[n] = x^e, the derivatives follow by division: x = 3, e = 2, v = 9 give d1 = 6 and
      // d2 = 2. At x = 0 that is impossible, so the nonzero limits of e = 1 and e = 2 are set by
      // hand and other exponents get 0.
      const double d1 = x != 0 ? e * v[n] / x : (e == 1 ? 1.0 : 0.0);
      const double d2 = x != 0 ? (e - 1) * d1 / x : (e == 2 ? 2.0 : 0.0);
      unaryTaylor(n, f, d1, d2);
      return;
    }
    case T::Sqrt: {
      // With v the root, -2 * d1^3 equals -1 / (4 v^3): v = 4 gives d1 = 1/8 and d2 = -1/256. At v
      // = 0 d1 is infinite, which clampMultiplier caps while clearing `valid`.
      const double d1 = 1.0 / (2.0 * v[n]);
      unaryTaylor(n, f, d1, -2.0 * d1 * d1 * d1);
      return;
    }
    case T::Exp:
      unaryTaylor(n, f, v[n], v[n]);
      return;
    case T::Log:
      unaryTaylor(n, f, 1.0 / arg(0), -1.0 / (arg(0) * arg(0)));
      return;
    case T::Sin:
      unaryTaylor(n, f, std::cos(arg(0)), -v[n]);
      return;
    case T::Cos:
      unaryTaylor(n, f, -std::sin(arg(0)), -v[n]);
      return;
    case T::Tan:
      unaryTaylor(n, f, v[n] * v[n] + 1.0, 2.0 * v[n] * (v[n] * v[n] + 1.0));
      return;
    case T::Abs:
      f.clear();
      if (arg(0) == 0) valid = 0;
      f.addScaled(arg(0) < 0 ? -1.0 : 1.0, F(0));
      return;
    case T::Min:
    case T::Max:
    case T::SMin:
    case T::SMax:
      extremumForm(n, f, type == T::SMin || type == T::SMax);
      return;
    case T::If: {
      // The condition is held at its current value, so a switch of branch is not modelled: c = 1
      // yields the then-form alone, c = 0 the else-form.
      valid = 0;
      const double c = arg(0);
      f.clear();
      f.addScaled(c, F(1));
      f.addScaled(1.0 - c, F(2));
      return;
    }
    case T::Eq:
    case T::Leq:
    case T::Lt:
    case T::Geq:
    case T::Gt:
      if (!dff->isConstraint[n]) {
        f.clear();
        valid = 0;
        return;
      }
      differenceForm(n, f);
      return;
    case T::Pw:
      piecewiseTaylor(n, f);
      return;
    case T::ExtCall:
      externalTaylor(n, f);
      return;
    default:  // constants, logical and rounding operators, arrays
      f.clear();
      return;
  }
}

// The position is compared as well as the parent, so the answer concerns one operand slot.
bool NodeQuadratizator::absorbs(std::uint64_t parent, std::uint64_t k) const {
  const std::uint64_t o = dff->operand(parent, k);
  return absorbingParent[o] == parent && absorbedPosition[o] == k;
}

void NodeQuadratizator::variableForm(std::uint64_t n, QuadraticExpression& f) const {
  f.clear();
  f.linearTerms.push_back({dff->variableOfNode[n], 1.0});
}

void NodeQuadratizator::differenceForm(std::uint64_t n, QuadraticExpression& f) const {
  f.clear();
  f.addScaled(1.0, forms[dff->operand(n, 0)]);
  f.addScaled(-1.0, forms[dff->operand(n, 1)]);
}

void NodeQuadratizator::sumForm(std::uint64_t n, QuadraticExpression& f, bool scaled) {
  const std::uint64_t m = dff->nbOperands(n);
  // f arrives holding the children merged directly and must not be cleared here. The pending
  // buffer adds the others that were absorbed, and the loop pulls the operands that still own
  // their forms.
  if (pendingIndex[n] != kDffNone) f.addScaled(1.0, pendingForms[pendingIndex[n]]);
  for (std::uint64_t k = 0; k < m; ++k) {
    if (!absorbs(n, k)) f.addScaled(scaled ? dff->coef(n, k) : 1.0, forms[dff->operand(n, k)]);
  }
  if (exactMode) {
    if (scaled) {
      f.constant += dff->coef(n, m);
    } else if (dff->nbCoefs(n) > 0) {
      f.constant += dff->coef(n, 0);
    }
  }
}

// The attaining terms are those equal to the node's value (for min and max
// alike); several of them share the node's change equally.
void NodeQuadratizator::extremumForm(std::uint64_t n, QuadraticExpression& f, bool scaled) {
  const std::vector<double>& v = *values;
  const std::uint64_t m = dff->nbOperands(n);
  // The node's constant can attain the value too. For max(3, x, y) at x = y = 5 the count is 2 and
  // each form is halved; at x = 3, y = 1 constant and x tie, leaving x / 2. A lone constant gives
  // an empty form and keeps `valid`.
  std::uint64_t attaining = dff->coef(n, scaled ? m : 0) == v[n] ? 1 : 0;
  for (std::uint64_t k = 0; k < m; ++k) {
    const double c = scaled ? dff->coef(n, k) : 1.0;
    if (c * v[dff->operand(n, k)] != v[n]) continue;
    ++attaining;
    if (!absorbs(n, k)) f.addScaled(c, forms[dff->operand(n, k)]);
  }
  if (attaining != 1) valid = 0;
  if (attaining > 1) {
    QuadraticExpression shared;
    shared.addScaled(1.0 / static_cast<double>(attaining), f);
    f = std::move(shared);
  }
}

void NodeQuadratizator::productExact(std::uint64_t n, QuadraticExpression& f) {
  const std::uint64_t m = dff->nbOperands(n);
  QuadraticExpression r;
  r.addScaled(dff->coef(n, 0), forms[dff->operand(n, 0)]);
  for (std::uint64_t k = 1; k < m; ++k) {
    const QuadraticExpression& g = forms[dff->operand(n, k)];
    // Estimated before multiplying, so that an oversized product is refused rather than built.
    if (r.termCount() * g.termCount() > maxTermsInMemory) {
      abort();
      return;
    }
    r = multiplyForms(r, g, linearOnly ? 1 : 2);
  }
  f = std::move(r);
}

void NodeQuadratizator::productTaylor(std::uint64_t n, QuadraticExpression& f) {
  const std::vector<double>& v = *values;
  const std::uint64_t m = dff->nbOperands(n);
  const double c0 = dff->coef(n, 0);
  const auto F = [&](std::uint64_t k) -> const QuadraticExpression& { return forms[dff->operand(n, k)]; };
  f.clear();
  if (m == 1) {
    f.addScaled(c0, F(0));
    return;
  }
  std::vector<double> u(m);
  for (std::uint64_t k = 0; k < m; ++k) u[k] = v[dff->operand(n, k)];
  // prefix[k] = c0 * u_0 ... u_{k-1}, suffix[k] = u_k ... u_{m-1}: the
  // products of the other factors without dividing by a possibly zero u_k.
  std::vector<double> prefix(m + 1, c0), suffix(m + 1, 1.0);
  for (std::uint64_t k = 0; k < m; ++k) prefix[k + 1] = prefix[k] * u[k];
  for (std::uint64_t k = m; k-- > 0;) suffix[k] = suffix[k + 1] * u[k];
  // With c0 = 2 and u = (3, 0, 5), prefix is 2, 6, 0, 0 and suffix is 0, 0, 5, 1. The middle
  // factor gets 6 * 5 = 30, and the other two get 0.
  for (std::uint64_t k = 0; k < m; ++k) f.addScaled(clampMultiplier(prefix[k] * suffix[k + 1]), F(k));
  if (linearOnly) return;
  for (std::uint64_t k = 0; k < m; ++k) {
    double middle = 1.0;
    for (std::uint64_t l = k + 1; l < m; ++l) {
      const std::uint64_t pair = F(k).linearTerms.size() * F(l).linearTerms.size();
      if (pair > maxTermsInMemory || f.termCount() + pair > maxTermsInMemory) {
        abort();
        return;
      }
      // The multiplier is the product of c0 and the factors other than k and l: prefix covers
      // those before k, `middle` those between, suffix those after l. In the example above the
      // pair (0, 1) gets 2 * 1 * 5 = 10.
      f.addOuterProduct(F(k).linearTerms, F(l).linearTerms, clampMultiplier(prefix[k] * middle * suffix[l + 1]));
      middle *= u[l];
    }
  }
}

void NodeQuadratizator::divisionTaylor(std::uint64_t n, QuadraticExpression& f) {
  const std::vector<double>& v = *values;
  const QuadraticExpression& num = forms[dff->operand(n, 0)];
  const QuadraticExpression& den = forms[dff->operand(n, 1)];
  const double a = v[dff->operand(n, 0)];
  const double b = v[dff->operand(n, 1)];
  f.clear();
  // Second-order expansion of a / b. For a = 6, b = 2 the multipliers are 0.5 and -1.5, then 0.75
  // for the squared denominator change (half of 2a / b^3) and -0.25 for the mixed term. At b = 0
  // clampMultiplier replaces the non-finite results.
  f.addScaled(clampMultiplier(1.0 / b), num);
  f.addScaled(clampMultiplier(-a / (b * b)), den);
  if (linearOnly) return;
  if (den.linearTerms.size() > maxDenseProduct || num.linearTerms.size() * den.linearTerms.size() > maxTermsInMemory) {
    abort();
    return;
  }
  f.addSquare(den.linearTerms, clampMultiplier(a / (b * b * b)));
  f.addOuterProduct(num.linearTerms, den.linearTerms, clampMultiplier(-1.0 / (b * b)));
}

// Chain rule for a function of one operand: d1 times the operand's form plus d2 / 2 times the
// square of its linear part. Squaring L linear terms can produce L(L + 1) / 2 products, 5050 for
// 100, hence the separate limit on L.
void NodeQuadratizator::unaryTaylor(std::uint64_t n, QuadraticExpression& f, double d1, double d2) {
  const QuadraticExpression& op = forms[dff->operand(n, 0)];
  f.clear();
  d1 = clampMultiplier(d1);
  if (linearOnly) {
    for (const auto& t : op.linearTerms) f.linearTerms.push_back({t.variable, d1 * t.coefficient});
    return;
  }
  f.addScaled(d1, op);
  if (op.linearTerms.size() > maxDenseProduct) {
    abort();
    return;
  }
  f.addSquare(op.linearTerms, d2 / 2.0);
}

void NodeQuadratizator::piecewiseTaylor(std::uint64_t n, QuadraticExpression& f) {
  f.clear();
  const std::uint64_t xs = dff->operand(n, 0);
  const std::uint64_t ys = dff->operand(n, 1);
  const double x = (*values)[dff->operand(n, 2)];
  const std::uint64_t m = dff->nbCoefs(xs);
  if (std::isnan(x) || std::isinf(x) || m == 0) {
    valid = 0;
    return;
  }
  const double* X = dff->firstCoef(xs);
  const double* Y = dff->firstCoef(ys);
  const auto [k, j] = piecewisePiece(X, m, x);
  // The slope describes the function on both sides only strictly inside a piece; at a breakpoint
  // it may jump, so the form is kept but marked not valid.
  if (!(X[k] < x && x < X[j])) valid = 0;
  // Equal abscissae would divide by zero; a width of 1 turns the jump itself into the slope, 3 for
  // ordinates 1 and 4.
  const double width = X[j] == X[k] ? 1.0 : X[j] - X[k];
  f.addScaled(clampMultiplier((Y[j] - Y[k]) / width), forms[dff->operand(n, 2)]);
}

void NodeQuadratizator::externalTaylor(std::uint64_t n, QuadraticExpression& f) {
  f.clear();
  const std::uint64_t m = dff->nbOperands(n);
  callArguments.clear();
  for (std::uint64_t k = 1; k < m; ++k) callArguments.push_back((*values)[dff->operand(n, k)]);
  // Operand 0 is the function node, so argument k has its partial derivative at k - 1. The zeros
  // cover partials the callable does not write, and a changed length rejects the call.
  callGradient.assign(callArguments.size(), 0.0);
  dff->externalFunction(dff->operand(n, 0)).gradient(callArguments, callGradient);
  if (callGradient.size() != callArguments.size()) {
    valid = 0;
    return;
  }
  for (std::uint64_t k = 1; k < m; ++k) {
    const double g = clampMultiplier(callGradient[k - 1]);
    for (const auto& t : forms[dff->operand(n, k)].linearTerms) f.linearTerms.push_back({t.variable, g * t.coefficient});
  }
}

void NodeQuadratizator::mergeIntoParent(std::uint64_t n) {
  const std::uint64_t p = absorbingParent[n];
  if (p == kDffNone || !enabled) return;
  const std::vector<double>& v = *values;
  const std::uint64_t k = absorbedPosition[n];
  const int t = dff->nodeType(p);
  // The child's terms leave the count before the parent's are added, so the peak does not count
  // them twice.
  termCount -= std::min(termCount, forms[n].termCount());
  const std::uint64_t before = heldTerms(p);
  QuadraticExpression& child = forms[n];
  if (isSumNodeType(t)) {
    const double w = t == dffCode(T::SSum) ? dff->coef(p, k) : 1.0;
    const std::uint64_t d = child.termCount();
    const std::uint64_t s = forms[p].termCount();
    // A child of 50 terms goes straight into a parent form of 4000, since 50 exceeds 1 percent,
    // 40. With 6000 the threshold is 60, so it waits in the pending buffer until sumForm adds that
    // in one go.
    const bool direct = d > 30 && static_cast<double>(d) > 0.01 * static_cast<double>(s) && d < 10000 && s < 10000;
    (direct ? forms[p] : pendingForms[pendingIndex[p]]).addScaled(w, child);
  } else {
    const bool scaled = t == dffCode(T::SMin) || t == dffCode(T::SMax);
    const double c = scaled ? dff->coef(p, k) : 1.0;
    // Uses the same equality as extremumForm, which counts this operand but does not add it again.
    // The form of a child that does not attain the value is dropped.
    if (c * v[n] == v[p]) forms[p].addScaled(c, child);
  }
  child.clear();
  countTerms(before, heldTerms(p));
}

// Adds up repeated terms: the linear part through the dense per-variable
// accumulator when the graph is small enough, else by sorting.
void NodeQuadratizator::accumulate(QuadraticExpression& f) {
  if (!denseAccumulator.empty() && f.linearTerms.size() > 2) {
    denseTouched.clear();
    for (const auto& t : f.linearTerms) {
      // A separate flag is needed because a running sum can return to 0, as with 3 and -3, and the
      // variable would then be listed twice. Only touched entries are reset, which leaves the
      // arrays zero for the next call.
      if (!denseUsed[t.variable]) {
        denseUsed[t.variable] = 1;
        denseTouched.push_back(t.variable);
      }
      denseAccumulator[t.variable] += t.coefficient;
    }
    std::sort(denseTouched.begin(), denseTouched.end());
    f.linearTerms.clear();
    for (std::uint64_t x : denseTouched) {
      f.linearTerms.push_back({x, denseAccumulator[x]});
      denseAccumulator[x] = 0.0;
      denseUsed[x] = 0;
    }
  }
  f.normalize();
}

double NodeQuadratizator::clampMultiplier(double x) {
  if (std::isnan(x)) {
    valid = 0;
    return 0.0;
  }
  if (std::fabs(x) > kHugeCoefficient) {
    valid = 0;
    return kHugeCoefficient;
  }
  return x;
}

void NodeQuadratizator::clampForm(QuadraticExpression& f) {
  f.constant = clampMultiplier(f.constant);
  for (auto& t : f.linearTerms) t.coefficient = clampMultiplier(t.coefficient);
  for (auto& q : f.quadraticTerms) q.coefficient = clampMultiplier(q.coefficient);
}

std::uint64_t NodeQuadratizator::heldTerms(std::uint64_t node) const {
  std::uint64_t r = forms[node].termCount();
  if (!pendingIndex.empty() && pendingIndex[node] != kDffNone) r += pendingForms[pendingIndex[node]].termCount();
  return r;
}

void NodeQuadratizator::countTerms(std::uint64_t before, std::uint64_t after) {
  // Subtracting first, with a floor at 0, keeps the unsigned count from wrapping: 100 held, 40
  // before and 55 after give 115.
  termCount = termCount - std::min(termCount, before) + after;
  peakTermCount = std::max(peakTermCount, termCount);
}

void NodeQuadratizator::releaseForm(std::uint64_t node) {
  // Retained polynomial forms outlive the pass that consumes them, since the exact pass is not
  // repeated; once the object is disabled they may go too.
  if (retained[node] && enabled) return;
  termCount -= std::min(termCount, heldTerms(node));
  forms[node].clear();
  if (!pendingIndex.empty() && pendingIndex[node] != kDffNone) pendingForms[pendingIndex[node]].clear();
}

void NodeQuadratizator::releaseOutputForms() {
  if (objectiveForm != nullptr) releaseForm(dff->objectives[0]);
  for (std::uint64_t e : dff->equalities) releaseForm(e);
  for (std::uint64_t i : dff->inequalities) releaseForm(i);
}

// Nothing here sets `enabled` again, so later refreshes return kAborted. Callers must return at
// once, as the operand forms they refer to are now empty. savedIndex is reset because exactForm
// would otherwise index the emptied savedExactForms.
void NodeQuadratizator::abort() {
  enabled = 0;
  valid = 0;
  for (QuadraticExpression& f : forms) f.clear();
  for (QuadraticExpression& f : pendingForms) f.clear();
  quadraticNodes.clear();
  savedExactForms.clear();
  savedIndex.assign(dff->nbNodes, kDffNone);
  termCount = 0;
  denseTouched.clear();
}

}  // namespace vorlan
