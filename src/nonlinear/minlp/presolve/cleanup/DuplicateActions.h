// Two presolve actions that remove duplicates from the factored model.
//
// DuplicatesFinder (code "DUPF") turns implicit duplicates into linear
// equalities: of several bilinear relations over the same pair of factors
// the first stays and every later one becomes z_kept - z_other = 0; a
// comparison b = (x == 1) of two binaries becomes x - b = 0, and
// b = (x == 0) becomes x + b - 1 = 0.
//
// DuplicateRemover (code "DUPR") merges the variables that two-term
// equalities a x_i - a x_j = 0 force to be equal into one representative
// per class: the class's bounds and integrality are intersected into every
// member, the relations the merge makes degenerate (y = min(.., x, ..) with
// x merged into y, z = x * x, x = exp(x), ...) are replaced by what they
// still say, every row, relation and the objective are renamed to the
// representatives, and one DuplicatesHandler record copies the
// representative's value back into each merged-away variable. The
// merged-away variables stay in the model, unused, until the variable
// cleaner removes them.
//
// Neither action repeats within a round. Contradictions clear the model's
// consistency flag; the run still completes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class DuplicatesFinder final : public PresolveAction {
public:
  DuplicatesFinder() : PresolveAction("DUPF") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<DuplicatesFinder>(*this); }
  // One reduction per relation replaced by a row.
  void apply(Presolver& presolver, int unused) override;
};

class DuplicateRemover final : public PresolveAction {
public:
  DuplicateRemover() : PresolveAction("DUPR") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<DuplicateRemover>(*this); }
  // A variable created during the run is its own representative.
  void onNewVariable(FactoredModel& model) override;
  // Reductions: the merged variables plus the degenerate relations
  // resolved.
  void apply(Presolver& presolver, int unused) override;
  // Adds the run's reductions to ndup.
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  // Per variable, the variable it is merged into; itself when not merged.
  std::vector<std::uint64_t> representative;

private:
  // Each class's bounds, integrality and nonzero flag intersected into its
  // representative, then copied back into the members.
  void synchronizeDomains(FactoredModel& model) const;
  void resolveDegenerateRelations(Presolver& presolver);
  bool equivalent(std::uint64_t a, std::uint64_t b) const { return representative[a] == representative[b]; }
};

}  // namespace vorlan
