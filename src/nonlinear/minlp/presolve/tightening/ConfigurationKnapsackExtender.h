// Presolve action "CKNP": knapsack rows over binaries reformulated by
// their maximal configurations.
//
// A row k + sum a_i x_i (= 0 or <= 0) over binaries whose coefficients all
// have one sign is read as a knapsack sum w_i y_i <= C (y_i = x_i, or the
// complement 1 - x_i when every coefficient is negative). When its items
// fall into a few weight classes with many interchangeable items each, the
// action enumerates every maximal configuration (how many items of each
// class are taken; in equality mode those that fill the capacity exactly),
// adds one binary z_q per configuration with sum z_q = 1, and ties the
// count of each class to the selected configuration: sum over the class of
// y_x - sum_q n_(q,j) z_q <= 0 (= 0 in equality mode). The row itself is
// deleted. Every point of the row is dominated by (equals, for an
// equality) some configuration, so the feasible set is kept while the
// relaxation gets tighter.
//
// The action acts in its first execution only and counts the rows it
// reformulated. Its limits are the fields below; level 2 of
// "minlpPresolveConfigurationKnapsackLevel" lifts them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class SparseLinearFunction;

class ConfigurationKnapsackExtender final : public PresolveAction {
public:
  ConfigurationKnapsackExtender() : PresolveAction("CKNP") {}
  std::unique_ptr<PresolveAction> clone() const override {
    return std::make_unique<ConfigurationKnapsackExtender>(*this);
  }
  void apply(Presolver& presolver, int unused) override;

  // A row read as a knapsack.
  struct Knapsack {
    bool equality = false;
    double capacity = 0.0;
    std::vector<double> weights;                          // ascending, distinct
    std::vector<std::uint32_t> multiplicities;            // per weight
    std::vector<std::vector<std::uint64_t>> variables;    // per weight, in row order
    std::vector<bool> complemented;                       // per weight class: y = 1 - x
  };

  // The knapsack of a row, when it qualifies.
  bool qualify(const Presolver& presolver, const SparseLinearFunction& row, bool equality, Knapsack& out) const;
  // Every maximal configuration; false when a budget ended the
  // enumeration.
  bool enumerate(const Knapsack& knapsack, std::vector<std::vector<std::uint32_t>>& configurations) const;
  // Deletes the row (`constant` is its constant) and adds the
  // reformulation, when it is small enough; true when it did.
  bool extend(Presolver& presolver, const Knapsack& knapsack, double& constant, std::uint64_t rowTerms);

  std::uint32_t maxConstraintSize = 10000;
  std::uint32_t maxDistinctWeights = 8;
  std::uint32_t minWeightMultiplicity = 10;
  std::uint32_t minRepeatedWeights = 2;
  double maxUnitWeightShare = 0.8;
  std::uint32_t maxEnumerationNodes = 10000;
  std::uint32_t maxConfigurations = 1000;
  double minWeightGap = 1e-6;
  double maxSizeRatio = 0.2;
};

}  // namespace vorlan
