// Three small searches of the portfolio: simulation dives with drifting
// rule weights, shaving of the optional intervals at the root, and dives
// ranked by randomised rule weights chosen by a learner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/strategies/SLearner.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

class SSearchSimu final : public SSearch {
 public:
  // iterations + 1 dives.
  SSearchSimu(const SSearchArgs& args, std::uint64_t iterations);
  bool run() override;
  const char* tag() const override { return "simu"; }

  std::unique_ptr<SSelector> weightedSelector;
  std::unique_ptr<SExecutor> executor;
  SDiveContext dive;
  std::int64_t remaining = 0;
  std::vector<std::vector<double>> weightTable;
  std::vector<double> weights;
  std::vector<double> bestWeights;
};

class SSearchShaving final : public SSearch {
 public:
  SSearchShaving(const SSearchArgs& args, std::uint64_t budget);
  bool run() override;
  const char* tag() const override { return "shaving"; }

  std::int64_t budget = 1;
};

class SSearchRandomEval final : public SSearch {
 public:
  // iterations + 1 dives.
  SSearchRandomEval(const SSearchArgs& args, std::uint64_t iterations);
  bool run() override;
  const char* tag() const override { return "rndeval"; }

  std::unique_ptr<SExecutor> executor;
  SDiveContext dive;
  SLearner<unsigned> learner;
  std::int64_t remaining = 0;
  std::vector<SEvaluatorPtr> arms;
  std::vector<double> armWeights;
};

}  // namespace vorlan::scheduling
