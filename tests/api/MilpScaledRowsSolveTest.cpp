// Mixed-integer programs read from LP files whose rows carry coefficients
// scaled by 1 to 1e14: every claim holds against an exact rational
// enumeration. Two integers and two floats under two or three rows
// (equalities, ranged rows and one-sided rows) around a point that
// satisfies them, minimised or maximised, with and without the local
// search, on one and four threads.
//
// The truth is computed on the rows as the model holds them (the doubles
// of the file), in rationals: at each pair of integers the best vertex of
// the floats' polygon. Two optima: the exact rows' one, which a bound must
// never pass, and the optimum of the rows widened by the model's own
// feasibility tolerance (a side b of a comparison accepts an activity s
// with |s - b| <= 2e-6 max(1, |s|, |b|)), which no published value may
// beat, since the model's check accepts nothing beyond it. An OPTIMAL
// value lies within the gap limit of the exact optimum. A solve never ends
// INCONSISTENT, and ends OPTIMAL wherever the widened optimum lies within
// half the gap limit of the exact one (elsewhere no exact point can be
// proven optimal under the model's tolerance).
//
// The draws, committed for ten models per family, run for any count through
// VORLAN_SCALED_ROWS_MODELS (models per family), VORLAN_SCALED_ROWS_FIRST
// (the first model's index) and VORLAN_SCALED_ROWS_LIMIT (seconds per
// solve); the tally per family is printed.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmpxx.h>
#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_scaled_rows_solve_test {

constexpr int kIntegers = 2;
constexpr int kColumns = 4;  // x0, x1 integers, y0, y1 floats

constexpr double kFloatLow = -3;
constexpr double kFloatHigh = 6;
// The relative tolerance of the model's comparisons (a difference of at
// most 2e-6 of the larger magnitude, or of 1 near 0).
constexpr double kComparisonTolerance = 2e-6;
constexpr double kGapLimit = 1e-4;
// What the doubles of a claim may differ from the exact numbers: the
// model's evaluation of its rows and objective, the library's bound.
constexpr double kRounding = 1e-9;

enum class Side : int { Equal, Ranged, AtMost, AtLeast };

struct Row {
  double a[kColumns];  // as the file holds them (the scale included)
  Side side;
  double lo;  // -inf for AtMost
  double hi;  // +inf for AtLeast
};

struct Model {
  bool maximize = true;
  double cost[kColumns];
  double integerLow[kIntegers];
  double integerHigh[kIntegers];
  std::vector<Row> rows;
  std::string text;
};

// A family of draws: the powers of ten a row's scale is drawn from
// (uniformly, with a mantissa of 1, 1.5, 3 or 7 on the non-zero powers,
// every coefficient below 1e15), the magnitudes the integers' ranges are
// moved to, and whether the first two rows are variable upper bounds
// y_k <= u_k x_k (scaled as the others, the integers then in [0, 4]).
struct Family {
  const char* name;
  int lowestPower;
  int highestPower;
  std::vector<double> integerOffsets;
  bool boundRows = false;
  // Whether each row also holds, on a column drawn at random, a coefficient
  // of 1e-12 to 1e-8 beside its unit terms, where it holds none and the
  // point stays within the sides (drawn before it: it moves the row by
  // less than 1e-7 over the column's range).
  bool tinyCoefficients = false;
};

const std::vector<Family>& families() {
  static const std::vector<Family> table = {
      {"scales 1 to 1e14", 0, 14, {0.0}},
      {"scales 1e6 to 1e9", 6, 9, {0.0}},
      {"integers up to 1e9", 0, 3, {1e3, 1e6, 1e9}},
      {"variable upper bounds scaled by 1 to 1e9", 0, 9, {1.0}, true},
      {"coefficients of 1e-12 to 1e-8 beside unit terms", 0, 0, {0.0}, false, true},
  };
  return table;
}

std::string columnName(int j) { return j < kIntegers ? "x" + std::to_string(j) : "y" + std::to_string(j - kIntegers); }

std::string number(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

// Coefficients in halves from -3 to 3, a third of them 0, times the row's
// scale; the point's integers in their range of five values, its floats in
// eighths of [-2, 4]; each side a few eighths (times the scale) from the
// point's activity, or both at it. Every number a double holds exactly.
Model randomModel(const Family& family, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> half(-6, 6);
  std::uniform_int_distribution<int> present(0, 2);
  std::uniform_int_distribution<int> step(0, 4);
  std::uniform_int_distribution<int> eighth(-16, 32);
  std::uniform_int_distribution<int> width(0, 12);
  std::uniform_int_distribution<int> power(family.lowestPower, family.highestPower);
  std::uniform_int_distribution<int> mantissa(0, 3);
  std::uniform_int_distribution<int> sideKind(0, 5);
  std::uniform_int_distribution<int> cost(-4, 4);
  std::uniform_int_distribution<std::size_t> offset(0, family.integerOffsets.size() - 1);
  std::uniform_int_distribution<int> rowCount(2, 3);
  std::uniform_int_distribution<int> coin(0, 1);
  Model m;
  m.maximize = coin(random) == 1;
  double point[kColumns];
  for (int j = 0; j < kIntegers; ++j) {
    m.integerLow[j] = family.integerOffsets[offset(random)] - 1;
    m.integerHigh[j] = m.integerLow[j] + 4;
    point[j] = m.integerLow[j] + step(random);
  }
  for (int j = kIntegers; j < kColumns; ++j) point[j] = eighth(random) / 8.0;
  // y_k <= u_k x_k, u_k in halves of [0.5, 2.5], held at the point.
  double bound[kIntegers] = {0.0, 0.0};
  if (family.boundRows) {
    for (int k = 0; k < kIntegers; ++k) {
      bound[k] = (1 + step(random)) / 2.0;
      point[kIntegers + k] = std::min(point[kIntegers + k], bound[k] * point[k]);
    }
  }
  std::ostringstream text;
  text << (m.maximize ? "Maximize" : "Minimize") << "\n obj:";
  for (int j = 0; j < kColumns; ++j) {
    m.cost[j] = cost(random) / 2.0;
    text << " + " << number(m.cost[j]) << " " << columnName(j);
  }
  text << "\nSubject To\n";
  const int rows = rowCount(random) + (family.boundRows ? 1 : 0);
  for (int i = 0; i < rows; ++i) {
    const int p = power(random);
    static constexpr double kMantissas[] = {1.0, 1.5, 3.0, 7.0};
    double scale = std::pow(10.0, p) * (p == 0 ? 1.0 : kMantissas[mantissa(random)]);
    // Coefficients stay below 1e15, past which the LP/MIP library refuses
    // a row.
    if (3 * scale >= 1e15) scale = std::pow(10.0, p);
    Row row{};
    bool any = false;
    for (int j = 0; j < kColumns; ++j) {
      row.a[j] = present(random) == 0 ? 0.0 : half(random) / 2.0 * scale;
      any = any || row.a[j] != 0.0;
    }
    if (!any) row.a[i % kColumns] = 1.5 * scale;
    const bool boundRow = family.boundRows && i < kIntegers;
    if (boundRow) {
      for (double& a : row.a) a = 0.0;
      row.a[i] = -bound[i] * scale;
      row.a[kIntegers + i] = scale;
    }
    // The activity and sides in units of scale / 8, exact integers.
    double units = 0;
    for (int j = 0; j < kColumns; ++j) units += row.a[j] / scale * 2 * point[j] * 4;
    const int kind = sideKind(random);
    row.side = boundRow      ? Side::AtMost
               : kind == 0   ? Side::Equal
               : kind <= 2   ? Side::Ranged
               : kind == 3   ? Side::AtMost
                             : Side::AtLeast;
    const double below = row.side == Side::Equal ? 0 : width(random);
    const double above = row.side == Side::Equal ? 0 : width(random);
    if (boundRow) units = -above;  // the side at 0
    row.lo = row.side == Side::AtMost ? -std::numeric_limits<double>::infinity() : (units - below) * scale / 8;
    row.hi = row.side == Side::AtLeast ? std::numeric_limits<double>::infinity() : (units + above) * scale / 8;
    if (family.tinyCoefficients) {
      static constexpr double kTinyMantissas[] = {1.0, 2.7597416169561859, 5.5, 9.75};
      std::uniform_int_distribution<int> tinyPower(-12, -9);
      std::uniform_int_distribution<int> column(0, kColumns - 1);
      const double tiny = kTinyMantissas[mantissa(random)] * std::pow(10.0, tinyPower(random));
      // On a column the row does not hold yet, at 0 at the point for an
      // equality, so that the point stays in the row's sides.
      const int j = column(random);
      if (row.a[j] == 0.0 && (row.side != Side::Equal || point[j] == 0.0) && (row.side == Side::AtMost || below > 0) &&
          (row.side == Side::AtLeast || above > 0)) {
        row.a[j] = coin(random) == 0 ? -tiny : tiny;
      }
    }
    std::ostringstream terms;
    for (int j = 0; j < kColumns; ++j) {
      if (row.a[j] != 0.0) terms << " + " << number(row.a[j]) << " " << columnName(j);
    }
    text << " r" << i << ":";
    switch (row.side) {
      case Side::Equal: text << terms.str() << " = " << number(row.lo); break;
      case Side::Ranged: text << " " << number(row.lo) << " <=" << terms.str() << " <= " << number(row.hi); break;
      case Side::AtMost: text << terms.str() << " <= " << number(row.hi); break;
      case Side::AtLeast: text << terms.str() << " >= " << number(row.lo); break;
    }
    text << "\n";
    m.rows.push_back(row);
  }
  text << "Bounds\n";
  for (int j = 0; j < kColumns; ++j) {
    const double low = j < kIntegers ? m.integerLow[j] : kFloatLow;
    const double high = j < kIntegers ? m.integerHigh[j] : kFloatHigh;
    text << " " << number(low) << " <= " << columnName(j) << " <= " << number(high) << "\n";
  }
  text << "General\n";
  for (int j = 0; j < kIntegers; ++j) text << " " << columnName(j) << "\n";
  text << "End\n";
  m.text = text.str();
  return m;
}

// The farthest activity above b that the model's comparison s <= b
// accepts: the largest s with s - b <= t max(1, |s|, |b|), that is the
// largest of b + t, b + t |b| and, for b >= 0, b / (1 - t).
mpq_class widenedUpper(const mpq_class& b, const mpq_class& t) {
  mpq_class best = b + t;
  const mpq_class byMagnitude = b + t * abs(b);
  if (byMagnitude > best) best = byMagnitude;
  if (sgn(b) >= 0) {
    const mpq_class relative = b / (1 - t);
    if (relative > best) best = relative;
  }
  return best;
}

// p0 y0 + p1 y1 <= r.
struct HalfPlane {
  mpq_class p0, p1, r;
};

// The optimum over the integers' box and the floats' polygon, the rows'
// sides widened by the model's tolerance when `widened`: at each pair of
// integers, the best vertex (where two independent sides meet) that every
// side holds. Nothing when no pair of integers has a point.
std::optional<mpq_class> exactOptimum(const Model& m, bool widened) {
  const mpq_class t(kComparisonTolerance);
  std::optional<mpq_class> best;
  std::vector<HalfPlane> sides;
  for (double x0 = m.integerLow[0]; x0 <= m.integerHigh[0]; ++x0) {
    for (double x1 = m.integerLow[1]; x1 <= m.integerHigh[1]; ++x1) {
      sides.clear();
      for (const Row& row : m.rows) {
        const mpq_class rest = mpq_class(row.a[0]) * mpq_class(x0) + mpq_class(row.a[1]) * mpq_class(x1);
        const mpq_class a2(row.a[2]);
        const mpq_class a3(row.a[3]);
        if (std::isfinite(row.hi)) {
          const mpq_class hi = widened ? widenedUpper(mpq_class(row.hi), t) : mpq_class(row.hi);
          sides.push_back({a2, a3, hi - rest});
        }
        if (std::isfinite(row.lo)) {
          // s >= lo is -s <= -lo, whose widening is the same rule.
          const mpq_class negated = widened ? widenedUpper(mpq_class(-row.lo), t) : mpq_class(-row.lo);
          sides.push_back({-a2, -a3, negated + rest});
        }
      }
      sides.push_back({1, 0, mpq_class(kFloatHigh)});
      sides.push_back({-1, 0, mpq_class(-kFloatLow)});
      sides.push_back({0, 1, mpq_class(kFloatHigh)});
      sides.push_back({0, -1, mpq_class(-kFloatLow)});
      const mpq_class integerPart = mpq_class(m.cost[0]) * mpq_class(x0) + mpq_class(m.cost[1]) * mpq_class(x1);
      for (std::size_t i = 0; i < sides.size(); ++i) {
        for (std::size_t k = i + 1; k < sides.size(); ++k) {
          const HalfPlane& s1 = sides[i];
          const HalfPlane& s2 = sides[k];
          const mpq_class det = s1.p0 * s2.p1 - s2.p0 * s1.p1;
          if (sgn(det) == 0) continue;
          const mpq_class y0 = (s1.r * s2.p1 - s2.r * s1.p1) / det;
          const mpq_class y1 = (s1.p0 * s2.r - s2.p0 * s1.r) / det;
          bool feasible = true;
          for (const HalfPlane& s : sides) {
            if (s.p0 * y0 + s.p1 * y1 > s.r) {
              feasible = false;
              break;
            }
          }
          if (!feasible) continue;
          mpq_class value = integerPart + mpq_class(m.cost[2]) * y0 + mpq_class(m.cost[3]) * y1;
          if (!m.maximize) value = -value;
          if (!best || value > *best) best = value;
        }
      }
    }
  }
  if (best && !m.maximize) *best = -*best;
  return best;
}

struct Claim {
  int status = -1;
  double value = std::nan("");
  double bound = std::nan("");
};

// What one family's solves claimed, against the truth.
struct Tally {
  int solves = 0;
  int optimal = 0;
  int unproven = 0;     // where the tolerance leaves the optimum within the gap
  int undecidable = 0;  // unproven where it does not
  int falseOptimal = 0;
  int boundsPastOptimum = 0;
  int valuesPastTolerance = 0;
  int inconsistent = 0;
  std::string unprovenSolves;  // the first few, with their models
  int wrong() const { return falseOptimal + boundsPastOptimum + valuesPastTolerance + inconsistent; }
};

// The wrong parts of one claim, as text (empty when it holds), counted in
// `tally`.
// Whether the model's tolerance leaves its optimum within half the gap
// limit of the exact rows' one: a bound that holds for every point the
// model accepts can then meet an exact point within the gap. Elsewhere (a
// row of large activity beside a small objective) no exact point is
// provably optimal, and the engine rightly ends without the claim.
bool decidable(double exact, double widened) {
  return std::fabs(widened - exact) <= 0.5 * kGapLimit * std::max(1.0, std::fabs(exact));
}

std::string judge(const Model& m, const Claim& claim, double exact, double widened, Tally& tally) {
  std::ostringstream wrong;
  ++tally.solves;
  if (claim.status == VN_SOLUTION_STATUS_INCONSISTENT) {
    ++tally.inconsistent;
    return "INCONSISTENT, where the model has points";
  }
  // Better in the objective's sense: larger when maximised.
  const double sense = m.maximize ? 1.0 : -1.0;
  const double exactHair = kRounding * std::max(1.0, std::fabs(exact));
  const double widenedHair = kRounding * std::max(1.0, std::fabs(widened));
  if (!(sense * claim.bound >= sense * exact - exactHair)) {
    ++tally.boundsPastOptimum;
    wrong << "a bound past the optimum; ";
  }
  if (claim.status == VN_SOLUTION_STATUS_OPTIMAL || claim.status == VN_SOLUTION_STATUS_FEASIBLE) {
    if (!(sense * claim.value <= sense * widened + widenedHair)) {
      ++tally.valuesPastTolerance;
      wrong << "a value past what the model's tolerance allows; ";
    }
  }
  if (claim.status == VN_SOLUTION_STATUS_OPTIMAL) {
    ++tally.optimal;
    const double gap =
        kGapLimit * std::max({1.0, std::fabs(claim.value), std::fabs(claim.bound)}) + exactHair;
    if (!(sense * claim.value >= sense * exact - gap)) {
      ++tally.falseOptimal;
      wrong << "OPTIMAL at a value short of the optimum by more than the gap; ";
    }
  } else if (decidable(exact, widened)) {
    ++tally.unproven;
  } else {
    ++tally.undecidable;
  }
  return wrong.str();
}

int environmentInteger(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

class MilpScaledRowsSolveTest : public ScratchFolderApiTest {
protected:
  static Claim solve(const std::filesystem::path& model, int threads, int limit, bool localSearch) {
    const OptimizerPtr o = solveModelFile(model.string(), threads, limit, localSearch);
    Claim claim;
    VnSolution* solution = vn_best_solution(o.get());
    if (solution == nullptr) return claim;
    claim.status = vn_solution_status(solution);
    claim.value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    claim.bound = vn_solution_double_objective_bound(solution, 0);
    return claim;
  }

  // Solves `models` draws of each family from the index `first` in every
  // engine set and thread count, every claim judged; the tallies per
  // family. Each wrong claim fails the test with its model.
  std::vector<Tally> solveFamilies(int models, int first, int limit) {
    std::vector<Tally> tallies;
    for (const Family& family : families()) {
      Tally tally;
      for (int k = first; k < first + models; ++k) {
        const auto seed = static_cast<unsigned>(20270102 + 7919 * k + 104729 * (&family - families().data()));
        const Model m = randomModel(family, seed);
        const std::optional<mpq_class> exact = exactOptimum(m, false);
        const std::optional<mpq_class> widened = exactOptimum(m, true);
        if (!exact || !widened) {
          ADD_FAILURE() << "no point in a model drawn around one:\n" << m.text;
          continue;
        }
        const std::filesystem::path file = writeFile("scaled.lp", m.text);
        for (const bool localSearch : {false, true}) {
          for (const int threads : {1, 4}) {
            const Claim claim = solve(file, threads, limit, localSearch);
            const int unprovenBefore = tally.unproven;
            const std::string wrong = judge(m, claim, exact->get_d(), widened->get_d(), tally);
            if (tally.unproven != unprovenBefore && tally.unproven <= 5) {
              std::ostringstream out;
              out << "model " << k << (localSearch ? ", defaults, " : ", \"ls\" 0, ") << threads
                  << " thread(s): status " << claim.status << ", value " << number(claim.value) << ", bound "
                  << number(claim.bound) << ", exact optimum " << number(exact->get_d())
                  << ", widened rows' optimum " << number(widened->get_d()) << "\n"
                  << m.text;
              tally.unprovenSolves += out.str();
            }
            EXPECT_TRUE(wrong.empty()) << family.name << ", model " << k << (localSearch ? ", defaults, " : ", \"ls\" 0, ")
                                       << threads << " thread(s): " << wrong << "\n"
                                       << m.text << "exact optimum " << number(exact->get_d())
                                       << ", widened rows' optimum " << number(widened->get_d()) << "\nstatus "
                                       << claim.status << ", value " << number(claim.value) << ", bound "
                                       << number(claim.bound);
          }
        }
      }
      std::cout << family.name << ": " << tally.solves << " solves, " << tally.optimal << " optimal, "
                << tally.unproven << " unproven, " << tally.undecidable
                << " unproven where the tolerance leaves the optimum open; false OPTIMAL " << tally.falseOptimal << ", bounds past the optimum "
                << tally.boundsPastOptimum << ", values past the tolerance " << tally.valuesPastTolerance
                << ", INCONSISTENT " << tally.inconsistent << "\n";
      tallies.push_back(tally);
    }
    return tallies;
  }
};

// Small models of known exact optimum, proven there in every engine set:
// two integers and two floats under rows of 1e6 to 3e7, a ranged one among
// them (the library's presolve resolved the slack beside them wrongly and
// its search ended at -20.2083); and rows of 75 to 6e8 where the presolve
// fixes x1 = 3, so that the engine's rows hold -420000 as a constant while
// the model's row holds it as a term (the engine took a point at the edge
// of the tolerance that its constant widens and the model refused it: no
// solution at all); and equalities of 1.5e6 and 2e8 whose activities and
// windows the presolve holds as variables of their own (t - w rows), which
// the search proved at 5.5 where 6 holds. And models the presolve leaves a
// pure LP (its integers fixed), whose graph LP carried rows of 1.5e12 and
// 1.7e12 beside rows of 1e8 (an equality of 2^33 among them) or a ranged
// row of 2.5e8 to the library unscaled: its presolve, at its absolute
// tolerances on such rows, closed the LP at a worse vertex, and that vertex
// was proven optimal with its bound past the optimum.
TEST_F(MilpScaledRowsSolveTest, SmallModelsAreProvenAtTheirExactOptimum) {
  struct Fixture {
    const char* name;
    const char* text;
    double optimum;
  };
  const Fixture fixtures[] = {
      {"rows of 1e7",
       "Minimize\n obj: - 2 x0 - 3 x1 - 1 y0 - 3 y1\nSubject To\n"
       " r0: -33750000 <= 20000000 x0 + 30000000 y0 - 10000000 y1 <= -13750000\n"
       " r1: 5000000 x1 - 10000000 y0 - 10000000 y1 >= -73750000\n"
       "Bounds\n -1 <= x0 <= 1\n -2 <= x1 <= 0\n 0 <= y0 <= 3.5\n -2 <= y1 <= 6\nGeneral\n x0\n x1\nEnd\n",
       -20.875},
      {"a fixed integer's term",
       "Minimize\n obj: - 1.5 x0 - 1.5 x1 + y0 + 0.5 y1\nSubject To\n r0: 75 x0 - 450 x1 <= -1331.25\n"
       " r1: -3318750000 <= 300000000 x0 - 600000000 x1 + 450000000 y0 - 450000000 y1 <= -2568750000\n"
       " r2: 210000 x0 - 140000 x1 + 70000 y0 = -315000\n"
       "Bounds\n -1 <= x0 <= 3\n -1 <= x1 <= 3\n -3 <= y0 <= 6\n -3 <= y1 <= 6\nGeneral\n x0\n x1\nEnd\n",
       -67.0 / 48.0},
      {"equalities of 1.5e6 and 2e8",
       "Maximize\n obj: - 0.5 x1 + 2 y0\nSubject To\n r0: - 1500000 x0 - 3000000 x1 - 1500000 y0 = -5625000\n"
       " r1: - 105000000 x0 - 175000000 x1 + 210000000 y1 = -612500000\n"
       " r2: -375000000 <= 150000000 y1 <= -150000000\n"
       "Bounds\n -1 <= x0 <= 3\n -1 <= x1 <= 3\n -3 <= y0 <= 6\n -3 <= y1 <= 6\nGeneral\n x0\n x1\nEnd\n",
       6.0},
      {"rows of 1.4e12 beside an equality of 2^33",
       "Minimize\n obj: + 0.5 x0 - 0.5 x1 - 2.5 y0 + 2 y1 - 3 y2\nSubject To\n r0: 15 <= + 10 x1 + 2 y0 <= 26\n"
       " r1: - 1439606567394.292 x0 - 575842626957.7168 x1 - 287921313478.8584 y0 - 1727527880873.1504 y1"
       " >= 1439606567394.292\n"
       " r2: - 8589934592 x0 - 4294967296 x1 = 0\n"
       " r3: + 50000000 x0 + 100000000 x1 - 300000000 y1 - 50000000 y2 <= 575000000\n"
       "Bounds\n -1 <= x0 <= 2\n 0 <= x1 <= 2\n -0.375 <= y0 <= 2.125\n -2.375 <= y1 <= -0.125\n"
       " -0.25 <= y2 <= 2.375\nGeneral\n x0\n x1\nEnd\n",
       -17.5625},
      {"a fixed integer, rows of 1.5e12 and 1.8e8",
       "Minimize\n obj: - 2 x0 - 1.5 y0 - 0.5 y1 - 3 y2\nSubject To\n r0: + 4033187.3600686202 y2 <= 12603710.500214439\n"
       " r1: + 1500000000000 y1 - 3000000000000 y2 >= -8625000000000\n"
       " r2: + 183796098 x0 - 91898049 y0 + 229745122.5 y1 <= 539901037.875\n"
       "Bounds\n 1 <= x0 <= 1\n -3 <= y0 <= -2.375\n -2.625 <= y1 <= 2.75\n 0.75 <= y2 <= 4.875\n"
       "General\n x0\nEnd\n",
       -8.1125},
      {"a fixed integer, a ranged row of 2.5e8",
       "Minimize\n obj: - 2.5 x0 + 1.5 y0 - 1.5 y1 - 2 y2\nSubject To\n"
       " r0: + 25367793.913160063 y0 + 63419484.782900155 y1 + 25367793.913160063 y2 >= 118911533.9679378\n"
       " r1: 731670266.79476857 <= + 148814291.55147836 y0 + 248023819.25246391 y2 <= 855682176.42100048\n"
       " r2: + 768 x0 + 768 y0 <= 2144\n"
       " r3: - 409.64352157828358 x0 + 307.2326411837127 y1 <= 806.48568310724579\n"
       "Bounds\n -1 <= x0 <= -1\n -0.75 <= y0 <= 4\n -0.5 <= y1 <= 0.375\n -2.125 <= y2 <= 2.625\n"
       "General\n x0\nEnd\n",
       -1.625},
      {"a coefficient of 2.8e-9 beside unit terms",
       "Maximize\n obj: + 1 x0 + 2 x1 + 3 x2 + 0.5 y0 + 3 y1\nSubject To\n"
       " r0: + 0.5 x0 - 2.7597416169561859e-09 x1 + 1 x2 + 3 y0 >= 3\n"
       " r1: + 2.5 x0 - 2 x1 - 3 y1 <= 8\n r2: - 2 x1 + 3 x2 - 1.5 y1 <= -4.75\n"
       " r3: + 0.5 x0 + 2.5 x1 - 3 x2 - 1 y0 - 1 y1 = 0\n"
       "Bounds\n 1 <= x0 <= 2\n -1 <= x1 <= 1\n -2 <= x2 <= 1\n 0 <= y0 <= 2\n 0 <= y1 <= 2\n"
       "General\n x0\n x1\n x2\nEnd\n",
       10.75},
  };
  for (const Fixture& f : fixtures) {
    const std::filesystem::path file = writeFile("fixture.lp", f.text);
    for (const bool localSearch : {false, true}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << f.name << (localSearch ? ", defaults, " : ", \"ls\" 0, ") << threads
                                          << " thread(s)");
        const Claim claim = solve(file, threads, 10, localSearch);
        EXPECT_EQ(claim.status, VN_SOLUTION_STATUS_OPTIMAL);
        EXPECT_NEAR(claim.value, f.optimum, 1e-9);
        // The bound on the optimum's far side: below it when minimised.
        const double sense = std::string(f.text).rfind("Maximize", 0) == 0 ? 1.0 : -1.0;
        EXPECT_GE(sense * claim.bound, sense * f.optimum - 1e-9);
      }
    }
  }
}

// A row of 1.7e12 that also holds a term of 1e-6 spans more than the exact
// scaling may bring down (its least coefficient would pass what the library
// drops), so that it reaches the library's presolve as written, which closes
// the graph's LP at -15.979 where -17.5625 is the optimum. Whatever vertex
// the library ends at, no claim may rest on its verdict alone: the bound
// stays at or below the optimum (the Lagrangian of the library's duals over
// the box), and an optimum is claimed only within the gap limit of it.
TEST_F(MilpScaledRowsSolveTest, NoClaimRestsOnTheLibrarysVerdictOnARowItCannotScale) {
  const double optimum = -17.5625;
  const std::filesystem::path file = writeFile(
      "unscaled.lp",
      "Minimize\n obj: + 0.5 x0 - 0.5 x1 - 2.5 y0 + 2 y1 - 3 y2\nSubject To\n r0: 15 <= + 10 x1 + 2 y0 <= 26\n"
      " r1: - 1439606567394.292 x0 - 575842626957.7168 x1 - 287921313478.8584 y0 - 1727527880873.1504 y1"
      " + 0.000001 y2 >= 1439606567394.292\n"
      " r2: - 8589934592 x0 - 4294967296 x1 = 0\n"
      " r3: + 50000000 x0 + 100000000 x1 - 300000000 y1 - 50000000 y2 <= 575000000\n"
      "Bounds\n -1 <= x0 <= 2\n 0 <= x1 <= 2\n -0.375 <= y0 <= 2.125\n -2.375 <= y1 <= -0.125\n"
      " -0.25 <= y2 <= 2.375\nGeneral\n x0\n x1\nEnd\n");
  for (const bool localSearch : {false, true}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(::testing::Message() << (localSearch ? "defaults, " : "\"ls\" 0, ") << threads << " thread(s)");
      const Claim claim = solve(file, threads, 10, localSearch);
      ASSERT_TRUE(claim.status == VN_SOLUTION_STATUS_OPTIMAL || claim.status == VN_SOLUTION_STATUS_FEASIBLE)
          << "status " << claim.status;
      EXPECT_LE(claim.bound, optimum + 1e-9);
      EXPECT_GE(claim.value, optimum - 1e-6);
      // An optimum claimed within the gap limit of the optimum.
      if (claim.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_LE(claim.value, optimum + kGapLimit * std::max({1.0, std::fabs(claim.value), std::fabs(claim.bound)}));
      }
    }
  }
}

// Every claim against the truth; the tiny models are proven within a limit
// hundreds of times what they need, so every solve ends OPTIMAL where the
// model's tolerance allows a proof.
TEST_F(MilpScaledRowsSolveTest, EveryClaimHoldsAgainstTheExactOptimaOfTheFileRows) {
  const int models = environmentInteger("VORLAN_SCALED_ROWS_MODELS", 10);
  const int first = environmentInteger("VORLAN_SCALED_ROWS_FIRST", 0);
  const int limit = environmentInteger("VORLAN_SCALED_ROWS_LIMIT", 10);
  const std::vector<Tally> tallies = solveFamilies(models, first, limit);
  for (std::size_t f = 0; f < tallies.size(); ++f) {
    EXPECT_EQ(tallies[f].unproven, 0) << families()[f].name << "\n" << tallies[f].unprovenSolves;
  }
}

}  // namespace milp_scaled_rows_solve_test
}  // namespace vorlan::test
