// The one test every claim of the mixed-integer engine passes (an optimum,
// an objective bound, an infeasibility, and the pruning of the tree by a
// bound, which amounts to one): whether the comparisons its model rests on
// can be decided, with the tolerances in force where the model is solved,
// at the magnitudes its rows and relations reach. A model that passes may
// be proven optimal, bounded or infeasible; one that fails still hands every
// point it finds to the model's own check, but none of its bounds,
// optimality or infeasibility proofs stand (it is marked restricted).
//
// The tolerances in force:
//  - the LP/MIP library (CLP, CBC) holds a row to an absolute primal
//    tolerance (1e-7) and an integer column to an absolute integrality
//    tolerance (1e-6, or the smaller one the model's rows ask: item 4), on
//    the rows as they are handed to it (after the presolve, the
//    linearization of the relations and the exact power-of-two scaling);
//  - the engine's own search solves its node relaxations with the same
//    library (its primal tolerance) and takes an integer bound its
//    propagation derives within the domain's feasibility tolerance (1e-6)
//    of an integer for that integer: its integrality tolerance;
//  - doubles hold a value v to within u |v|, u = 2^-53, and every integer
//    only up to 2^53;
//  - the library ends a simplex at a basis whose reduced costs miss their
//    sign by up to its dual tolerance (1e-7), so that its objective, a
//    bound of the search, may pass the relaxation's optimum by that much
//    times the columns' ranges: a model with comparisons over continuous
//    values, read within bands of 2e-6, has the tolerance lowered to 1e-8
//    for the library's solves (`libraryDualTolerance`, named at trace
//    level 2).
//
// What cannot be decided (each test names the row or relation and why):
//  1. An integer column whose range passes 2^53: doubles skip integers
//     there, and neither a step nor a remainder of it is exact.
//  2. A row of integer columns and integral coefficients whose activity
//     (the sum of |a_j| max(|l_j|, |u_j|) and |c|) passes 2^53: its sums at
//     integral points are no longer exact. Below 2^53 such a row is
//     computed exactly at every integral point, so that its magnitude alone
//     decides nothing against it (knapsacks of weights up to 1e9, integers
//     up to 1e9 keep their proofs).
//  3. Any other row of a model with integers (a continuous column, or a
//     fractional coefficient or constant) whose activity A has a rounding
//     error (n + 1) u A, for its n terms and constant (the bound of a sum of
//     n + 1 doubles), that reaches the primal tolerance: the library's
//     test of the row at a point is then decided by the rounding, not by
//     the point. Where only the sum of many terms reaches the tolerance
//     (the rounding 3 u A of a single value of the row stays below it, and
//     its coefficients span at most 2^10, beyond which the simplex's own
//     accuracy rules) and the tolerances allow it (`raisablePrimal`), the
//     library's primal
//     tolerance is raised over the rounding instead, to twice the largest
//     such error: the library then holds every point the row holds, its
//     relaxations contain the model's and their bounds stand, while every
//     point it returns still passes the model's own check (knapsacks of
//     many thousand terms keep their proofs). A value the doubles cannot
//     resolve to the tolerance, or an error past half the cap, leaves the
//     row undecided.
//     A model before its presolve is judged as its exact scaling
//     may still bring it: a row with an integer column in units of its
//     largest integer coefficient, a row of floats only not at all (its
//     columns may be scaled too). In a model without integers the model's
//     own windows (2e-6 relative) are far wider than the rounding, and
//     nothing is judged; a row whose window is absolute (no constant
//     among its sums, the integers folded by the presolve) and whose
//     terms pass 1e10 is read by the model within a rounding past the
//     window, which its extraction adds to the window's margin, so that
//     the row keeps every point the model accepts.
//  4. An integer column whose coefficient times the integrality tolerance
//     reaches a whole step of the row's other integer terms (other integer
//     columns, or continuous columns an equality of integer terms makes
//     integral): a point taken as integral (by the library's test, or by
//     the own search's rounding of a derived bound) then moves the row by a
//     whole step, so that an equality over integers (a remainder's quotient
//     row) can take any value, and a node fathomed as integral cuts points
//     off. The step is the row's integer lattice's, the greatest common
//     divisor of its integer terms' coefficients (1000000 z + 3 x + 2 y ==
//     5 steps by 1, not by 2), or the smallest of them where they have no
//     common unit or the row has continuous terms (its lattice is no
//     lattice there, and the coefficients the presolve strengthens to
//     fractions have a common divisor no slip passes: 9e-12 beside a
//     facility's fixed charges of 2500 to 5800). The lattice is measured
//     from the row's bound, the constant (with the fixed columns' terms)
//     among its divisors: -547030550 x0 - 1095872576 x1 <= -8219950059
//     steps by 2 but misses its bound by 1 at x1 = 8. Beside continuous
//     terms, which take the slip up, the integer terms' own lattice, where
//     it steps by more than the primal tolerance, bounds the slip of the
//     library's search too: a point taken for integral moves them a whole
//     step off it once rounded (134005418 x0 - 134005417.5 x2 - u steps
//     by 0.5; x2 = 1 + 3.7e-9 was taken for integral with u at the kink of
//     its abs, the point rounded half a unit off and the node closed). A term whose whole range moves the row by less than the
//     primal tolerance (2.76e-9 on an integer of [-1, 1]) takes no step the
//     row's test sees, and is no such other term. A second column's slip
//     (the next largest integer coefficient, at least the step) and the
//     primal tolerance count beside it (x = 0.999999 and y = 1e-6 both pass
//     as integral in x - 999999 y <= 0, which the rounding turns into x = 1
//     at y = 0). A slip onto a continuous column an equality makes integral
//     is no harmless one: the library's check of the rounded point solves
//     the continuous columns again with the integers fixed, and where they
//     cannot follow (minimize t, 3000000 x - t == 0, t >= 1, relaxed at x =
//     3.3e-7) the node is dropped.
//     The primal tolerance is the library's in the row's own units: the
//     library receives the row divided by its exact power of two (a row of
//     1e9 beside 1 as 1907 beside 1.9e-6, held to 0.052 of its units; a
//     row of integral coefficients and constant below 2^31 no further than
//     its unit stays at 1e-6, so that knapsack weights of 4e7 beside
//     weights of 28 are held to 0.052 of a unit, not to the 3.4 units of
//     their scaling to [1, 2)).
//     For the library's search (`librarySearchTolerances`) the integrality
//     tolerance is lowered instead, to just under the largest at which
//     every such row is decided ((a + a2) t + primal < step), down to a
//     floor of 1e-10 (`libraryIntegralityTolerance`, named at trace level
//     2): a smaller tolerance costs only branching, never a bound
//     (knapsack weights of 1e9 beside weights of 1 are decided at 7e-10).
//     Such a search runs CLP unscaled, so that its primal tolerance holds
//     the rows in the units judged here (scaled, CLP took x3 = 2 in 672 x3
//     beside 1.9e-6 x1 with the row 5.7e-6 short, a whole step of x1).
//     The big-M rule of item 6 lowers it the same way; the other items are
//     judged at the lowered tolerance, every one of them only easier there
//     but item 9. The own search rounds its integer bounds with the
//     domain's slack, which it cannot lower. A model before its presolve has a binary's big-M in an
//     inequality judged at what the presolve's strengthening leaves it, the
//     row's largest activity over the ranges its rows imply (x - 1000000 y
//     <= 0 beside x <= 400000 as x - 400000 y <= 0, whose y slips by 0.4 of
//     x's unit); the searches judge the rows they receive, strengthened or
//     not, again.
//     A slipping column the presolve found an implied integer, which the
//     library would receive as a continuous column held only by its rows'
//     primal tolerance, goes to it as an integer column once its row is
//     decided only under the tolerance the model was given (the product
//     b0 b1 beside 3037000500 b0 b1 took 3.3e-10 at b0 = b1 = 0, a whole
//     unit of the multiple); its reach is then judged as an integer's
//     (item 9).
//  5. A row holding a coefficient the LP/MIP library takes for zero (1e-9
//     or less: its cut generators fail on smaller entries) on a column
//     whose range makes the term reach the primal tolerance: the library
//     solves another row.
//  6. A min, max, abs, comparison or product relation whose linked values
//     have a rounding error 3 u M (the rows its relaxation writes between
//     two of them, M the sum of their two largest magnitudes) that reaches
//     the primal tolerance, in a model with integers, unless its rows are
//     computed exactly at every integral point: every linked value
//     integer-like (an integer column, or one an equality of integer terms
//     makes integral) of integral bounds, the rows' coefficients integral
//     (+-1, big-Ms and McCormick coefficients of the bounds: a min or max
//     without a constant, or with an integral one linearized; an abs
//     linearized or over an argument of one sign; a comparison of an
//     integer column linearized, x < t read as x - t + 1 <= 0; a product
//     of integer columns, whose McCormick rows take their bounds at every
//     node)
//     and their activity below 2^53, which item 2 says of integer rows
//     (iif(3000000 x > 2000000 y, 3000000 x, 2000000 y) over integers of
//     [0, 100] keeps its proof). The own search's secants of abs over an
//     argument of both signs and of min or max beside a constant, and its
//     rows of a comparison, have fractional slopes, and a comparison of a
//     float linearized has the band's ends for constants: their rounding
//     is judged. And, for the library, one whose linearization writes a big-M of the largest linked magnitude M
//     with M times the integrality tolerance at least a unit (M of 1e6 or
//     more): a binary within the tolerance of 0 then lets a whole unit
//     through. A comparison of a continuous value, linearized, whose
//     value lies farther from its threshold than its band over the
//     integrality tolerance: the binary then moves it across the band.
//     For the library's search the tolerance is lowered under the band
//     instead (down to the floor), and under the leak of item 10, only
//     where the comparison's binary is held by the library's integrality
//     test alone: the result of that one relation, in no row and no other
//     relation (`f (load > 0)` over loads up to 240 at 4.2e-10). A binary a
//     row ties (x4 + x5 == 1, the two sides of max(b, x) != x) or a min's
//     or max's selectors (their choice row) slip by the primal tolerance
//     whatever the integrality tolerance: the library left x5 at 1 - 3.1e-8
//     with x4 at 0, and once its branch fixed x5 at 1, whose bound it holds
//     to the same tolerance, read the node as integral, the big-M of 64
//     buying d = 0 across the band; the point rounded was infeasible and
//     the node was dropped with the optimum (maximize x bounded at -1e-6
//     where 0.999998 is feasible). Such a model stays refused.
//     A binary held by the integrality test alone slips too once a branch
//     fixes it: the simplex leaves it off its bound within the primal
//     tolerance, the library's test reads it at the bound, and the big-M
//     buys M times that tolerance (a load of 2.4e-5 at a site without its
//     charge over loads up to 240, twelve bands). The library's MIP then
//     takes a primal tolerance under the band over the big-M as well
//     (`libraryPrimalCeiling`, named at trace level 2; 8.3e-9 there), down
//     to a floor of 1e-9 (CLP's simplex, below it, loses its footing on
//     rows of big-Ms beside bands), with the rows' rounding held under it
//     and no raised tolerance above it; a big-M linking an integer to a
//     binary, M times the primal tolerance a unit or more (x4 = b x3 over
//     x3 near 3e9, M of 1e7 or more), asks the same for a whole unit.
//     Past the floor the model is refused.
//  7. The objective of a model with integers whose rounding error
//     (n + 1) u A (its activity A, n its terms) reaches the whole range of
//     one of its terms (a constant near 2^62 beside a boolean): the bounds
//     drawn from its values (probed slices of its range, a cutoff) fix that
//     term by the rounding. An objective of integer terms whose activity
//     stays below 2^53 is computed exactly and decided.
//  8. For the library, the rows of a rounding of a continuous value (floor,
//     ceil, round): they hold it within its band (1e-6) of an integer, which
//     the integrality tolerance moves across. A node whose relaxation sits
//     within the band is taken as integral, fails the library's check once
//     rounded and is dropped unsearched, and the cuts derived from rows at
//     the band's scale cut the model's points off. The own search, which
//     checks such points against the model, keeps the claims.
//  9. An integer column whose values reach X with u X at the integrality
//     tolerance or more (from about 2^33 at 1e-6): doubles and the simplex
//     hold its values to within u X, so
//     that neither the integrality test of a relaxed value nor the rows of
//     the equality that ties it (a remainder's quotient beside a constant of
//     7.7e14) are decided by the point. The reach is the one the rows imply
//     where it is tighter than the bounds (a quotient at its stand-in bounds
//     before the presolve). A column an equality of integer terms settles
//     (coefficient +-1 beside integer columns: a knapsack row's activity)
//     is judged at the tolerance before its lowering: its rounded value is
//     the one the others' rounding gives the row, and a value the rounding
//     shows fractional is branched on. For the library, an integer the
//     presolve found implied is not judged here at all: the library
//     receives it as a continuous column and tests none of its values for
//     integrality, its rows judged as any row (the product of an iif's
//     binary and a x - b y over integers of [0, 60], a and b about 9e6,
//     reaches 2.3e8 beside the 2.3e-9 its big-Ms lower the tolerance to).
// 10. For the library, a min, max, abs, comparison or product relation
//     linking a continuous value, in a model with integers, whose big-Ms
//     (the two largest linked magnitudes together) times the integrality
//     tolerance reach the primal tolerance (big-Ms from 0.1 on): a node
//     whose relaxation buys a small miss of a rounded binary with the
//     binary's distance from it (a continuous value may miss by any
//     amount) is taken as integral, the library's check of the rounded
//     point fails and the node is dropped unsearched, with the points of
//     the binary's other value (b = 1 missing a bound by 4.6e-6, bought by
//     big-Ms of 432 at b = 1 - 1.06e-8, proved a feasible model
//     infeasible). An integer the presolve found implied is such a value:
//     the library receives it as a continuous column (the product of an
//     iif's binary and x2 - x3 near 3.04e9 bought 6 units of it with the
//     binary 1.98e-9 past its bound, and the node closed at the point
//     rounded back, 3 below the optimum). The own search, which branches
//     on the relation and checks every point it takes against the model,
//     keeps the claims. Once the linearization writes a relation into rows
//     its leak no longer shows there (x - M b <= 0 is a row as any): the
//     judgement before it (`keepRelationsIntegrality`) refuses the
//     library's claims where a leak, a unit, a band or a slip of this item
//     or of item 6 is left undecided on a relation that links a continuous
//     value no equality of integer terms makes integral, which no row's
//     lattice holds (the max of multiples near 1.5e8 beside a value of
//     halves, its selectors within 2e-13 of integral, missed its rows by
//     1.5e-5 once rounded and ended OPTIMAL a unit short).
// 11. For the library, once its integrality tolerance is lowered (its LPs
//     then go unscaled), a continuous (or implied) column that a chain of
//     rows from the objective's costs prices at less than ten dual
//     tolerances a unit, over a range worth the primal tolerance: the
//     simplex holds reduced costs to its tolerance in the columns' own
//     units and leaves such a column anywhere (minimize min(a x, b y) - y
//     over [0, 10], b = 16305229, the multiple priced at 6.1e-8, ended
//     OPTIMAL at 0 where the optimum is -10). A row a_i x_i + a_j x_j + ...
//     (an equality, or an inequality where it binds: the big-M rows of an
//     iif price its value at its binary's cost over the big-M) passes a
//     price p_i to x_j as p_i |a_j / a_i|, chains of up to 8 rows, each
//     column judged at the largest of its chains' prices under the
//     tolerance. And two costs whose signed prices, carried whole through
//     the equalities that define continuous columns and across the
//     inequalities of the relations' rows, meet at a column and differ by
//     less than ten dual tolerances relative to them (but by more than
//     their rounding): the reduced cost is their difference, which the
//     simplex and its presolve read against their size (x1 of [0, 1] at
//     the cost 404883676 against the price 175 * 2313621 its min passes
//     back ended OPTIMAL 0, the optimum 1).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlan {

class FactoredModel;

struct ClaimGateTolerances {
  // Absolute primal feasibility tolerance of the rows' test.
  double primal = 1e-7;
  // Integrality tolerance of the search.
  double integrality = 1e-6;
  // The magnitude at or below which the LP/MIP library takes a matrix
  // entry for zero.
  double negligibleCoefficient = 1e-9;
  // Whether the relations are linearized into big-M rows (the library's
  // MIP) rather than branched on.
  bool linearizedRelations = false;
  // Whether each row is judged as the presolve's exact power-of-two scaling
  // may still bring it, its largest coefficient to about 1 (a model before
  // its presolve), rather than as it stands (the rows handed to the
  // library).
  bool rowsScaledExactly = false;
  // Whether each row is judged as the LP/MIP library receives it, divided
  // by the power of two of libraryRowScale, rather than as the model holds
  // it.
  bool rowsAsTheLibraryScalesThem = false;
  // The largest primal tolerance the library may be given in place of
  // `primal` to hold the rows' rounding (0: none; `primal` stands).
  double raisablePrimal = 0.0;
  // Dual feasibility tolerance of the library's simplex (reduced costs).
  double dual = 1e-7;
  // The smallest integrality tolerance the library's search may be given
  // in place of `integrality` where a comparison asks a smaller one (0:
  // none; `integrality` stands).
  double integralityFloor = 0.0;
  // Whether a relation's rows count as exact where the library's
  // linearization writes them exactly, though the own search would write
  // secants of fractional slopes there: the model every configuration is
  // cloned from, the own search's configurations judging their rows again.
  bool secantsJudgedApart = false;
};

// The LP/MIP library's tolerances, for its MIP over the linearized
// relations.
ClaimGateTolerances libraryTolerances();
// The same, with the integrality tolerance the library's search is given
// lowered where the rows' steps ask it, down to a floor of 1e-10: the
// tolerances of the engine's MIP configuration.
ClaimGateTolerances librarySearchTolerances();
// The engine's own search: its relaxations under the library's primal
// tolerance, its integer bounds rounded with the domain's slack.
ClaimGateTolerances ownSearchTolerances(const FactoredModel& model);
// A model before its presolve, which every configuration's search starts
// from: the own search's tolerances, each row as its exact scaling may
// bring it.
ClaimGateTolerances unpresolvedTolerances(const FactoredModel& model);
// The model as extracted and after its first presolve, which both kinds
// of search start from: judged as `unpresolvedTolerances` judge it, with the
// integrality tolerance as low as the library's search may take it, and a
// relation's rows exact where either search writes them exactly (the
// presolve propagates relations over intervals, and writes none of their
// rows). Each search judges its own model again at its own tolerances (the
// own search at the domain's slack, which it cannot lower, and with its
// secants).
ClaimGateTolerances extractedTolerances(const FactoredModel& model);

// The first comparison of `model` the tolerances cannot decide: the row
// or relation (its terms) and why; none when every one is decided.
struct UndecidedComparison {
  std::string where;
  std::string why;
};
// `knownReaches`, when given, holds for each variable a magnitude its
// values cannot pass (the range of the expression it stands for), taken
// where it is tighter than the variable's bounds.
// `raisedPrimal`, when given, receives the primal tolerance the library
// needs in place of `tolerances.primal` for the model to be decided (0:
// `tolerances.primal` suffices).
std::optional<UndecidedComparison> findUndecidedComparison(const FactoredModel& model,
                                                           const ClaimGateTolerances& tolerances,
                                                           const std::vector<double>* knownReaches = nullptr,
                                                           double* raisedPrimal = nullptr);

// Whether the claims of `model` are decided under `tolerances`; when not,
// the model is marked restricted (no bound, no proof of optimality or
// infeasibility) and, at trace level 2, one line names the comparison
// (`stage` says which model was judged). A primal tolerance raised over
// the rows' rounding is kept in the model's `libraryPrimalTolerance`, which
// the library's solves of the model take, and named at trace level 2; so
// is an integrality tolerance lowered under the rows' steps, kept in
// `libraryIntegralityTolerance` (tolerances with an `integralityFloor` judge
// the model at the one an earlier stage kept, where it is smaller).
bool gateClaims(FactoredModel& model, const ClaimGateTolerances& tolerances, const std::string& stage,
                const std::vector<double>* knownReaches = nullptr);

// The integrality tolerance the library's search needs for the relations
// of `model`, judged before the library's linearization writes them into
// big-M rows (after it only the rows are judged, and a comparison's band or
// a big-M's leak no longer shows): where `tolerances` decide the model at a
// lowered tolerance, it is kept in `libraryIntegralityTolerance` (named at
// trace level 2, `stage` saying which model was judged). Where they do not,
// a relation over a continuous value no equality of integer terms makes
// integral whose band, leak, unit or slip is undecided marks the model
// restricted (named at trace level 2); the rows, and the relations'
// rounding, are judged again once linearized.
void keepRelationsIntegrality(FactoredModel& model, const ClaimGateTolerances& tolerances, const std::string& stage);

}  // namespace vorlan
