/*
 * Turns the bounds gathered from several constraints into rules. mergeInto first folds a newcomer
 * into a matching factory filed under the same key, so createRules must wait until merging is over
 * to see the combined sides or bounds. Sum factories yield one rule each, while at-factories
 * resolve their targets in the kernel model and yield one rule per target of a fitting kind.
 */
#include "localsearch/rules/RuleFactory.h"

#include <cmath>
#include <type_traits>

#include "localsearch/rules/collections/RuleCollectionSum.h"
#include "localsearch/rules/intervals/RuleEndPoint.h"
#include "localsearch/rules/collections/RuleLength.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Sides are only ever added: a filed factory with an upper bound that meets a newcomer with a
// lower one ends with both. Everything else the newcomer holds is dropped with it.
bool RuleSumFactory::mergeInto(RuleFactoryGroup& group, const KernelDag&) const {
  const auto it = group.find(key());
  if (it == group.end() || it->second.empty()) return false;
  auto* filed = dynamic_cast<RuleSumFactory*>(it->second.front());
  if (filed == nullptr) return false;
  filed->hasLowerBound = filed->hasLowerBound || hasLowerBound;
  filed->hasUpperBound = filed->hasUpperBound || hasUpperBound;
  return true;
}

std::vector<std::unique_ptr<Rule>> RuleVariadicCollectionSumFactory::createRules(
    const RulesNetworkFixedFields& fixedFields) const {
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<RuleVariadicCollectionSum>(sumNode, collectionNode, arrayNode, fixedFields.kernel(),
                                                              hasLowerBound, hasUpperBound));
  return rules;
}

std::vector<std::unique_ptr<Rule>> RuleMixedContainsSumFactory::createRules(
    const RulesNetworkFixedFields& fixedFields) const {
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<RuleMixedContainsSum>(sumNode, fixedFields.kernel(), hasLowerBound, hasUpperBound));
  return rules;
}

namespace rule_factory {

// The interval array is not compared because it is the key, which the candidates already share.
bool sameShape(const RuleAtFactoryBase& a, const RuleAtFactoryBase& b) noexcept {
  return a.endPointKind == b.endPointKind && a.comparisonType == b.comparisonType && a.indexPath == b.indexPath &&
         a.family == b.family;
}

// Folds `from` into `into` by the comparison; false when an eq meets two
// different bounds for one element, which keep the filed one.
bool foldBound(std::int32_t comparisonType, double from, double& into) noexcept {
  // For one element filed at 5, a newcomer's 7 gives 7 under geq and leaves 5 under leq. A NaN
  // newcomer fails both comparisons and changes nothing.
  switch (comparisonType) {
    case RuleAtFactoryBase::kGeq:
      if (from > into) into = from;
      return true;
    case RuleAtFactoryBase::kLeq:
      if (from < into) into = from;
      return true;
    // Any code other than geq and leq is treated as eq, which never writes to the filed bound.
    default: return !std::isnan(from) && !std::isnan(into) && from == into;
  }
}

}  // namespace rule_factory

using namespace rule_factory;

bool RuleAtFactoryBase::mergeInto(RuleFactoryGroup& group, const KernelDag&) const {
  const auto it = group.find(key());
  if (it == group.end()) return false;
  // One key can hold factories of several shapes, so the search goes on past those that differ and
  // stops at the first match.
  for (RuleFactory* candidate : it->second) {
    auto* filed = dynamic_cast<RuleAtFactoryBase*>(candidate);
    if (filed == nullptr || !sameShape(*filed, *this)) continue;
    for (const auto& [element, bound] : values) {
      // An element new to the filed factory is inserted with its bound; only one already present
      // needs folding. Filed {3: 5} with newcomer {3: 7, 4: 2} under geq becomes {3: 7, 4: 2}.
      const auto [at, inserted] = filed->values.try_emplace(element, bound);
      // Contradictory eq bounds on one element leave the others to fold.
      if (!inserted) (void)foldBound(comparisonType, bound, at->second);
    }
    return true;
  }
  return false;
}

std::vector<RuleAtFactoryBase::Target> RuleAtFactoryBase::targets(const KernelDag& kernel) const {
  std::vector<Target> out;
  // Both nodes default to kNoNode, the largest index, so a factory left unset stops here before
  // the kernel is read.
  if (family >= kernel.nbNodes || intervalArray >= kernel.nbNodes) return out;
  const std::uint32_t n = kernel.nbChildren(family);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Operands are paired by position, so once the interval array runs out no later family operand
    // can have a partner.
    if (i >= kernel.nbChildren(intervalArray)) break;
    NodeIndex interval = kernel.child(intervalArray, i);
    bool reached = true;
    // Each path value picks an operand one level deeper: {2} takes the third operand of the
    // starting node, {2, 0} then the first operand of that. An empty path keeps the starting node.
    for (const std::int64_t p : indexPath) {
      // The sign is tested as well because -1 would pass the upper test and then turn into a huge
      // unsigned position.
      if (p < 0 || p >= static_cast<std::int64_t>(kernel.nbChildren(interval))) {
        reached = false;
        break;
      }
      interval = kernel.child(interval, static_cast<std::uint32_t>(p));
    }
    if (reached) out.push_back({interval, kernel.child(family, i)});
  }
  return out;
}

template <class AtRule>
std::vector<std::unique_ptr<Rule>> RuleAtFactory<AtRule>::createRules(const RulesNetworkFixedFields& fixedFields) const {
  const KernelDag& kernel = fixedFields.kernel();
  std::vector<std::unique_ptr<Rule>> rules;
  for (const Target& t : targets(kernel)) {
    // A path may end on any node, so targets that are not interval decisions are skipped here.
    if (kernel.kind[t.interval] != kind::kInterval) continue;
    if (kernel.kind[t.collection] != kind::kList && kernel.kind[t.collection] != kind::kSet) continue;
    // The two rule classes take different arguments: only the end-point rule needs to be told
    // which end it measures.
    if constexpr (std::is_same_v<AtRule, RuleLengthAt>) {
      rules.push_back(std::make_unique<RuleLengthAt>(t.interval, comparisonType, t.collection, values));
    } else {
      rules.push_back(std::make_unique<RuleEndPointAt>(t.interval, endPointKind, comparisonType, t.collection, values));
    }
  }
  return rules;
}

// The header declares these two instantiations extern and the template body is visible only here,
// so another at-rule class needs its own line in both places.
template class RuleAtFactory<RuleEndPointAt>;
template class RuleAtFactory<RuleLengthAt>;

}  // namespace vorlan
