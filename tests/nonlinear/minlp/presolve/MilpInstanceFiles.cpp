/*
 * Draws random linear instances, writes and reads them as MPS text, and turns them into a
 * LightDff. The link between the steps is MilpInstance, in which a column is known by its
 * position: row terms refer to it, the reader's map stores it, and toLightDff uses it as a node
 * number. Rows keep their terms ascending by column. writeMps regroups those terms by column, and
 * MpsReader appends them back column after column, so the order survives a round trip. The
 * generators depend on the seed and on the order of their draws, so moving or adding a draw
 * changes the instances a seed gives.
 */
#include "MilpInstanceFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"

namespace vorlan::milp_instance_files {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::size_t kMaxNameLength = 8;
constexpr std::size_t kMaxNumberLength = 12;
constexpr std::uint64_t kKnapsacks = 10;
// Set sizes are drawn uniformly from 1 to 2 * 5 - 1 = 9, whose mean is this value; the number of
// sets follows by dividing the target by it.
constexpr std::uint64_t kMeanSetSize = 5;

std::size_t MilpInstance::nonzeros() const {
  std::size_t total = 0;
  for (const MilpRow& row : rows) total += row.terms.size();
  return total;
}

const char* familyName(MilpFamily family) {
  switch (family) {
    case MilpFamily::kSetCover: return "setcover";
    case MilpFamily::kFacilityLocation: return "facility";
    case MilpFamily::kMultipleKnapsack: return "knapsack";
  }
  return "";
}

// Draws in [lo, hi] by reduction of the generator's 32-bit output.
std::int64_t drawBetween(std::mt19937& rng, std::int64_t lo, std::int64_t hi) {
  // Needs hi >= lo, otherwise the span is 0 or wraps around. With lo = -10 and hi = 10 the span is
  // 21, and an output of 4294967295 leaves remainder 3, giving -7.
  const auto span = static_cast<std::uint64_t>(hi - lo + 1);
  return lo + static_cast<std::int64_t>(static_cast<std::uint64_t>(rng()) % span);
}

std::string indexedName(char prefix, std::uint64_t index) { return prefix + std::to_string(index); }

MilpColumn binaryColumn(std::uint64_t index, double cost) { return {indexedName('X', index), true, 0.0, 1.0, cost}; }

MilpInstance generateSetCover(std::size_t targetNonzeros, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // A target of 1000 gives 200 sets and 50 elements. The minimum of 10 elements matters to the
  // loop below: a set has up to 9 distinct elements, and with fewer elements than that the
  // redrawing would never end.
  const std::uint64_t nbSets = std::max<std::uint64_t>(4, targetNonzeros / kMeanSetSize);
  const std::uint64_t nbElements = std::max<std::uint64_t>(2 * kMeanSetSize, targetNonzeros / 20);
  MilpInstance instance;
  instance.name = "SETCOVER";
  instance.rows.resize(nbElements);
  for (std::uint64_t e = 0; e < nbElements; ++e) instance.rows[e] = {indexedName('R', e), 'G', 1.0, {}};
  for (std::uint64_t s = 0; s < nbSets; ++s) {
    instance.columns.push_back(binaryColumn(s, static_cast<double>(drawBetween(rng, 1, 100))));
    const auto setSize = static_cast<std::size_t>(drawBetween(rng, 1, 2 * kMeanSetSize - 1));
    std::vector<std::uint64_t> chosen;
    while (chosen.size() < setSize) {
      // Element floor(m u^3), u uniform in [0, 1): the first elements are
      // in many sets, the last ones in few, some in one set or none.
      const double u = static_cast<double>(rng()) / 4294967296.0;
      // With 50 elements, u = 0.5 gives 50 * 0.125 = 6.25, so element 6: half of the draws fall on
      // the first seven elements. The minimum keeps the index inside the rows whatever the
      // rounding of the product.
      const auto e = std::min(nbElements - 1, static_cast<std::uint64_t>(static_cast<double>(nbElements) * u * u * u));
      // A repeated element is dropped and drawn again, so a set appears at most once in a row.
      if (std::find(chosen.begin(), chosen.end(), e) == chosen.end()) chosen.push_back(e);
    }
    // Sets are visited in increasing order, so a row receives its terms already ascending by
    // column.
    for (std::uint64_t e : chosen) instance.rows[e].terms.emplace_back(s, 1.0);
  }
  // An element no set covers joins a random set, so that a cover exists.
  for (MilpRow& row : instance.rows) {
    if (!row.terms.empty()) continue;
    // This runs after the drawn sets are complete, so it adds one nonzero for each element left
    // over, beyond the sizes drawn.
    row.terms.emplace_back(static_cast<std::uint64_t>(drawBetween(rng, 0, static_cast<std::int64_t>(nbSets) - 1)),
                           1.0);
  }
  // Ascending columns are the order in which the reader rebuilds a row, which lets a written
  // instance compare equal to the one read back.
  for (MilpRow& row : instance.rows) std::sort(row.terms.begin(), row.terms.end());
  return instance;
}

MilpInstance generateFacilityLocation(std::size_t targetNonzeros, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // 16 F^2 + F nonzeros with C = 4F customers.
  const auto nbFacilities =
      std::max<std::uint64_t>(2, static_cast<std::uint64_t>(std::lround(std::sqrt(targetNonzeros / 16.0))));
  // A target of 1000 gives sqrt(62.5) = 7.9, hence 8 facilities and 32 customers, and 16 * 64 + 8
  // = 1032 nonzeros.
  const std::uint64_t nbCustomers = 4 * nbFacilities;
  struct Site {
    std::int64_t x = 0;
    std::int64_t y = 0;
  };
  // Braces evaluate their elements from left to right, so x is drawn before y under every
  // compiler. Parenthesised arguments would leave that order open, and with it the instance a seed
  // gives.
  auto drawSite = [&rng] { return Site{drawBetween(rng, 0, 100), drawBetween(rng, 0, 100)}; };
  std::vector<Site> facilities(nbFacilities);
  std::vector<Site> customers(nbCustomers);
  std::vector<std::int64_t> demand(nbCustomers);
  std::int64_t totalDemand = 0;
  for (Site& site : facilities) site = drawSite();
  for (std::uint64_t c = 0; c < nbCustomers; ++c) {
    customers[c] = drawSite();
    demand[c] = drawBetween(rng, 5, 35);
    totalDemand += demand[c];
  }
  // Raw capacities scaled so that they add up to three times the demand.
  std::vector<std::int64_t> raw(nbFacilities);
  // Needed before a capacity can be scaled, so all raw values are drawn first. It is at least 10
  // per facility, so the division by it further down is never by zero.
  std::int64_t rawTotal = 0;
  for (auto& r : raw) {
    r = drawBetween(rng, 10, 160);
    rawTotal += r;
  }
  MilpInstance instance;
  instance.name = "FACILITY";
  for (std::uint64_t f = 0; f < nbFacilities; ++f) {
    instance.columns.push_back(binaryColumn(f, static_cast<double>(drawBetween(rng, 100, 1000))));
  }
  // Columns 0 to F - 1 are the facilities' open decisions; the shares follow, facility by
  // facility. With F = 8 and C = 32, facility 1 and customer 2 give 8 + 32 + 2 = 42.
  auto assignment = [&](std::uint64_t f, std::uint64_t c) { return nbFacilities + f * nbCustomers + c; };
  for (std::uint64_t f = 0; f < nbFacilities; ++f) {
    for (std::uint64_t c = 0; c < nbCustomers; ++c) {
      const double dx = static_cast<double>(facilities[f].x - customers[c].x);
      const double dy = static_cast<double>(facilities[f].y - customers[c].y);
      // Rounding the distance before multiplying keeps the cost an integer, so formatNumber writes
      // it without loss. The largest is 35 * 141 = 4935.
      const double cost = static_cast<double>(demand[c]) * std::round(std::sqrt(dx * dx + dy * dy));
      instance.columns.push_back({indexedName('X', assignment(f, c)), false, 0.0, 1.0, cost});
    }
  }
  // One counter runs through the three groups of rows, so names are unique and a row's number is
  // also its position: C customer rows, then F capacity rows, then F * C linking rows.
  std::uint64_t r = 0;
  for (std::uint64_t c = 0; c < nbCustomers; ++c) {
    MilpRow row{indexedName('R', r++), 'E', 1.0, {}};
    for (std::uint64_t f = 0; f < nbFacilities; ++f) row.terms.emplace_back(assignment(f, c), 1.0);
    instance.rows.push_back(std::move(row));
  }
  for (std::uint64_t f = 0; f < nbFacilities; ++f) {
    MilpRow row{indexedName('R', r++), 'L', 0.0, {}};
    // The capacity is rounded up, so the sum over the facilities cannot fall below three times the
    // demand. With raw 50 of 700 and a demand of 640, 96000 / 700 = 137.1 becomes 138. It stands
    // negated on the left, so the right-hand side is 0, and comes first because column f precedes
    // the shares.
    row.terms.emplace_back(f, -static_cast<double>((raw[f] * 3 * totalDemand + rawTotal - 1) / rawTotal));
    for (std::uint64_t c = 0; c < nbCustomers; ++c) {
      row.terms.emplace_back(assignment(f, c), static_cast<double>(demand[c]));
    }
    instance.rows.push_back(std::move(row));
  }
  for (std::uint64_t f = 0; f < nbFacilities; ++f) {
    for (std::uint64_t c = 0; c < nbCustomers; ++c) {
      // With the facility closed, the capacity row already forces its shares to 0. These rows
      // matter when the open decision is fractional: no share may then exceed it, which tightens
      // the linear relaxation.
      instance.rows.push_back({indexedName('R', r++), 'L', 0.0, {{f, -1.0}, {assignment(f, c), 1.0}}});
    }
  }
  return instance;
}

MilpInstance generateMultipleKnapsack(std::size_t targetNonzeros, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // An item brings 20 nonzeros: 10 in its own row and one in each of the 10 knapsack rows. A
  // target of 1000 gives 50 items.
  const std::uint64_t nbItems = std::max<std::uint64_t>(2, targetNonzeros / (2 * kKnapsacks));
  std::vector<std::int64_t> weight(nbItems);
  std::vector<std::int64_t> profit(nbItems);
  std::int64_t totalWeight = 0;
  for (std::uint64_t i = 0; i < nbItems; ++i) {
    weight[i] = drawBetween(rng, 10, 100);
    // Profit stays within 10 of the weight, so no item stands out by its ratio of profit to weight
    // unless it is light. Weight 10 with a draw of -10 would give 0, which is raised to 1.
    profit[i] = std::max<std::int64_t>(1, weight[i] + drawBetween(rng, -10, 10));
    totalWeight += weight[i];
  }
  // The knapsacks hold about half of the total weight together.
  std::vector<std::int64_t> capacity(kKnapsacks);
  // A total weight of 2750 and a draw of 50 percent give 137500 / 1000 = 137 for one knapsack,
  // about 1370 for the ten. The minimum of 10 is the smallest weight that can be drawn. Capacities
  // are never negative, so leaving every item out satisfies all rows.
  for (auto& c : capacity) c = std::max<std::int64_t>(10, totalWeight * drawBetween(rng, 40, 60) / (100 * kKnapsacks));
  MilpInstance instance;
  instance.name = "KNAPSACK";
  for (std::uint64_t i = 0; i < nbItems; ++i) {
    for (std::uint64_t k = 0; k < kKnapsacks; ++k) {
      // Item i in knapsack k is column 10 i + k, so item 3 in knapsack 4 is X34. The two loops
      // below rely on this layout. An item's profit is the same in whichever knapsack it goes.
      instance.columns.push_back(binaryColumn(i * kKnapsacks + k, -static_cast<double>(profit[i])));
    }
  }
  std::uint64_t r = 0;
  for (std::uint64_t i = 0; i < nbItems; ++i) {
    MilpRow row{indexedName('R', r++), 'L', 1.0, {}};
    for (std::uint64_t k = 0; k < kKnapsacks; ++k) row.terms.emplace_back(i * kKnapsacks + k, 1.0);
    instance.rows.push_back(std::move(row));
  }
  for (std::uint64_t k = 0; k < kKnapsacks; ++k) {
    MilpRow row{indexedName('R', r++), 'L', static_cast<double>(capacity[k]), {}};
    for (std::uint64_t i = 0; i < nbItems; ++i) {
      row.terms.emplace_back(i * kKnapsacks + k, static_cast<double>(weight[i]));
    }
    instance.rows.push_back(std::move(row));
  }
  return instance;
}

MilpInstance generateInstance(MilpFamily family, std::size_t targetNonzeros, std::uint32_t seed) {
  switch (family) {
    case MilpFamily::kSetCover: return generateSetCover(targetNonzeros, seed);
    case MilpFamily::kFacilityLocation: return generateFacilityLocation(targetNonzeros, seed);
    case MilpFamily::kMultipleKnapsack: return generateMultipleKnapsack(targetNonzeros, seed);
  }
  // Reached only by a value outside the enumerators; the result is then an instance without rows
  // or columns.
  return {};
}

// --- Writing.

const std::string& checkedName(const std::string& name) {
  // A space would split the name into two fields, since the reader separates fields at blanks. The
  // reference returned is the argument itself, so it is valid only as long as the caller's string.
  if (name.empty() || name.size() > kMaxNameLength || name.find(' ') != std::string::npos) {
    throw std::invalid_argument("The MPS name '" + name + "' is empty, longer than 8 characters or holds a space.");
  }
  return name;
}

std::string formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  const std::string result(text);
  // The length alone would let an infinity through, as \"inf\" has 3 characters; writeBounds
  // therefore expresses infinite bounds by kinds that take no number. The length counts sign,
  // point and exponent: 1e30 becomes 1e+30 and fits, while 0.123456789012 has 14 characters and is
  // refused.
  if (result.size() > kMaxNumberLength || !std::isfinite(value)) {
    throw std::invalid_argument("The number " + result + " does not fit in an MPS field of 12 characters.");
  }
  return result;
}

// One line of fields 1 to 4 at columns 2, 5, 15 and 25; trailing blanks cut.
std::string mpsLine(const std::string& kind, const std::string& first, const std::string& second = "",
                    const std::string& number = "") {
  // Resizing pads with blanks up to the next field, but would also cut a longer text, so the names
  // passed in must already respect the 8-character limit. For UP, BND, X1 and 1 the line is \" UP
  // BND\", padded to 14, then X1, padded to 24, then the number.
  std::string line = " " + kind;
  line.resize(4, ' ');
  line += first;
  if (second.empty() && number.empty()) return line;
  line.resize(14, ' ');
  line += second;
  if (number.empty()) return line;
  line.resize(24, ' ');
  // The number is right-aligned in its 12 columns, so 1 gets 11 blanks before it. The inner
  // minimum keeps the unsigned subtraction from wrapping around.
  line += std::string(kMaxNumberLength - std::min(kMaxNumberLength, number.size()), ' ') + number;
  return line;
}

void writeBounds(const MilpColumn& column, std::ostream& out) {
  const std::string& name = checkedName(column.name);
  // Tested first, so that a fixed column takes one FX line rather than a lower and an upper one.
  if (column.lower == column.upper) {
    out << mpsLine("FX", "BND", name, formatNumber(column.lower)) << '\n';
    return;
  }
  if (column.lower == -kInfinity) {
    out << mpsLine("MI", "BND", name) << '\n';
  } else if (column.lower != 0.0) {
    // A lower bound of 0 gets no line, because a column starts with it when read. A column in
    // (-infinity, 4] gets MI and then UP 4.
    out << mpsLine("LO", "BND", name, formatNumber(column.lower)) << '\n';
  }
  if (column.upper == kInfinity) {
    // Written although this reader starts columns at +infinity: some MPS readers give an integer
    // column between markers an upper bound of 1 when none is stated.
    out << mpsLine("PL", "BND", name) << '\n';
  } else {
    out << mpsLine("UP", "BND", name, formatNumber(column.upper)) << '\n';
  }
}

void writeMps(const MilpInstance& instance, std::ostream& out) {
  // The rows' terms regrouped by column, in row order.
  std::vector<std::vector<std::pair<std::uint64_t, double>>> byColumn(instance.columns.size());
  for (std::uint64_t r = 0; r < instance.rows.size(); ++r) {
    // MPS lists coefficients by column while the instance holds them by row. A term whose column
    // does not exist makes at() throw std::out_of_range before anything is written.
    for (const auto& [column, coefficient] : instance.rows[r].terms) byColumn.at(column).emplace_back(r, coefficient);
  }
  // Names and numbers are checked while writing, so when one is refused the stream may already
  // hold the beginning of the text.
  out << "NAME          " << checkedName(instance.name) << "\nROWS\n" << mpsLine("N", "OBJ") << '\n';
  for (const MilpRow& row : instance.rows) out << mpsLine(std::string(1, row.sense), checkedName(row.name)) << '\n';
  out << "COLUMNS\n";
  bool inIntegers = false;
  for (std::uint64_t c = 0; c < instance.columns.size(); ++c) {
    const MilpColumn& column = instance.columns[c];
    // A marker is written only where integrality changes. In a facility instance INTORG precedes
    // the open decisions and INTEND precedes the first share.
    if (column.integer != inIntegers) {
      out << "    MARKER                 'MARKER'                 " << (column.integer ? "'INTORG'" : "'INTEND'")
          << '\n';
      inIntegers = column.integer;
    }
    const std::string& name = checkedName(column.name);
    // The cost is written even when it is 0, so a column without any row term is still declared
    // and keeps its position.
    out << mpsLine("", name, "OBJ", formatNumber(column.cost)) << '\n';
    for (const auto& [row, coefficient] : byColumn[c]) {
      out << mpsLine("", name, instance.rows[row].name, formatNumber(coefficient)) << '\n';
    }
  }
  // Closes the last integer run when no continuous column follows it, as in the set cover and
  // knapsack instances, where all columns are binary.
  if (inIntegers) out << "    MARKER                 'MARKER'                 'INTEND'\n";
  out << "RHS\n";
  for (const MilpRow& row : instance.rows) {
    // Zeros are left out, since readRow gives a new row the right-hand side 0.
    if (row.rhs != 0.0) out << mpsLine("", "RHS", row.name, formatNumber(row.rhs)) << '\n';
  }
  out << "BOUNDS\n";
  for (const MilpColumn& column : instance.columns) writeBounds(column, out);
  out << "ENDATA\n";
}

// --- Reading.

class MpsReader {
public:
  explicit MpsReader(std::istream& in) : in_(in) {}

  // Good for one call per reader, since the finished instance is moved out. Text after ENDATA is
  // not looked at.
  MilpInstance read() {
    std::string line;
    while (std::getline(in_, line)) {
      ++lineNumber_;
      // std::getline leaves the carriage return of a CRLF line in place; it goes before the blank
      // test so that a line holding nothing else is skipped.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Skipped lines have already been counted, so error messages give the line's position in the
      // text. A blank line must not go on, as it has no tokens and the code below reads tokens[0].
      if (line.empty() || line[0] == '*' || line.find_first_not_of(" \t") == std::string::npos) continue;
      std::istringstream fields(line);
      std::vector<std::string> tokens;
      for (std::string token; fields >> token;) tokens.push_back(token);
      // A section title starts in the first column and a data line is indented. Beyond that,
      // fields are separated by blanks and not by position, so loosely aligned files are read too.
      if (line[0] != ' ' && line[0] != '\t') {
        if (startSection(tokens)) return std::move(instance_);
      } else {
        readDataLine(tokens);
      }
    }
    throw std::runtime_error("MPS text ends before ENDATA.");
  }

private:
  enum class Section { kNone, kRows, kColumns, kRhs, kBounds };

  [[noreturn]] void fail(const std::string& reason) const {
    throw std::runtime_error("MPS line " + std::to_string(lineNumber_) + ": " + reason + ".");
  }

  // True at ENDATA.
  bool startSection(const std::vector<std::string>& tokens) {
    const std::string& name = tokens[0];
    if (name == "NAME") {
      // Data lines after NAME belong to no section until the next title, and readDataLine refuses
      // them.
      instance_.name = tokens.size() > 1 ? tokens[1] : "";
      section_ = Section::kNone;
    } else if (name == "ROWS") {
      section_ = Section::kRows;
    } else if (name == "COLUMNS") {
      section_ = Section::kColumns;
    } else if (name == "RHS") {
      section_ = Section::kRhs;
    } else if (name == "BOUNDS") {
      section_ = Section::kBounds;
    } else if (name == "ENDATA") {
      return true;
    } else {
      fail("the section " + name + " is not read");
    }
    return false;
  }

  void readDataLine(const std::vector<std::string>& tokens) {
    switch (section_) {
      case Section::kRows: readRow(tokens); break;
      case Section::kColumns: readColumnEntry(tokens); break;
      case Section::kRhs: readRhs(tokens); break;
      case Section::kBounds: readBound(tokens); break;
      case Section::kNone: fail("a data line stands outside any section");
    }
  }

  double number(const std::string& text) const {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use. For \"x1\" that is the x, and for \"12a\"
    // the a, so anything but the end of the text means the token is not wholly a number.
    if (text.empty() || *end != '\0') fail("'" + text + "' is not a number");
    return value;
  }

  // The row index of `name`, or -1 for the objective row.
  std::int64_t rowIndex(const std::string& name) const {
    // The objective has no entry in rows_, hence the signed result: callers must test for a
    // negative value before using it as an index.
    if (name == objectiveName_) return -1;
    const auto found = rows_.find(name);
    if (found == rows_.end()) fail("the row " + name + " is not declared");
    return static_cast<std::int64_t>(found->second);
  }

  void readRow(const std::vector<std::string>& tokens) {
    if (tokens.size() != 2) fail("a row line holds a kind and a name");
    const std::string& kind = tokens[0];
    if (kind == "N") {
      if (!objectiveName_.empty()) fail("a second objective row is not read");
      // The objective row is remembered by name alone and takes no place among the rows, so
      // constraint indices do not depend on where the N line stands.
      objectiveName_ = tokens[1];
      return;
    }
    if (kind != "L" && kind != "G" && kind != "E") fail("the row kind " + kind + " is unknown");
    // The size before the push is the index the new row is about to get; emplace reports false
    // when the name is already there.
    if (!rows_.emplace(tokens[1], instance_.rows.size()).second) fail("the row " + tokens[1] + " is declared twice");
    instance_.rows.push_back({tokens[1], kind[0], 0.0, {}});
  }

  void readColumnEntry(const std::vector<std::string>& tokens) {
    // A marker line has as many tokens as a column line with one entry, so it must be recognised
    // first.
    if (tokens.size() == 3 && tokens[1] == "'MARKER'") {
      if (tokens[2] == "'INTORG'") {
        integers_ = true;
      } else if (tokens[2] == "'INTEND'") {
        integers_ = false;
      } else {
        fail("the marker " + tokens[2] + " is unknown");
      }
      return;
    }
    if (tokens.size() != 3 && tokens.size() != 5) fail("a column line holds a name and one or two entries");
    // A name differing from the last column's must be new. The sequence C1, C2, C1 fails at its
    // third line, which guarantees that the current column is the last one and that rows receive
    // their terms in column order.
    if (instance_.columns.empty() || instance_.columns.back().name != tokens[0]) {
      if (!columns_.emplace(tokens[0], instance_.columns.size()).second) {
        fail("the entries of column " + tokens[0] + " are not contiguous");
      }
      instance_.columns.push_back({tokens[0], integers_, 0.0, kInfinity, 0.0});
    }
    const std::uint64_t column = instance_.columns.size() - 1;
    // The entries are pairs at tokens 1 and 2, then 3 and 4 when the line has five.
    for (std::size_t k = 1; k + 1 < tokens.size(); k += 2) {
      const double value = number(tokens[k + 1]);
      const std::int64_t row = rowIndex(tokens[k]);
      if (row < 0) {
        instance_.columns[column].cost = value;
      } else {
        instance_.rows[static_cast<std::size_t>(row)].terms.emplace_back(column, value);
      }
    }
  }

  void readRhs(const std::vector<std::string>& tokens) {
    if (tokens.size() != 3 && tokens.size() != 5) fail("a right-hand side line holds a set name and one or two entries");
    for (std::size_t k = 1; k + 1 < tokens.size(); k += 2) {
      // The set name in tokens[0] is not compared with anything, so lines under different set
      // names all act on the same rows, the last value for a row winning.
      const std::int64_t row = rowIndex(tokens[k]);
      if (row < 0) fail("a right-hand side on the objective row is not read");
      instance_.rows[static_cast<std::size_t>(row)].rhs = number(tokens[k + 1]);
    }
  }

  void readBound(const std::vector<std::string>& tokens) {
    if (tokens.size() != 3 && tokens.size() != 4) fail("a bound line holds a kind, a set name, a column and a value");
    const std::string& kind = tokens[0];
    static const std::vector<std::string> kKinds = {"UP", "LO", "FX", "BV", "MI", "PL", "FR", "LI", "UI"};
    if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end()) fail("the bound kind " + kind + " is unknown");
    const auto found = columns_.find(tokens[2]);
    if (found == columns_.end()) fail("the column " + tokens[2] + " is not declared");
    MilpColumn& column = instance_.columns[found->second];
    // The kinds without a value must have exactly three tokens and the others four, so tokens[3]
    // is read only when it exists.
    const bool valued = kind != "MI" && kind != "PL" && kind != "FR" && kind != "BV";
    if (valued != (tokens.size() == 4)) fail("the bound kind " + kind + " takes " + (valued ? "a" : "no") + " value");
    const double value = valued ? number(tokens[3]) : 0.0;
    if (kind == "UP" || kind == "UI") {
      // A negative upper bound on a column whose lower bound is still the
      // default 0 frees the lower bound, as MPS readers do.
      if (value < 0.0 && column.lower == 0.0) column.lower = -kInfinity;
      column.upper = value;
    } else if (kind == "LO" || kind == "LI") {
      column.lower = value;
    } else if (kind == "FX") {
      column.lower = value;
      column.upper = value;
    } else if (kind == "MI") {
      column.lower = -kInfinity;
    } else if (kind == "PL") {
      column.upper = kInfinity;
    } else if (kind == "FR") {
      column.lower = -kInfinity;
      column.upper = kInfinity;
    } else {  // BV
      column.lower = 0.0;
      column.upper = 1.0;
    }
    // These kinds make a column integer even outside the markers; the other kinds leave its
    // integrality alone.
    if (kind == "UI" || kind == "LI" || kind == "BV") column.integer = true;
  }

  std::istream& in_;
  MilpInstance instance_;
  Section section_ = Section::kNone;
  std::size_t lineNumber_ = 0;
  std::string objectiveName_;
  // This map and the next give positions in instance_.rows and instance_.columns; both are filled
  // at the declaration, so a name used before it is refused.
  std::map<std::string, std::uint64_t> rows_;
  std::map<std::string, std::uint64_t> columns_;
  // State between INTORG and INTEND, copied into a column at its first entry.
  bool integers_ = false;
};

MilpInstance readMps(std::istream& in) { return MpsReader(in).read(); }

// --- The light DFF.

std::unique_ptr<LightDff> toLightDff(const MilpInstance& instance) {
  // Columns are added before anything else so that column j is node j; the operands of the rows
  // and of the objective use column numbers directly as node numbers.
  SingleShotLightDFFCreator creator;
  for (const MilpColumn& column : instance.columns) {
    creator.addNode(column.integer ? DffNodeType::Int : DffNodeType::Float, column.lower, column.upper,
                    column.integer, 0, false, false);
  }
  for (const MilpRow& row : instance.rows) {
    const std::uint64_t sum = creator.addNode(DffNodeType::SSum, -1e30, 1e30, false, 0, false, false).index;
    for (const auto& term : row.terms) creator.addOperand(term.first);
    // Coefficients follow in the order of the operands, then comes an extra 0.0: a row with two
    // terms has two operands and three coefficients.
    for (const auto& term : row.terms) creator.addCoef(term.second);
    creator.addCoef(0.0);
    const std::uint64_t rhs = creator.addNode(DffNodeType::Cte, row.rhs, row.rhs, false, 0, false, false).index;
    creator.addCoef(row.rhs);
    // A row takes three nodes: sum, constant and comparison. With 200 columns, row 1 has nodes
    // 203, 204 and 205.
    const DffNodeType comparison =
        row.sense == 'L' ? DffNodeType::Leq : (row.sense == 'G' ? DffNodeType::Geq : DffNodeType::Eq);
    creator.addNode(comparison, 0.0, 1.0, true, 0, false, false);
    creator.addOperand(sum);
    creator.addOperand(rhs);
    // The comparison is the last node added at this point, so this call must come before the next
    // addNode.
    creator.addConstraint(creator.nodeCount() - 1);
  }
  const std::uint64_t objective = creator.addNode(DffNodeType::SSum, -1e30, 1e30, false, 0, false, false).index;
  // All columns take part, even those of cost 0, so operand j and coefficient j both belong to
  // column j.
  for (std::uint64_t j = 0; j < instance.columns.size(); ++j) creator.addOperand(j);
  for (const MilpColumn& column : instance.columns) creator.addCoef(column.cost);
  creator.addCoef(0.0);
  creator.addObjective(objective, true);
  return creator.create(3, 0);
}

}  // namespace vorlan::milp_instance_files
