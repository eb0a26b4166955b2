// The probing engine of one factored model, in the form the model needs to
// own it: the state of the domain it starts from. The probing runs come
// with the search.
#pragma once

#include <cstdint>

namespace vorlan {

class FactoredModel;

class ProbingStructure {
public:
  // Takes a snapshot of the model domain's objective bounds and consistency
  // flag; the model must outlive it.
  explicit ProbingStructure(FactoredModel& model);
  ProbingStructure(const ProbingStructure&) = delete;
  ProbingStructure& operator=(const ProbingStructure&) = delete;

  // Forgets what earlier probing learned: the probe count restarts at 0.
  void reset() noexcept { probes = 0; }

  FactoredModel& model() const noexcept { return *model_; }

  double startObjectiveLowerBound;
  double startObjectiveUpperBound;
  bool startConsistent;
  std::uint64_t probes = 0;

private:
  FactoredModel* model_;
};

}  // namespace vorlan
