// Writes capacitated routing instances in the CVRPLIB text format, drawn
// the way the X set of Uchoa et al. (2017) was drawn, for the CVRP bench
// at sizes and route lengths the X files we hold do not cover:
// - the depot at the centre (500, 500), in a corner (0, 0) or at a random
//   point of the 1,000 x 1,000 grid;
// - customers at random points, in clusters (3 to 8 seeds at random
//   points, each further customer accepted with a probability that decays
//   as exp(-d / 40) with its distance to the nearest seed), or half in
//   clusters and half at random points;
// - demands all 1, uniform in 1 .. 10, 5 .. 10, 1 .. 100 or 50 .. 100, by
//   quadrant of the grid (1 .. 50 in the even quadrants, 51 .. 100 in the
//   odd ones), or
//   many small and a few large (70 to 95 % of the customers 1 .. 10, the
//   others 50 .. 100);
// - the capacity ceil(r * total demand / n), so that a route serves about r
//   customers;
// - EUC_2D distances (Euclidean, rounded to the nearest integer), integer
//   coordinates, no two customers on one point.
// The name follows the X set's, X-like-nN-kK-sS: N nodes with the depot,
// K = ceil(total demand / capacity) routes at least, S the seed.
//
// Usage:
//   x_like_cvrp_generator --customers N --route-size R --seed S
//       [--depot central|eccentric|random] [--customers-at random|clustered|mixed]
//       [--demand unit|1-10|5-10|1-100|50-100|quadrant|small-large] --out DIR
// (defaults: depot random, customers mixed, demand 1-100). The file's path
// is printed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace x_like_cvrp_generator {

struct Options {
  int customers = 0;
  double routeSize = 0;
  std::uint32_t seed = 1;
  std::string depot = "random";
  std::string placement = "mixed";
  std::string demand = "1-100";
  std::string out;
};

using Point = std::pair<int, int>;

int uniform(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

Point randomPoint(std::mt19937& rng) { return {uniform(rng, 0, 1000), uniform(rng, 0, 1000)}; }

double distance(const Point& a, const Point& b) {
  return std::hypot(static_cast<double>(a.first - b.first), static_cast<double>(a.second - b.second));
}

// The customers' points: `clustered` of them around seeds, the others at
// random; the seeds are customers themselves.
std::vector<Point> customerPoints(std::mt19937& rng, int n, int clustered, const Point& depot) {
  std::set<Point> taken{depot};
  std::vector<Point> points;
  const auto add = [&](const Point& p) {
    if (!taken.insert(p).second) return false;
    points.push_back(p);
    return true;
  };
  std::vector<Point> seeds;
  if (clustered > 0) {
    const int seedCount = std::min(clustered, uniform(rng, 3, 8));
    while (static_cast<int>(seeds.size()) < seedCount) {
      const Point p = randomPoint(rng);
      if (add(p)) seeds.push_back(p);
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    while (static_cast<int>(points.size()) < clustered) {
      const Point p = randomPoint(rng);
      double nearest = 1e18;
      for (const Point& s : seeds) nearest = std::min(nearest, distance(p, s));
      if (unit(rng) < std::exp(-nearest / 40.0)) add(p);
    }
  }
  while (static_cast<int>(points.size()) < n) add(randomPoint(rng));
  std::shuffle(points.begin(), points.end(), rng);
  return points;
}

std::int64_t drawDemand(std::mt19937& rng, const std::string& rule, const Point& p, bool small) {
  if (rule == "unit") return 1;
  if (rule == "1-10") return uniform(rng, 1, 10);
  if (rule == "5-10") return uniform(rng, 5, 10);
  if (rule == "1-100") return uniform(rng, 1, 100);
  if (rule == "50-100") return uniform(rng, 50, 100);
  if (rule == "quadrant") {
    const bool odd = (p.first >= 500) != (p.second >= 500);
    return odd ? uniform(rng, 51, 100) : uniform(rng, 1, 50);
  }
  return small ? uniform(rng, 1, 10) : uniform(rng, 50, 100);
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--customers") {
      o.customers = std::atoi(v.c_str());
    } else if (a == "--route-size") {
      o.routeSize = std::atof(v.c_str());
    } else if (a == "--seed") {
      o.seed = static_cast<std::uint32_t>(std::atoll(v.c_str()));
    } else if (a == "--depot") {
      o.depot = v;
    } else if (a == "--customers-at") {
      o.placement = v;
    } else if (a == "--demand") {
      o.demand = v;
    } else if (a == "--out") {
      o.out = v;
    } else {
      return false;
    }
  }
  if (argc % 2 == 0) return false;
  const std::set<std::string> depots{"central", "eccentric", "random"};
  const std::set<std::string> placements{"random", "clustered", "mixed"};
  const std::set<std::string> demands{"unit", "1-10", "5-10", "1-100", "50-100", "quadrant", "small-large"};
  return o.customers > 0 && o.routeSize > 0 && !o.out.empty() && depots.count(o.depot) > 0 &&
         placements.count(o.placement) > 0 && demands.count(o.demand) > 0;
}

int run(const Options& o) {
  std::mt19937 rng(o.seed);
  const Point depot = o.depot == "central" ? Point{500, 500} : o.depot == "eccentric" ? Point{0, 0} : randomPoint(rng);
  const int clustered = o.placement == "random" ? 0 : o.placement == "clustered" ? o.customers : o.customers / 2;
  const std::vector<Point> points = customerPoints(rng, o.customers, clustered, depot);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double smallShare = 0.70 + 0.25 * unit(rng);
  std::vector<std::int64_t> demands;
  std::int64_t total = 0;
  for (const Point& p : points) {
    demands.push_back(drawDemand(rng, o.demand, p, unit(rng) < smallShare));
    total += demands.back();
  }
  const auto capacity = std::max(*std::max_element(demands.begin(), demands.end()),
                                 static_cast<std::int64_t>(std::ceil(o.routeSize * static_cast<double>(total) /
                                                                     static_cast<double>(o.customers))));
  const std::int64_t routes = (total + capacity - 1) / capacity;
  const std::string name = "X-like-n" + std::to_string(o.customers + 1) + "-k" + std::to_string(routes) + "-s" +
                           std::to_string(o.seed);
  const std::string path = o.out + "/" + name + ".vrp";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::fprintf(f, "NAME : %s\n", name.c_str());
  std::fprintf(f, "COMMENT : \"X-like, depot %s, customers %s, demand %s, route size %g, seed %u\"\n",
               o.depot.c_str(), o.placement.c_str(), o.demand.c_str(), o.routeSize, o.seed);
  std::fprintf(f, "TYPE : CVRP\nDIMENSION : %d\nEDGE_WEIGHT_TYPE : EUC_2D\nCAPACITY : %lld\nNODE_COORD_SECTION\n",
               o.customers + 1, static_cast<long long>(capacity));
  std::fprintf(f, "1 %d %d\n", depot.first, depot.second);
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::fprintf(f, "%zu %d %d\n", i + 2, points[i].first, points[i].second);
  }
  std::fprintf(f, "DEMAND_SECTION\n1 0\n");
  for (std::size_t i = 0; i < demands.size(); ++i) {
    std::fprintf(f, "%zu %lld\n", i + 2, static_cast<long long>(demands[i]));
  }
  std::fprintf(f, "DEPOT_SECTION\n1\n-1\nEOF\n");
  std::fclose(f);
  std::printf("%s\n", path.c_str());
  return 0;
}

}  // namespace x_like_cvrp_generator

int main(int argc, char** argv) {
  x_like_cvrp_generator::Options options;
  if (!x_like_cvrp_generator::parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: x_like_cvrp_generator --customers N --route-size R --seed S "
                 "[--depot central|eccentric|random] [--customers-at random|clustered|mixed] "
                 "[--demand unit|1-10|5-10|1-100|50-100|quadrant|small-large] --out DIR\n");
    return 2;
  }
  return x_like_cvrp_generator::run(options);
}
