// Whether a system of linear rows holds a point near a given one, proven in
// floating point with every rounding bounded. A simplex vertex with values
// such as 1/3 never meets an equality of integer coefficients exactly, yet
// the rows hold the exact point of its basis a few units of its last place
// away: the vertex of lpcolumns_76 of the ordinary models' bench (18
// columns, 13 rows of integer coefficients and sides in quarters) misses
// its equalities by their rounding, and its bound over the exact rows
// proves it optimal only once such a point is shown to exist. Where the rows have no point at all (four exact rows of seed
// 1057202 of the LP files, met by the vertex within 1e-9) no proof exists,
// and none is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vorlan {

// One row: sum of coefficient times column plus the constant, compared with
// 0. The constant is an exact expansion of doubles (see ExactFold), the
// coefficients doubles, each column at most once.
struct NearRow {
  enum class Kind : std::uint8_t { Equal, AtMost, Below };  // = 0, <= 0, < 0
  std::vector<std::pair<std::uint32_t, double>> terms;
  std::vector<double> constant;
  Kind kind = Kind::Equal;
};

// The point found: within `shift` of the given one in each `moved` column,
// the others unchanged, where the `rows` of the basis (as many as the moved
// columns) are at 0.
struct NearPoint {
  double shift = 0.0;
  std::vector<std::uint32_t> moved;
  std::vector<std::size_t> rows;
};

// A point of `rows` within the bounds [lower, upper] near `x` (one value per
// column, inside its bounds), or none when that is not proven. The rows x
// meets within a relative 1e-9 (equalities always) are the active ones;
// those it misses, and those it meets exactly that a basic column reaches,
// the basis's rows (at most `largestBasis`); the columns strictly inside
// their bounds that the active rows hold, chosen by pivoting, the basic
// ones, as many as the basis's rows. With B those rows over those columns, R its inverse computed in long doubles
// and ||I - R B|| bounded above by theta < 1/2 (the products' rounding
// counted), B is nonsingular and ||B^-1|| <= ||R|| / (1 - theta); the exact
// point of the basis (its rows at 0, the other columns at x) lies within
// ||B^-1|| times the largest of its rows' exact values at x.
// It is a point of the rows when each basic column keeps that margin to its
// bounds and each inactive row, exactly signed at x, keeps the margin of its
// basic coefficients times it. A strict row is never active. None as well
// when a value leaves the doubles' exact range or `stop` answers true
// (asked once per row of each pass).
std::optional<NearPoint> nearPointOf(const std::vector<NearRow>& rows, const std::vector<double>& x,
                                     const std::vector<double>& lower, const std::vector<double>& upper,
                                     std::size_t largestBasis, const std::function<bool()>& stop = nullptr);

}  // namespace vorlan
