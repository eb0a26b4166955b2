// The truck-count bound model: cuts, dominance, trimming and the combined
// duals.
#include "routing/colgen/TruckCountBoundModel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Errors.h"

namespace vorlan {

using mipsolver::BoundKind;

namespace truck_count_bound_detail {

constexpr double kCutInf = std::numeric_limits<double>::infinity();
// Duals up to this size count as zero when deciding whether a cut is active.
constexpr double kActive = 1e-6;

// Tightening that a NaN quotient takes over.
double raise(double current, double candidate) {
  // std::max(current, NaN) would return current and hide the NaN, hence the explicit test.
  return std::isnan(candidate) ? candidate : std::max(current, candidate);
}
double lower(double current, double candidate) {
  return std::isnan(candidate) ? candidate : std::min(current, candidate);
}

// w * b where a zero weight ignores an infinite bound.
double weighted(double w, double b) { return w == 0 ? 0.0 : w * b; }

}  // namespace truck_count_bound_detail

using truck_count_bound_detail::kCutInf;

// The LP minimises one extra variable, placed after the truck counts, that each cut pushes up as a
// linear function of the counts. The box in bounds serves the dominance test and is not passed to
// the LP, whose counts are limited by the copied rows alone.
TruckCountBoundModel::TruckCountBoundModel(const std::vector<std::int32_t>& columns,
                                           const std::vector<std::int32_t>& links)
    : len(static_cast<std::uint32_t>(columns.size())),
      maxCuts(len + 10),
      linkRows(links),
      bounds(len, {0.0, kCutInf}),
      lp(),
      builder(lp),
      reader(lp) {
  for (std::size_t i = 0; i < columns.size(); ++i) columnMap.emplace(columns[i], static_cast<std::int32_t>(i));
  const auto count = static_cast<std::int32_t>(len) + 1;
  builder.addVariables(count);  // free and continuous
  // Until a cut row exists nothing holds this variable up, so the LP has no finite optimum.
  builder.setObjectiveCoefficient(static_cast<std::int32_t>(len), 1.0);
  builder.setMaximize(false);
}

void TruckCountBoundModel::tightenPosition(std::int32_t position, double a, BoundKind kind, double rowLower,
                                           double rowUpper) {
  // Negative coefficients are skipped, since dividing by them would swap the two sides; tiny ones
  // and NaN fail the test as well.
  if (!(a > 1e-6)) return;
  auto& [lo, up] = bounds[static_cast<std::size_t>(position)];
  const bool lowerSide = kind == BoundKind::Lower || kind == BoundKind::Ranged || kind == BoundKind::Fixed;
  const bool upperSide = kind == BoundKind::Upper || kind == BoundKind::Ranged || kind == BoundKind::Fixed;
  // Bounds only get tighter: 2x >= 5 raises a lower bound of 0 to 2.5, and a later x >= 1 leaves
  // it there.
  if (lowerSide) lo = truck_count_bound_detail::raise(lo, rowLower / a);
  if (upperSide) up = truck_count_bound_detail::lower(up, rowUpper / a);
}

void TruckCountBoundModel::copyMasterRow(mipsolver::MipSolver& master, std::int32_t r) {
  const std::int32_t length = master.rowLength(r);
  std::vector<std::int32_t> cols(static_cast<std::size_t>(length));
  std::vector<double> vals(static_cast<std::size_t>(length));
  const std::int32_t got = master.getRow(r, cols.data(), vals.data());
  cols.resize(static_cast<std::size_t>(got));
  vals.resize(static_cast<std::size_t>(got));
  // Translates master columns to positions in this model. A column outside the map throws here,
  // before the row is recorded or added.
  for (std::int32_t& c : cols) c = columnMap.at(c);
  // The current row count is the index the new row will get, so it must be read before
  // addConstraint.
  rowMap.emplace(r, builder.constraintCount());
  const BoundKind kind = master.getConstraintKind(r);
  const double rowLower = master.getConstraintLower(r);
  const double rowUpper = master.getConstraintUpper(r);
  builder.addConstraint(got, cols.data(), vals.data(), kind, rowLower, rowUpper);
  if (got == 1) tightenPosition(cols[0], vals[0], kind, rowLower, rowUpper);
}

void TruckCountBoundModel::tightenBoundsFromRow(std::int32_t ownRow) {
  // Sized for the longest row of this LP, a cut row over all counts and the objective variable.
  std::vector<std::int32_t> cols(len + 1);
  std::vector<double> vals(len + 1);
  if (builder.getRow(ownRow, cols.data(), vals.data()) != 1) return;
  tightenPosition(cols[0], vals[0], builder.getConstraintKind(ownRow), builder.getConstraintLower(ownRow),
                  builder.getConstraintUpper(ownRow));
}

std::int32_t TruckCountBoundModel::largestCopiedRow() const {
  // With no copied row the result is -1, so callers that add 1 get a size of 0.
  std::int32_t largest = -1;
  for (const auto& entry : rowMap) largest = std::max(largest, entry.first);
  return largest;
}

std::vector<double> TruckCountBoundModel::rowGradient(const std::vector<double>& v) {
  std::vector<double> g(len, 0.0);
  std::vector<std::int32_t> cols(len + 1);
  std::vector<double> vals(len + 1);
  // Multiplies the transposed copied rows by v. Values 2 on x0 + x1 and 3 on x1 give (2, 5). Rows
  // past the end of v count as zero.
  for (const auto& [r, own] : rowMap) {
    if (r < 0 || static_cast<std::size_t>(r) >= v.size()) continue;
    const std::int32_t count = builder.getRow(own, cols.data(), vals.data());
    for (std::int32_t e = 0; e < count; ++e)
      g[static_cast<std::size_t>(cols[static_cast<std::size_t>(e)])] +=
          v[static_cast<std::size_t>(r)] * vals[static_cast<std::size_t>(e)];
  }
  return g;
}

// Rewrites a pricing result as a cut by moving the copied rows' dual terms into its constant and
// slopes. For one row x0 >= 2 with dual 3, value 10 and pricing value 1, the constant is 10 - 6 =
// 4 and the slope 1 + 3 = 4. At x0 = 2 the cut gives 12, which is 10 plus 2 times the pricing
// value.
TruckCountCut TruckCountBoundModel::makeCut(double value, const std::vector<double>& pi,
                                            const std::vector<double>& rho) {
  TruckCountCut cut;
  cut.duals = pi;
  const auto wanted = static_cast<std::size_t>(largestCopiedRow() + 1);
  if (cut.duals.size() < wanted) cut.duals.resize(wanted, 0.0);

  double s = 0;
  for (const auto& [r, own] : rowMap) {
    if (r < 0 || static_cast<std::size_t>(r) >= pi.size()) continue;
    const double y = pi[static_cast<std::size_t>(r)];
    double rhs = 0;
    switch (builder.getConstraintKind(own)) {
      case BoundKind::Lower:
        rhs = builder.getConstraintLower(own);
        break;
      case BoundKind::Ranged:
        // The dual's sign tells which side of the range it prices: -2 on the range 1 to 4 takes 4
        // and contributes -8.
        rhs = y >= 0 ? builder.getConstraintLower(own) : builder.getConstraintUpper(own);
        break;
      case BoundKind::Upper:
      case BoundKind::Fixed:
        rhs = builder.getConstraintUpper(own);
        break;
      default:
        rhs = 0;
    }
    s += y * rhs;
  }

  const std::vector<double> b = rowGradient(pi);
  cut.slopes = rho;
  cut.slopes.resize(len, 0.0);
  for (std::uint32_t t = 0; t < len; ++t) {
    const auto link = static_cast<std::size_t>(linkRows[t]);
    if (link >= cut.duals.size()) cut.duals.resize(link + 1, 0.0);
    // The amount added to the slope is taken off the dual of the linking row. b was computed from
    // pi beforehand, so changing the duals here does not feed back into it.
    cut.duals[link] -= b[t];
    cut.slopes[t] += b[t];
  }
  // Comes last so that these entries end at zero even where a linking row is itself copied;
  // combinedDuals puts the LP's own duals in their place.
  for (const auto& entry : rowMap) cut.duals[static_cast<std::size_t>(entry.first)] = 0.0;
  cut.constant = value - s;
  return cut;
}

// Range of diff + w * x over the box, each term taking its worst and best end. With diff 1,
// weights (2, -1) and boxes 0 to 3 and 1 to infinity, the range runs from minus infinity to 6.
std::pair<double, double> TruckCountBoundModel::boxRange(double diff, const std::vector<double>& w) const {
  double lo = diff;
  double hi = diff;
  for (std::uint32_t t = 0; t < len; ++t) {
    const double a = truck_count_bound_detail::weighted(w[t], bounds[t].first);
    const double b = truck_count_bound_detail::weighted(w[t], bounds[t].second);
    lo += std::min(a, b);
    hi += std::max(a, b);
  }
  return {lo, hi};
}

bool TruckCountBoundModel::filterDominated(const TruckCountCut& cut) {
  bool dominated = false;
  std::vector<std::size_t> marked;
  std::vector<double> w(len);
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const double diff = cut.constant - cuts[c].constant;
    for (std::uint32_t t = 0; t < len; ++t) w[t] = cut.slopes[t] - cuts[c].slopes[t];
    const auto [lo, hi] = boxRange(diff, w);
    // A positive minimum means the new cut lies above the old one on the whole box, which makes
    // the old one redundant; a negative maximum means the reverse. Cuts that cross or coincide are
    // both kept.
    if (lo > 1e-6)
      marked.push_back(c);
    else if (hi < -1e-6)
      dominated = true;
  }
  // Right even when the new cut is dropped too: the cut that beats it also beats those marked
  // here.
  removeCuts(marked);
  return dominated;
}

void TruckCountBoundModel::addCutRow(TruckCountCut& cut) {
  std::vector<std::int32_t> cols(len + 1);
  std::vector<double> vals(len + 1);
  for (std::uint32_t t = 0; t < len; ++t) {
    cols[t] = static_cast<std::int32_t>(t);
    // Written with the variables on the left: objective variable minus slopes times counts is at
    // least the constant.
    vals[t] = -cut.slopes[t];
  }
  cols[len] = static_cast<std::int32_t>(len);
  vals[len] = 1.0;
  builder.addConstraint(static_cast<std::int32_t>(len + 1), cols.data(), vals.data(), BoundKind::Lower, cut.constant,
                        kCutInf);
}

void TruckCountBoundModel::addCut(double value, const std::vector<double>& duals,
                                  const std::vector<double>& pricingValues) {
  TruckCountCut cut = makeCut(value, duals, pricingValues);
  if (filterDominated(cut)) return;
  // Read after the filter, which may have deleted rows and shifted the numbering.
  cut.row = builder.constraintCount();
  addCutRow(cut);
  cuts.push_back(std::move(cut));
}

std::vector<double> TruckCountBoundModel::columnValues() const {
  std::vector<double> values(len);
  for (std::uint32_t t = 0; t < len; ++t) values[t] = reader.getVariableValue(static_cast<std::int32_t>(t));
  return values;
}

std::vector<double> TruckCountBoundModel::combinedDuals() {
  std::size_t size = static_cast<std::size_t>(largestCopiedRow() + 1);
  for (const TruckCountCut& cut : cuts) size = std::max(size, cut.duals.size());
  // Makes room for the linking rows written at the end, even when no cut reaches that far.
  for (const std::int32_t link : linkRows) size = std::max(size, static_cast<std::size_t>(link) + 1);
  std::vector<double> out(size, 0.0);
  for (const TruckCountCut& cut : cuts) {
    const double mu = reader.getConstraintDual(cut.row);
    if (mu == 0 || std::fabs(mu) < truck_count_bound_detail::kActive) continue;
    for (std::size_t k = 0; k < cut.duals.size(); ++k) out[k] += mu * cut.duals[k];
  }
  // Overwrites nothing of value, since makeCut left zeros at the copied rows. It must precede the
  // gradient, which reads these duals from out.
  for (const auto& [r, own] : rowMap) out[static_cast<std::size_t>(r)] = reader.getConstraintDual(own);
  const std::vector<double> g = rowGradient(out);
  for (std::uint32_t t = 0; t < len; ++t) out[static_cast<std::size_t>(linkRows[t])] += g[t];
  return out;
}

TruckCountBound TruckCountBoundModel::solve() {
  TruckCountBound out;
  try {
    builder.Optimize();
  } catch (const DependencyFailure&) {
    throw;  // the LP library failed: the task ends
  } catch (const std::exception&) {
    // The second attempt starts without the earlier solution; if it throws as well, the result is
    // marked failed with no bound.
    builder.clearSolution();
    try {
      builder.Optimize();
    } catch (const std::exception&) {
      out.failed = true;
      return out;
    }
  }
  const mipsolver::SolveStatus status = reader.getStatus();
  if (status == mipsolver::SolveStatus::Infeasible) {
    // No truck counts satisfy the copied rows: nothing is feasible.
    out.bound = kCutInf;
    return out;
  }
  if (status != mipsolver::SolveStatus::Optimal) {
    // Without an optimal run the value proves nothing.
    out.failed = true;
    return out;
  }
  out.bound = reader.getObjectiveValue();
  out.counts = columnValues();
  out.duals = combinedDuals();
  for (TruckCountCut& cut : cuts) {
    // Recent use weighs most: with decay d, a new cut active in two solves running scores 1 + d if
    // it starts at 0.
    cut.score *= decay;
    const double mu = reader.getConstraintDual(cut.row);
    cut.active = std::fabs(mu) > truck_count_bound_detail::kActive;
    if (cut.active) cut.score += 1;
  }
  // Done after the duals have been read, because deleting rows renumbers the cuts. Only inactive
  // cuts go, so the number may stay above maxCuts.
  if (cuts.size() > maxCuts) removeInactiveCuts(cuts.size() - maxCuts);
  return out;
}

void TruckCountBoundModel::removeInactiveCuts(std::size_t k) {
  std::vector<std::size_t> candidates;
  for (std::size_t c = 0; c < cuts.size(); ++c)
    if (!cuts[c].active) candidates.push_back(c);
  if (candidates.size() > k) {
    // Lowest scores go first; on a tie the cut earlier in the list goes.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [this](std::size_t a, std::size_t b) { return cuts[a].score < cuts[b].score; });
    candidates.resize(k);
  }
  removeCuts(std::move(candidates));
}

void TruckCountBoundModel::removeCuts(std::vector<std::size_t> positions) {
  if (positions.empty()) return;
  std::sort(positions.begin(), positions.end());
  std::vector<std::int32_t> rows;
  rows.reserve(positions.size());
  // Row numbers are collected before the deletion, while they still match the LP. The renumbering
  // below searches them, so they have to be sorted.
  for (const std::size_t p : positions) rows.push_back(cuts[p].row);
  std::sort(rows.begin(), rows.end());
  builder.removeConstraints(static_cast<std::int32_t>(rows.size()), rows.data());

  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    if (next < positions.size() && positions[next] == c) {
      ++next;
      continue;
    }
    // Closes the gaps in place and keeps the order; the test avoids moving a cut onto itself.
    if (kept != c) cuts[kept] = std::move(cuts[c]);
    ++kept;
  }
  cuts.resize(kept);

  const auto renumber = [&rows](std::int32_t row) {
    const auto below = std::lower_bound(rows.begin(), rows.end(), row) - rows.begin();
    // A row drops by the number of deleted rows before it: with 2 and 5 deleted, row 7 becomes 5,
    // row 3 becomes 2 and row 1 stays.
    return row - static_cast<std::int32_t>(below);
  };
  for (TruckCountCut& cut : cuts) cut.row = renumber(cut.row);
  // Copied rows share the numbering with the cuts and shift too whenever a cut row before them is
  // deleted.
  for (auto& entry : rowMap) entry.second = renumber(entry.second);
}

}  // namespace vorlan
