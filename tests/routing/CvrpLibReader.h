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

// Parses the text of an instance; throws CvrpLibError on anything the
// reader does not support or on inconsistent data.
inline CvrpLibInstance parse(const std::string& text) {
  using namespace cvrplib_reader_detail;
  enum class Section { none, weights, coordinates, demands, depot, done };
  CvrpLibInstance out;
  std::string weightType;
  std::string weightFormat;
  bool haveType = false;
  bool weightsRead = false;
  bool coordinatesRead = false;
  bool demandsRead = false;
  bool depotRead = false;
  std::vector<std::int64_t> weights;
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<bool> demandSeen;
  std::vector<bool> coordinateSeen;
  std::int64_t entries = 0;  // lines read in the current node section
  std::int64_t depots = 0;
  Section section = Section::none;
  std::size_t lineNumber = 0;

  const auto nodeIndex = [&](const std::string& token, std::size_t line) {
    const std::int64_t id = integerToken(token, line, "node");
    if (id < 1 || id > out.dimension) {
      fail(line, "node " + token + " is outside 1.." + std::to_string(out.dimension));
    }
    return id - 1;
  };
  const auto needDimension = [&](std::size_t line, const std::string& key) {
    if (out.dimension == 0) fail(line, key + " before DIMENSION");
  };

  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) {
    ++lineNumber;
    const std::string line = trimmed(raw);
    if (line.empty()) continue;
    std::istringstream tokens(line);
    std::vector<std::string> words;
    for (std::string w; tokens >> w;) words.push_back(w);
    const bool numeric = std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-' || line[0] == '+' ||
                         line[0] == '.';
    if (section == Section::done) fail(lineNumber, "text after EOF");
    if (numeric) {
      switch (section) {
        case Section::weights:
          for (const std::string& w : words) {
            if (static_cast<std::int64_t>(weights.size()) == out.dimension * (out.dimension - 1) / 2) {
              fail(lineNumber, "more edge weights than a lower triangle of " + std::to_string(out.dimension) +
                                   " nodes holds");
            }
            const std::int64_t v = integerToken(w, lineNumber, "edge weight");
            if (v < 0) fail(lineNumber, "negative edge weight " + w);
            weights.push_back(v);
          }
          continue;
        case Section::coordinates: {
          if (words.size() != 3) fail(lineNumber, "a coordinate line holds a node and two coordinates");
          const std::int64_t node = nodeIndex(words[0], lineNumber);
          if (coordinateSeen[static_cast<std::size_t>(node)]) fail(lineNumber, "node " + words[0] + " placed twice");
          coordinateSeen[static_cast<std::size_t>(node)] = true;
          xs[static_cast<std::size_t>(node)] = numberToken(words[1], lineNumber, "coordinate");
          ys[static_cast<std::size_t>(node)] = numberToken(words[2], lineNumber, "coordinate");
          ++entries;
          continue;
        }
        case Section::demands: {
          if (words.size() != 2) fail(lineNumber, "a demand line holds a node and its demand");
          const std::int64_t node = nodeIndex(words[0], lineNumber);
          if (demandSeen[static_cast<std::size_t>(node)]) fail(lineNumber, "demand of node " + words[0] + " given twice");
          demandSeen[static_cast<std::size_t>(node)] = true;
          const std::int64_t d = integerToken(words[1], lineNumber, "demand");
          if (d < 0) fail(lineNumber, "negative demand " + words[1]);
          out.demands[static_cast<std::size_t>(node)] = d;
          ++entries;
          continue;
        }
        case Section::depot:
          for (const std::string& w : words) {
            if (depotRead) fail(lineNumber, "'" + w + "' after the closing -1 of DEPOT_SECTION");
            if (integerToken(w, lineNumber, "depot") == -1) {
              if (depots == 0) fail(lineNumber, "DEPOT_SECTION names no depot");
              depotRead = true;
              continue;
            }
            if (++depots > 1) fail(lineNumber, "exactly one depot is supported");
            out.depot = nodeIndex(w, lineNumber);
          }
          if (depotRead) section = Section::none;
          continue;
        case Section::none:
        case Section::done:
          fail(lineNumber, "numbers outside a section: '" + line + "'");
      }
    }

    // A keyword: close the section in progress first.
    if (section == Section::weights) {
      if (static_cast<std::int64_t>(weights.size()) != out.dimension * (out.dimension - 1) / 2) {
        fail(lineNumber, std::to_string(weights.size()) + " edge weights where a lower triangle of " +
                             std::to_string(out.dimension) + " nodes holds " +
                             std::to_string(out.dimension * (out.dimension - 1) / 2));
      }
      weightsRead = true;
    } else if (section == Section::coordinates) {
      if (entries != out.dimension) fail(lineNumber, "coordinates of " + std::to_string(entries) + " nodes of " +
                                                        std::to_string(out.dimension));
      coordinatesRead = true;
    } else if (section == Section::demands) {
      if (entries != out.dimension) {
        fail(lineNumber, "demands of " + std::to_string(entries) + " nodes of " + std::to_string(out.dimension));
      }
      demandsRead = true;
    } else if (section == Section::depot) {
      fail(lineNumber, "DEPOT_SECTION not closed by -1");
    }
    section = Section::none;

    const std::size_t colon = line.find(':');
    const std::string key = trimmed(line.substr(0, colon));
    const std::string value = colon == std::string::npos ? std::string() : trimmed(line.substr(colon + 1));
    if (key == "EOF") {
      section = Section::done;
    } else if (key == "NAME") {
      out.name = value;
    } else if (key == "COMMENT" || key == "DISPLAY_DATA_TYPE") {
      // Free text and display hints.
    } else if (key == "TYPE") {
      if (value != "CVRP") fail(lineNumber, "TYPE " + value + " is not supported (CVRP only)");
      haveType = true;
    } else if (key == "DIMENSION") {
      if (out.dimension != 0) fail(lineNumber, "DIMENSION given twice");
      out.dimension = integerToken(value, lineNumber, "DIMENSION");
      if (out.dimension < 2) fail(lineNumber, "DIMENSION " + value + " leaves no customer");
      out.demands.assign(static_cast<std::size_t>(out.dimension), 0);
      demandSeen.assign(static_cast<std::size_t>(out.dimension), false);
      coordinateSeen.assign(static_cast<std::size_t>(out.dimension), false);
      xs.assign(static_cast<std::size_t>(out.dimension), 0.0);
      ys.assign(static_cast<std::size_t>(out.dimension), 0.0);
    } else if (key == "CAPACITY") {
      out.capacity = integerToken(value, lineNumber, "CAPACITY");
      if (out.capacity <= 0) fail(lineNumber, "CAPACITY " + value + " is not positive");
    } else if (key == "EDGE_WEIGHT_TYPE") {
      if (value != "EXPLICIT" && value != "EUC_2D") {
        fail(lineNumber, "EDGE_WEIGHT_TYPE " + value + " is not supported (EXPLICIT or EUC_2D)");
      }
      weightType = value;
    } else if (key == "EDGE_WEIGHT_FORMAT") {
      if (value != "LOWER_ROW") fail(lineNumber, "EDGE_WEIGHT_FORMAT " + value + " is not supported (LOWER_ROW)");
      weightFormat = value;
    } else if (key == "EDGE_WEIGHT_SECTION") {
      needDimension(lineNumber, key);
      if (weightType != "EXPLICIT" || weightFormat != "LOWER_ROW") {
        fail(lineNumber, "EDGE_WEIGHT_SECTION needs EDGE_WEIGHT_TYPE EXPLICIT and EDGE_WEIGHT_FORMAT LOWER_ROW first");
      }
      if (weightsRead) fail(lineNumber, "EDGE_WEIGHT_SECTION given twice");
      section = Section::weights;
    } else if (key == "NODE_COORD_SECTION") {
      needDimension(lineNumber, key);
      if (weightType != "EUC_2D") fail(lineNumber, "NODE_COORD_SECTION needs EDGE_WEIGHT_TYPE EUC_2D first");
      if (coordinatesRead) fail(lineNumber, "NODE_COORD_SECTION given twice");
      section = Section::coordinates;
      entries = 0;
    } else if (key == "DEMAND_SECTION") {
      needDimension(lineNumber, key);
      if (demandsRead) fail(lineNumber, "DEMAND_SECTION given twice");
      section = Section::demands;
      entries = 0;
    } else if (key == "DEPOT_SECTION") {
      needDimension(lineNumber, key);
      if (depotRead) fail(lineNumber, "DEPOT_SECTION given twice");
      section = Section::depot;
    } else {
      fail(lineNumber, "'" + key + "' is not supported");
    }
  }
  ++lineNumber;  // the end of the text, for the messages below
  if (section == Section::weights || section == Section::coordinates || section == Section::demands ||
      section == Section::depot) {
    fail(lineNumber, "the text ends inside a section");
  }
  if (!haveType) fail(lineNumber, "no TYPE");
  if (out.dimension == 0) fail(lineNumber, "no DIMENSION");
  if (out.capacity == 0) fail(lineNumber, "no CAPACITY");
  if (weightType.empty()) fail(lineNumber, "no EDGE_WEIGHT_TYPE");
  if (weightType == "EXPLICIT" && !weightsRead) fail(lineNumber, "no EDGE_WEIGHT_SECTION");
  if (weightType == "EUC_2D" && !coordinatesRead) fail(lineNumber, "no NODE_COORD_SECTION");
  if (!demandsRead) fail(lineNumber, "no DEMAND_SECTION");
  if (!depotRead) fail(lineNumber, "no DEPOT_SECTION");
  if (out.demands[static_cast<std::size_t>(out.depot)] != 0) fail(lineNumber, "the depot has a demand");
  for (std::size_t v = 0; v < out.demands.size(); ++v) {
    if (out.demands[v] > out.capacity) {
      fail(lineNumber, "node " + std::to_string(v + 1) + " demands more than the capacity");
    }
  }

  const auto n = static_cast<std::size_t>(out.dimension);
  out.distances.assign(n, std::vector<std::int64_t>(n, 0));
  std::size_t next = 0;
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      std::int64_t d = 0;
      if (weightType == "EXPLICIT") {
        d = weights[next++];
      } else {
        d = static_cast<std::int64_t>(std::floor(std::hypot(xs[i] - xs[j], ys[i] - ys[j]) + 0.5));
      }
      out.distances[i][j] = d;
      out.distances[j][i] = d;
    }
  }
  return out;
}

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
