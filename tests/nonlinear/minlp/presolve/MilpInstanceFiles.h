// Generated mixed-integer linear instances and their MPS files, for the
// presolve benchmark beside the CBC command line, for the MPS files the
// knapsack benchmark gives CBC, and for the tests of the files themselves.
//
// Three families, each drawn from a fixed seed by reduction of the 32-bit
// Mersenne twister (the same numbers under every standard library) and
// sized by a target number of nonzeros:
//   set cover            m = N/20 elements, n = N/5 sets of 1 to 9
//                        elements (5 on average) drawn with a skew, so that
//                        the first elements are in many sets and the last
//                        in few; cost in [1, 100]; every element covered:
//                        sum x_j >= 1 (an element no set holds joins one);
//   facility location    F facilities with a capacity and a fixed cost,
//                        C = 4F customers with a demand; x_fc in [0, 1] the
//                        share of c's demand served by f, y_f binary;
//                        sum_f x_fc = 1, sum_c d_c x_fc - cap_f y_f <= 0,
//                        x_fc - y_f <= 0;
//   multiple knapsack    n items with a weight and a profit, K = 10
//                        knapsacks with a capacity; x_ik binary,
//                        sum_k x_ik <= 1, sum_i w_i x_ik <= cap_k,
//                        maximise the profit (the file minimises its
//                        negation).
// All data are integers, so the files hold them exactly.
//
// The writer produces fixed-format MPS (names of at most 8 characters,
// numbers of at most 12), every column with explicit bounds, integer
// columns between MARKER lines. The reader reads that subset of MPS (NAME,
// ROWS with N, L, G and E rows, COLUMNS with markers, RHS, BOUNDS of kinds
// UP, LO, FX, BV, MI, PL, FR, LI, UI, ENDATA) and refuses anything else
// with a std::runtime_error "MPS line <n>: <reason>." ("MPS text ends
// before ENDATA." when the text stops early). Columns without bounds are
// in [0, +infinity), integer or not.
//
// toLightDff gives the light DFF from which the search extracts its
// factored model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
class LightDff;
}

namespace vorlan::milp_instance_files {

struct MilpColumn {
  std::string name;
  bool integer = false;
  double lower = 0.0;
  double upper = 0.0;  // may be +infinity
  double cost = 0.0;
};

struct MilpRow {
  std::string name;
  char sense = 'L';  // 'L' (<=), 'G' (>=) or 'E' (=)
  double rhs = 0.0;
  std::vector<std::pair<std::uint64_t, double>> terms;  // (column, coefficient)
};

struct MilpInstance {
  std::string name;
  std::vector<MilpColumn> columns;
  std::vector<MilpRow> rows;  // constraint rows; the objective is the columns' costs

  std::size_t nonzeros() const;
};

enum class MilpFamily { kSetCover, kFacilityLocation, kMultipleKnapsack };

// "setcover", "facility" or "knapsack".
const char* familyName(MilpFamily family);

// An instance of the family with about `targetNonzeros` constraint
// nonzeros (at least a few dozen), drawn from `seed`.
MilpInstance generateSetCover(std::size_t targetNonzeros, std::uint32_t seed);
MilpInstance generateFacilityLocation(std::size_t targetNonzeros, std::uint32_t seed);
MilpInstance generateMultipleKnapsack(std::size_t targetNonzeros, std::uint32_t seed);
MilpInstance generateInstance(MilpFamily family, std::size_t targetNonzeros, std::uint32_t seed);

// Writes the instance as fixed-format MPS. std::invalid_argument when a
// name is longer than 8 characters or a number needs more than 12.
void writeMps(const MilpInstance& instance, std::ostream& out);
// Reads an MPS text of the subset above.
MilpInstance readMps(std::istream& in);

// The instance as a model translation writes it: one decision per column
// (Int or Float with its bounds), per row a weighted sum of the columns
// compared with a constant (Leq, Geq or Eq) and declared a constraint, the
// costs as one minimised weighted sum. Null when the builder refuses it.
std::unique_ptr<LightDff> toLightDff(const MilpInstance& instance);

}  // namespace vorlan::milp_instance_files
