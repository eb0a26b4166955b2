// Per-variable working arrays of the mixed-integer search over one
// factored model, sized by reset() to the model's current variables.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorlan {

class FactoredModel;
class FBBTStructure;

class SearchWorkspace {
public:
  // Holds the model and its propagation engine; both must outlive it.
  SearchWorkspace(FactoredModel& model, FBBTStructure& fbbt);
  SearchWorkspace(const SearchWorkspace&) = delete;
  SearchWorkspace& operator=(const SearchWorkspace&) = delete;

  // The three arrays resized to the variable count and zeroed, the batch
  // size max(1, variables / 20), the pair list emptied.
  void reset();

  FactoredModel& model() const noexcept { return *model_; }
  FBBTStructure& fbbt() const noexcept { return *fbbt_; }

  std::vector<double> lowerWork;
  std::vector<double> upperWork;
  std::vector<double> scores;
  std::uint64_t batchSize = 1;
  std::vector<std::pair<std::uint64_t, double>> candidates;

private:
  FactoredModel* model_;
  FBBTStructure* fbbt_;
};

}  // namespace vorlan
