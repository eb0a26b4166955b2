// The claims oracle on random models through the C interface: every
// INCONSISTENT, every objective bound and every OPTIMAL a solve publishes
// (1 s, on 1 and 4 threads, at the defaults and with "ls" 0) against the
// exact optimum the family's enumeration computes (ClaimOracle.h):
//  - expression models of integer and boolean decisions of magnitudes drawn
//    log-uniformly up to 2^63, and of small ones, over every scalar operator
//    of numbers, and their row families: linear rows, disjunctions of rows'
//    comparisons, remainders of scaled decisions, and a small term beside
//    multiples of 1e5 to 1e9 through chains of rows (ClaimExpressionModels.h);
//  - models of one float decision (with an integer and a boolean) under
//    piecewise-linear trees, roundings and tolerant comparisons, whose exact
//    supremum the cells of x give (ClaimFloatModels.h);
//  - LP-file MILPs of a few integers and floats whose rows are scaled by 1
//    to 1e14, and fixed-charge models of big-M rows, with rational truth
//    and the model's own row tolerance (ClaimLpModels.h).
// Each test runs a modest range of seeds (the long run is the program
// claim_oracle among the benchmarks) and prints a failing model as a program
// of the modeling language, its exact optimum in the opening comment.
// Seeds of faults found are kept in tables, run beside the ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/ClaimExpressionModels.h"
#include "api/ClaimFloatModels.h"
#include "api/ClaimLpModels.h"
#include "api/ClaimOracle.h"
#include "core/NumericHelpers.h"

namespace vorlan::test {
namespace claim_soundness_test {

using claims::ExpressionModel;
using claims::SeedOutcome;
using claims::Tally;

// The first seed of a test's range: CLAIM_ORACLE_FIRST_SEED moves every
// range (the same models are drawn from a seed whatever runs beside it).
std::uint32_t firstSeed() {
  const char* text = std::getenv("CLAIM_ORACLE_FIRST_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

// 1 and 4 threads, each with the local search on and off.
std::vector<claims::SolveSettings> everySetting() {
  std::vector<claims::SolveSettings> settings;
  for (const int threads : {1, 4}) {
    for (const bool localSearch : {true, false}) {
      claims::SolveSettings s;
      s.threads = threads;
      s.localSearch = localSearch;
      settings.push_back(s);
    }
  }
  return settings;
}

template <class Check>
Tally runSeeds(const std::vector<std::uint32_t>& seeds, const std::string& family, Check check) {
  Tally total;
  for (const std::uint32_t seed : seeds) {
    const SeedOutcome out = check(seed);
    total.add(out.tally);
    EXPECT_TRUE(out.failures.empty()) << family << " seed " << seed << ":\n"
                                      << out.failures << out.model
                                      << (out.source.empty() ? "" : "the same model through the C interface:\n")
                                      << out.source;
  }
  std::printf("%s\n", total.line(family).c_str());
  return total;
}

std::vector<std::uint32_t> range(std::uint32_t count) {
  std::vector<std::uint32_t> seeds;
  const std::uint32_t first = firstSeed();
  for (std::uint32_t s = 0; s < count; ++s) seeds.push_back(first + s);
  return seeds;
}

// Seeds whose models main's engines got wrong when the oracle was built,
// kept apart from the ranges until their causes are mended, then run by the
// tests of past faults (enabled with the mends):
//  - wide: a row comparing integer constants past 2^53 that one double
//    holds (c < c + 1, c != c + 1, floor(abs(c)) > c - 1) reported
//    INCONSISTENT by the close (3312, 4350, 6377, 6596, 7178, 9860);
//    floor(prod(x, b) / y) near 5e14 / 8e11 claimed OPTIMAL 0 where 680 is
//    feasible (1088); min(iif(b0 || b1, b2, b3 * 1155730207820.5), x) with x
//    fixed near 3.5e9 claimed OPTIMAL 1 where x is feasible (6068); big-M
//    shapes past 1e12 claimed OPTIMAL at a worse value: dist(x0 +
//    45621743081128.5 b1, x2) (15584), floor(iif(b0, 228, x1) /
//    1787236223560) (18267), round(b1 * dist(x0, 1.8e18)) (97385);
//    dist(50360163, x0) * max(b1, 0) / -55959420677 claimed OPTIMAL 0
//    where -9e-4 is feasible, the objective's coefficient dropped as zero
//    by a change of variables (26742); dist(dist(x0 / 1.9e18, b1), 1) with
//    x0 near 2.2e11 claimed OPTIMAL 1 - 1.13e-7 where 1.13e-7 is feasible,
//    the term x0 / 1.9e18 (1.13e-7, below the tolerance) dropped as zero
//    while the objective's bound from the full model fixed b1 (80101);
//    iif(b0, b1, 3.9e17) * -1.7e16 + 2346260573 maximized, bounded at 1e-6
//    by the first presolve before the gate judged its rounding past 1e18
//    (186590); dist(iif(x1 >= -215167965, x2, 10910500), dist(x3, x4)) !=
//    30286478 over integers reported INCONSISTENT, the float standing for
//    the distance read against the threshold within its band of 60, where
//    the model compares integers exactly (217670); b0 * 779393501542478 / x1
//    with x1 near 2.7e14 maximized,
//    claimed OPTIMAL 0 where b0 = 1 gives 2.84, the quotient's span of
//    3.6e-15 fixed as negligible beside 1 where the objective reads it
//    times 7.8e14 (265397); b0 + x1 / 1.25 / -0.625 maximized, bounded by
//    the close one double below the optimum -490.52, the folded coefficient
//    -1.28 rounding otherwise than the model's two quotients (239289);
//  - LP files: rows scaled by 1e6 to 1e11 around which the mixed-integer
//    engine claimed OPTIMAL with its bound past the optimum (in some runs
//    only: the draw of the threads decides);
//  - float models: bounds past the optimum by the tolerance of a strict
//    comparison or by a rounding's step (2693, 3457, 6769, 9686, and
//    10028, 13833, 13967, 14392, 17927, 18092, 19135, 19867 past the
//    committed range), OPTIMAL 1 where x == 0.0 leaves values down to 2e-6
//    (833), where e^-392 and e^-569 are feasible (2279, 8137), and where
//    12696.25 is (6013); bounds below the supremum of a rounding's
//    distance, 0.50000099999, by 2.4e-10 and 3.9e-12 (694, 11704), and a
//    bound of 3e-6 over a minimum of abs at 0 (9000), each a point within
//    the tolerance that CBC cut off with its node by its cutoff increment;
//    OPTIMAL 9.4877 at x = 2.25 where the row 2x + 163.25 >= 167.75 admits
//    x down to 2.24983 and the minimum 9.4861, the interior point's bound
//    read on the row as written (68389); OPTIMAL 0.687 where an equality's
//    window lets ceil(2x + n) reach 0 and the maximum is 1.868, the rows
//    widened by the window less the room kept for the library's vertices
//    (72112); OPTIMAL 0 for
//    min(x - x, x) minimised where -1.875 is feasible, and 1.75 where 1.625
//    is, the minimum's constant term taken for no term and the objective
//    for convex (62941, 77569); OPTIMAL 1 for minimize n under
//    iif(2x == -2.75, 554 - x, dist(x, x)) != n, where x = -1.375 gives 0,
//    the points of n = 0 lost through the presolve by a banded reading of
//    the comparisons, since withdrawn (48014); OPTIMAL 5 for
//    (-200 (b0 - 3845190605086 + b1)) % 7 minimised where 2 is feasible, the
//    quotient row 200 (b0 + b1) + r + 7q = 769038121017200 proven infeasible
//    at the optimum by the library's cuts (464055); INCONSISTENT for
//    -473302922578 (267174.0 + x3) == -1.2645612824854488e17, met at x3 = 4
//    in the model's doubles, the integral row read exactly where the
//    model's window there is 2.5e11 wide (724815).
const std::vector<std::uint32_t> kWideFaults = {1088,   3312,   4350,   6068,   6377,   6596,   7178,
                                                9860,   15584,  18267,  26742,  80101,  97385,  186590,
                                                217670, 239289, 265397, 464055, 724815};
const std::vector<std::uint32_t> kSmallFaults = {};
// Products near 2^31.5: iif(b0 && b1, x2, x3) - (x4 + x5 % -2) over x3 near
// -3037000500, once proven at 5 where 8 is the optimum (131286), and a
// bound of -1e-6 past the optimum -1.0000000007 (130463), under claims-gate
// rules that read relation results over integers as integers;
// iif(b0, -2, -4294967296) < -3 minimized, claimed OPTIMAL 1 where b0 = 1
// gives 0, the comparison read as b0 against 4294967292 / 4294967294 within
// the band at 1 (719367); the close's bound 1 for dist(-3 / 2147483645 -
// (2147483649.0 - 2147483651), x0 < -1.25) minimised, whose value is
// 0.9999999986, the constants folded at nearest in the collection's order
// (727400); x0 - prod(-3037000502, sum(x1, 2999999998)), x1 fixed at
// -4294967298, distributed by the presolve into x0 - 3037000502 x1 -
// 9111001499925999996, whose middle term alone is past the int64 range: the
// sum's range, built from saturated terms, was empty, and the local search's
// own check failed on its exact value (741154); remainders of sums of
// integers far from 0, read as s - r - 6 q = 0 with s near -7.3e9 and -8.6e9
// beside the quotient q, where CLP's rounding of the row passed its primal
// tolerance and lost the node of the optimum: minimize (x0 + (x1 - 2 + x2) +
// x3) % 6 claimed OPTIMAL at -4 where -5 holds (727057), ((x0 % 6) * 6) % 5
// at 0 where -1 holds (620920); min(floor(5 / 4), b1 b0 3037000500)
// maximized, claimed OPTIMAL 0 where b0 = b1 = 1 gives 1: the product of the
// booleans, an implied integer, went to the library as a float, which its
// simplex took 3.3e-10 past its rows at b0 = b1 = 0, the multiple 1 with
// it; the integral point failed the check of its rounding and the root was
// closed (800103); max(iif(b0 && b1, -759250124 b2, b3), round(-5 / x5))
// maximized, claimed OPTIMAL 0 where b3 = 1 gives 1: the max's choice row
// priced the iif's value, of range 7.6e8, at 1.3e-9 through its big-M, under
// the dual tolerance of the library's unscaled simplex, and the root LP
// ended at -1.3e-9, a unit short of its optimum (718836); ((-1 + b0 + x1) *
// iif(b2, -1, x3)) % 7 maximized over x1 in [-3037000497, -3037000495], x3
// fixed at 0, claimed OPTIMAL 5 where 6 holds: the own tree's branch down
// on the sum, at -3037000495.0000005, asked for [-3037000497,
// -3037000496], whose two integers lie within 1e-9 relative, and it was
// fixed at one of them, the sum of the optimum cut off (1150805);
// dist(iif(b0 && b1, b2 % -5, 4.125e9), 6 + min(1, x4) + 2.5) minimized,
// claimed OPTIMAL 9.5 where b0 = b1 = b2 = 1 gives 8.5: the distance's
// difference, defined by the iif's row of 4.125e9 beside the unit of its
// product, was scaled to the row's magnitude, where the library held it in
// units of 2^-31 (1161315); x1 - 3037000499 + iif(b2, b3, 3e9) / 2147483651
// minimized, claimed OPTIMAL 3.397 where 2 holds: the extraction folded
// -3037000499 and the quotient into one constant 2.4e-7 off, under the
// graph's bound the model took for its objective, and the probing of its
// lowest slice fixed b2 at 0 (1170456); min(10 + b0, iif(b1 || x2 ==
// 3e9, 2147483649 % 3000000003, min(x3, b4))) maximized, claimed OPTIMAL
// 1 where 11 holds on 4 threads with "ls" 0, the unscaled LP library's
// root ending short of its optimum (1605873); max(x0, b1) == max(0.75, x2)
// maximized over x0 near 2147483651 and x2 near 2147483648, true at every
// point within the model's window, read by the close's temporal network
// as an exact equality of the integers and answered INCONSISTENT
// (2034598); min((x0 - x1) * -1125000000.375, min(4294967298, b2))
// maximized, claimed OPTIMAL 0 where x0 - x1 = -1 gives 1: through y =
// 1.0477 (x0 - x1) and f <= 2^30 y, the root's relaxation took x1 8.9e-10
// off x0 for integral with f at 1, the rounding left f at 0, and the
// library closed its root there (2114922).
const std::vector<std::uint32_t> kWideProductFaults = {130463,  131286,  620920,  718836,  719367,
                                                       727057,  727400,  741154,  800103,  1150805,
                                                       1161315, 1170456, 1605873, 2034598, 2114922};
// Rows: remainders of scaled decisions claimed OPTIMAL at a worse value,
// ((x + 1) * -65637803164) % -9 at -3 where -7 is feasible (1235),
// ((x + 1) * -117766297) % 12 at -4 where -5 is (4755), (x * (2^53 - 1)) %
// 9 and ((x + 1) * 139079900) % 8 at 0 where 4 is (6141, 6951);
// iif(!b0, -178979482 + b1, min(x2, x3)) / 1184814048237 maximized, claimed
// OPTIMAL -1.5e-4 where 1.46e-10 is feasible, the objective's coefficients
// dropped as zeros by a change of variables (28502); a row over
// abs(x3 + x4 + 2^53 - 1) whose sum the local search folded in doubles
// below its bounds, which its own check took for an error (55521);
// -855119951414592 - iif(x0 > -2828 && b1, ceil(b2), 4.67e18 - 0.375)
// maximized, claimed OPTIMAL -4.6e18 where -8.55e14 is feasible, a probed
// slice of the objective's range fixing b1 by the objective's rounding
// (93445); -x0 + x0 - 752762808, x0 fixed at -9007199254740989, whose sum
// the close folded in doubles to -752762807, its bound past the optimum
// (28419); -1687227964748204.8 min(b0, b1 / -9223372036854775802)
// maximized, claimed OPTIMAL 0 with the bound 1e-6 where b1 = 1 gives
// 1.8e-4, the quotient's span of 1.08e-19 fixed at 0 by the mixed-integer
// presolve as negligible beside the min that reads it, whose result the
// objective reads at 1.7e15 (620782).
const std::vector<std::uint32_t> kWideRowFaults = {1235, 4755, 6141, 6951, 28419, 28502, 55521, 93445, 620782};
// Small rows: 2.5 x1 + abs(x1 - x1) + x1 != -3e-6 holds at x1 = 0 (a
// difference of 3e-6 is past the tolerance of 2e-6), yet 4 threads claimed
// OPTIMAL -13 without that point, where it gives -13.5 (80779).
const std::vector<std::uint32_t> kSmallRowFaults = {80779};
// Floats: exp(... + max(0.75 - x, round(x))) under 0.5 + 2 x > -0.250001,
// the comparison divided by 2 in the engines' graph, whose window at
// magnitudes below 1 did not shrink with it (114932); 0 * dist(n, -1.25) >= x
// and x + iif(b, 0.75 + x, iif(x >= 0, x, b)) maximized, bounded past 0.75 by
// the LP library's dual tolerance (117744); iif(!((3.25 - x) != n), ceil(n),
// x) maximized, the negation of != read as == over the sum 3.25 - x, whose
// constant widened its window (123578); the rows of ceil(x) at 1e-6 read
// by the LP library's dual tolerance, bounded 1.25e-7 past the maximum
// (183738); iif(!(x >= -3), x, 2 x) under x < -2.999997 minimized, its
// piecewise form split at -3 instead of the window's start (193404);
// -904 x under dist(ceil(n), x) <= -359 x, the objective pivot's bounds of
// x kept on the rewritten objective, which rounded n up to 2 (255393);
// dist(0, x) under sum(b, 0.75, max(3.5, x)) > 5.24999475 beside
// sum(x, x, 33288827), whose relative sliver the branching fixed to one
// value, leaving out the x of the optimum (259853); iif(iif(1.0 != 0.875,
// sum(x, x, 2), sum(x, x)) <= 1.0, x, min(x, 284 x)) minimized, the inner iif
// folded into sum(x, x, 2), whose constant widened the window the model
// reads at the plain one (197417); max(iif(0.5 == 0.5, x, b), dist(x, 1.5))
// == 3.74999625 maximized, where this oracle's exact reading took 0.5 == 0.5
// for false, its two halves kept as the fractions 2/4 and 4/8 (341223);
// (1191499 - x) != 1191502.316501125 minimized, x in [-2.25, -0.375], whose
// difference the presolve bounded below c by the width of the window's far
// side, wider by 4.8e-6 than its near one, which cut the optimum from the
// bound (159893, and 189398 maximized past 1063493.25); x + 0.5 == iif(x
// >= 0.5 && x != -2.5, x - 1.5, 2 x) maximized, which no exact point meets,
// where rows ending at the bands' last doubles reached the one double the
// model's test accepts (64423); ceil(dist(ceil(x), 4 + x)) maximized, 4
// everywhere, read as 5 at the tie x = 4.000001 alone, where the engine's own
// tree published its point (88607); iif(b, x, 218795867728 - x) minimized
// under x == 6.124981624999999, reported INCONSISTENT, the difference fixed
// by the presolve at a double of its two, 1.8e-5 from the one x allows
// (202868); dist(round(sum(b, n, x)), sum(b, 141.75, round(x), 145))
// minimized, 283.75 everywhere, published at 282.75 by the local search at
// x = 1.4999989999999999, where the doubles read round(3 + x) at its tie as
// 5, a point that one double of x did not move off, the sum 4.499999 four
// times wider (603147, in the box-ends family too); dist(iif(b, sum(n, x,
// b, 3149091), x), 0) maximized, OPTIMAL at 3.625 where b = 1 gives
// 3149089.25, the probing's row tying the iif's product to the sum n + b +
// 3149091 by 3149092 (s - 3149091), whose terms of 9.9e12 cancel down to
// 3.1e6, having let CLP prove b = 1 infeasible (644783); exp(iif(max(x, x) +
// abs(3.5) + iif(b, x, n) >= 1.625, floor(x), x)) maximized, n fixed at -2,
// abs(3.5) folded into the sum's constant, which widened the window the
// model reads at 3.25e-6 to 7e-6 and bounded exp(x) short of the model's
// edge (1155537). One was this oracle's: dist(b, iif(x > -3.75, n, x))
// minimized under b + x == -2.749999, exactly feasible only at x =
// -3.749999, no double, where the spike 1 was taken for the optimum an
// OPTIMAL answers to; at the doubles the equality accepts x > -3.75 reads
// false within its window, and 4.749999 is the least value (2518385).
// min iif(b, dist(276951669993 - x, 0), x) under min(x, 2) == 1.999994 was
// OPTIMAL at b = 1 (2.77e11) where b = 0 gives 1.999994: a linear variable
// change took a copy of 276951669993 - 2 x onto one double outside what x
// allows, the copy was fixed there, and the objective probing read b = 0 as
// infeasible (2590274).
const std::vector<std::uint32_t> kFloatFaults = {
    694,    833,    2279,   2693,   3457,   6013,   6769,   8137,   9000,    9686,    10028,  11704,
    13833,  13967,  14392,  17927,  18092,  19135,  19867,  37158,  48014,   62226,   62941,  64423,
    68389,  72112,  77569,  88607,  93535,  98958,  114932, 117744, 123578,  159893,  183738, 189398,
    193404, 197417, 202868, 255393, 259853, 341223, 603147, 644783, 1155537, 2518385, 2590274};
// Float models whose conditions compare 3.25 - x, x - 3.25 or sum(3.25, -x)
// with n or 0 at an end of x's box: bounds past the supremum where a
// difference's constant, or a negation rewritten, widened a window; an exp
// of 533 max(x, b) clamped at the factored model's largest bound (17842);
// comparisons of values up to 817 and 3 from their thresholds, within
// their 2e-6 bands, read by the LP library's big-M rows and cuts (44961,
// 77215); dist(dist(x, b), x) != 1e-6 settled by the presolve into a bound
// at 3e-6, read by the library's big-Ms of 10 (32982).
// ... and 1 + x < 2 read as x >= 1 (ceil(x) + max(x, b) < abs(2) with x
// near 1): the relation's band of 2e-6 in x is half the model's window at
// magnitude 2, so the bound 0.999997 left out the optimum 0.999996 (398681);
// a window's far side read for its near one, as in the float family
// (458029); a sum at 2.4e7 whose span of 4e-6 in both branches of
// a boolean the probing took for a fixed value, which fixed the window of
// x - 1.5 == 0 it was tied to at one end (498889); round(x) - round(dist(b,
// x)) maximized, which the doubles read as 2 at x = 2.499999 alone, a
// rounding at its tie, where every point around reads 1 (489872, and
// 496480 with a floor and a ceil); the same at the tie of round(3 + x),
// whose sum one double of x does not move (603147).
const std::vector<std::uint32_t> kFloatEdgeFaults = {888,    9190,   10594,  12561,  12712, 12998, 13510,
                                                     15997,  17474,  17842,  32982,  44961, 77215, 398681,
                                                     458029, 489872, 496480, 498889, 603147};
// Float models over boxes scaled by up to 2^20 whose claims were refuted
// once: OPTIMAL -35.000001 for maximize x under floor(iif(b, -2, x)) <
// -1.999998, where -2.000001 is feasible, the library's node of b = 0 taken
// as integral at b = 1 - 3e-8 and dropped (294949); OPTIMAL 3 for
// ceil(dist(iif(2.125 - x == n, x, n), x + b)) maximised, where 4 is, the
// points of n = 3 cut off by the library's cuts from rows at the band's
// scale (258529); OPTIMAL -0.500002 under max(x - 2.25, x) < -0.5, where
// the objective's other branch reads x - 1.5 >= -2 as true from x >=
// -0.500004 on and gives 1, that comparison moved onto x at -0.5 within
// half its band (351660); OPTIMAL 7.4319 for x + b + dist(3.5 + n, abs(x))
// maximised under dist(iif(b, -1.5, x), 3) <= 4.4999865, where 10.499973
// is feasible, the library having taken b = 1 - 1.06e-8 for integral through
// big-Ms of 432 and dropped its node (430904); a bound of -1e-6 for
// maximize x under max(max(-1.5, b), x) != x, where 0.999998 is feasible,
// once the library's integrality tolerance was lowered in place of
// refusing its MIP over the comparison's band, whose binary the row x4 +
// x5 == 1 of the two sides of != tied: it slipped by the primal tolerance
// and the library dropped the node of b = 1 (624277).
const std::vector<std::uint32_t> kFloatScaledFaults = {258529, 294949, 351660, 430904, 624277};
// LP files whose claims were refuted once; an equality of terms near 3e11
// whose activity at the answer, 3.5e-5, the doubles' sum reads as 0, where
// this oracle's relaxed reading, exact, found no point at all (170771); and
// INCONSISTENT for an equality of terms from 3e11 to 2e12 whose integers
// the presolve fixes at (-2, -1, -1), where they cancel to 2^-14 beside
// 634751454439.86072 y0: the presolve folded them at nearest from the last
// term, to 0, and no y0 of the box it had narrowed around the row's window
// met the row beside the constant 0 (211463); and OPTIMAL at 1.9375, the
// simplex vertex of a pure LP once the presolve fixed its integers, 1.14e-4
// above the optimum the windows allow, where the exact rows have no point
// (-32.8 x0 - 98.4 x1 + 49.2 x2 - 16.4 y1 = 207.04 puts y1 1e-15 past its
// bound): the exact rows' bound proved it on the graph's row, whose
// constant the presolve had folded 2.2e-14 off (1057202); and
// INCONSISTENT where the integers of -405621828.3 (x0 + x1) ==
// -2028109141.6876066 are fixed at (3, 2): the presolve folded the row to
// 0 <= -2^-22, and the graph's LP took CLP's verdict on its exact rows for
// one over the windows (1807937).
const std::vector<std::uint32_t> kLpFaults = {510,   1132,  1190,  1414,   1633,   1634,    1801,   2008,
                                               2527,  2549,  2873,  3172,   30513,  33110,   98689,  170771,
                                               211463, 1057202, 1807937};
// A small objective term beside multiples of 1e5 to 1e9 through chains of
// rows, refuted once, each once the library's integrality tolerance was
// lowered (its LPs unscaled): a unit priced under the dual tolerance
// through rows the one-equality rule did not measure, min(|26476419 x2 +
// 546508 b3|, iif(b4, 154039 x2, 5197239 x0)) + b4 claimed OPTIMAL 1 where
// 0 is feasible, a unit of the iif's value at 9.6e-8 (5579, and 8973), an
// iif's big-M row of 142486487 pricing a unit of its value at 1.05e-8 from
// its binary's cost (13335); costs whose prices cancel along the rows but
// for a unit, maximize -175 (min(2313621 x1, 25291596.5 x1) + 244289956.5
// x0 - 2313621 x1) + x1 claimed OPTIMAL 0 where 1 is feasible (4934),
// -810128597 x0 + iif(c, 810128597 x0, 215476 x1) - x0 (11623),
// max(82833495 x1, -3754265 x0) - 82833495 x1 (12953, and 19894), and
// iif(b, 204369853 x1, 186453527 x1) - 204369853 x1 + x1 maximized, OPTIMAL
// 0 where 5 is, the price passed whole through t = 204369853 x1 -
// 186453527 x1 (17887); and comparisons of two multiples of one integer,
// iif(1814318 x < 4567866 x, 0, 100 y) over [0, 3] claimed OPTIMAL 0 where
// -300 is, the difference read as x >= 1 / 2753548 within the band at 0
// (13878, 15391), until the extraction took the exact integer threshold;
// and costs cancelling through an equality's last column, -b2 + iif(x0 ==
// 0, max(...) - 3 b3, 134087872 b2) claimed OPTIMAL -3 where -4 is, the
// iif's price on d = m - 3 b3 - t reaching b2 through t = 134087872 b2
// only with d substituted (903069); a bound off its row's lattice,
// -547030550 x0 - 1095872576 x1 <= -8219950059 stepping by 2 and missing
// its bound by 1 at x1 = 8, which the lowered tolerance let x1 buy: the
// feasible model proven infeasible (1303847); integer terms stepping by
// 0.5 beside the continuous argument of a dist, 134005418 x0 -
// 134005417.5 x2 - u, x2 = 1 + 3.7e-9 taken for integral with u at the
// kink, OPTIMAL 1 where 1.5 is (1407678); and a max's big-Ms of 1.9e8
// leaking past the primal tolerance into its first operand, a value of
// halves, which the relations' judgement refused but their rows no longer
// showed: the selectors within 2e-13 of integral, the node of the optimum
// dropped, OPTIMAL -2 where -3 is (1405056); the same judgement refuses
// -x1 + iif(365510.5 x0 >= 468189 x1, 174470403 x0, 11297094 x2), its
// comparison over a value of halves, which had claimed OPTIMAL -2 where -3
// is, CBC's two-step MIR cut b >= 1 from the iif's big-M row dropping its
// term over 4.5e7 (903658).
// Held since the simplex's root settles what reduced costs under the dual
// tolerance leave open (PolledClp): a chain of big-M relations claimed a
// unit short (802571).
// INCONSISTENT where -x0 - 44560523 x1 + 44560523 x2 == 44560520 holds at
// x0 = 3, x1 = 0, x2 = 1: the integrality tolerance lowered under the
// primal one, the root's x1 = 4.5e-8 was branched on, the branch x1 <= 0
// left it within the primal tolerance of its bound, and the node was
// closed when the rounded point missed the row; the primal tolerance now
// follows the integrality one under the row's step (1451121).
// iif(x1 != 0, -692457 x0, 7574773 x1) - x0 maximized under
// |-209959968 x0| - 3 x2 <= 209959965, and a max of an iif over x1
// 1550230 != 45904877 x1 beside 0.5 x0, were claimed OPTIMAL at 1 and 1.5
// where 692458 and 535834.5 are, once the zero propagation no longer ran
// beside a known point: CBC's two-step MIR cuts over the products' columns
// of tens of millions had cut the optimum off, and the search leaves that
// generator out there (1601059, 1604103).
// CLP, unscaled, refused the pivot raising the copy of 30021317 x1 -
// 178894 x0 (at 2^-19 in its row) and reported the root of max min(...,
// 68440170 x1 - x0 - 73270324) optimal at 89706163 for 240170536: an LP
// stopped short with a column at a bound priced to improve is solved
// again scaled, then unscaled (1810779).
// Held since a scaled re-solve's answer that meets the unscaled solve's
// tolerances stands, and CBC's cutoff increment is a hair of the least
// magnitude the objective takes over the columns' bounds: iif(5639350 x1
// == 13785118 b4, 307720 x1, min(-6231221 x3, 37805821 x1)) + x3
// maximized, whose root after CBC's cuts the unscaled simplex took for
// infeasible, its basis computed 8.4e-7 off a row of copies near 1.4e7,
// claimed OPTIMAL 2 where 3 is (1510636); and -x0 - 68187 iif(1844103 x2
// != 262521693 x3, -1549400 x0, 1549400 x3) minimized, whose relaxation
// at -7.2e10 made an increment of 7.2 that cut the root at -2 off under
// the feasibility pump's 0, claimed OPTIMAL 0 where -2 is (1600015); both
// had ended FEASIBLE since their LPs were found stopped short, the second
// over a row's rounding read as a move. Held since the runs of a lowered
// integrality tolerance go without CBC's two-step MIR cuts: comparisons of
// integer-like multiples past 1e7 beside the products of iifs' binaries,
// -3 x2 + iif(b4, -215138 x1, iif(-524886 x1 >= 42503556 x2, -107569 x2,
// 103497911 x3)) claimed OPTIMAL 0 where -2151386 is, the root's cut
// 0.99896 b >= 0.99896 past the optimum (1405288), and one of 773584414 x1
// against 341325 x0 OPTIMAL 281606923 where -1 is (1352400).
// Still refuted past the committed range: chains of big-M relations
// claimed a unit short (2656, 5716, nondeterministic); prices passed on through
// integer columns the relaxation holds basic, 4 b + x2 <= 4 and 2 x1 + x2
// >= 3 passing the cost of b to x1 at 0.5 and x4 = 8830411 x1 pricing a
// unit of x4 at 5.7e-8, the unscaled root stopped at -0.25 where -1 is
// (900752; held while every node's LP was settled, which lost 1101467);
// and an equality of a min of multiples near 1.1e9 read within its window,
// whose rows leave 605393975 x3 + 206113527 x0 <= 2833802953 over x3 in
// [3, 4], the node of the optimum (4, 1) dropped by CBC with a point one
// unit short (8001).
// Held since an integer's substitution keeps its rows' products under
// 2^53: min(-51143415 x1, 258144 x2) - x3 == -255717073, whose one point
// (x1 = 5, x3 = -2) the presolve proved infeasible, x3 rewritten over the
// min's result into a row whose constant 1.3078e16 rounded (1358697);
// and since an integer's aggregation does too: 21050602 x2 -
// max(-466254991 x1, 6741489 x2) - x1 == -974611184, feasible at x1 = x2
// = -2, answered INCONSISTENT with "ls" 0 where the aggregator put x1 =
// 932509980 - s into s = -466254991 x1 as a row of constant 4.3e17
// (2535968). A root LP after probing, unscaled under a primal tolerance of
// 9.7e-10, ended infeasible by 1.2e-7 on a row whose terms reach 2e9 (its
// last bit 2.4e-7), scaled too, and OPTIMAL -1808526764 stood where x0 = 4
// gives -2363755780 (2567757). The feasibility pump's point (0, 0) under
// 40012539.5 x0 - 116825242.5 x1 <= -3e-6 was taken as CBC's incumbent, cut
// off the branch of the optimum, then dropped: INCONSISTENT where -1671655
// is feasible (2602379).
const std::vector<std::uint32_t> kPriceChainFaults = {
    4934,    5579,    8973,    11623,   12953,   13335,   13878,   15391,   17887,   19894,   802571,
    903069,  903658,  1101467, 1303847, 1352400, 1405056, 1405288, 1407678, 1451121, 1510636, 1600015,
    1601059, 1604103, 1810779, 1358697, 2535968, 2567757, 2602379};
// Equalities whose integer terms cancel, refuted once: INCONSISTENT where
// the presolve's fold of the fixed integers at nearest, in the order it met
// them, lost the residue of a few units in the last place that the float's
// term meets within the row's window (1291); and INCONSISTENT where the
// fixed integers fold to a constant past 1e11 beside the float's term
// (-641489855741.6001 y0 - 2886704350837.2002 = 0 at 605041): the model
// reads the row as 0 at y0 = -4.5, the exact row 2^-12 away, and the rows
// extracted without the rounding of the model's reading held no point
// within the window of 1.9e-6 (605041, 606229, 614539), as where the terms
// stay below 1e11 (-97513109176.780014 x0 - 195026218353.56003 x1 +
// 97513109176.780014 x2 - 65008739451.186676 y0 = 0 at 706605; 718746).
// A slack's bound row written as g / a + b <= 0 under the presolve's
// upward rounding: 4.55e11 x0 + 4.55e11 x2 - x4 == -9.1e11 with x2 <= -2,
// met at x0 = 0 in the doubles, became -x0 + 0.6 x4 + 2.2e-16 <= 0, and
// OPTIMAL -1.375 stood where the optimum is -0.875 (1700418). The graph's
// LP of -2.19e12 y0 + w == -3.29e12, its integers fixed, took CLP's
// verdict on its exact rows for one over the windows: INCONSISTENT where
// 2.75 is feasible (1803372).
const std::vector<std::uint32_t> kCancellingRowFaults = {1291,   605041, 606229,  614539,
                                                         706605, 718746, 1700418, 1803372};

// `count` seeds from firstSeed(), those of `faults` left out.
std::vector<std::uint32_t> rangeWithout(std::uint32_t count, const std::vector<std::uint32_t>& faults) {
  std::vector<std::uint32_t> seeds;
  for (const std::uint32_t s : range(count)) {
    if (std::find(faults.begin(), faults.end(), s) == faults.end()) seeds.push_back(s);
  }
  return seeds;
}

class ClaimSoundnessTest : public ScratchFolderApiTest {};

TEST_F(ClaimSoundnessTest, WideExpressionModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(200, kWideFaults), "wide expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Wide);
  });
  // The draw reaches the claims it judges.
  EXPECT_GT(t.solves, 200);
  EXPECT_GT(t.optimal, 100);
  EXPECT_GT(t.inconsistent, 20);
}

// The opening comment of a failing expression model names its family as
// claim_oracle takes it; the wide products, past the end of a table of
// four names, once printed bytes of whatever lay beyond it.
TEST_F(ClaimSoundnessTest, EveryExpressionFamilyIsNamedAsTheOracleTakesIt) {
  struct Case {
    ExpressionModel::Family family;
    const char* name;
  };
  const Case cases[] = {{ExpressionModel::Family::Wide, "wide"},
                        {ExpressionModel::Family::Small, "small"},
                        {ExpressionModel::Family::WideRows, "wide-rows"},
                        {ExpressionModel::Family::SmallRows, "small-rows"},
                        {ExpressionModel::Family::WideProducts, "wide-products"},
                        {ExpressionModel::Family::PriceChains, "price-chains"}};
  for (const Case& c : cases) EXPECT_STREQ(claims::familyName(c.family), c.name);
}

TEST_F(ClaimSoundnessTest, SmallExpressionModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(200, kSmallFaults), "small expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Small);
  });
  EXPECT_GT(t.solves, 200);
  EXPECT_GT(t.optimal, 100);
  EXPECT_GT(t.inconsistent, 20);
}

TEST_F(ClaimSoundnessTest, WideRowModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(150, kWideRowFaults), "wide rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::WideRows);
  });
  EXPECT_GT(t.solves, 100);
  EXPECT_GT(t.optimal, 50);
}

TEST_F(ClaimSoundnessTest, SmallRowModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(150, kSmallRowFaults), "small rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::SmallRows);
  });
  EXPECT_GT(t.solves, 100);
  EXPECT_GT(t.optimal, 50);
}

// Integers near 2^31.5, 3e9, 2^31 and 2^32 beside small ones: products
// near 2^63 and 1e10 under exact comparisons ((x2 * x0) * -3 !=
// -54666009017 had been proven at 5 where 6 is feasible).
TEST_F(ClaimSoundnessTest, WideProductModelsHoldEveryClaim) {
  const Tally t = runSeeds(range(150), "wide products", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::WideProducts);
  });
  EXPECT_GT(t.solves, 150);
  EXPECT_GT(t.optimal, 75);
}

TEST_F(ClaimSoundnessTest, FloatModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(200, kFloatFaults), "float models",
                           [](std::uint32_t seed) { return claims::checkFloatSeed(seed); });
  EXPECT_GT(t.solves, 200);
  EXPECT_GT(t.optimal, 100);
}

TEST_F(ClaimSoundnessTest, FloatModelsComparedAtTheirBoxEndsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(150, kFloatEdgeFaults), "float models at their box ends",
                           [](std::uint32_t seed) { return claims::checkFloatSeed(seed, 1, true); });
  EXPECT_GT(t.solves, 150);
  EXPECT_GT(t.optimal, 75);
}

// The same over boxes scaled by a power of two up to 2^20: the model's
// windows follow its operands' magnitudes, past the one at magnitude 1.
TEST_F(ClaimSoundnessTest, FloatModelsOverScaledBoxesHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(150, kFloatScaledFaults), "float models over scaled boxes",
                           [](std::uint32_t seed) { return claims::checkFloatSeed(seed, 1, true, true); });
  EXPECT_GT(t.solves, 150);
  EXPECT_GT(t.optimal, 75);
}

// max(max(c, b), x) != x, c = halves / 2.
int nestedMax(claims::FloatModel& m, int x, int halves) {
  const int inner = m.apply(VN_OPERATOR_MAX, {m.number(claims::fraction(halves, 2)), m.b()});
  return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MAX, {inner, x}), x});
}

// A float x compared with a min or max of x and a boolean or an integer:
// the comparison's sides (x4 = (d <= -t), x5 = (d >= t) of d = max(b, x) -
// x for !=) are tied by a row, and the extremum's selectors by their choice
// row, so that the library's binaries there slip by its primal tolerance,
// not by its integrality tolerance. Lowering that tolerance under the
// comparison's band once let the library drop the node of b = 1 and bound
// maximize x under max(max(-1.5, b), x) != x at -1e-6, where 0.999998 is
// feasible. Each model, at each of the four settings, against the exact
// supremum over x's cells.
TEST_F(ClaimSoundnessTest, ComparisonsOfXWithAnExtremumOfXHoldEveryClaim) {
  using Model = claims::FloatModel;
  struct Case {
    const char* text;
    int lo, hi, shift, nLow, nWidth;  // x over [lo, hi] eighths times 2^shift
    bool maximize;
    // The constraint; the objective is x.
    int (*constraint)(Model& m, int x);
  };
  const Case cases[] = {
      {"max(max(-1.5, b), x) != x", -36, 32, 4, -2, 1, true, [](Model& m, int x) { return nestedMax(m, x, -3); }},
      {"max(max(-1.5, b), x) != x", -64, 64, 0, 0, 0, true, [](Model& m, int x) { return nestedMax(m, x, -3); }},
      {"max(max(-1.5, b), x) != x", -24, 32, 5, 0, 0, true, [](Model& m, int x) { return nestedMax(m, x, -3); }},
      {"max(max(-0.5, b), x) != x", -40, 100, 3, 0, 0, true, [](Model& m, int x) { return nestedMax(m, x, -1); }},
      {"max(b, x) != x", -36, 32, 4, 0, 0, true,
       [](Model& m, int x) { return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MAX, {m.b(), x}), x}); }},
      {"max(b, x) != x", -24, 32, 5, 0, 0, true,
       [](Model& m, int x) { return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MAX, {m.b(), x}), x}); }},
      {"x != max(x, b)", -36, 32, 4, 0, 0, true,
       [](Model& m, int x) { return m.apply(VN_OPERATOR_NEQ, {x, m.apply(VN_OPERATOR_MAX, {x, m.b()})}); }},
      {"min(b, x) != x", -32, 36, 4, 0, 0, false,
       [](Model& m, int x) { return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MIN, {m.b(), x}), x}); }},
      {"min(min(2.5, b), x) != x", -32, 36, 4, 0, 0, false,
       [](Model& m, int x) {
         const int inner = m.apply(VN_OPERATOR_MIN, {m.number(claims::fraction(5, 2)), m.b()});
         return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MIN, {inner, x}), x});
       }},
      {"max(n, x) != x", -36, 32, 4, -2, 1, true,
       [](Model& m, int x) { return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MAX, {m.n(), x}), x}); }},
      {"max(b, x) > x", -36, 32, 4, 0, 0, true,
       [](Model& m, int x) { return m.apply(VN_OPERATOR_GT, {m.apply(VN_OPERATOR_MAX, {m.b(), x}), x}); }},
      {"max(b, prod(0.5, x)) != prod(0.5, x)", -36, 32, 5, 0, 0, true,
       [](Model& m, int x) {
         const int half = m.apply(VN_OPERATOR_PROD, {m.number(claims::fraction(1, 2)), x});
         const int twin = m.apply(VN_OPERATOR_PROD, {m.number(claims::fraction(1, 2)), x});
         return m.apply(VN_OPERATOR_NEQ, {m.apply(VN_OPERATOR_MAX, {m.b(), half}), twin});
       }},
      {"abs(max(b, x)) != abs(x)", -36, 32, 4, 0, 0, true,
       [](Model& m, int x) {
         const int extremum = m.apply(VN_OPERATOR_ABS, {m.apply(VN_OPERATOR_MAX, {m.b(), x})});
         return m.apply(VN_OPERATOR_NEQ, {extremum, m.apply(VN_OPERATOR_ABS, {x})});
       }},
  };
  const std::vector<claims::SolveSettings> settings = everySetting();
  Tally total;
  for (const Case& c : cases) {
    Model model(0);
    model.box(c.lo, c.hi, c.shift, c.nLow, c.nWidth);
    const int x = model.x();
    model.written(x, c.constraint(model, x), c.maximize);
    const std::string name = std::string(c.maximize ? "maximize" : "minimize") + " x under " + c.text;
    const SeedOutcome out = claims::checkFloatModel(model, name, settings);
    total.add(out.tally);
    EXPECT_EQ(out.tally.skipped, 0) << c.text;
    EXPECT_TRUE(out.failures.empty()) << c.text << ":\n" << out.failures << out.model;
  }
  std::printf("%s\n", total.line("comparisons of x with an extremum of x").c_str());
  // Every model has a feasible point and the solves claim bounds on it.
  EXPECT_EQ(total.feasibleModels, static_cast<long long>(std::size(cases)));
  EXPECT_GE(total.bounds, static_cast<long long>(std::size(cases) * settings.size()));
}

// A comparison of a sum s = sum(x, f, iif(b, x, -2)) with a threshold t,
// f a term the presolve finds fixed at a value past 1 (abs(3.5), abs(1000),
// an integer fixed at 4, a nested sum(3.5, b)): the model reads ==, <= and
// >= within 2e-6 max(1, |s|, |t|) there, f being no constant written in s,
// and the graph's sum, once f is folded into its constant, within 2e-6
// times that constant. t is a constant, or sum(4, iif(b, 0.5, t - 4)), whose
// written 4 the model reads too (the fold of abs(1000) would then read
// 1000 where the model reads 4). At b = 0 the threshold lies where x =
// 0.125, and the objective is x on the side where the comparison is false:
// maximized when it is true above, minimized when it is true below, so that
// the optimum lies at the window's edge the model reads. The window of 7e-6
// the fold read at 1.625 cut exp(x) off 3.75e-6 short of the model's edge
// (float seed 1155537). Each spelling, each side, at each of the four
// settings, against the exact supremum over x's cells.
TEST_F(ClaimSoundnessTest, ComparisonsOverASumWhoseFixedTermFoldsHoldEveryClaim) {
  using Model = claims::FloatModel;
  struct Fixed {
    const char* text;
    int nLow;                // n is fixed at nLow
    claims::Rational shift;  // f - 2 at b = 0
    int (*term)(Model& m);
  };
  const Fixed fixedTerms[] = {
      {"abs(3.5)", -2, claims::fraction(3, 2),
       [](Model& m) { return m.apply(VN_OPERATOR_ABS, {m.number(claims::fraction(7, 2))}); }},
      {"abs(1000)", -2, 998, [](Model& m) { return m.apply(VN_OPERATOR_ABS, {m.number(1000)}); }},
      {"n", 4, 2, [](Model& m) { return m.n(); }},
      {"sum(3.5, b)", -2, claims::fraction(3, 2),
       [](Model& m) { return m.apply(VN_OPERATOR_SUM, {m.number(claims::fraction(7, 2)), m.b()}); }},
  };
  struct Spelling {
    const char* text;  // s and t as written
    int op;
    bool sumFirst;
    bool trueAbove;  // true for the larger x
  };
  const Spelling spellings[] = {
      {"s >= t", VN_OPERATOR_GEQ, true, true},   {"t <= s", VN_OPERATOR_LEQ, false, true},
      {"s > t", VN_OPERATOR_GT, true, true},     {"t < s", VN_OPERATOR_LT, false, true},
      {"s <= t", VN_OPERATOR_LEQ, true, false},  {"t >= s", VN_OPERATOR_GEQ, false, false},
      {"s < t", VN_OPERATOR_LT, true, false},    {"t > s", VN_OPERATOR_GT, false, false},
  };
  const std::vector<claims::SolveSettings> settings = everySetting();
  Tally total;
  int models = 0;
  for (const Fixed& f : fixedTerms) {
    for (const Spelling& w : spellings) {
      for (const bool writtenFour : {false, true}) {
        Model model(0);
        model.box(-28, 4, 0, f.nLow, 0);
        const int x = model.x();
        const int choice = model.apply(VN_OPERATOR_IF, {model.b(), x, model.number(-2)});
        const int sum = model.apply(VN_OPERATOR_SUM, {x, f.term(model), choice});
        const claims::Rational edge = f.shift + claims::fraction(1, 8);
        const int threshold =
            writtenFour ? model.apply(VN_OPERATOR_SUM,
                                      {model.number(4), model.apply(VN_OPERATOR_IF, {model.b(), model.number(claims::fraction(1, 2)),
                                                                                     model.number(edge - 4)})})
                        : model.number(edge);
        const int test = w.sumFirst ? model.apply(w.op, {sum, threshold}) : model.apply(w.op, {threshold, sum});
        // The true side reads a constant the false side's edge beats.
        const int other = model.number(w.trueAbove ? -4 : 1);
        model.written(model.apply(VN_OPERATOR_IF, {test, other, x}), -1, w.trueAbove);
        const std::string name = std::string(w.trueAbove ? "maximize" : "minimize") + " iif(" + w.text + ", " +
                                 (w.trueAbove ? "-4" : "1") + ", x), s = sum(x, " + f.text + ", iif(b, x, -2)), t " +
                                 (writtenFour ? "sum(4, iif(b, 0.5, t - 4))" : "a constant");
        const SeedOutcome out = claims::checkFloatModel(model, name, settings);
        total.add(out.tally);
        ++models;
        EXPECT_EQ(out.tally.skipped, 0) << name;
        EXPECT_TRUE(out.failures.empty()) << name << ":\n" << out.failures << out.model;
      }
    }
  }
  std::printf("%s\n", total.line("comparisons over a sum whose fixed term folds").c_str());
  EXPECT_EQ(total.feasibleModels, models);
  EXPECT_GE(total.bounds, static_cast<long long>(models) * static_cast<long long>(settings.size()));
}

TEST_F(ClaimSoundnessTest, ScaledRowLpFilesHoldEveryClaim) {
  const std::filesystem::path folder = file("");
  const Tally t = runSeeds(rangeWithout(150, kLpFaults), "LP files",
                           [&](std::uint32_t seed) { return claims::checkLpSeed(seed, folder); });
  EXPECT_GT(t.solves, 250);
  EXPECT_GT(t.optimal, 100);
}

// Fixed-charge models of big-M rows (big-Ms from 10 to 1e7, demands from 0.1
// to 1e4), whose optimum the LP/MIP library's mixed-integer rounding cut
// off where the presolve had strengthened a big-M to its float's reach: the
// row's window, which the strengthened coefficient had taken up, read as 0.
TEST_F(ClaimSoundnessTest, FixedChargeLpFilesHoldEveryClaim) {
  const std::filesystem::path folder = file("");
  const Tally t = runSeeds(range(300), "fixed-charge LP files", [&](std::uint32_t seed) {
    return claims::checkLpSeed(seed, folder, 1, claims::LpFamily::FixedCharge);
  });
  EXPECT_GT(t.solves, 500);
  EXPECT_GT(t.optimal, 400);
  EXPECT_GT(t.inconsistent, 10);
}

// Big-M rows of integral big-Ms from 1e5 to 1e8 beside general integers
// (LpModel::drawBigMIntegers): a binary within the integrality tolerance of
// 0 carries a whole unit of its quantity from a big-M of 1e6 on, so that the
// claims stand only where the presolve's strengthening brings the big-M to
// the quantity's cap below it (x - 1000000 y <= 0 beside x <= 400000, whose
// proof the gate withheld on the big-M as written).
TEST_F(ClaimSoundnessTest, BigMIntegerLpFilesHoldEveryClaim) {
  const std::filesystem::path folder = file("");
  const Tally t = runSeeds(range(300), "big-M integer LP files", [&](std::uint32_t seed) {
    return claims::checkLpSeed(seed, folder, 1, claims::LpFamily::BigMIntegers);
  });
  EXPECT_GT(t.solves, 500);
  EXPECT_GT(t.optimal, 150);
}

// Equalities of 1e8 to 1e13 whose three integer terms cancel at a point but
// for their roundings, s (h0 x0 + h1 x1 + h2 x2 + hy y0) = 0 written in the
// doubles of h s (LpModel::drawCancellingRows): the constant the presolve
// folds from the fixed integers is their exact sum, which the float's term
// meets within the row's window of 2e-6.
TEST_F(ClaimSoundnessTest, CancellingRowLpFilesHoldEveryClaim) {
  const std::filesystem::path folder = file("");
  const Tally t = runSeeds(rangeWithout(300, kCancellingRowFaults), "cancelling-row LP files",
                           [&](std::uint32_t seed) {
                             return claims::checkLpSeed(seed, folder, 1, claims::LpFamily::CancellingRows);
                           });
  EXPECT_GT(t.solves, 500);
  EXPECT_GT(t.optimal, 400);
}

// A small term beside multiples of 1e5 to 1e9 of integers of small ranges,
// the price it sets on a unit of a multiple passed through 2 to 4 rows or
// relations (ExpressionModel::Family::PriceChains): min(a x, b y) - y
// under x + y >= 8, b = 16305229, had been proven at 0 where -10 is the
// optimum, the row b y - t == 0 pricing a unit of t under the library's
// dual tolerance.
TEST_F(ClaimSoundnessTest, PriceChainModelsHoldEveryClaim) {
  const Tally t = runSeeds(rangeWithout(300, kPriceChainFaults), "price chains", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::PriceChains);
  });
  EXPECT_GT(t.solves, 500);
  EXPECT_GT(t.optimal, 300);
}

// A product divided by a constant past 1e10 leaves the objective a
// coefficient below the presolve's zero, on a term reaching 9e-4 or more:
// minimize dist(C, x) * b / -D, x in [1, 4], b bool, whose optimum
// -(C - 1) / D is at b = 1. The claims (the bound, an OPTIMAL value) keep
// it, with the mixed-integer engine alone and at defaults.
TEST_F(ClaimSoundnessTest, AProductDividedByAFarConstantKeepsItsObjective) {
  struct Case {
    std::int64_t c;
    std::int64_t d;
  };
  const Case cases[] = {{50360163, 55959420677}, {3000000001, 20000000000}, {900000000000, 1000000000000}};
  for (const Case& k : cases) {
    for (const bool localSearch : {false, true}) {
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 1), vn_create_int_constant(m, 4));
      const int b = vn_create_expression(m, VN_OPERATOR_BOOL);
      int distOperands[] = {vn_create_int_constant(m, k.c), x};
      const int dist = vn_create_expression_n(m, VN_OPERATOR_DIST, distOperands, 2);
      int maxOperands[] = {b, vn_create_int_constant(m, 0)};
      int prodOperands[] = {dist, vn_create_expression_n(m, VN_OPERATOR_MAX, maxOperands, 2)};
      int divOperands[] = {vn_create_expression_n(m, VN_OPERATOR_PROD, prodOperands, 2), vn_create_int_constant(m, -k.d)};
      const int f = vn_create_expression_n(m, VN_OPERATOR_DIV, divOperands, 2);
      vn_add_objective(m, f, VN_OBJECTIVE_MINIMIZE);
      vn_close(m);
      if (!localSearch) vn_attrs_set_int(vn_params(m), "ls", 0);
      solveQuietly(m, 1, 30);
      const double optimum = -static_cast<double>(k.c - 1) / static_cast<double>(k.d);
      const std::string what = "minimize dist(" + std::to_string(k.c) + ", x) * max(b, 0) / -" + std::to_string(k.d) +
                               (localSearch ? " at defaults" : " with \"ls\" 0");
      VnSolution* s = vn_best_solution(m);
      const double bound = vn_solution_double_objective_bound(s, 0);
      EXPECT_LE(bound, optimum + 1e-12 * std::fabs(optimum)) << what;
      if (vn_solution_status(s) == VN_SOLUTION_STATUS_OPTIMAL) {
        // Within the default gap limit, 1e-4, relative above 1 only.
        EXPECT_NEAR(vn_solution_double_value(s, f), optimum, 1e-4 * std::max(1.0, std::fabs(optimum))) << what;
      }
    }
  }
}

// A remainder of a product far from 0 whose branching asks for two
// integers within 1e-9 relative: maximize ((-1 + b0 + x) * iif(b2, -1, z))
// % m over x in [o, o + 2], z fixed at 0, whose product's big-M past 2e9
// keeps it from the library's MIP. The own tree once branched down on the
// sum at o + 1.9999995, fixed the child [o, o + 1] at one of its two
// integers and claimed OPTIMAL one unit short (o = -3037000497, m = 7). Each claim keeps
// the optimum found by enumeration, on 1 and 4 threads, at defaults and
// with "ls" 0.
TEST_F(ClaimSoundnessTest, ARemainderOfAFarProductKeepsBothIntegersOfABranch) {
  struct Case {
    std::int64_t o;
    std::int64_t m;
  };
  const Case cases[] = {{-3037000497, 7}, {-3037000497, 6},  {3037000494, 7},
                        {-4294967299, 9}, {-2147483651, 5}, {-6074000999, 7}};
  for (const Case& k : cases) {
    std::int64_t optimum = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t b0 = 0; b0 <= 1; ++b0) {
      for (std::int64_t x = k.o; x <= k.o + 2; ++x) {
        for (std::int64_t b2 = 0; b2 <= 1; ++b2) optimum = std::max(optimum, ((-1 + b0 + x) * -b2) % k.m);
      }
    }
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {false, true}) {
        OptimizerPtr o = createOptimizer();
        VnOptimizer* m = o.get();
        const int b0 = vn_create_expression(m, VN_OPERATOR_BOOL);
        const int x =
            vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, k.o), vn_create_int_constant(m, k.o + 2));
        const int b2 = vn_create_expression(m, VN_OPERATOR_BOOL);
        const int z = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 0));
        int sumOperands[] = {vn_create_int_constant(m, -1), b0, x};
        int prodOperands[] = {vn_create_expression_n(m, VN_OPERATOR_SUM, sumOperands, 3),
                              vn_create_expression_3(m, VN_OPERATOR_IF, b2, vn_create_int_constant(m, -1), z)};
        const int product = vn_create_expression_n(m, VN_OPERATOR_PROD, prodOperands, 2);
        const int f = vn_create_expression_2(m, VN_OPERATOR_MOD, product, vn_create_int_constant(m, k.m));
        vn_add_objective(m, f, VN_OBJECTIVE_MAXIMIZE);
        vn_close(m);
        if (!localSearch) vn_attrs_set_int(vn_params(m), "ls", 0);
        solveQuietly(m, threads, 30);
        const std::string what = "maximize ((-1 + b0 + x) * iif(b2, -1, z)) % " + std::to_string(k.m) + ", x in [" +
                                 std::to_string(k.o) + ", " + std::to_string(k.o + 2) + "], " +
                                 std::to_string(threads) + " threads" + (localSearch ? " at defaults" : " with \"ls\" 0");
        VnSolution* s = vn_best_solution(m);
        EXPECT_GE(vn_solution_int_objective_bound(s, 0), optimum) << what;
        if (vn_solution_status(s) == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_EQ(vn_solution_int_value(s, f), optimum) << what;
        }
      }
    }
  }
}

// A float row whose tolerance window moves a rounding: maximize ceil(v)
// under v == -1.000001 (v = x, or 2x + n with an integer n), which the
// model accepts for |v + 1.000001| <= 2e-6 max(1, |v|, 1.000001), up to v =
// -0.999998999998; ceil(v) is 0 from v > -0.999999 on (its own tolerance of
// 1e-6), so points the model accepts give 0 where the row as written gives
// -1, only within the last hundredth of the window. The bound covers 0 and
// an OPTIMAL claim is 0, at defaults and with "ls" 0; a witness of value 0
// is checked by the model itself.
TEST_F(ClaimSoundnessTest, ARowsToleranceWindowThatMovesARoundingBoundsTheSolve) {
  struct Case {
    const char* text;
    bool sum;            // v = 2x + n, else v = x
    bool constantFirst;  // the constant on the left of ==
    double xLow, xHigh;
    double witnessX;
    std::int64_t witnessN;
  };
  const Case cases[] = {
      {"ceil(x), x == -1.000001", false, false, -2.0, 0.0, -0.999998999999, 1},
      {"ceil(x), -1.000001 == x", false, true, -2.0, 0.0, -0.999998999999, 1},
      {"ceil(2x + n), 2x + n == -1.000001, n in [1, 2]", true, false, -1.875, -0.625, -0.9999994999995, 1},
  };
  for (const Case& k : cases) {
    // The model into `m`: its x, n, constraint and objective.
    struct Built {
      int x, n, constraint, f;
    };
    const auto build = [&k](VnOptimizer* m) {
      Built b{};
      b.x = vn_create_expression_2(m, VN_OPERATOR_FLOAT, vn_create_double_constant(m, k.xLow),
                                   vn_create_double_constant(m, k.xHigh));
      b.n = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 1), vn_create_int_constant(m, 2));
      int v = b.x;
      if (k.sum) {
        int prodOperands[] = {vn_create_int_constant(m, 2), b.x};
        int sumOperands[] = {vn_create_expression_n(m, VN_OPERATOR_PROD, prodOperands, 2), b.n};
        v = vn_create_expression_n(m, VN_OPERATOR_SUM, sumOperands, 2);
      }
      const int c = vn_create_double_constant(m, -1.000001);
      int eqOperands[] = {k.constantFirst ? c : v, k.constantFirst ? v : c};
      b.constraint = vn_create_expression_n(m, VN_OPERATOR_EQ, eqOperands, 2);
      vn_add_constraint(m, b.constraint);
      b.f = vn_create_expression_1(m, VN_OPERATOR_CEIL, v);
      vn_add_objective(m, b.f, VN_OBJECTIVE_MAXIMIZE);
      return b;
    };
    {
      // The witness, in a model closed without preprocessing.
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      vn_attrs_set_int(vn_params(m), "verbosity", 0);
      vn_attrs_set_bool(vn_params(m), "preprocessingEnabled", false);
      const Built b = build(m);
      vn_close(m);
      VnSolution* r = vn_best_solution(m);
      vn_solution_set_double_value(r, b.x, k.witnessX);
      vn_solution_set_int_value(r, b.n, k.witnessN);
      EXPECT_FALSE(vn_solution_is_violated(r, b.constraint)) << k.text << ": the witness";
      EXPECT_EQ(vn_solution_int_value(r, b.f), 0) << k.text << ": the witness";
      expectNoError();
    }
    for (const bool localSearch : {true, false}) {
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      const Built b = build(m);
      vn_close(m);
      if (!localSearch) vn_attrs_set_int(vn_params(m), "ls", 0);
      solveQuietly(m, 1, 1);
      const std::string what = std::string(k.text) + (localSearch ? " at defaults" : " with \"ls\" 0");
      VnSolution* s = vn_best_solution(m);
      const int status = vn_solution_status(s);
      ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << what;
      EXPECT_GE(vn_solution_int_objective_bound(s, 0), 0) << what;
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(vn_solution_int_value(s, b.f), 0) << what;
      }
    }
  }
}

// Integer sums past 2^53 whose fold in doubles rounds at each step: a
// constant 2^53 - 1 or -(2^53 - 1) plus two decisions, under a constraint
// on the sum. The solve ends without an error of the local search's own
// checks (the sum once fell below its bounds), and the sum read back is the
// decisions' exact sum rounded once.
TEST_F(ClaimSoundnessTest, AnIntegerSumPast2To53StaysWithinItsBounds) {
  struct Case {
    std::int64_t constant;
    std::int64_t aLow;
    std::int64_t bLow;
  };
  const Case cases[] = {{9007199254740991, 46988726, 1},
                        {-9007199254740991, -46988729, -4},
                        {9007199254740991, 3, 1000000000001}};
  for (const Case& k : cases) {
    for (const int threads : {1, 4}) {
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      const int a = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, k.aLow),
                                           vn_create_int_constant(m, k.aLow + 3));
      const int b = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, k.bLow),
                                           vn_create_int_constant(m, k.bLow + 3));
      int sumOperands[] = {b, a, vn_create_int_constant(m, k.constant)};
      const int sum = vn_create_expression_n(m, VN_OPERATOR_SUM, sumOperands, 3);
      int neqOperands[] = {sum, vn_create_int_constant(m, 21)};
      vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_NEQ, neqOperands, 2));
      int objOperands[] = {a, b};
      const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, objOperands, 2);
      vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
      vn_close(m);
      solveQuietly(m, threads, 30);
      const std::string what = "sum(b, a, " + std::to_string(k.constant) + "), a from " + std::to_string(k.aLow) +
                               ", b from " + std::to_string(k.bLow) + ", " + std::to_string(threads) + " threads";
      VnSolution* s = vn_best_solution(m);
      ASSERT_NE(vn_solution_status(s), VN_SOLUTION_STATUS_INFEASIBLE) << what;
      const __int128 exact = static_cast<__int128>(vn_solution_int_value(s, a)) + vn_solution_int_value(s, b) + k.constant;
      EXPECT_EQ(static_cast<double>(vn_solution_int_value(s, sum)), static_cast<double>(exact)) << what;
      // The optimum a + b, within the default gap limit (1e-4, relative
      // above 1).
      const double optimum = static_cast<double>(k.aLow + k.bLow + 6);
      EXPECT_LE(static_cast<double>(vn_solution_int_value(s, objective)), optimum) << what;
      EXPECT_GE(static_cast<double>(vn_solution_int_value(s, objective)),
                optimum - 1e-4 * std::max(1.0, std::fabs(optimum))) << what;
    }
  }
}

// The same inside a row of values near 2^53: x2 - abs(x3 + x4 + 2^53 - 1)
// - x5 != c, maximizing -b0 + abs(x1 - x1), at defaults on 4 threads; the
// local search's set-up once failed its own check there.
TEST_F(ClaimSoundnessTest, ARowOfSumsPast2To53IsSolvedWithoutAnError) {
  for (const int threads : {1, 4}) {
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    const auto decision = [m](std::int64_t lo, std::int64_t hi) {
      return vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, lo), vn_create_int_constant(m, hi));
    };
    const int b0 = vn_create_expression(m, VN_OPERATOR_BOOL);
    const int x1 = decision(-830494906, -830494903);
    const int x2 = decision(-9007199254740990, -9007199254740987);
    const int x3 = decision(1, 4);
    const int x4 = decision(46988726, 46988728);
    const int x5 = decision(3021585716816339, 3021585716816340);
    int innerOperands[] = {x3, x4, vn_create_int_constant(m, 9007199254740991)};
    int absOperands[] = {vn_create_expression_n(m, VN_OPERATOR_SUM, innerOperands, 3)};
    const int absSum = vn_create_expression_n(m, VN_OPERATOR_ABS, absOperands, 1);
    int rowOperands[] = {x2, vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), absSum),
                         vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), x5)};
    int neqOperands[] = {vn_create_expression_n(m, VN_OPERATOR_SUM, rowOperands, 3),
                         vn_create_int_constant(m, -21035984273287048)};
    vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_NEQ, neqOperands, 2));
    int differenceOperands[] = {x1, x1};
    int absDifference[] = {vn_create_expression_n(m, VN_OPERATOR_SUB, differenceOperands, 2)};
    int objectiveOperands[] = {vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), b0),
                               vn_create_expression_n(m, VN_OPERATOR_ABS, absDifference, 1)};
    const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, objectiveOperands, 2);
    vn_add_objective(m, objective, VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    solveQuietly(m, threads, 30);
    VnSolution* s = vn_best_solution(m);
    ASSERT_NE(vn_solution_status(s), VN_SOLUTION_STATUS_INFEASIBLE) << threads << " threads";
    EXPECT_EQ(vn_solution_int_value(s, objective), 0) << threads << " threads";
  }
}

// An objective whose constant is near 2^62 beside a boolean's unit:
// maximize -C - iif(b1, b2, D), D near 4.6e18, whose optimum -C is at
// b1 = 1, b2 = 0. The objective's rounding (some 3e3) is past the range of
// b2, so that a bound drawn from its values (a probed slice) can fix b1 by
// the rounding: the claims keep the optimum however the solve ends.
TEST_F(ClaimSoundnessTest, AnObjectiveNear2To62KeepsTheBranchOfItsSmallTerm) {
  struct Case {
    std::int64_t c;
    std::int64_t d;
    double fraction;
  };
  const Case cases[] = {{855119951414592, 4667002606848396915, -0.375},
                        {855119951414592, 4667002606848396915, 0.0},
                        {3000000000001, 4611686018427387906, 0.25}};
  for (const Case& k : cases) {
    for (const int threads : {1, 4}) {
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      const int b1 = vn_create_expression(m, VN_OPERATOR_BOOL);
      const int b2 = vn_create_expression(m, VN_OPERATOR_BOOL);
      int farOperands[] = {vn_create_int_constant(m, k.d), vn_create_double_constant(m, k.fraction)};
      const int far = k.fraction == 0.0 ? vn_create_int_constant(m, k.d)
                                         : vn_create_expression_n(m, VN_OPERATOR_SUM, farOperands, 2);
      int iifOperands[] = {b1, b2, far};
      int subOperands[] = {vn_create_int_constant(m, -k.c), vn_create_expression_n(m, VN_OPERATOR_IF, iifOperands, 3)};
      const int f = vn_create_expression_n(m, VN_OPERATOR_SUB, subOperands, 2);
      vn_add_objective(m, f, VN_OBJECTIVE_MAXIMIZE);
      vn_close(m);
      vn_attrs_set_int(vn_params(m), "ls", 0);
      solveQuietly(m, threads, 30);
      const std::string what = "maximize -" + std::to_string(k.c) + " - iif(b1, b2, " + std::to_string(k.d) + " + " +
                               std::to_string(k.fraction) + "), " + std::to_string(threads) + " threads";
      VnSolution* s = vn_best_solution(m);
      const bool integral = k.fraction == 0.0;
      const double optimum = -static_cast<double>(k.c);
      const double bound = integral ? static_cast<double>(vn_solution_int_objective_bound(s, 0))
                                    : vn_solution_double_objective_bound(s, 0);
      EXPECT_GE(bound, optimum) << what;
      if (vn_solution_status(s) == VN_SOLUTION_STATUS_OPTIMAL) {
        const double value =
            integral ? static_cast<double>(vn_solution_int_value(s, f)) : vn_solution_double_value(s, f);
        EXPECT_NEAR(value, optimum, 1e-4 * std::fabs(optimum)) << what;
      }
    }
  }
}

// An integer sum of constants past 2^53 folded by the close: -x + x + c
// with x fixed at an odd value past 2^53 (which doubles do not hold),
// beside a constraint that gives the close's simplification work. The
// bound after the close, and after the solve, keeps the value c, minimized
// and maximized.
TEST_F(ClaimSoundnessTest, AnIntegerSumOfConstantsPast2To53KeepsItsBoundThroughTheClose) {
  struct Case {
    std::int64_t x;
    std::int64_t c;
  };
  const Case cases[] = {{-9007199254740989, -752762808}, {9007199254740993, 5}, {-4611686018427387903, 3}};
  for (const Case& k : cases) {
    for (const VnObjectiveDirection direction : {VN_OBJECTIVE_MINIMIZE, VN_OBJECTIVE_MAXIMIZE}) {
      OptimizerPtr o = createOptimizer();
      VnOptimizer* m = o.get();
      const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, k.x), vn_create_int_constant(m, k.x));
      const int b = vn_create_expression(m, VN_OPERATOR_BOOL);
      int neqOperands[] = {b, vn_create_int_constant(m, 0)};
      vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_NEQ, neqOperands, 2));
      int sumOperands[] = {vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, -1), x),
                           vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, 1), x),
                           vn_create_int_constant(m, k.c)};
      const int f = vn_create_expression_n(m, VN_OPERATOR_SUM, sumOperands, 3);
      vn_add_objective(m, f, direction);
      vn_close(m);
      const bool minimize = direction == VN_OBJECTIVE_MINIMIZE;
      const std::string what = std::string(minimize ? "minimize" : "maximize") + " -x + x + " + std::to_string(k.c) +
                               ", x = " + std::to_string(k.x);
      const auto keeps = [&](std::int64_t bound) { return minimize ? bound <= k.c : bound >= k.c; };
      const std::int64_t closed = vn_solution_int_objective_bound(vn_best_solution(m), 0);
      EXPECT_TRUE(keeps(closed)) << what << ": the bound " << closed << " after the close";
      solveQuietly(m, 1, 30);
      VnSolution* s = vn_best_solution(m);
      const std::int64_t solved = vn_solution_int_objective_bound(s, 0);
      EXPECT_TRUE(keeps(solved)) << what << ": the bound " << solved << " after the solve";
      EXPECT_EQ(vn_solution_int_value(s, f), k.c) << what;
    }
  }
}

int real(VnOptimizer* m, double v) { return vn_create_double_constant(m, v); }

// Constants near m that cancel, beside a small quotient: the graph folds
// them into one, the model rounds its sums and differences at their
// magnitudes. max x1 + (m + 1.0) + -3 / (m - 3) - (m + 3) over x1 in [2, 5]
// is 3 in the model's doubles (its sum drops the quotient beside m), and
// the close bounded it at 2.9999999986; dist(-3 / (m - 3) - ((m + 1.0) -
// (m + 3)), x0 < -1.25), minimised, is 1 - 3 / (m - 3) read at 2^31 as
// 0.9999999986, and the close bounded it at 1. Over magnitudes from 2^20
// to 2^40, each direction: the bounds after the close and after the solve
// keep the value of the solve's optimal point.
TEST_F(ClaimSoundnessTest, ConstantsThatCancelKeepTheObjectivesBoundThroughTheClose) {
  const double magnitudes[] = {1048576.0, 2147483648.0, 3037000500.0, 4294967296.0, 1099511627776.0};
  for (const double mag : magnitudes) {
    for (const bool sum : {true, false}) {
      for (const VnObjectiveDirection direction : {VN_OBJECTIVE_MINIMIZE, VN_OBJECTIVE_MAXIMIZE}) {
        OptimizerPtr o = createOptimizer();
        VnOptimizer* m = o.get();
        const std::int64_t big = static_cast<std::int64_t>(mag);
        const int x1 =
            vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 2), vn_create_int_constant(m, 5));
        int lt[] = {x1, vn_create_int_constant(m, 6)};
        vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_LT, lt, 2));
        int q[] = {vn_create_int_constant(m, -3), vn_create_int_constant(m, big - 3)};
        const int quotient = vn_create_expression_n(m, VN_OPERATOR_DIV, q, 2);
        int f = 0;
        if (sum) {
          int terms[] = {x1, real(m, mag + 1), quotient};
          int difference[] = {vn_create_expression_n(m, VN_OPERATOR_SUM, terms, 3), vn_create_int_constant(m, big + 3)};
          f = vn_create_expression_n(m, VN_OPERATOR_SUB, difference, 2);
        } else {
          int inner[] = {real(m, mag + 1), vn_create_int_constant(m, big + 3)};
          int outer[] = {quotient, vn_create_expression_n(m, VN_OPERATOR_SUB, inner, 2)};
          const int x0 = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, -big - 3),
                                                vn_create_int_constant(m, -big + 3));
          int below[] = {x0, real(m, -1.25)};
          int dist[] = {vn_create_expression_n(m, VN_OPERATOR_SUB, outer, 2),
                        vn_create_expression_n(m, VN_OPERATOR_LT, below, 2)};
          f = vn_create_expression_n(m, VN_OPERATOR_DIST, dist, 2);
        }
        vn_add_objective(m, f, direction);
        vn_close(m);
        const bool minimize = direction == VN_OBJECTIVE_MINIMIZE;
        std::ostringstream what;
        what.precision(17);
        what << (minimize ? "minimize " : "maximize ")
             << (sum ? "x1 + (m + 1.0) + -3 / (m - 3) - (m + 3)"
                     : "dist(-3 / (m - 3) - ((m + 1.0) - (m + 3)), x0 < -1.25)")
             << ", m = " << mag;
        ASSERT_NE(vn_solution_status(vn_best_solution(m)), VN_SOLUTION_STATUS_INCONSISTENT) << what.str();
        const double closed = vn_solution_double_objective_bound(vn_best_solution(m), 0);
        solveQuietly(m, 1, 30);
        VnSolution* s = vn_best_solution(m);
        ASSERT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL) << what.str();
        const double value = vn_solution_double_value(s, f);
        const auto keeps = [&](double bound) { return minimize ? bound <= value : bound >= value; };
        EXPECT_TRUE(keeps(closed)) << what.str() << ": the bound " << closed << " after the close, the value " << value;
        const double solved = vn_solution_double_objective_bound(s, 0);
        EXPECT_TRUE(keeps(solved)) << what.str() << ": the bound " << solved << " after the solve, the value " << value;
      }
    }
  }
}


// A far constant beside a small quotient in the objective: x1 - c +
// iif(b2, b3, k) / d over x1 in [c + 2, c + 3], spelled as a difference
// then a sum, as one sum and with the quotient first, for c from 2^31 to
// 2^62 either side of a power of two and quotients k / d above 1 and below
// it (one sum of the three below 2^53 only, where its doubles hold -c +
// x1). The model folds -c and the quotient's value into one constant, off
// by up to half a unit of c's last place, while the graph bounds the
// objective at the exact optimum: minimize x1 - 3037000499 + iif(b2, b3,
// 3e9) / 2147483651, optimum 2 at b2 = 1, b3 = 0, was claimed OPTIMAL at
// 3.397 once the presolve fixed x1 and the objective's probing read its
// lowest slice under the graph's bound. Minimised and maximised, on 1 and
// 4 threads, at defaults and with "ls" 0: every bound covers the optimum
// the enumeration of the eight points gives, and every OPTIMAL value is
// that optimum within the gap limit.
TEST_F(ClaimSoundnessTest, AFarObjectiveConstantKeepsTheOptimumOfItsSmallQuotient) {
  const std::int64_t offsets[] = {2147483647,       2147483651,       3037000499,         68719476737,
                                  17592186044423,   4503599627370497, 4611686018427387899};
  struct Quotient {
    std::int64_t k;
    std::int64_t d;
  };
  const Quotient quotients[] = {{3000000000, 2147483651}, {7, 3037000503}};
  for (const std::int64_t c : offsets) {
    for (const Quotient& q : quotients) {
      for (int spelling = 0; spelling < 3; ++spelling) {
        // One sum of -c, x1 and the quotient is a sum of doubles, which
        // past 2^53 no longer holds -c + x1 exactly: the model's own value
        // is then not the one enumerated here.
        if (spelling == 1 && c >= (std::int64_t{1} << 53)) continue;
        for (const VnObjectiveDirection direction : {VN_OBJECTIVE_MINIMIZE, VN_OBJECTIVE_MAXIMIZE}) {
          const bool minimize = direction == VN_OBJECTIVE_MINIMIZE;
          // The eight points, each value as the model's own arithmetic
          // reads it: the integer difference exact, the quotient rounded
          // once.
          double optimum = minimize ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
          for (std::int64_t x1 = c + 2; x1 <= c + 3; ++x1) {
            for (const std::int64_t branch : {std::int64_t{0}, std::int64_t{1}, q.k}) {
              const double value = static_cast<double>(x1 - c) + static_cast<double>(branch) / static_cast<double>(q.d);
              optimum = minimize ? std::min(optimum, value) : std::max(optimum, value);
            }
          }
          for (const claims::SolveSettings& settings : everySetting()) {
            OptimizerPtr o = createOptimizer();
            VnOptimizer* m = o.get();
            const int x1 = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, c + 2),
                                                  vn_create_int_constant(m, c + 3));
            const int b2 = vn_create_expression(m, VN_OPERATOR_BOOL);
            const int b3 = vn_create_expression(m, VN_OPERATOR_BOOL);
            int division[] = {vn_create_expression_3(m, VN_OPERATOR_IF, b2, b3, vn_create_int_constant(m, q.k)),
                              vn_create_int_constant(m, q.d)};
            const int quotient = vn_create_expression_n(m, VN_OPERATOR_DIV, division, 2);
            const int far = vn_create_int_constant(m, -c);
            int f = 0;
            if (spelling == 0) {
              int difference[] = {x1, vn_create_int_constant(m, c)};
              int terms[] = {vn_create_expression_n(m, VN_OPERATOR_SUB, difference, 2), quotient};
              f = vn_create_expression_n(m, VN_OPERATOR_SUM, terms, 2);
            } else if (spelling == 1) {
              int terms[] = {far, x1, quotient};
              f = vn_create_expression_n(m, VN_OPERATOR_SUM, terms, 3);
            } else {
              int inner[] = {far, x1};
              int terms[] = {quotient, vn_create_expression_n(m, VN_OPERATOR_SUM, inner, 2)};
              f = vn_create_expression_n(m, VN_OPERATOR_SUM, terms, 2);
            }
            vn_add_objective(m, f, direction);
            vn_close(m);
            claims::applySettings(m, settings);
            vn_solve(m);
            expectNoError();
            std::ostringstream what;
            what.precision(17);
            const char* spelled[] = {"x1 - c + q", "sum(-c, x1, q)", "q + sum(-c, x1)"};
            what << (minimize ? "minimize " : "maximize ") << spelled[spelling] << ", q = iif(b2, b3, " << q.k << ") / "
                 << q.d << ", x1 in [c + 2, c + 3], c = " << c << ", " << settings.text() << ", optimum " << optimum;
            VnSolution* s = vn_best_solution(m);
            ASSERT_NE(vn_solution_status(s), VN_SOLUTION_STATUS_INCONSISTENT) << what.str();
            const double bound = vn_solution_double_objective_bound(s, 0);
            const double slack = 1e-12 * std::max(1.0, std::fabs(optimum));
            EXPECT_TRUE(minimize ? bound <= optimum + slack : bound >= optimum - slack)
                << what.str() << ": the bound " << bound;
            if (vn_solution_status(s) == VN_SOLUTION_STATUS_OPTIMAL) {
              EXPECT_NEAR(vn_solution_double_value(s, f), optimum, 1e-4 * std::max(1.0, std::fabs(optimum)))
                  << what.str();
            }
          }
        }
      }
    }
  }
}

// Tolerant comparisons of far integers: max(x0, b1) op max(0.75, x2) over
// x0 in [a + 3, a + 4] and x2 in [a, a + 1], for ==, <= and >= (operands
// swapped for >=), read by the model within 2e-6 max(1, |x0|, |x2|): from
// a = 2^31 on the window holds the difference of 2 to 4 and the comparison
// holds at every point, below 1e5 it holds at none. The close reads
// max(0.75, x2) as x2, and its temporal network read the comparison as
// the exact relation between the two integers: maximized, the comparison
// fixed at true was read as max(x0, b1) = x2 and the close answered
// INCONSISTENT where every point gives 1; as a constraint beside maximize
// x0 the same. Each claim keeps the optimum the enumeration of the eight
// points gives under the model's own rule, on 1 and 4 threads, at
// defaults and with "ls" 0.
TEST_F(ClaimSoundnessTest, ATolerantComparisonOfFarIntegersKeepsItsWindow) {
  const std::int64_t bases[] = {1000, 99991, 2147483648, 3037000500, 1099511627776, 4503599627370496,
                                4611686018427387000};
  const VnOperator operators[] = {VN_OPERATOR_EQ, VN_OPERATOR_LEQ, VN_OPERATOR_GEQ};
  const char* names[] = {"==", "<=", ">="};
  for (const std::int64_t a : bases) {
    for (int op = 0; op < 3; ++op) {
      for (const bool constraint : {false, true}) {
        // The model's rule over the eight points (its doubles of the
        // integers), and the objective: the comparison, or x0 - a under it.
        bool feasible = false;
        double optimum = -std::numeric_limits<double>::infinity();
        for (std::int64_t x0 = a + 3; x0 <= a + 4; ++x0) {
          for (std::int64_t b1 = 0; b1 <= 1; ++b1) {
            for (std::int64_t x2 = a; x2 <= a + 1; ++x2) {
              const double left = std::max(static_cast<double>(x0), static_cast<double>(b1));
              const double right = std::max(0.75, static_cast<double>(x2));
              const bool near = vorlan::approxEqual(left, right, 1e-6);
              const bool holds = op == 0 ? near : op == 1 ? (left <= right || near) : (right >= left || near);
              if (constraint && !holds) continue;
              feasible = true;
              optimum = std::max(optimum, constraint ? static_cast<double>(x0 - a) : (holds ? 1.0 : 0.0));
            }
          }
        }
        for (const claims::SolveSettings& settings : everySetting()) {
          OptimizerPtr o = createOptimizer();
          VnOptimizer* m = o.get();
          const int x0 =
              vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, a + 3), vn_create_int_constant(m, a + 4));
          const int b1 = vn_create_expression(m, VN_OPERATOR_BOOL);
          const int x2 =
              vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, a), vn_create_int_constant(m, a + 1));
          int first[] = {x0, b1};
          int second[] = {real(m, 0.75), x2};
          const int left = vn_create_expression_n(m, VN_OPERATOR_MAX, first, 2);
          const int right = vn_create_expression_n(m, VN_OPERATOR_MAX, second, 2);
          int sides[] = {op == 2 ? right : left, op == 2 ? left : right};
          const int comparison = vn_create_expression_n(m, operators[op], sides, 2);
          int f = comparison;
          if (constraint) {
            vn_add_constraint(m, comparison);
            int shifted[] = {x0, vn_create_int_constant(m, a)};
            f = vn_create_expression_n(m, VN_OPERATOR_SUB, shifted, 2);
          }
          vn_add_objective(m, f, VN_OBJECTIVE_MAXIMIZE);
          vn_close(m);
          std::ostringstream what;
          what << (constraint ? "maximize x0 - a under " : "maximize ") << (op == 2 ? "max(0.75, x2) >= max(x0, b1)"
                                                                                  : std::string("max(x0, b1) ") +
                                                                                        names[op] + " max(0.75, x2)")
               << ", x0 in [a + 3, a + 4], x2 in [a, a + 1], a = " << a << ", " << settings.text()
               << (feasible ? ", optimum " + std::to_string(optimum) : ", infeasible");
          VnSolution* closed = vn_best_solution(m);
          if (feasible) {
            ASSERT_NE(vn_solution_status(closed), VN_SOLUTION_STATUS_INCONSISTENT) << what.str() << " (close)";
          }
          claims::applySettings(m, settings);
          vn_solve(m);
          expectNoError();
          VnSolution* s = vn_best_solution(m);
          const VnSolutionStatus status = vn_solution_status(s);
          if (!feasible) {
            EXPECT_TRUE(status == VN_SOLUTION_STATUS_INCONSISTENT || status == VN_SOLUTION_STATUS_INFEASIBLE)
                << what.str();
            continue;
          }
          ASSERT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << what.str();
          EXPECT_GE(static_cast<double>(vn_solution_int_objective_bound(s, 0)), optimum) << what.str();
          if (status == VN_SOLUTION_STATUS_OPTIMAL) {
            EXPECT_EQ(static_cast<double>(vn_solution_int_value(s, f)), optimum) << what.str();
          }
        }
      }
    }
  }
}

// The least double the model reads as equal to c (approxEqual at 1e-6),
// where its x < c stops holding: by bisection from a point outside.
double windowStart(double c) {
  double outside = c - 1e-5 * std::max(1.0, std::fabs(c));
  double inside = c;
  while (std::nextafter(outside, inside) < inside) {
    const double mid = outside + 0.5 * (inside - outside);
    if (mid <= outside || mid >= inside) break;
    (vorlan::approxEqual(mid, c, 1e-6) ? inside : outside) = mid;
  }
  return inside;
}

// Kinked objectives of one float x whose terms cancel or are constant:
// min(x - x, x) is min(0, x), concave, and max(x - x, x) is max(0, x),
// convex. Minimised and maximised over boxes on both sides of 0, on 1 and 4
// threads, at defaults, with "ls" 0 and with "minlp" 0, twice on 4: every
// bound covers the exact optimum (the best value at the ends of the box and
// at the breakpoints, where the function's pieces meet) and every OPTIMAL
// value is that optimum. A kink taken for a convex curvature would have the
// continuous engine publish a local point's Lagrangian value as a bound.
TEST_F(ClaimSoundnessTest, KinkedObjectivesOverCancellingTermsClaimOnlyTheirOptimum) {
  // Builds f from x and the constant 0 the model spells as x - x.
  using Build = int (*)(VnOptimizer*, int x, int zero);
  struct Shape {
    const char* text;
    Build build;
    double (*value)(double x);
    std::vector<double> breakpoints;
  };
  const Shape shapes[] = {
      {"min(x - x, x)",
       [](VnOptimizer* m, int x, int zero) { return vn_create_expression_2(m, VN_OPERATOR_MIN, zero, x); },
       [](double x) { return std::min(0.0, x); },
       {0}},
      {"min(x, x - x)",
       [](VnOptimizer* m, int x, int zero) { return vn_create_expression_2(m, VN_OPERATOR_MIN, x, zero); },
       [](double x) { return std::min(0.0, x); },
       {0}},
      {"min(x - x, x) + 1.75",
       [](VnOptimizer* m, int x, int zero) {
         return vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_MIN, zero, x),
                                       real(m, 1.75));
       },
       [](double x) { return std::min(0.0, x) + 1.75; },
       {0}},
      {"min(dist(ceil(-0.75), x - x), x)",
       [](VnOptimizer* m, int x, int zero) {
         const int ceil = vn_create_expression_1(m, VN_OPERATOR_CEIL, real(m, -0.75));
         return vn_create_expression_2(m, VN_OPERATOR_MIN, vn_create_expression_2(m, VN_OPERATOR_DIST, ceil, zero), x);
       },
       [](double x) { return std::min(0.0, x); },
       {0}},
      {"max(x - x, x)",
       [](VnOptimizer* m, int x, int zero) { return vn_create_expression_2(m, VN_OPERATOR_MAX, zero, x); },
       [](double x) { return std::max(0.0, x); },
       {0}},
      {"max(min(x - x, x), 0.5 x - 0.25)",
       [](VnOptimizer* m, int x, int zero) {
         const int lower = vn_create_expression_2(m, VN_OPERATOR_MIN, zero, x);
         const int line = vn_create_expression_2(
             m, VN_OPERATOR_SUB, vn_create_expression_2(m, VN_OPERATOR_PROD, real(m, 0.5), x), real(m, 0.25));
         return vn_create_expression_2(m, VN_OPERATOR_MAX, lower, line);
       },
       [](double x) { return std::max(std::min(0.0, x), 0.5 * x - 0.25); },
       {-0.5, 0, 0.5}},
      {"min(max(x - x, x), 1 - x)",
       [](VnOptimizer* m, int x, int zero) {
         const int upper = vn_create_expression_2(m, VN_OPERATOR_MAX, zero, x);
         return vn_create_expression_2(m, VN_OPERATOR_MIN, upper,
                                       vn_create_expression_2(m, VN_OPERATOR_SUB, real(m, 1), x));
       },
       [](double x) { return std::min(std::max(0.0, x), 1 - x); },
       {0, 0.5, 1}},
      {"abs(x - 0.5)",
       [](VnOptimizer* m, int x, int) {
         return vn_create_expression_1(m, VN_OPERATOR_ABS, vn_create_expression_2(m, VN_OPERATOR_SUB, x, real(m, 0.5)));
       },
       [](double x) { return std::fabs(x - 0.5); },
       {0.5}},
      {"dist(x, x - x)",
       [](VnOptimizer* m, int x, int zero) { return vn_create_expression_2(m, VN_OPERATOR_DIST, x, zero); },
       [](double x) { return std::fabs(x); },
       {0}},
      {"abs(min(x - x, x) - 0.25)",
       [](VnOptimizer* m, int x, int zero) {
         const int lower = vn_create_expression_2(m, VN_OPERATOR_MIN, zero, x);
         return vn_create_expression_1(m, VN_OPERATOR_ABS,
                                       vn_create_expression_2(m, VN_OPERATOR_SUB, lower, real(m, 0.25)));
       },
       [](double x) { return std::fabs(std::min(0.0, x) - 0.25); },
       {0}},
      {"iif(x < 0.25, x, 0.5 - x) + (x - x)",
       [](VnOptimizer* m, int x, int zero) {
         const int test = vn_create_expression_2(m, VN_OPERATOR_LT, x, real(m, 0.25));
         const int branches = vn_create_expression_3(m, VN_OPERATOR_IF, test, x,
                                                     vn_create_expression_2(m, VN_OPERATOR_SUB, real(m, 0.5), x));
         return vn_create_expression_2(m, VN_OPERATOR_SUM, branches, zero);
       },
       // The model reads x < 0.25 within its window: false from 0.249998.
       [](double x) { return x < 0.25 && !vorlan::approxEqual(x, 0.25, 1e-6) ? x : 0.5 - x; },
       {windowStart(0.25), 0.25}},
  };
  struct Box {
    double lo;
    double hi;
  };
  const Box boxes[] = {{-1.875, 3.125}, {-0.125, 0.625}};
  const char* configurations[] = {"defaults", "\"ls\" 0", "\"minlp\" 0"};
  int optimal = 0;
  int bounds = 0;
  for (const Shape& shape : shapes) {
    for (const Box& box : boxes) {
      for (const bool minimize : {true, false}) {
        // The exact optimum: f is linear between its breakpoints.
        double optimum = shape.value(box.lo);
        std::vector<double> points = shape.breakpoints;
        points.push_back(box.hi);
        for (const double p : points) {
          if (p < box.lo || p > box.hi) continue;
          optimum = minimize ? std::min(optimum, shape.value(p)) : std::max(optimum, shape.value(p));
        }
        for (int configuration = 0; configuration < 3; ++configuration) {
          // Once on 1 thread, twice on 4.
          for (int run = 0; run < 3; ++run) {
            const int threads = run == 0 ? 1 : 4;
            OptimizerPtr o = createOptimizer();
            VnOptimizer* m = o.get();
            const int x = vn_create_expression_2(m, VN_OPERATOR_FLOAT, real(m, box.lo), real(m, box.hi));
            const int zero = vn_create_expression_2(m, VN_OPERATOR_SUB, x, x);
            const int f = shape.build(m, x, zero);
            vn_add_objective(m, f, minimize ? VN_OBJECTIVE_MINIMIZE : VN_OBJECTIVE_MAXIMIZE);
            vn_close(m);
            if (configuration == 1) vn_attrs_set_int(vn_params(m), "ls", 0);
            if (configuration == 2) vn_attrs_set_int(vn_params(m), "minlp", 0);
            // The local search stops early; the other engines make their
            // claims long before.
            vn_attrs_set_llong(vn_params(m), "iterationLimit", 100000);
            solveQuietly(m, threads, 2);
            const std::string what = std::string(minimize ? "minimize " : "maximize ") + shape.text + ", x in [" +
                                     std::to_string(box.lo) + ", " + std::to_string(box.hi) + "], " +
                                     std::to_string(threads) + " threads, " + configurations[configuration] + ", run " +
                                     std::to_string(run) + ", optimum " + std::to_string(optimum);
            VnSolution* s = vn_best_solution(m);
            const VnSolutionStatus status = vn_solution_status(s);
            // Every point of the box is feasible.
            EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
                << what << ": status " << status;
            if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) continue;
            const double bound = vn_solution_double_objective_bound(s, 0);
            const double value = vn_solution_double_value(s, f);
            const double slack = 1e-9 * (1 + std::fabs(optimum));
            if (std::isfinite(bound)) {
              ++bounds;
              if (minimize) {
                EXPECT_LE(bound, optimum + slack) << what << ": bound " << bound;
              } else {
                EXPECT_GE(bound, optimum - slack) << what << ": bound " << bound;
              }
            }
            // The point is feasible: its value is no better than the optimum.
            if (minimize) {
              EXPECT_GE(value, optimum - 1e-6) << what << ": value " << value;
            } else {
              EXPECT_LE(value, optimum + 1e-6) << what << ": value " << value;
            }
            if (status == VN_SOLUTION_STATUS_OPTIMAL) {
              ++optimal;
              // Within the default gap limit, 1e-4, relative above 1 only.
              EXPECT_NEAR(value, optimum, 1e-4 * std::max(1.0, std::fabs(optimum))) << what << ": OPTIMAL";
            }
          }
        }
      }
    }
  }
  // The runs reach the claims they judge.
  EXPECT_GT(optimal, 0);
  EXPECT_GT(bounds, 0);
}

// round(x) - x maximised (the float family's seed 78610) at x = 2.499999:
// the model's evaluator takes (x + 0.5) + 1e-6 to 3 in doubles where the
// rationals leave it below 3. The judge reads the returned point's value
// as the model's own evaluator does (0.500001, not -0.499999), so that a
// solve returning it is neither a misread value nor a false OPTIMAL, and
// the value it reads is the solution's.
TEST_F(ClaimSoundnessTest, ARoundingAtItsTieIsReadAsTheModelsEvaluatorReadsIt) {
  claims::FloatModel model(78610);
  model.draw();
  VnOptimizer* o = vn_create_optimizer();
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  model.reset();
  model.write(o);
  vn_close(o);
  ASSERT_GE(model.xExpression(), 0);
  VnSolution* solution = vn_best_solution(o);
  vn_solution_set_double_value(solution, model.xExpression(), 2.499999);
  const double read = vn_solution_double_value(solution, model.objectiveExpression());
  claims::Rational rational = 0;
  model.accepts(solution, rational);
  claims::SolveClaims c;
  claims::readReturnedPoint(model, solution, false, c);
  vn_delete_optimizer(o);
  // The tie: a whole step between the two readings.
  EXPECT_GT(read, 0.5);
  EXPECT_LT(rational, 0);
  EXPECT_TRUE(c.pointFeasible);
  EXPECT_FALSE(c.readValue.has_value()) << claims::rationalText(*c.readValue);
  EXPECT_EQ(c.value, claims::exact(read)) << claims::rationalText(c.value);
}

// The seeds of the faults found and mended: every claim of theirs holds.
TEST_F(ClaimSoundnessTest, TheSeedsOfPastFaultsHold) {
  const std::filesystem::path folder = file("");
  runSeeds(kWideFaults, "wide expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Wide);
  });
  runSeeds(kSmallFaults, "small expressions", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::Small);
  });
  runSeeds(kWideRowFaults, "wide rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::WideRows);
  });
  runSeeds(kSmallRowFaults, "small rows", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::SmallRows);
  });
  runSeeds(kFloatFaults, "float models", [](std::uint32_t seed) { return claims::checkFloatSeed(seed); });
  runSeeds(kFloatEdgeFaults, "float models at their box ends",
           [](std::uint32_t seed) { return claims::checkFloatSeed(seed, 1, true); });
  runSeeds(kFloatScaledFaults, "float models over scaled boxes",
           [](std::uint32_t seed) { return claims::checkFloatSeed(seed, 1, true, true); });
  runSeeds(kLpFaults, "LP files", [&](std::uint32_t seed) { return claims::checkLpSeed(seed, folder); });
  runSeeds(kCancellingRowFaults, "cancelling-row LP files", [&](std::uint32_t seed) {
    return claims::checkLpSeed(seed, folder, 1, claims::LpFamily::CancellingRows);
  });
  runSeeds(kWideProductFaults, "wide products", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::WideProducts);
  });
  runSeeds(kPriceChainFaults, "price chains", [](std::uint32_t seed) {
    return claims::checkExpressionSeed(seed, ExpressionModel::Family::PriceChains);
  });
}

// maximize iif(b, x, iif(x != 2.75 && x - 1.5 >= n, dist(n, -3), min(-3.75,
// x))) under max(n + x - 0.25, x) < -0.5, n fixed at -2: as written the
// supremum is -0.5 (b = 1), and within the model's tolerance the optimum is
// 1 at b = 0 and x = -0.5000033, in the strict row's band. The local search
// announced a point of value 1 at the band's edge that the model rejected,
// and the mixed-integer engine took the announcement for a solution: its
// gap to its bound 1 closed and it stopped before it searched, leaving the
// solve without a solution for some solver seeds. Each seed's solve on 1
// thread at the defaults returns a feasible point within the gap of the
// optimum, and every claim holds.
TEST_F(ClaimSoundnessTest, AnAnnouncedPointTheModelRejectsEndsNoOtherEngine) {
  claims::FloatModel model(351660, true, true);
  model.draw();
  const std::optional<claims::Truth> truth = model.truth();
  ASSERT_TRUE(truth && truth->optimum && truth->top);
  const claims::Rational optimum = *truth->top;
  for (int seed = 1; seed <= 8; ++seed) {
    VnOptimizer* o = vn_create_optimizer();
    claims::applySettings(o, claims::SolveSettings{});
    vn_attrs_set_int(vn_params(o), "seed", seed);
    model.reset();
    model.write(o);
    vn_close(o);
    claims::SolveClaims c;
    c.gapLimit = vn_attrs_get_double(vn_params(o), "gapLimit");
    vn_solve(o);
    VnSolution* solution = vn_best_solution(o);
    c.status = vn_solution_status(solution);
    c.bound = claims::readBound(solution, false);
    const bool published = c.status == VN_SOLUTION_STATUS_FEASIBLE || c.status == VN_SOLUTION_STATUS_OPTIMAL;
    if (published) claims::readReturnedPoint(model, solution, false, c);
    vn_delete_optimizer(o);
    expectNoError();
    claims::Tally tally;
    EXPECT_EQ(claims::judge(*truth, c, tally), "") << "seed " << seed;
    ASSERT_TRUE(published) << "seed " << seed << ": status " << c.status;
    EXPECT_TRUE(c.pointFeasible) << "seed " << seed;
    const claims::Rational scale = std::max(claims::Rational(1), claims::Rational(abs(optimum)));
    EXPECT_LE(abs(claims::Rational(c.value - optimum)), claims::Rational(c.gapLimit) * scale + truth->boundSlack)
        << "seed " << seed << ": value " << claims::rationalText(c.value) << ", optimum "
        << claims::rationalText(optimum);
  }
}

// LP files whose solves, at every engine set, ended the process with an
// assertion of the LP library (2 integers and 2 floats, an equality scaled
// by 6e5 and a row by 2.4e7; 2 integers and 3 floats, a ranged row scaled by
// 6e4 and an equality by 1.1e7): each solved in a child process, which must
// end normally with every claim holding.
TEST_F(ClaimSoundnessTest, TheLpLibraryAssertionSeedsEndNoProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path folder = file("");
  for (const std::uint32_t seed : {15138u, 98436u}) {
    EXPECT_EXIT(
        {
          const SeedOutcome out = claims::checkLpSeed(seed, folder);
          std::fprintf(stderr, "%s", out.failures.c_str());
          std::_Exit(out.failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "seed " << seed;
  }
}

}  // namespace claim_soundness_test
}  // namespace vorlan::test
