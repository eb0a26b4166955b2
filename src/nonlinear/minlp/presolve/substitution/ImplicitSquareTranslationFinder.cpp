// The implicit square translation finder.
#include "nonlinear/minlp/presolve/substitution/ImplicitSquareTranslationFinder.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace square_translation {

std::size_t equalityCount(const FactoredModel& model, std::uint64_t v) {
  return v < model.linearEqOccurrences.size() ? model.linearEqOccurrences[v].size() : 0;
}

// Whether some live equality holding `pivot` has all its variables in
// `allowed`.
bool hasEqualityOver(const FactoredModel& model, std::uint64_t pivot, const std::vector<std::uint64_t>& allowed) {
  if (pivot >= model.linearEqOccurrences.size()) return false;
  for (const auto& occurrence : model.linearEqOccurrences[pivot]) {
    const SparseLinearEq& row = model.linearEqs[occurrence.first];
    if (std::isnan(row.constant)) continue;
    // A row over only some of the allowed variables counts as well.
    const bool inside = std::all_of(row.indices.begin(), row.indices.end(), [&allowed](std::uint64_t v) {
      return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
    });
    if (inside) return true;
  }
  return false;
}

bool isTiny(double a) { return a == 0.0 || std::fabs(a) < ImplicitSquareTranslationFinder::kTiny; }

}  // namespace square_translation

bool hasEqualityWithin(const FactoredModel& model, std::uint64_t a, std::uint64_t b) {
  using square_translation::equalityCount;
  const std::uint64_t pivot = equalityCount(model, b) < equalityCount(model, a) ? b : a;
  return square_translation::hasEqualityOver(model, pivot, {a, b});
}

void ImplicitSquareTranslationFinder::apply(Presolver& presolver, int) {
  presolver.refreshIndexes();
  const FactoredModel& model = presolver.model;
  for (std::uint64_t x = 0; x < model.nbVariables; ++x) {
    // Leaves the loop, not the method, so that the index flags below are still cleared for the
    // rows already added.
    if ((x & 1023) == 1023 && presolver.model.checkStop()) break;
    current = x;
    arguments.clear();
    scales.clear();
    offsets.clear();
    squares.clear();
    relations.clear();
    // The squares of x itself are collected first, with scale 1 and offset 0, so if x has one it
    // becomes candidate 0, which combine pairs with each later candidate. One position across the
    // five lists describes one candidate.
    collectSquares(model, x, 1.0, 0.0);
    if (x < model.linearEqOccurrences.size()) {
      // Rows appended below are not in the occurrence lists: the loop reads
      // the rows that were there at the start.
      for (std::size_t k = 0; k < model.linearEqOccurrences[x].size(); ++k) {
        const SparseLinearEq& row = model.linearEqs[model.linearEqOccurrences[x][k].first];
        if (std::isnan(row.constant) || row.indices.size() != 2) continue;
        const double a0 = row.coefficients[0];
        const double a1 = row.coefficients[1];
        if (a0 == 0.0 || a1 == 0.0) continue;
        if (row.indices[0] == x) {
          // The row a0 x + a1 w + constant = 0 is solved for w: 2 x - w + 3 = 0 gives scale 2 and
          // offset 3.
          collectSquares(model, row.indices[1], -a0 / a1, -row.constant / a1);
        } else {
          collectSquares(model, row.indices[0], -a1 / a0, -row.constant / a0);
        }
      }
    }
    for (std::size_t j = 1; j < arguments.size(); ++j) combine(presolver, 0, j);
  }
  if (reductions > 0) {
    presolver.linearEqualityIndexValid = false;
    presolver.linearInequalityIndexValid = false;
  }
}

void ImplicitSquareTranslationFinder::collectSquares(const FactoredModel& model, std::uint64_t w, double scale,
                                                     double offset) {
  if (w >= model.relationOccurrences.size()) return;
  for (const auto& [kind, index] : model.relationOccurrences[w]) {
    if (kind != static_cast<std::int16_t>(RelationKind::Unary)) continue;
    const UnaryRelation& r = model.unaryRelations[index];
    // A relation deleted earlier in the run is still listed among the occurrences; its overwritten
    // argument filters it out.
    if (r.argument != w || r.result == kDeletedIndex) continue;
    if (r.kind != static_cast<std::int16_t>(UnaryKind::Square)) continue;
    arguments.push_back(w);
    scales.push_back(scale);
    offsets.push_back(offset);
    squares.push_back(r.result);
    relations.push_back(index);
  }
}

void ImplicitSquareTranslationFinder::combine(Presolver& presolver, std::size_t first, std::size_t other) {
  using square_translation::isTiny;
  FactoredModel& model = presolver.model;
  const std::uint64_t w0 = arguments[first];
  const std::uint64_t wj = arguments[other];
  // When x and a neighbour both have squares, the pair comes up again with the neighbour as
  // current. The strict order lets only one of the two visits through, and it drops two relations
  // on the same argument.
  if (w0 >= wj) return;
  const std::uint64_t y0 = squares[first];
  const std::uint64_t yj = squares[other];
  // Equal squares only say |w0| = |wj|: both relations stay.
  if (y0 == yj) return;
  const std::uint64_t x = current;
  // An equality over these variables is already there.
  {
    using square_translation::equalityCount;
    std::uint64_t pivot = y0;
    if (equalityCount(model, x) <= equalityCount(model, pivot)) pivot = x;
    if (equalityCount(model, yj) < equalityCount(model, pivot)) pivot = yj;
    if (square_translation::hasEqualityOver(model, pivot, {y0, x, yj})) return;
  }
  const double g = scales[first];
  const double l = offsets[first];
  const double h = scales[other];
  const double m = offsets[other];
  // With w0 = x and wj = x + 3, that is g = 1, l = 0, h = 1, m = 3, this gives b = 9, c = 3, d =
  // 6, w = 1, e = -1: the equality 6 x + y0 - yj + 9 = 0.
  double b = g * g * m * m - h * h * l * l;
  if (isTiny(b)) b = 0.0;
  const double c = m * g - l * h;
  double d = 2 * g * h * c;
  double w = h * h;
  double e = -g * g;
  int zeros = 0;
  if (isTiny(d)) {
    // The scan above read the rows of one pivot. If that was x, a row over y0 and yj alone went
    // unseen, so it is looked for here; the next two cases do the same for their pairs.
    if (hasEqualityWithin(model, y0, yj)) return;
    d = 0.0;
    ++zeros;
  }
  if (isTiny(w)) {
    if (hasEqualityWithin(model, x, yj)) return;
    w = 0.0;
    ++zeros;
  }
  if (isTiny(e)) {
    if (hasEqualityWithin(model, y0, x)) return;
    e = 0.0;
    ++zeros;
  }
  // Two vanished terms would leave an equality on one variable at most, so none is added.
  if (zeros > 1) return;
  // D x + W y0 + E yj + B, terms merged by variable.
  std::map<std::uint64_t, double> terms;
  // x may itself be one of the squares, so coefficients are summed per variable and may cancel.
  terms[x] += d;
  terms[y0] += w;
  terms[yj] += e;
  double largest = 0.0;
  for (const auto& term : terms) largest = std::max(largest, std::fabs(term.second));
  if (!(largest > 0.0) || !std::isfinite(largest)) return;
  double factor = 1.0;
  // Only scales up, and the constant is scaled along without counting towards largest:
  // coefficients 0.25, 0.25 and -0.25 give factor 4.
  if (largest < 1.0 && 1.0 / largest != 1.0) factor = 1.0 / largest;
  std::vector<double> coefficients;
  std::vector<std::uint64_t> variables;
  for (const auto& [v, a] : terms) {
    if (a * factor == 0.0) continue;
    variables.push_back(v);
    coefficients.push_back(a * factor);
  }
  model.addLinearEq(b * factor, std::move(coefficients), std::move(variables));
  ++reductions;
  UnaryRelation& r0 = model.unaryRelations[relations[first]];
  const double scale = std::max({std::fabs(g), std::fabs(h), std::fabs(l), std::fabs(m)}) + 1;
  // With w0 = x and wj = 2 x, c is 0 and the new row is 4 y0 - yj = 0, so yj determines y0. An
  // earlier pair may have deleted this relation already; the test on result keeps it from being
  // counted twice.
  if (std::fabs(c) < scale * 2.23e-16 && !r0.inverted && r0.result != kDeletedIndex) {
    // y0 = w0^2 follows from yj = wj^2 and the new equality.
    r0.argument = kDeletedIndex;
    r0.result = kDeletedIndex;
    // The entry was overwritten in place, not erased, so indices held in `relations` and the
    // occurrence lists still point at the right relations.
    presolver.relationIndexValid = false;
    ++reductions;
  }
}

}  // namespace vorlan
