// The exact scaling of a linear row before it reaches the LP/MIP library.
//
// The library holds rows and points to absolute tolerances (a primal
// tolerance of about 1e-7 on a row's activity, the same on the points it
// checks after its cuts and heuristics). On a row of coefficients of 1e7
// the rounding of its own LP solution passes that tolerance: the point of
// an integral root is rejected after its node is closed, and the search
// ends "optimal" at a worse incumbent. Each row whose largest coefficient
// reaches 2^10 therefore goes to the library divided by the power of two
// that brings that coefficient into [1, 2), where the library's tolerances
// are relative to the row. Smaller rows go as written: the tolerances suit
// them, and the library's cut generators read their coefficients best as
// given (its mixed-integer rounding cuts off optima of variable upper
// bounds y <= u x scaled below a unit coefficient of y, whose small sides
// it then takes for 0); scaled up, a row of small coefficients over large
// values would only lift its activity towards where the absolute tolerance
// is decided by the rounding. The product is exact (only the exponents
// change), so the scaled row holds exactly the points of the row, the
// duals of the scaled row are the row's own multiplied back by the same
// power, and nothing the model or the postsolve sees changes.
//
// A row whose coefficients span a huge range is scaled down only as far as
// its least coefficient stays at 1e-6 (not at all when it is already
// below): no term may come near what the library drops as zero. A row of
// integral coefficients and constant below 2^31 is scaled down only as far
// as a unit stays at 1e-6: over integer columns it steps by whole units,
// which the library's tolerance must not reach (a knapsack of weights to
// 4e7 scaled to [1, 2) is held to 3.4 of them). A factor
// that would turn the constant into a subnormal is not taken (the row
// stays as it is).
#pragma once

#include <span>

namespace vorlan {

// The factor 2^k (1 when the row stays as it is) by which a row goes to
// the library, from the largest and the least magnitude of its nonzero
// coefficients (largest 0 for a row without any), its constant and whether
// every coefficient and the constant are integers.
double libraryRowScale(double largest, double least, double constant, bool integral) noexcept;

// The same for the row of these coefficients (zeros ignored).
double libraryRowScale(std::span<const double> coefficients, double constant) noexcept;

// The largest coefficient magnitude of the row as the library holds it.
double libraryRowLargest(std::span<const double> coefficients, double constant) noexcept;

}  // namespace vorlan
