// The LP dumps of the MIP facade read back by the LP reader: on small random
// models (every row and column bound kind, empty rows, integer columns,
// costs and constants of every sign, numbers that need all their digits),
// each column, row and bound comes back exactly, and a row with two finite
// bounds comes back as one ranged row with its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "io/LpCreator.h"
#include "io/LpReader.h"
#include "io/RecordingLpCreator.h"

namespace vorlan {
namespace mipsolver_lp_round_trip_test {

using mipsolver::BoundKind;
using mipsolver::Integrality;
using mipsolver::MipSolver;
using lprecord::RecordingLpCreator;

// Stands for a missing bound on either side. Infinities of the same sign compare equal, so the
// checks below need no special case for an open side.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The map keys each coefficient by column index, so a row can't hold the same column twice, and
// two rows' terms compare with a plain ==. The defaults describe a free row; the generator then
// sets only the sides that the chosen kind uses.
struct Row {
  std::map<std::int32_t, double> terms;
  BoundKind kind = BoundKind::Free;
  double lower = -kInf;
  double upper = kInf;
};

struct Column {
  BoundKind kind = BoundKind::Lower;
  double lower = 0.0;
  double upper = kInf;
  bool integer = false;
  double cost = 0.0;
};

struct Model {
  std::vector<Column> columns;
  std::vector<Row> rows;
  double offset = 0.0;
  bool maximize = false;
};

// 17 significant digits are enough to tell any two doubles apart. With the stream's default of 6,
// 0.30000000000000004 would print as 0.3 and a failure trace could show two different values as
// equal.
std::string text(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// Labels columns x0, x1 and rows cons0, cons1, the names the test looks up after reading, so a
// trace can be matched line by line with the file text.
std::string describe(const Model& m) {
  std::ostringstream out;
  out << (m.maximize ? "maximize" : "minimize") << " offset " << text(m.offset) << "\n";
  for (std::size_t j = 0; j < m.columns.size(); ++j) {
    const Column& c = m.columns[j];
    out << "x" << j << " kind " << static_cast<int>(c.kind) << " [" << text(c.lower) << ", " << text(c.upper) << "]"
        << (c.integer ? " int" : "") << " cost " << text(c.cost) << "\n";
  }
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const Row& r = m.rows[i];
    out << "cons" << i << " kind " << static_cast<int>(r.kind) << " [" << text(r.lower) << ", " << text(r.upper)
        << "]:";
    for (const auto& [j, v] : r.terms) out << " " << text(v) << " x" << j;
    out << "\n";
  }
  return out.str();
}

// All draws come from one engine, so the seed fixes the whole model. Adding, removing or
// reordering a draw changes what every seed produces from that point on.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  Model model() {
    Model m;
    m.maximize = chance(0.5);
    m.offset = chance(0.5) ? 0.0 : value();
    const int columns = pick(1, 6);
    for (int j = 0; j < columns; ++j) {
      Column c;
      switch (pick(0, 4)) {
        case 0: c.kind = BoundKind::Free, c.lower = -kInf, c.upper = kInf; break;
        case 1: c.kind = BoundKind::Lower, c.lower = chance(0.4) ? 0.0 : value(), c.upper = kInf; break;
        case 2: c.kind = BoundKind::Upper, c.lower = -kInf, c.upper = value(); break;
        // One draw serves both sides, which keeps them bit for bit equal.
        case 3: c.kind = BoundKind::Fixed, c.lower = c.upper = value(); break;
        // The added 0.5 keeps upper above lower even when the second draw is 0. A lower of -2.5
        // and a draw of -3 give an upper of 1.
        default: c.kind = BoundKind::Ranged, c.lower = value(), c.upper = c.lower + std::fabs(value()) + 0.5; break;
      }
      c.integer = chance(0.3);
      c.cost = chance(0.3) ? 0.0 : value();
      m.columns.push_back(c);
    }
    const int rows = pick(0, 6);
    for (int i = 0; i < rows; ++i) {
      Row r;
      if (!chance(0.15)) {
        // A column picked again overwrites its earlier value, so k is only an upper limit: picks
        // 1, 0, 1 leave two terms. Coefficients are drawn nonzero because the test compares row
        // terms without filtering out zeros.
        for (int k = pick(1, columns); k > 0; --k) r.terms[pick(0, columns - 1)] = value(true);
      }
      switch (pick(0, 5)) {
        case 0: r.kind = BoundKind::Free; break;
        case 1: r.kind = BoundKind::Lower, r.lower = value(); break;
        case 2: r.kind = BoundKind::Upper, r.upper = value(); break;
        case 3: r.kind = BoundKind::Fixed, r.lower = r.upper = value(); break;
        case 4:  // a ranged row with its bounds the wrong way round
          // The upper side must be assigned first, since the lower is computed from it: 2 gives
          // the pair 3 and 2. The test expects this pair back as it is, not swapped.
          r.kind = BoundKind::Ranged, r.upper = value(), r.lower = r.upper + 1.0;
          break;
        default: r.kind = BoundKind::Ranged, r.lower = value(), r.upper = r.lower + std::fabs(value()) + 0.25; break;
      }
      m.rows.push_back(r);
    }
    return m;
  }

private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // Quarters, and values whose shortest text needs many digits.
  double value(bool nonZero = false) {
    // The pick range 0 to 6 must follow the length of this table. The other branch gives multiples
    // of 0.25 from -10 to 10, such as -13 / 4.0 = -3.25, which binary doubles hold exactly.
    static const double kAwkward[] = {0.1, 1.0 / 3.0, -2.0 / 7.0, 1e-7, 123456.789, -9.87654321e12, 0.30000000000000004};
    double v = chance(0.4) ? kAwkward[pick(0, 6)] : pick(-40, 40) / 4.0;
    if (nonZero && v == 0.0) v = 1.5;
    return v;
  }

  // The standard fixes this engine's output but not the algorithms of the distributions, so a seed
  // may give another model under a different standard library.
  std::mt19937 rng_;
};

// Columns are added before rows because the rows refer to them by index. Continuous columns get no
// integrality call and rely on the solver's default, which the type check in the test covers.
void load(MipSolver& solver, const Model& m) {
  solver.addVariables(static_cast<std::int32_t>(m.columns.size()));
  for (std::size_t j = 0; j < m.columns.size(); ++j) {
    const Column& c = m.columns[j];
    const auto column = static_cast<std::int32_t>(j);
    solver.setVariableKind(column, c.kind);
    solver.setVariableLower(column, c.lower);
    solver.setVariableUpper(column, c.upper);
    if (c.integer) solver.setVariableIntegrality(column, Integrality::Integer);
    solver.setObjectiveCoefficient(column, c.cost);
  }
  for (const Row& r : m.rows) {
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    for (const auto& [j, v] : r.terms) columns.push_back(j), values.push_back(v);
    solver.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), r.kind, r.lower,
                         r.upper);
  }
  solver.setObjectiveOffset(m.offset);
  solver.setMaximize(m.maximize);
}

// Maps terms back to the model's column numbers through the variable names, "x12" becoming 12, so
// the reader may number its variables in another order. Repeated terms of one variable are summed.
std::map<std::int32_t, double> termsOf(const RecordingLpCreator& read, const std::vector<lprecord::RecordedTerm>& terms) {
  std::map<std::int32_t, double> byColumn;
  for (const auto& t : terms) {
    const std::string& name = read.variables.at(static_cast<std::size_t>(t.variable)).name;
    byColumn[std::stoi(name.substr(1))] += t.coefficient;
  }
  return byColumn;
}

class MipSolverLpRoundTripTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep test processes running at the same time from sharing a
    // directory or deleting each other's files.
    directory_ = std::filesystem::temp_directory_path() /
                 ("vorlan-lp-round-trip-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path directory_;
};

TEST_F(MipSolverLpRoundTripTest, EveryColumnRowAndBoundComesBackExactly) {
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    const Model m = Generator(seed).model();
    const std::filesystem::path path = directory_ / "model.lp";
    {
      MipSolver solver;
      load(solver, m);
      solver.writeModel(path.c_str());
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    // The file text is read once and used both here and as the reader's input, so the trace shows
    // exactly what was parsed.
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(m) + "file:\n" + written.str());
    RecordingLpCreator read;
    std::istringstream in(written.str());
    ASSERT_NO_THROW(readLp(in, read));
    ASSERT_EQ(read.buildCalls, 1);

    EXPECT_EQ(read.objective.sense, m.maximize ? lpobjective::kMaximize : lpobjective::kMinimize);
    EXPECT_EQ(read.objective.constant, m.offset);
    // Zero costs are dropped on both sides, so it doesn't matter whether the file spells them out.
    // Costs 0 and 2.5 leave only column 1 with 2.5.
    std::map<std::int32_t, double> costs;
    for (std::size_t j = 0; j < m.columns.size(); ++j) {
      if (m.columns[j].cost != 0.0) costs[static_cast<std::int32_t>(j)] = m.columns[j].cost;
    }
    std::map<std::int32_t, double> readCosts = termsOf(read, read.objective.linear);
    std::erase_if(readCosts, [](const auto& entry) { return entry.second == 0.0; });
    EXPECT_EQ(readCosts, costs);

    // Also requires a column without cost or row terms to appear in what was read.
    ASSERT_EQ(read.variables.size(), m.columns.size());
    for (std::size_t j = 0; j < m.columns.size(); ++j) {
      const Column& c = m.columns[j];
      const lprecord::RecordedVariable& v = read.variable("x" + std::to_string(j));
      EXPECT_EQ(v.lower, c.lower) << "x" << j;
      EXPECT_EQ(v.upper, c.upper) << "x" << j;
      EXPECT_EQ(v.type, c.integer ? lpvar::kInteger : lpvar::kContinuous) << "x" << j;
    }

    for (std::size_t i = 0; i < m.rows.size(); ++i) {
      const Row& r = m.rows[i];
      const std::string name = "cons" + std::to_string(i);
      const lprecord::RecordedConstraint& c = read.constraint(name);
      EXPECT_EQ(termsOf(read, c.linear), r.terms) << name;
      EXPECT_TRUE(c.quadratic.empty()) << name;
      EXPECT_FALSE(c.rangeGiven) << name;
      switch (r.kind) {
        case BoundKind::Free:
          // A free row is expected as "at least minus infinity", which keeps its name and terms
          // without restricting anything.
          EXPECT_EQ(c.sense, lpsense::kGreaterEqual) << name;
          EXPECT_EQ(c.rhs, -kInf) << name;
          break;
        case BoundKind::Lower:
          EXPECT_EQ(c.sense, lpsense::kGreaterEqual) << name;
          EXPECT_EQ(c.rhs, r.lower) << name;
          break;
        case BoundKind::Upper:
          EXPECT_EQ(c.sense, lpsense::kLessEqual) << name;
          EXPECT_EQ(c.rhs, r.upper) << name;
          break;
        case BoundKind::Fixed:
          EXPECT_EQ(c.sense, lpsense::kEqual) << name;
          EXPECT_EQ(c.rhs, r.lower) << name;
          break;
        default:
          if (r.terms.empty()) {
            // No terms to stand between the bounds: a row per bound.
            EXPECT_EQ(c.sense, lpsense::kGreaterEqual) << name;
            EXPECT_EQ(c.rhs, r.lower) << name;
            // An empty ranged row 2 is therefore read as cons2 and cons2_upper.
            const lprecord::RecordedConstraint& upper = read.constraint(name + "_upper");
            EXPECT_EQ(upper.sense, lpsense::kLessEqual) << name;
            EXPECT_EQ(upper.rhs, r.upper) << name;
            EXPECT_TRUE(upper.linear.empty()) << name;
          } else {
            // The assertion leaves the test here, before the next lines dereference an empty
            // optional.
            ASSERT_TRUE(c.bounds.has_value()) << name;
            EXPECT_EQ(c.bounds->first, r.lower) << name;
            EXPECT_EQ(c.bounds->second, r.upper) << name;
          }
          break;
      }
    }
    // Each empty ranged row adds one constraint, so 4 rows with one such row give 5. The total
    // catches surplus rows that the lookups by name would miss.
    std::size_t emptyRanged = 0;
    for (const Row& r : m.rows) emptyRanged += r.kind == BoundKind::Ranged && r.terms.empty() ? 1 : 0;
    EXPECT_EQ(read.constraints.size(), m.rows.size() + emptyRanged);
  }
}

}  // namespace mipsolver_lp_round_trip_test
}  // namespace vorlan
