// The large routing instances of the stop-latency bench: a travelling
// salesman of 1,002 cities and a capacitated routing instance of 199
// customers, read from TSPLIB / CVRPLIB files (EUC_2D) or, without a file,
// drawn the same way each time:
// - the tour: 1,002 drilling holes on a 100-unit lattice of a 24,000 x
//   16,000 board, in 60 rectangular blocks of 3-13 x 2-9 holes (seed 1002);
// - the routes: a depot at a random point of a 1,000 x 1,000 grid, half the
//   customers in 3-8 clusters and half at random points, demands 1 .. 100,
//   the capacity that gives routes of about 5.5 customers (seed 200).
// Distances are the rounded Euclidean ones (TSPLIB's nint).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "routing/CvrpInstances.h"

namespace large_routing_cases {

using vorlan::cvrp_instances::CvrpInstance;

struct Point {
  double x = 0;
  double y = 0;
};

inline std::int64_t roundedDistance(const Point& a, const Point& b) {
  return static_cast<std::int64_t>(std::lround(std::hypot(a.x - b.x, a.y - b.y)));
}

// A closed tour through `cities`.
inline CvrpInstance tourOf(const std::vector<Point>& cities) {
  CvrpInstance inst;
  inst.n = static_cast<std::int64_t>(cities.size());
  inst.trucks = 1;
  inst.closedTour = true;
  inst.distances.assign(cities.size(), std::vector<std::int64_t>(cities.size(), 0));
  for (std::size_t a = 0; a < cities.size(); ++a) {
    for (std::size_t b = 0; b < cities.size(); ++b) inst.distances[a][b] = roundedDistance(cities[a], cities[b]);
  }
  return inst;
}

// Routes from `nodes[0]` (the depot) through the others, with the demands
// of the others and `trucks` trucks of `capacity`.
inline CvrpInstance routingOf(const std::vector<Point>& nodes, const std::vector<std::int64_t>& demands,
                              std::int64_t capacity, std::int64_t trucks) {
  CvrpInstance inst;
  const std::size_t n = nodes.size() - 1;
  inst.n = static_cast<std::int64_t>(n);
  inst.trucks = trucks;
  inst.capacity = capacity;
  inst.demands = demands;
  inst.distances.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) inst.distances[a][b] = roundedDistance(nodes[a + 1], nodes[b + 1]);
    inst.depotOut.push_back(roundedDistance(nodes[0], nodes[a + 1]));
    inst.depotIn.push_back(inst.depotOut.back());
  }
  return inst;
}

inline CvrpInstance drillingTour(std::size_t cities = 1002, std::uint32_t seed = 1002) {
  std::mt19937 random(seed);
  const auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  struct Block {
    int x, y, width, height;
  };
  std::vector<Block> blocks;
  for (int k = 0; k < 60; ++k) blocks.push_back({below(240) * 100, below(160) * 100, 3 + below(11), 2 + below(8)});
  std::set<std::pair<int, int>> holes;
  std::vector<Point> points;
  while (points.size() < cities) {
    const Block& b = blocks[static_cast<std::size_t>(below(static_cast<int>(blocks.size())))];
    const std::pair<int, int> hole{b.x + 100 * below(b.width), b.y + 100 * below(b.height)};
    if (holes.insert(hole).second) points.push_back({static_cast<double>(hole.first), static_cast<double>(hole.second)});
  }
  return tourOf(points);
}

inline CvrpInstance clusteredRouting(std::size_t customers = 199, std::uint32_t seed = 200) {
  std::mt19937 random(seed);
  const auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::set<std::pair<int, int>> used;
  std::vector<Point> nodes;
  const auto place = [&](int x, int y) {
    if (!used.insert({x, y}).second) return false;
    nodes.push_back({static_cast<double>(x), static_cast<double>(y)});
    return true;
  };
  while (!place(below(1001), below(1001))) {
  }
  std::vector<Point> seeds;
  for (int k = 3 + below(6); k > 0; --k) seeds.push_back({static_cast<double>(below(1001)), static_cast<double>(below(1001))});
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::size_t clustered = customers / 2;
  while (nodes.size() < 1 + clustered) {
    const int x = below(1001);
    const int y = below(1001);
    double nearest = 1e18;
    for (const Point& s : seeds) nearest = std::min(nearest, std::hypot(s.x - x, s.y - y));
    if (unit(random) < std::exp(-nearest / 40)) place(x, y);
  }
  while (nodes.size() < 1 + customers) place(below(1001), below(1001));
  std::vector<std::int64_t> demands;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < customers; ++i) {
    demands.push_back(1 + below(100));
    total += demands.back();
  }
  const std::int64_t capacity = static_cast<std::int64_t>(std::ceil(5.5 * static_cast<double>(total) / static_cast<double>(customers)));
  // As many trucks as the demand needs at least, the k of the X set's names.
  const std::int64_t trucks = (total + capacity - 1) / capacity;
  return routingOf(nodes, demands, capacity, trucks);
}

// The words of a TSPLIB-style file, the colons of "KEY : value" and
// "KEY: value" split off as words of their own.
inline std::vector<std::string> wordsOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) {
    if (word.size() > 1 && word.back() == ':') {
      words.push_back(word.substr(0, word.size() - 1));
      words.emplace_back(":");
    } else {
      words.push_back(word);
    }
  }
  return words;
}

// Reads a TSPLIB tour (EUC_2D) or a CVRPLIB instance (EUC_2D, depot 1; the
// trucks from the name's "-kK" unless `trucks` is positive, as examples/cvrp.vnm
// reads them). An
// empty `error` on success.
inline CvrpInstance readInstance(const std::string& path, std::int64_t trucks, std::string& error) {
  const std::vector<std::string> w = wordsOf(path);
  std::string name;
  std::string type = "TSP";
  std::string weights;
  std::size_t dimension = 0;
  std::int64_t capacity = 0;
  std::vector<Point> nodes;
  std::vector<std::int64_t> demands;
  const auto value = [&w](std::size_t& p) -> std::string {
    ++p;
    if (p < w.size() && w[p] == ":") ++p;
    return p < w.size() ? w[p++] : std::string();
  };
  for (std::size_t p = 0; p < w.size();) {
    const std::string& key = w[p];
    if (key == "NAME") {
      name = value(p);
    } else if (key == "TYPE") {
      type = value(p);
    } else if (key == "DIMENSION") {
      dimension = static_cast<std::size_t>(std::stoll(value(p)));
    } else if (key == "CAPACITY") {
      capacity = std::stoll(value(p));
    } else if (key == "EDGE_WEIGHT_TYPE") {
      weights = value(p);
    } else if (key == "NODE_COORD_SECTION") {
      ++p;
      for (std::size_t i = 0; i < dimension && p + 2 < w.size(); ++i, p += 3) {
        nodes.push_back({std::stod(w[p + 1]), std::stod(w[p + 2])});
      }
    } else if (key == "DEMAND_SECTION") {
      ++p;
      for (std::size_t i = 0; i < dimension && p + 1 < w.size(); ++i, p += 2) demands.push_back(std::stoll(w[p + 1]));
    } else {
      ++p;
    }
  }
  if (weights != "EUC_2D") {
    error = path + ": only EUC_2D distances are read";
  } else if (dimension < 2 || nodes.size() != dimension) {
    error = path + ": no complete NODE_COORD_SECTION";
  } else if (type == "TSP") {
    return tourOf(nodes);
  } else if (demands.size() != dimension || capacity <= 0) {
    error = path + ": a CVRP needs CAPACITY and a complete DEMAND_SECTION";
  } else {
    if (trucks <= 0) {
      const std::size_t k = name.find("-k");
      trucks = k == std::string::npos ? 0 : std::atoll(name.c_str() + k + 2);
    }
    if (trucks <= 0) {
      error = path + ": the name gives no truck count";
    } else {
      demands.erase(demands.begin());
      return routingOf(nodes, demands, capacity, trucks);
    }
  }
  return CvrpInstance();
}

}  // namespace large_routing_cases
