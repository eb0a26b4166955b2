// The objective landscape: for every aspect of every decision variable
// still open at the root, the best objective level that propagation alone
// allows when the aspect takes a value, measured by tightening the bound on
// one objective term step by step. Levels are in the minimisation view
// (a maximised term counts negated), so a lower level is always better.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/SSearch.h"

namespace vorlan {
class SVar;
}

namespace vorlan::scheduling {

class SLandscapeItem {
 public:
  struct Sample {
    double level;
    double lo;
    double hi;
  };
  struct Point {
    double value;
    double level;
  };

  SLandscapeItem(SVar* var, SVarAspect a) noexcept : variable(var), aspect(a) {}

  // The aspect's range in the model's current state; [1, -1] when empty.
  std::pair<double, double> currentRange() const;
  // The aspect's range recorded in a snapshot.
  std::pair<double, double> solutionRange(const SSolution& snapshot) const;
  // The curve's level at aspect value x (+inf outside the curve).
  double level(double x) const;
  // The values whose level is at most y; empty below the bottom level.
  std::pair<double, double> rangeAtLevel(double y) const;
  // Sorts the samples and keeps the breakpoints of both curves.
  void compress();

  SVar* variable;
  SVarAspect aspect;
  std::uint32_t bottom = 0;
  std::vector<Sample> samples;
  std::vector<Point> points;
};

class SObjectiveLandscape {
 public:
  explicit SObjectiveLandscape(SModel* m) noexcept : model(m) {}
  virtual ~SObjectiveLandscape() = default;

  // Measures the curves for the building search; true when items remain.
  bool build(SSearch& search);
  // The landscape file text.
  std::string toString() const;

  void collectItems();
  void sample(double level);
  void finalize();

  SModel* model;
  std::vector<std::unique_ptr<SLandscapeItem>> items;
};

// Builds the landscape once, publishes guide table 2 and writes the file.
class SSearchBuildLandscape final : public SSearch {
 public:
  explicit SSearchBuildLandscape(const SSearchArgs& args) : SSearch(args) {}
  bool run() override;
  const char* tag() const override { return "landscp"; }
};

}  // namespace vorlan::scheduling
