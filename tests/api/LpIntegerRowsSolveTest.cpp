// Rows of LP and MPS files over integer columns with integral coefficients
// and sides are held exactly, through the C interface:
//  - a table of LP and MPS spellings (binaries, general integers with
//    integral and fractional bounds, semi-integers, negative coefficients,
//    equalities, ranged rows and RANGES, indicators) read as int
//    comparisons that reject a point one unit past a side, beside rows that
//    stay float comparisons and accept it within the model's window (a
//    fractional coefficient, side or range, a float, a free or unbounded
//    integer column, an activity past 2^53); the kinds survive a binary
//    model written and read back;
//  - an oracle over random 0-1 and general-integer knapsacks, covering
//    rows and mixed ranged rows with coefficients up to 1e9, written as LP
//    and as MPS files and solved on 1 and 4 threads, at the defaults and
//    with "ls" 0: the published point holds every row exactly, its value
//    never passes the optimum found by enumerating the box, the bound never
//    cuts it, and an optimal solve ends at it (the instance is printed on
//    failure); VORLAN_LP_INTEGER_ROWS_MODELS sets the count of models (16).
//    knapsack_2.lp (weights to 1e9, capacity near 5e8) was answered at a
//    point 1000 past its capacity, which its float row's window accepted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_integer_rows_solve_test {

// An optimizer that has read the file at `path` (which closes the model).
OptimizerPtr load(const std::filesystem::path& path) {
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  vn_load_environment(o.get(), path.string().c_str());
  expectNoError();
  return o;
}

// "int" when both sides of the comparison are integers or booleans, else
// "float"; an indicator's iif is read through to its comparison.
std::string kind(VnOptimizer* o, int e) {
  if (vn_expr_operator(o, e) == VN_OPERATOR_IF) {
    const int whenTrue = vn_expr_operand(o, e, 1);
    e = vn_expr_nb_operands(o, whenTrue) > 0 ? whenTrue : vn_expr_operand(o, e, 2);
  }
  bool integers = true;
  for (int j = 0; j < 2; ++j) {
    const int type = vn_expr_type(o, vn_expr_operand(o, e, j));
    integers = integers && (type == VN_TYPE_INT || type == VN_TYPE_BOOL);
  }
  return integers ? "int" : "float";
}

// The kinds of every constraint, and which of them the point violates
// ('1') or holds ('0'), in the model's order.
struct Reading {
  std::string kinds;
  std::string violated;
};

Reading read(VnOptimizer* o, const std::vector<std::pair<const char*, std::int64_t>>& point) {
  VnSolution* s = vn_best_solution(o);
  for (const auto& [name, value] : point) {
    const int x = vn_expression_with_name(o, name);
    vn_solution_set_int_value(s, x, value);
  }
  Reading r;
  for (int i = 0; i < vn_nb_constraints(o); ++i) {
    const int c = vn_constraint(o, i);
    r.kinds += (i > 0 ? " " : "") + kind(o, c);
    r.violated += vn_solution_is_violated(s, c) ? '1' : '0';
  }
  expectNoError();
  return r;
}

struct SpellingCase {
  const char* label;
  const char* file;  // its name gives the format
  const char* text;
  std::vector<std::pair<const char*, std::int64_t>> point;
  const char* kinds;
  const char* violated;
};

const char* const kBinaryCapacityLp =
    "Maximize\n obj: 3 x + 2 y\nSubject To\n cap: 1000000000 x + 999999999 y <= 999999999\nBinaries\n x y\nEnd\n";
const char* const kRangedMps =
    "NAME r\nROWS\n N obj\n E r\nCOLUMNS\n MARKER 'MARKER' 'INTORG'\n x obj 1 r 500000000\n"
    " y obj 1 r 500000000\n MARKER 'MARKER' 'INTEND'\nRHS\n rhs r 999999999\nRANGES\n rng r -999999996\n"
    "BOUNDS\n UP bnd x 1\n UP bnd y 1\nENDATA\n";

// Each point lies one unit (half a unit for the fractional sides) past a
// side, within the window 2e-6 max(1, s, |a|, |b|) of a float row.
const SpellingCase kSpellingCases[] = {
    {"LP binaries under a capacity", "m.lp", kBinaryCapacityLp, {{"x", 1}, {"y", 0}}, "int", "1"},
    {"LP general integers, a negative coefficient, a covering row", "m.lp",
     "Minimize\n obj: x + y\nSubject To\n cover: 700000000 x - 3 y >= 2100000001\nBounds\n 0 <= x <= 10\n"
     " -5 <= y <= 5\nGeneral\n x y\nEnd\n",
     {{"x", 3}, {"y", 0}}, "int", "1"},
    {"LP equality", "m.lp",
     "Minimize\n obj: x + y\nSubject To\n e: 1000000000 x + y = 1000000001\nBounds\n y <= 5\nBinaries\n x\n"
     "General\n y\nEnd\n",
     {{"x", 1}, {"y", 0}}, "int", "1"},
    {"LP ranged row", "m.lp",
     "Maximize\n obj: x + y\nSubject To\n r: 3 <= 500000000 x + 500000000 y <= 999999999\nBinaries\n x y\nEnd\n",
     {{"x", 1}, {"y", 1}}, "int int", "01"},
    {"LP integers given fractional bounds", "m.lp",
     "Maximize\n obj: x + y\nSubject To\n cap: 1000000000 x + 1000000000 y <= 1999999999\nBounds\n"
     " 0.5 <= y <= 2.5\nBinaries\n x\nGeneral\n y\nEnd\n",
     {{"x", 0}, {"y", 2}}, "int", "1"},
    {"LP indicator over an integer row", "m.lp",
     "Maximize\n obj: x + z\nSubject To\n ind: z = 1 -> 1000000000 x <= 999999999\nBinaries\n x z\nEnd\n",
     {{"x", 1}, {"z", 1}}, "int", "1"},
    {"LP fractional coefficient stays float", "m.lp",
     "Maximize\n obj: 3 x + 2 y\nSubject To\n cap: 1000000000 x + 0.5 y <= 999999999\nBinaries\n x y\nEnd\n",
     {{"x", 1}, {"y", 0}}, "float", "0"},
    {"LP fractional side stays float", "m.lp",
     "Maximize\n obj: 3 x + 2 y\nSubject To\n cap: 1000000000 x + y <= 999999999.5\nBinaries\n x y\nEnd\n",
     {{"x", 1}, {"y", 0}}, "float", "0"},
    {"LP float column stays float", "m.lp",
     "Maximize\n obj: 3 x + 2 y\nSubject To\n cap: 1000000000 x + y <= 999999999\nBounds\n y <= 1\nBinaries\n x\n"
     "End\n",
     {{"x", 1}}, "float", "0"},
    {"LP free integer column stays float", "m.lp",
     "Maximize\n obj: 3 x + 2 y\nSubject To\n cap: 1000000000 x + y <= 999999999\nBounds\n y free\nBinaries\n x\n"
     "General\n y\nEnd\n",
     {{"x", 1}, {"y", 0}}, "float", "0"},
    {"LP activity past 2^53 stays float", "m.lp",
     "Maximize\n obj: y\nSubject To\n cap: 1000000 y <= 999999999999\nBounds\n y <= 10000000000\nGeneral\n y\nEnd\n",
     {{"y", 1000000}}, "float", "0"},
    {"MPS integer markers with upper bounds", "m.mps",
     "NAME k\nROWS\n N obj\n L cap\nCOLUMNS\n MARKER 'MARKER' 'INTORG'\n x obj 3 cap 1000000000\n"
     " y obj 2 cap 999999999\n MARKER 'MARKER' 'INTEND'\nRHS\n rhs cap 999999999\nBOUNDS\n UP bnd x 1\n"
     " UP bnd y 1\nENDATA\n",
     {{"x", 1}, {"y", 0}}, "int", "1"},
    {"MPS BV bounds", "m.mps",
     "NAME k\nROWS\n N obj\n L cap\nCOLUMNS\n x obj 3 cap 1000000000\n y obj 2 cap 999999999\nRHS\n"
     " rhs cap 999999999\nBOUNDS\n BV bnd x\n BV bnd y\nENDATA\n",
     {{"x", 1}, {"y", 0}}, "int", "1"},
    {"MPS LI and UI bounds, negative coefficients, a covering row", "m.mps",
     "NAME k\nROWS\n N obj\n G cover\nCOLUMNS\n x obj 1 cover 700000000\n y obj 1 cover -3\nRHS\n"
     " rhs cover 2100000001\nBOUNDS\n UI bnd x 10\n LI bnd y -5\n UI bnd y 5\nENDATA\n",
     {{"x", 3}, {"y", 0}}, "int", "1"},
    {"MPS RANGES of an equality row, R < 0", "m.mps", kRangedMps, {{"x", 1}, {"y", 1}}, "int int", "10"},
    {"MPS semi-integer", "m.mps",
     "NAME k\nROWS\n N obj\n L cap\nCOLUMNS\n x obj -1 cap 4\nRHS\n rhs cap 30\nBOUNDS\n SI bnd x 9\nENDATA\n",
     {{"x", 8}}, "int", "1"},
    {"MPS integer markers without bounds stay float", "m.mps",
     "NAME k\nROWS\n N obj\n L cap\nCOLUMNS\n MARKER 'MARKER' 'INTORG'\n x obj 3 cap 1000000000\n"
     " y obj 2 cap 999999999\n MARKER 'MARKER' 'INTEND'\nRHS\n rhs cap 999999999\nENDATA\n",
     {{"x", 1}, {"y", 0}}, "float", "0"},
    {"MPS fractional RANGES stay float", "m.mps",
     "NAME r\nROWS\n N obj\n G r\nCOLUMNS\n x obj 1 r 500000000\n y obj 1 r 500000000\nRHS\n rhs r 3\n"
     "RANGES\n rng r 999999995.5\nBOUNDS\n BV bnd x\n BV bnd y\nENDATA\n",
     {{"x", 1}, {"y", 1}}, "float float", "00"},
};

class LpIntegerRowsSolve : public ScratchFolderApiTest {};

TEST_F(LpIntegerRowsSolve, IntegerRowsOfEverySpellingAreHeldExactlyOthersKeepTheWindow) {
  for (const SpellingCase& c : kSpellingCases) {
    SCOPED_TRACE(c.label);
    OptimizerPtr o = load(writeFile(c.file, c.text));
    const Reading r = read(o.get(), c.point);
    EXPECT_EQ(r.kinds, c.kinds);
    EXPECT_EQ(r.violated, c.violated);
  }
}

// A binary model written from a read file and read back keeps its int
// comparisons and holds the same point the same way.
TEST_F(LpIntegerRowsSolve, ABinaryModelWrittenAndReadBackKeepsItsIntegerRows) {
  const std::pair<const char*, const char*> files[] = {{"m.lp", kBinaryCapacityLp}, {"m.mps", kRangedMps}};
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const std::vector<std::pair<const char*, std::int64_t>> point = {{"x", 1}, {"y", 1}};
    OptimizerPtr o = load(writeFile(name, text));
    const Reading before = read(o.get(), point);
    vn_save_environment(o.get(), file("m.vnb").c_str());
    expectNoError();
    OptimizerPtr back = load(file("m.vnb"));
    const Reading after = read(back.get(), point);
    EXPECT_EQ(after.kinds, before.kinds);
    EXPECT_EQ(after.violated, before.violated);
    EXPECT_EQ(after.kinds.find("float"), std::string::npos) << after.kinds;
  }
}

// --- the oracle ---

struct Row {
  std::vector<std::int64_t> weights;
  char sense;  // 'L' <= hi, 'G' >= lo, 'R' lo <= . <= hi
  std::int64_t lo = 0;
  std::int64_t hi = 0;

  bool holds(const std::vector<std::int64_t>& x) const {
    std::int64_t a = 0;
    for (std::size_t i = 0; i < x.size(); ++i) a += weights[i] * x[i];
    return (sense == 'L' || a >= lo) && (sense == 'G' || a <= hi);
  }
};

struct Instance {
  std::vector<std::int64_t> lower, upper;
  std::vector<bool> binary;
  // The bounds as the file writes them: an integer's may be fractional
  // (upper + 0.4, lower - 0.4), which the reader rounds inward.
  std::vector<double> writtenLower, writtenUpper;
  std::vector<std::int64_t> costs;
  bool maximize = true;
  std::vector<Row> rows;

  std::size_t size() const { return costs.size(); }

  std::string text() const {
    std::ostringstream out;
    out << (maximize ? "maximize" : "minimize") << " costs:";
    for (const std::int64_t c : costs) out << " " << c;
    out << "; columns:";
    for (std::size_t i = 0; i < size(); ++i) {
      out << " " << (binary[i] ? "b" : "i") << "[" << writtenLower[i] << "," << writtenUpper[i] << "]";
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out << "; row " << r << " " << rows[r].sense << " [" << rows[r].lo << ", " << rows[r].hi << "]:";
      for (const std::int64_t w : rows[r].weights) out << " " << w;
    }
    return out.str();
  }

  bool feasible(const std::vector<std::int64_t>& x) const {
    for (std::size_t i = 0; i < size(); ++i) {
      if (x[i] < lower[i] || x[i] > upper[i]) return false;
    }
    return std::all_of(rows.begin(), rows.end(), [&](const Row& row) { return row.holds(x); });
  }

  std::int64_t value(const std::vector<std::int64_t>& x) const {
    std::int64_t v = 0;
    for (std::size_t i = 0; i < size(); ++i) v += costs[i] * x[i];
    return v;
  }

  // The best value over the box and a point of it; false when no point
  // holds every row.
  bool enumeratedOptimum(std::int64_t& best, std::vector<std::int64_t>* at = nullptr) const {
    std::vector<std::int64_t> x(lower);
    bool found = false;
    while (true) {
      if (feasible(x)) {
        const std::int64_t v = value(x);
        if (!found || (maximize ? v > best : v < best)) {
          best = v;
          if (at != nullptr) *at = x;
        }
        found = true;
      }
      std::size_t i = 0;
      while (i < size() && x[i] == upper[i]) x[i] = lower[i], ++i;
      if (i == size()) return found;
      ++x[i];
    }
  }
};

std::string term(std::int64_t coefficient, std::size_t i) {
  return std::string(coefficient < 0 ? " - " : " + ") + std::to_string(coefficient < 0 ? -coefficient : coefficient) +
         " x" + std::to_string(i);
}

std::string decimal(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

std::string lpText(const Instance& k) {
  std::ostringstream lp;
  lp << (k.maximize ? "Maximize\n obj:" : "Minimize\n obj:");
  for (std::size_t i = 0; i < k.size(); ++i) lp << term(k.costs[i], i);
  lp << "\nSubject To\n";
  for (std::size_t r = 0; r < k.rows.size(); ++r) {
    const Row& row = k.rows[r];
    lp << " r" << r << ": ";
    if (row.sense == 'R') lp << row.lo << " <=";
    bool any = false;
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (row.weights[i] != 0) lp << term(row.weights[i], i), any = true;
    }
    if (!any) lp << " 0 x0";
    if (row.sense == 'G') lp << " >= " << row.lo << "\n";
    if (row.sense != 'G') lp << " <= " << row.hi << "\n";
  }
  lp << "Bounds\n";
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (!k.binary[i]) lp << " " << decimal(k.writtenLower[i]) << " <= x" << i << " <= " << decimal(k.writtenUpper[i]) << "\n";
  }
  lp << "Binaries\n";
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (k.binary[i]) lp << " x" << i;
  }
  lp << "\nGeneral\n";
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (!k.binary[i]) lp << " x" << i;
  }
  lp << "\nEnd\n";
  return lp.str();
}

// Binaries as BV bounds, general integers between integer markers; a
// ranged row is a G row with its RANGES entry.
std::string mpsText(const Instance& k) {
  std::ostringstream mps;
  mps << "NAME oracle\n";
  if (k.maximize) mps << "OBJSENSE\n    MAX\n";
  mps << "ROWS\n N obj\n";
  for (std::size_t r = 0; r < k.rows.size(); ++r) mps << " " << (k.rows[r].sense == 'L' ? 'L' : 'G') << " r" << r << "\n";
  mps << "COLUMNS\n";
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (!k.binary[i]) mps << " MARKER 'MARKER' 'INTORG'\n";
    mps << " x" << i << " obj " << k.costs[i] << "\n";
    for (std::size_t r = 0; r < k.rows.size(); ++r) {
      if (k.rows[r].weights[i] != 0) mps << " x" << i << " r" << r << " " << k.rows[r].weights[i] << "\n";
    }
    if (!k.binary[i]) mps << " MARKER 'MARKER' 'INTEND'\n";
  }
  mps << "RHS\n";
  for (std::size_t r = 0; r < k.rows.size(); ++r) {
    mps << " rhs r" << r << " " << (k.rows[r].sense == 'L' ? k.rows[r].hi : k.rows[r].lo) << "\n";
  }
  mps << "RANGES\n";
  for (std::size_t r = 0; r < k.rows.size(); ++r) {
    if (k.rows[r].sense == 'R') mps << " rng r" << r << " " << k.rows[r].hi - k.rows[r].lo << "\n";
  }
  mps << "BOUNDS\n";
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (k.binary[i]) {
      mps << " BV bnd x" << i << "\n";
    } else {
      mps << " LO bnd x" << i << " " << decimal(k.writtenLower[i]) << "\n UP bnd x" << i << " "
          << decimal(k.writtenUpper[i]) << "\n";
    }
  }
  mps << "ENDATA\n";
  return mps.str();
}

// Magnitudes spread over every decade from 1 to 1e9.
std::int64_t drawMagnitude(std::mt19937_64& random) {
  std::uniform_real_distribution<double> exponent(0.0, 9.0);
  return std::max<std::int64_t>(1, std::llround(std::pow(10.0, exponent(random))));
}

// Four families: 0-1 knapsacks, general-integer knapsacks, covering rows
// (minimised), and mixed rows of either sign with a ranged row; the
// boxes stay within 2^14 points for the enumeration.
Instance drawInstance(int family, std::mt19937_64& random) {
  Instance k;
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const bool generals = family == 1 || (family >= 2 && pick(0, 1) == 1);
  const int n = generals ? pick(5, 7) : pick(10, 14);
  for (int i = 0; i < n; ++i) {
    const bool binary = !generals || pick(0, 3) == 0;
    std::int64_t lo = 0, hi = 1;
    if (!binary) {
      lo = family == 3 ? -pick(0, 1) : 0;
      hi = lo + pick(1, 3);
    }
    k.binary.push_back(binary);
    k.lower.push_back(lo);
    k.upper.push_back(hi);
    const bool fractional = !binary && pick(0, 2) == 0;
    k.writtenLower.push_back(static_cast<double>(lo) - (fractional ? 0.4 : 0.0));
    k.writtenUpper.push_back(static_cast<double>(hi) + (fractional ? 0.4 : 0.0));
    k.costs.push_back(drawMagnitude(random));
  }
  k.maximize = family != 2;
  const int nbRows = pick(1, 2);
  std::uniform_real_distribution<double> share(0.3, 0.7);
  for (int r = 0; r < nbRows; ++r) {
    Row row;
    row.sense = family == 2 ? 'G' : family == 3 ? "LGR"[pick(0, 2)] : 'L';
    double top = 0.0, bottom = 0.0;  // the row's activity over the box
    for (int i = 0; i < n; ++i) {
      std::int64_t w = drawMagnitude(random);
      if (family == 3 && pick(0, 4) == 0) w = -w;
      row.weights.push_back(w);
      const double a = static_cast<double>(w * k.lower[static_cast<std::size_t>(i)]);
      const double b = static_cast<double>(w * k.upper[static_cast<std::size_t>(i)]);
      top += std::max(a, b);
      bottom += std::min(a, b);
    }
    const auto at = [&](double t) { return static_cast<std::int64_t>(std::llround(bottom + t * (top - bottom))); };
    if (row.sense == 'L') row.hi = at(share(random));
    if (row.sense == 'G') row.lo = at(share(random));
    if (row.sense == 'R') {
      row.lo = at(share(random) - 0.25);
      row.hi = at(share(random) + 0.25);
    }
    k.rows.push_back(row);
  }
  // Half the models move a side of one row just past the optimum's
  // activity, by 1 to 1e-6 of it: the optimum is then no longer feasible,
  // but a float row's window (2e-6 of the side) would still accept it,
  // and with it a value past the new optimum.
  std::int64_t best = 0;
  std::vector<std::int64_t> at;
  if (pick(0, 1) == 1 && k.enumeratedOptimum(best, &at)) {
    Row& row = k.rows[static_cast<std::size_t>(pick(0, nbRows - 1))];
    std::int64_t activity = 0;
    for (std::size_t i = 0; i < at.size(); ++i) activity += row.weights[i] * at[i];
    const auto reach = static_cast<std::int64_t>(1e-6 * static_cast<double>(std::llabs(activity)));
    const std::int64_t d = std::uniform_int_distribution<std::int64_t>(1, std::max<std::int64_t>(1, reach))(random);
    const bool upper = row.sense == 'L' || (row.sense == 'R' && (activity == row.hi || pick(0, 1) == 1));
    if (upper) {
      row.hi = activity - d;
      row.lo = std::min(row.lo, row.hi);
    } else {
      row.lo = activity + d;
      row.hi = std::max(row.hi, row.lo);
    }
  }
  return k;
}

struct Setting {
  int threads;
  bool localSearch;
};
constexpr Setting kSettings[] = {{1, true}, {1, false}, {4, true}, {4, false}};

int modelCount() {
  const char* text = std::getenv("VORLAN_LP_INTEGER_ROWS_MODELS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 16;
}

TEST_F(LpIntegerRowsSolve, EveryClaimOfRandomIntegerRowFilesHoldsAgainstTheEnumeratedOptimum) {
  std::mt19937_64 random(20270104);
  const int count = modelCount();
  for (int model = 0; model < count; ++model) {
    const Instance k = drawInstance(model % 4, random);
    std::int64_t optimum = 0;
    const bool feasible = k.enumeratedOptimum(optimum);
    const std::pair<const char*, std::string> files[] = {{"k.lp", lpText(k)}, {"k.mps", mpsText(k)}};
    for (const auto& [name, text] : files) {
      const std::filesystem::path path = writeFile(name, text);
      for (const Setting& s : kSettings) {
        SCOPED_TRACE(::testing::Message() << "model " << model << ", " << name << ", " << s.threads << " thread(s), "
                                          << (s.localSearch ? "defaults" : "\"ls\" 0") << ", optimum "
                                          << (feasible ? std::to_string(optimum) : "none") << ", " << k.text()
                                          << "\n" << text);
        OptimizerPtr o = load(path);
        VnAttributes* p = vn_params(o.get());
        vn_attrs_set_int(p, "nbThreads", s.threads);
        // A proof ends the solve long before; an unproven solve is judged
        // on what it publishes when the limit ends it.
        vn_attrs_set_int(p, "timeLimit", 2);
        vn_attrs_set_double(p, "gapLimit", 0.0);
        if (!s.localSearch) vn_attrs_set_int(p, "ls", 0);
        vn_solve(o.get());
        expectNoError();
        VnSolution* solution = vn_best_solution(o.get());
        const VnSolutionStatus status = vn_solution_status(solution);
        const int objective = vn_objective(o.get(), 0);
        if (!feasible) {
          EXPECT_NE(status, VN_SOLUTION_STATUS_OPTIMAL);
          EXPECT_NE(status, VN_SOLUTION_STATUS_FEASIBLE);
          continue;
        }
        EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT);
        const double bound = vn_solution_double_objective_bound(solution, 0);
        const auto optimumValue = static_cast<double>(optimum);
        if (k.maximize) {
          EXPECT_GE(bound, optimumValue);
        } else {
          EXPECT_LE(bound, optimumValue);
        }
        if (status != VN_SOLUTION_STATUS_OPTIMAL && status != VN_SOLUTION_STATUS_FEASIBLE) continue;
        std::vector<std::int64_t> x;
        for (std::size_t i = 0; i < k.size(); ++i) {
          x.push_back(vn_solution_int_value(solution, vn_expression_with_name(o.get(), ("x" + std::to_string(i)).c_str())));
        }
        EXPECT_TRUE(k.feasible(x));
        const std::int64_t value = k.value(x);
        EXPECT_EQ(vn_solution_double_value(solution, objective), static_cast<double>(value));
        if (k.maximize) {
          EXPECT_LE(value, optimum);
        } else {
          EXPECT_GE(value, optimum);
        }
        if (status == VN_SOLUTION_STATUS_OPTIMAL) {
          EXPECT_EQ(value, optimum);
        }
      }
    }
  }
}

}  // namespace lp_integer_rows_solve_test
}  // namespace vorlan::test
