// The model preprocessor: converts a model into a presolve graph and runs
// an ordered group of actions that rewrite the graph, proving objective
// bounds and infeasibility on the way.
//
// This build has no presolve graph and no action yet. The preprocessor
// keeps what the close pipeline relies on: whether, and how, the model was
// converted (copied along with the graph), and the planned actions, each of
// which it traces as not available. Everything else is what an empty graph
// gives: no node is failable, a run changes nothing and the exported bounds
// prove nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "solver/ModelPreprocessor.h"

namespace vorlan {

class Preprocessor final : public ModelPreprocessor {
public:
  bool graphEmpty() const override { return !conversion_.has_value(); }
  void convert(const ConversionRequest& request) override;
  // Precondition: `other` is a Preprocessor.
  void copyTo(ModelPreprocessor& other) override;
  void markConstraintsAndObjectivesFailable() override {}
  // Writes, on the trace channel "pp" at level 2 and above, one line per
  // planned action this build cannot run.
  void appendActions(const PreprocessingPlan& plan) override;
  void run(ActionProgress& progress) override;
  bool incomplete() const override { return false; }
  std::optional<NanRisk> findNanRisk() const override { return std::nullopt; }
  std::int64_t failableCount() const override { return 0; }
  // No bound on any objective and no inconsistency.
  void exportBounds(BDualBounds& bounds) const override;

  // What was converted; empty while the graph is empty.
  const std::optional<ConversionRequest>& conversion() const noexcept { return conversion_; }

private:
  std::optional<ConversionRequest> conversion_;
};

// Installs the preprocessor factory in the solver's engine registry.
void registerPreprocessor();

}  // namespace vorlan
