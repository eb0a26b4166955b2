/*
 * Runs the pattern passes in a fixed order over one shared context, then hands their finds to the
 * caller and leaves the context ready for another run. The matrix store beside it gives equal
 * matrices one id, using the hash to narrow the candidates and a full comparison to decide.
 */
#include "localsearch/rules/RuleDetection.h"

#include <sstream>
#include <utility>

#include "localsearch/rules/collections/RuleCompactArrayDetection.h"
#include "localsearch/rules/scalar/RuleCompositeDetection.h"
#include "localsearch/rules/intervals/RuleIntervalChainPass.h"
#include "localsearch/rules/intervals/RulePresenceDetection.h"
#include "localsearch/rules/RulesNetworkParameters.h"

namespace vorlan {

std::int32_t RuleMatrixStore::add(std::optional<ConstantMatrix> matrix) {
  if (!matrix) return -1;
  // A non-empty remap sets the size of the matrix; without one, the number of stored rows does.
  const std::size_t n = matrix->remap.empty() ? matrix->rows.size() : matrix->remap.size();
  if (n == 1 && matrix->at(0, 0) == 0) return -1;
  if (!matrix->hashed) matrix->computeHash();
  // Different matrices can share a hash, so each candidate is compared in full before its id is
  // reused.
  const auto [first, last] = byHash_.equal_range(matrix->hash);
  for (auto it = first; it != last; ++it) {
    if (matrices_[static_cast<std::size_t>(it->second)].equals(*matrix)) return it->second;
  }
  // The id is the position the matrix is about to take: with two stored, the new one gets 2. Since
  // push_back may reallocate, a reference obtained from matrix() must not be held across an add.
  const auto id = static_cast<std::int32_t>(matrices_.size());
  byHash_.emplace(matrix->hash, id);
  matrices_.push_back(std::move(*matrix));
  return id;
}

std::string RuleMatrixStore::text() const {
  std::ostringstream os;
  for (std::size_t id = 0; id < matrices_.size(); ++id) os << "   M" << id << matrices_[id].toText();
  return os.str();
}

DetectedRules detectRules(RuleDetectionContext& context) {
  // Without a graph or parameters no pass runs, but whatever the context already holds is still
  // handed over.
  if (context.graph != nullptr && context.parameters != nullptr) {
    if (context.parameters->ruleCompactArrayEnabled) detectCompactArrayRules(context);
    if (context.parameters->ruleChainEnabled) detectIntervalLeqChainRules(context);
    if (context.parameters->ruleSuspendedEnabled) detectIntervalLeqSuspendedChainRules(context);
    if (context.parameters->ruleBatchesEnabled) detectIntervalLeqOrEqChainRules(context);
    if (context.parameters->rulePresenceEnabled) detectPresenceRules(context);
    // Unlike its neighbours, this pass has no parameter to switch it off.
    detectOrParts(context);
    if (context.parameters->ruleConditionEnabled) detectConditionBranches(context);
  }
  DetectedRules found;
  found.rules = std::move(context.detected.rules);
  found.choiceParts = std::move(context.detected.choiceParts);
  found.conditionBranches = std::move(context.detected.conditionBranches);
  found.matrices = std::move(context.detected.matrices);
  // Moving left the matrices pointer null; the fresh record brings a new, empty store, whose ids
  // start again at 0.
  context.detected = DetectedRules{};
  return found;
}

}  // namespace vorlan
