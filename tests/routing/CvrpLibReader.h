// A reader of capacitated routing instances in the TSPLIB text format the
// public CVRP libraries publish, for the tests and the benches: a header of
// "KEY : value" lines (NAME, COMMENT, TYPE CVRP, DIMENSION, CAPACITY,
// EDGE_WEIGHT_TYPE EXPLICIT with EDGE_WEIGHT_FORMAT LOWER_ROW, or EUC_2D;
// DISPLAY_DATA_TYPE is display only and ignored), then the sections
// EDGE_WEIGHT_SECTION or NODE_COORD_SECTION, DEMAND_SECTION and
// DEPOT_SECTION (one depot, closed by -1), and an optional EOF. Anything
// else is refused with a CvrpLibError that names the line.
//
// LOWER_ROW lists the strict lower triangle row by row: d(2,1), d(3,1),
// d(3,2), d(4,1), ... (nodes numbered from 1). EUC_2D distances are the
// Euclidean distances rounded to the nearest integer.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/CvrpInstances.h"

namespace vorlan {
namespace cvrplib_reader {

class CvrpLibError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct CvrpLibInstance {
  std::string name;
  std::int64_t dimension = 0;  // nodes, the depot included
  std::int64_t capacity = 0;
  std::int64_t depot = 0;                            // node index, from 0
  std::vector<std::int64_t> demands;                 // per node
  std::vector<std::vector<std::int64_t>> distances;  // per pair of nodes, symmetric
};

namespace cvrplib_reader_detail {

inline std::string trimmed(const std::string& s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
  return s.substr(begin, end - begin);
}

[[noreturn]] inline void fail(std::size_t line, const std::string& what) {
  throw CvrpLibError("line " + std::to_string(line) + ": " + what);
}

inline std::int64_t integerToken(const std::string& token, std::size_t line, const char* what) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(token, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != token.size()) fail(line, std::string(what) + " '" + token + "' is not an integer");
  return value;
}

inline double numberToken(const std::string& token, std::size_t line, const char* what) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(token, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != token.size() || !std::isfinite(value)) {
    fail(line, std::string(what) + " '" + token + "' is not a number");
  }
  return value;
}

}  // namespace cvrplib_reader_detail

// The reader's state over the lines of one text: the header read so far,
// the section in progress and what each section has given.
class CvrpLibParser {
public:
  CvrpLibInstance parse(const std::string& text) {
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
      ++line_;
      const std::string line = cvrplib_reader_detail::trimmed(raw);
      if (line.empty()) continue;
      if (section_ == Section::done) fail("text after EOF");
      const char c = line[0];
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
        numbers(line);
      } else {
        closeSection();
        keyword(line);
      }
    }
    ++line_;  // the end of the text, for the messages below
    return finish();
  }

private:
  enum class Section { none, weights, coordinates, demands, depot, done };

  [[noreturn]] void fail(const std::string& what) const { cvrplib_reader_detail::fail(line_, what); }
  std::int64_t integer(const std::string& token, const char* what) const {
    return cvrplib_reader_detail::integerToken(token, line_, what);
  }
  std::size_t node(const std::string& token) const {
    const std::int64_t id = integer(token, "node");
    if (id < 1 || id > out_.dimension) fail("node " + token + " is outside 1.." + std::to_string(out_.dimension));
    return static_cast<std::size_t>(id - 1);
  }
  std::int64_t triangle() const { return out_.dimension * (out_.dimension - 1) / 2; }
  void needDimension(const std::string& key) const {
    if (out_.dimension == 0) fail(key + " before DIMENSION");
  }

  // A line of numbers belongs to the section in progress.
  void numbers(const std::string& line) {
    std::istringstream tokens(line);
    std::vector<std::string> words;
    for (std::string w; tokens >> w;) words.push_back(w);
    switch (section_) {
      case Section::weights:
        for (const std::string& w : words) {
          if (static_cast<std::int64_t>(weights_.size()) == triangle()) {
            fail("more edge weights than a lower triangle of " + std::to_string(out_.dimension) + " nodes holds");
          }
          const std::int64_t v = integer(w, "edge weight");
          if (v < 0) fail("negative edge weight " + w);
          weights_.push_back(v);
        }
        return;
      case Section::coordinates: {
        if (words.size() != 3) fail("a coordinate line holds a node and two coordinates");
        const std::size_t v = node(words[0]);
        if (placed_[v]) fail("node " + words[0] + " placed twice");
        placed_[v] = true;
        xs_[v] = cvrplib_reader_detail::numberToken(words[1], line_, "coordinate");
        ys_[v] = cvrplib_reader_detail::numberToken(words[2], line_, "coordinate");
        ++entries_;
        return;
      }
      case Section::demands: {
        if (words.size() != 2) fail("a demand line holds a node and its demand");
        const std::size_t v = node(words[0]);
        if (demanded_[v]) fail("demand of node " + words[0] + " given twice");
        demanded_[v] = true;
        const std::int64_t d = integer(words[1], "demand");
        if (d < 0) fail("negative demand " + words[1]);
        out_.demands[v] = d;
        ++entries_;
        return;
      }
      case Section::depot:
        for (const std::string& w : words) {
          if (depotRead_) fail("'" + w + "' after the closing -1 of DEPOT_SECTION");
          if (integer(w, "depot") == -1) {
            if (depots_ == 0) fail("DEPOT_SECTION names no depot");
            depotRead_ = true;
            continue;
          }
          if (++depots_ > 1) fail("exactly one depot is supported");
          out_.depot = static_cast<std::int64_t>(node(w));
        }
        if (depotRead_) section_ = Section::none;
        return;
      case Section::none:
      case Section::done:
        fail("numbers outside a section: '" + line + "'");
    }
  }

  // A keyword ends the section in progress, which must then be complete.
  void closeSection() {
    const std::string nodes = " nodes of " + std::to_string(out_.dimension);
    switch (section_) {
      case Section::weights:
        if (static_cast<std::int64_t>(weights_.size()) != triangle()) {
          fail(std::to_string(weights_.size()) + " edge weights where a lower triangle of " +
               std::to_string(out_.dimension) + " nodes holds " + std::to_string(triangle()));
        }
        weightsRead_ = true;
        break;
      case Section::coordinates:
        if (entries_ != out_.dimension) fail("coordinates of " + std::to_string(entries_) + nodes);
        coordinatesRead_ = true;
        break;
      case Section::demands:
        if (entries_ != out_.dimension) fail("demands of " + std::to_string(entries_) + nodes);
        demandsRead_ = true;
        break;
      case Section::depot:
        fail("DEPOT_SECTION not closed by -1");
      case Section::none:
      case Section::done:
        break;
    }
    section_ = Section::none;
  }

  void keyword(const std::string& line) {
    const std::size_t colon = line.find(':');
    const std::string key = cvrplib_reader_detail::trimmed(line.substr(0, colon));
    const std::string value =
        colon == std::string::npos ? std::string() : cvrplib_reader_detail::trimmed(line.substr(colon + 1));
    if (key == "EOF") {
      section_ = Section::done;
    } else if (key == "NAME") {
      out_.name = value;
    } else if (key == "COMMENT" || key == "DISPLAY_DATA_TYPE") {
      // Free text and display hints.
    } else if (key == "TYPE") {
      if (value != "CVRP") fail("TYPE " + value + " is not supported (CVRP only)");
      haveType_ = true;
    } else if (key == "DIMENSION") {
      dimension(value);
    } else if (key == "CAPACITY") {
      out_.capacity = integer(value, "CAPACITY");
      if (out_.capacity <= 0) fail("CAPACITY " + value + " is not positive");
    } else if (key == "EDGE_WEIGHT_TYPE") {
      if (value != "EXPLICIT" && value != "EUC_2D") {
        fail("EDGE_WEIGHT_TYPE " + value + " is not supported (EXPLICIT or EUC_2D)");
      }
      weightType_ = value;
    } else if (key == "EDGE_WEIGHT_FORMAT") {
      if (value != "LOWER_ROW") fail("EDGE_WEIGHT_FORMAT " + value + " is not supported (LOWER_ROW)");
      weightFormat_ = value;
    } else if (key == "EDGE_WEIGHT_SECTION") {
      needDimension(key);
      if (weightType_ != "EXPLICIT" || weightFormat_ != "LOWER_ROW") {
        fail("EDGE_WEIGHT_SECTION needs EDGE_WEIGHT_TYPE EXPLICIT and EDGE_WEIGHT_FORMAT LOWER_ROW first");
      }
      if (weightsRead_) fail("EDGE_WEIGHT_SECTION given twice");
      section_ = Section::weights;
    } else if (key == "NODE_COORD_SECTION") {
      needDimension(key);
      if (weightType_ != "EUC_2D") fail("NODE_COORD_SECTION needs EDGE_WEIGHT_TYPE EUC_2D first");
      if (coordinatesRead_) fail("NODE_COORD_SECTION given twice");
      section_ = Section::coordinates;
      entries_ = 0;
    } else if (key == "DEMAND_SECTION") {
      needDimension(key);
      if (demandsRead_) fail("DEMAND_SECTION given twice");
      section_ = Section::demands;
      entries_ = 0;
    } else if (key == "DEPOT_SECTION") {
      needDimension(key);
      if (depotRead_) fail("DEPOT_SECTION given twice");
      section_ = Section::depot;
    } else {
      fail("'" + key + "' is not supported");
    }
  }

  void dimension(const std::string& value) {
    if (out_.dimension != 0) fail("DIMENSION given twice");
    out_.dimension = integer(value, "DIMENSION");
    if (out_.dimension < 2) fail("DIMENSION " + value + " leaves no customer");
    const auto n = static_cast<std::size_t>(out_.dimension);
    out_.demands.assign(n, 0);
    demanded_.assign(n, false);
    placed_.assign(n, false);
    xs_.assign(n, 0.0);
    ys_.assign(n, 0.0);
  }

  // Checks that nothing is missing and fills the distances.
  CvrpLibInstance finish() {
    if (section_ != Section::none && section_ != Section::done) fail("the text ends inside a section");
    if (!haveType_) fail("no TYPE");
    if (out_.dimension == 0) fail("no DIMENSION");
    if (out_.capacity == 0) fail("no CAPACITY");
    if (weightType_.empty()) fail("no EDGE_WEIGHT_TYPE");
    if (weightType_ == "EXPLICIT" && !weightsRead_) fail("no EDGE_WEIGHT_SECTION");
    if (weightType_ == "EUC_2D" && !coordinatesRead_) fail("no NODE_COORD_SECTION");
    if (!demandsRead_) fail("no DEMAND_SECTION");
    if (!depotRead_) fail("no DEPOT_SECTION");
    if (out_.demands[static_cast<std::size_t>(out_.depot)] != 0) fail("the depot has a demand");
    for (std::size_t v = 0; v < out_.demands.size(); ++v) {
      if (out_.demands[v] > out_.capacity) fail("node " + std::to_string(v + 1) + " demands more than the capacity");
    }
    const auto n = static_cast<std::size_t>(out_.dimension);
    out_.distances.assign(n, std::vector<std::int64_t>(n, 0));
    std::size_t next = 0;
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const std::int64_t d =
            weightType_ == "EXPLICIT"
                ? weights_[next++]
                : static_cast<std::int64_t>(std::floor(std::hypot(xs_[i] - xs_[j], ys_[i] - ys_[j]) + 0.5));
        out_.distances[i][j] = d;
        out_.distances[j][i] = d;
      }
    }
    return std::move(out_);
  }

  CvrpLibInstance out_;
  std::size_t line_ = 0;
  Section section_ = Section::none;
  std::string weightType_;
  std::string weightFormat_;
  bool haveType_ = false;
  bool weightsRead_ = false;
  bool coordinatesRead_ = false;
  bool demandsRead_ = false;
  bool depotRead_ = false;
  std::vector<std::int64_t> weights_;  // the lower triangle, in the file's order
  std::vector<double> xs_, ys_;
  std::vector<bool> demanded_, placed_;
  std::int64_t entries_ = 0;  // lines read in the node section in progress
  std::int64_t depots_ = 0;
};

// Parses the text of an instance; throws CvrpLibError on anything the
// reader does not support or on inconsistent data.
inline CvrpLibInstance parse(const std::string& text) { return CvrpLibParser().parse(text); }

inline CvrpLibInstance readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw CvrpLibError("cannot open " + path);
  std::stringstream text;
  text << in.rdbuf();
  try {
    return parse(text.str());
  } catch (const CvrpLibError& e) {
    throw CvrpLibError(path + ": " + e.what());
  }
}

// The fleet size a library name carries ("E-n13-k4": 4); 0 when it has none.
inline std::int64_t trucksInName(const std::string& name) {
  const std::size_t k = name.rfind("-k");
  if (k == std::string::npos || k + 2 >= name.size()) return 0;
  std::int64_t trucks = 0;
  for (std::size_t p = k + 2; p < name.size(); ++p) {
    if (!std::isdigit(static_cast<unsigned char>(name[p]))) return 0;
    trucks = trucks * 10 + (name[p] - '0');
  }
  return trucks;
}

// The instance as the tests' routing instances hold one: the nodes other
// than the depot become customers 0.. in their order, the depot legs are
// the distances to and from the depot.
inline cvrp_instances::CvrpInstance toCvrpInstance(const CvrpLibInstance& lib, std::int64_t trucks) {
  cvrp_instances::CvrpInstance inst;
  inst.n = lib.dimension - 1;
  inst.trucks = trucks;
  inst.capacity = lib.capacity;
  std::vector<std::size_t> nodes;
  for (std::size_t v = 0; v < static_cast<std::size_t>(lib.dimension); ++v) {
    if (static_cast<std::int64_t>(v) != lib.depot) nodes.push_back(v);
  }
  const auto depot = static_cast<std::size_t>(lib.depot);
  for (const std::size_t a : nodes) {
    std::vector<std::int64_t> row;
    for (const std::size_t b : nodes) row.push_back(lib.distances[a][b]);
    inst.distances.push_back(std::move(row));
    inst.demands.push_back(lib.demands[a]);
    inst.depotOut.push_back(lib.distances[depot][a]);
    inst.depotIn.push_back(lib.distances[a][depot]);
  }
  return inst;
}

}  // namespace cvrplib_reader
}  // namespace vorlan
