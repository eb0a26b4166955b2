// What the tests of the sharing and change-making moves share: a packing
// model's context with its targeters, repeated attempts of one move (each
// rolled back), and the bin loads recomputed from the tentative contents.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/PackingFixture.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/moves/Move.h"

namespace vorlan::testing_packing_moves {

using testing_packing::BinPackingModel;
using testing_packing::PackingContext;
using Contents = std::vector<std::vector<std::int64_t>>;

struct PackingMoveHarness {
  // The start contents are committed once the packing structure listens.
  PackingMoveHarness(BinPackingModel model, const Contents& start, std::uint32_t seed = 11)
      : ctx(std::move(model), seed) {
    ctx.assign(start);
  }

  // The tentative load of bin b.
  double load(std::uint32_t b) const {
    double total = 0;
    for (std::int64_t v : ctx.content(b)) total += ctx.weight(static_cast<std::uint32_t>(v));
    return total;
  }
  double capacity(std::uint32_t b) const { return ctx.model().capacities[b]; }
  // Above the capacity beyond the moves' relative tolerance (doubles).
  bool over(std::uint32_t b) const {
    const double l = load(b);
    const double c = capacity(b);
    return ctx.model().floatWeights ? l > c && std::fabs(l - c) > 2e-6 * std::max({1.0, l, c}) : l > c;
  }

  // Applies the move `attempts` times, each time calling `check` with its
  // result on the tentative state, then rolling back.
  void attempt(Move& move, int attempts, const std::function<void(bool)>& check) {
    for (int i = 0; i < attempts; ++i) {
      const bool applied = move.apply(nullptr);
      check(applied);
      ctx.rollback();
    }
  }

  PackingContext ctx;
  RandomPackingTargeter randomTargeter{ctx.packing().targets()};
  BigNonEmptyPackingTargeter bigTargeter{ctx.packing().targets()};
};

inline BinPackingModel binModel(std::vector<double> weights, std::vector<double> capacities, bool floatWeights) {
  BinPackingModel m;
  m.weights = std::move(weights);
  m.capacities = std::move(capacities);
  m.floatWeights = floatWeights;
  return m;
}

}  // namespace vorlan::testing_packing_moves
