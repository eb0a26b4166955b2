/*
 * Turns the constraints of the kernel model into one shared list of rules and indexes that list by
 * node, by collection and by collection element. The constructor fixes the order: creators are
 * registered, rules found earlier are added, constraints are scanned, kept factories make their
 * rules, and the indexes come last because they need the final scope range. Rules from all these
 * sources pass through addRule, so their ids follow insertion order. rules_ and factories_ own
 * their objects, while the watcher tables and factory groups hold raw pointers into them.
 */
#include "localsearch/rules/RulesNetworkFixedFields.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/kernel/scalar/Comparisons.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/scalar/RuleBoolDetection.h"
#include "localsearch/rules/scalar/RuleChainDetection.h"
#include "localsearch/rules/collections/RuleCollectionDetection.h"
#include "localsearch/rules/scalar/RuleCompositeDetection.h"
#include "localsearch/rules/intervals/RuleEndPointDetection.h"
#include "localsearch/rules/intervals/RuleIntervalCumulDetection.h"
#include "localsearch/rules/intervals/RuleIntervalLeqDetection.h"
#include "localsearch/rules/scalar/RuleLeqDetection.h"
#include "localsearch/rules/scalar/RuleTerDetection.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isSum(NodeKind k) noexcept { return k == kind::kSum || k == kind::kScalarSum; }

// The range test must come first: kind is indexed by node, so a number at or past nbNodes answers
// false without being read.
bool isListOrSetDecision(const KernelDag& kernel, NodeIndex node) noexcept {
  return node < kernel.nbNodes && (kernel.kind[node] == kind::kList || kernel.kind[node] == kind::kSet);
}

// The number of values a list or set decision ranges over.
std::uint32_t watchedDomainSize(const KernelDag& kernel, NodeIndex node) noexcept {
  // A structure of another type counts as size 0, so the node does not raise the largest domain
  // and none of its elements can be watched.
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s != nullptr ? s->domainSize : 0;
}

// A factory detection function offered to composite detection as a rule
// creator: the factory's one rule, the factory kept beside it.
template <std::unique_ptr<RuleFactory> (*Create)(const KernelDag&, NodeIndex)>
std::unique_ptr<Rule> factoryRule(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  std::unique_ptr<RuleFactory> factory = Create(fixedFields.kernel(), node);
  if (!factory) return nullptr;
  std::vector<std::unique_ptr<Rule>> rules = factory->createRules(fixedFields);
  // A part of a composite stands for one rule, so with none or several the rules and their factory
  // are dropped here and nothing is kept.
  if (rules.size() != 1) return nullptr;
  // The factory joins factories_ but no group, so createFactoryRules does not make its rule a
  // second time.
  fixedFields.keepFactory(std::move(factory));
  return std::move(rules.front());
}

template <std::unique_ptr<RuleFactory> (*Create)(const KernelDag&, NodeIndex)>
RuleFactoryCreator factoryCreator() {
  // Create is used in two ways: wrapped, it yields a finished rule for a composite; bare, it
  // yields a factory that the scan can still merge with others.
  return {{&factoryRule<Create>, true}, Create};
}

}  // namespace

RulesNetworkFixedFields::RulesNetworkFixedFields(const KernelDag& kernel, const RulesNetworkParameters& parameters,
                                                 DetectedRules detected)
    : kernel_(&kernel),
      ruleTypeCounts_(kNbRuleTypes, 0),
      parameters_(&parameters),
      detected_(std::move(detected)) {
  matrices_ = std::move(detected_.matrices);
  // matrices() and dump() dereference this pointer unchecked, so a store must exist even when
  // construction stops at the next test.
  if (!matrices_) matrices_ = std::make_unique<RuleMatrixStore>();
  // Only 0 and 1 stop here; a negative rulesSize becomes a huge unsigned number and passes.
  if (static_cast<std::uint32_t>(parameters.rulesSize) < 2) return;
  registerCreators();
  // The list moves to a local first, so detected() no longer offers these rules once the scan
  // runs. Being added before the scan, they get the lowest ids.
  std::vector<std::unique_ptr<Rule>> found = std::move(detected_.rules);
  detected_.rules.clear();
  for (std::unique_ptr<Rule>& rule : found) addRule(std::move(rule));
  scanConstraints();
  buildIndexes();
  log();
}

// With rulesSize 3, a comparison against a sum of 4 operands fails and one of 3 passes, while an
// "or" may have up to 6 operands. A two-operand ordering comparison is decided entirely in the
// first branch and never reaches the general rule for small nodes.
bool RulesNetworkFixedFields::passesSizeFilter(const KernelDag& kernel, NodeIndex node, std::int32_t rulesSize) {
  const auto size = static_cast<std::uint32_t>(rulesSize);
  const NodeKind k = kernel.kind[node];
  const std::uint32_t nbOperands = kernel.nbChildren(node);
  if (isOrderingComparison(k) && nbOperands == 2) {
    const NodeIndex a = kernel.child(node, 0);
    const NodeIndex b = kernel.child(node, 1);
    const NodeKind ka = kernel.kind[a];
    const NodeKind kb = kernel.kind[b];
    // Width is ignored for this shape: with rulesSize 3, a constant compared with a 500-term sum
    // whose first term is a product still passes. Only that first term is examined.
    if ((ka == kind::kConstant || kb == kind::kConstant) && (isSum(ka) || isSum(kb))) {
      const NodeIndex sum = isSum(ka) ? a : b;
      if (kernel.nbChildren(sum) > 0 && kernel.kind[kernel.child(sum, 0)] == kind::kProduct) return true;
    }
    const auto tooWide = [&](NodeIndex operand) {
      return kernel.nbChildren(operand) > size && kernel.kind[operand] != kind::kCompactArraySum;
    };
    return !tooWide(a) && !tooWide(b);
  }
  if (k == kind::kOr) return nbOperands <= 2 * size;
  return nbOperands <= 2 || k == kind::kIf || k == kind::kFunCumulative;
}

void RulesNetworkFixedFields::addRule(std::unique_ptr<Rule> rule) {
  for (std::int32_t i = 0; i < rule->nbScopeNodes(); ++i) {
    minNode_ = std::min(minNode_, rule->scopeNode(i));
    maxNode_ = std::max(maxNode_, rule->scopeNode(i));
  }
  // Structure ids are handed out in blocks: if the next id is 5 and the rule has 3 structures, it
  // owns 5 to 7 and the next rule starts at 8.
  if (rule->hasStructure()) {
    rule->setStructureId(nextStructureId_);
    nextStructureId_ += static_cast<std::size_t>(rule->nbStructures());
  }
  // Parts are numbered before the rule that contains them. With the next id at 4, two parts with
  // functions take 4 and 5 and the composite's own function takes 6.
  for (std::int32_t i = 0; i < rule->nbSubRules(); ++i) {
    Rule* part = rule->subRule(i);
    if (part->hasSubDagFunction()) part->setSubDagFunction(*kernel_, nextSubDagFunctionId_++);
  }
  if (rule->hasSubDagFunction()) rule->setSubDagFunction(*kernel_, nextSubDagFunctionId_++);
  rules_.push_back(std::move(rule));
}

// Registration order is priority, since the scan stops at the first creator that returns a rule.
// Where both number types are registered, the long long version is tried before the double one.
// The flag beside each function tells whether composites may use it as a part.
void RulesNetworkFixedFields::registerCreators() {
  const RulesNetworkParameters& p = *parameters_;
  if (p.ruleBoolEnabled) {
    ruleCreators_.push_back({&detectRuleBoolLeq, true});
    ruleCreators_.push_back({&detectRuleOr, true});
    ruleCreators_.push_back({&detectRuleNand, true});
    ruleCreators_.push_back({&detectRuleXor, true});
    ruleCreators_.push_back({&detectRuleSum, true});
  }
  if (p.ruleConditionEnabled) ruleCreators_.push_back({&detectRuleCondition, false});
  if (p.ruleLeqEnabled) {
    ruleCreators_.push_back({&detectRuleLeq<long long>, true});
    ruleCreators_.push_back({&detectRuleLeq<double>, true});
    ruleCreators_.push_back({&detectRuleIntervalLeq, true});
  }
  if (p.ruleLeqEnabled && p.ruleCumulEnabled) ruleCreators_.push_back({&detectRuleIntervalCumul, false});
  if (p.ruleEndPointEnabled) {
    ruleCreators_.push_back({&detectRuleStart, true});
    ruleCreators_.push_back({&detectRuleEnd, true});
    ruleCreators_.push_back({&detectRuleLength, true});
  }
  if (p.ruleChainEnabled) {
    ruleCreators_.push_back({&detectRuleChoice, false});
    ruleCreators_.push_back({&detectRuleLeqChain<long long>, false});
    ruleCreators_.push_back({&detectRuleLeqChain<double>, false});
    ruleCreators_.push_back({&detectRuleLeqChainDuo<long long>, false});
    ruleCreators_.push_back({&detectRuleLeqChainDuo<double>, false});
  }
  if (p.ruleTerEnabled) {
    ruleCreators_.push_back({&detectRuleTer<long long>, true});
    ruleCreators_.push_back({&detectRuleTer<double>, true});
  }
  if (p.ruleTerEnabled && p.ruleChainEnabled) {
    ruleCreators_.push_back({&detectRuleTerChain<long long>, false});
    ruleCreators_.push_back({&detectRuleTerChain<double>, false});
  }
  if (collectionRulesAllowed()) {
    factoryCreators_.push_back(factoryCreator<&detectMixedContainsSum>());
    factoryCreators_.push_back(factoryCreator<&detectVariadicCollectionSum>());
  }
  if (p.ruleBatchesEnabled) {
    factoryCreators_.push_back(factoryCreator<&detectRuleStartAt>());
    factoryCreators_.push_back(factoryCreator<&detectRuleEndAt>());
    factoryCreators_.push_back(factoryCreator<&detectRuleLengthAt>());
  }
  // Groups are matched to factory creators by position, so this must follow the last factory
  // registration.
  factoryGroups_.assign(factoryCreators_.size(), {});
  // These pointers refer to elements inside the two vectors, so they are taken only once both are
  // complete; a later push_back could reallocate and leave them dangling.
  for (const RuleCreator& creator : ruleCreators_) allCreators_.push_back(&creator);
  for (const RuleFactoryCreator& creator : factoryCreators_) allCreators_.push_back(&creator.asRuleCreator);
}

void RulesNetworkFixedFields::scanConstraints() {
  for (const NodeIndex node : kernel_->constraints) {
    if (!passesSizeFilter(*kernel_, node, parameters_->rulesSize)) continue;
    for (const RuleCreator& creator : ruleCreators_) {
      if (std::unique_ptr<Rule> rule = creator.create(*this, node)) {
        addRule(std::move(rule));
        break;
      }
    }
    // This runs even when a creator has already taken the node, so one constraint can give both a
    // rule and a factory.
    offerToFactories(node);
  }
  // Factories wait until all constraints are seen, because a later constraint may still merge into
  // a factory filed earlier.
  createFactoryRules();
}

void RulesNetworkFixedFields::offerToFactories(NodeIndex node) {
  for (std::size_t c = 0; c < factoryCreators_.size(); ++c) {
    std::unique_ptr<RuleFactory> factory = factoryCreators_[c].create(*kernel_, node);
    if (!factory) continue;
    RuleFactoryGroup& group = factoryGroups_[c];
    // A merged factory is not stored: its content now lives in the group, and the object is
    // destroyed on return.
    if (!factory->mergeInto(group, *kernel_)) {
      // The raw pointer is filed before ownership moves. It stays valid when factories_ grows,
      // because only the unique_ptr moves, not the factory.
      group[factory->key()].push_back(factory.get());
      factories_.push_back(std::move(factory));
    }
    return;
  }
}

void RulesNetworkFixedFields::createFactoryRules() {
  for (const RuleFactoryGroup& group : factoryGroups_) {
    for (const auto& [key, filed] : group) {
      for (const RuleFactory* factory : filed) {
        for (std::unique_ptr<Rule>& rule : factory->createRules(*this)) addRule(std::move(rule));
      }
    }
  }
}

void RulesNetworkFixedFields::buildIndexes() {
  for (const std::unique_ptr<Rule>& rule : rules_) {
    for (std::int32_t i = 0; i < rule->nbAttachingCollections(); ++i) {
      const NodeIndex collection = rule->attachingCollection(i);
      // The map has no stable order, so the first sighting of a collection is also recorded in
      // attachingCollections_, which keeps rule order.
      const auto [it, added] = attachingRules_.try_emplace(collection);
      if (added) attachingCollections_.push_back(collection);
      it->second.push_back(rule.get());
    }
  }
  if (collectionRulesAllowed()) buildCollectionWatchers();
  // minNode_ still holds its initial all-ones value when no rule has a scope node; the table then
  // stays empty and watchersOf returns an empty span.
  if (minNode_ == ~NodeIndex{0}) return;
  // For a scope range of 10 to 14 the table has 5 entries and node 12 sits at index 2. The nodes a
  // rule watches must lie inside that range, as the subtraction below is unchecked.
  nodeWatchers_.assign(static_cast<std::size_t>(maxNode_ - minNode_) + 1, {});
  for (const std::unique_ptr<Rule>& rule : rules_) {
    ruleTypeCounts_[static_cast<std::size_t>(rule->type())] += 1;
    for (std::int32_t i = 0; i < rule->nbNodes(); ++i) nodeWatchers_[rule->node(i) - minNode_].push_back(rule.get());
  }
}

// Three lists with a largest domain of 100 give 300, which a limit of 301 allows and a limit of
// 300 refuses. Registration and indexing both ask this, and they agree because the inputs do not
// change in between.
bool RulesNetworkFixedFields::collectionRulesAllowed() const noexcept {
  if (!parameters_->ruleCollectionEnabled) return false;
  std::uint64_t count = 0;
  std::uint64_t largest = 0;
  for (const NodeIndex node : kernel_->collectionVariables) {
    if (!isListOrSetDecision(*kernel_, node)) continue;
    ++count;
    largest = std::max<std::uint64_t>(largest, watchedDomainSize(*kernel_, node));
  }
  // Both factors fit in 32 bits: the product is exact.
  return count * largest < static_cast<std::uint32_t>(parameters_->maxRuleCollectionSize);
}

void RulesNetworkFixedFields::buildCollectionWatchers() {
  for (const std::unique_ptr<Rule>& rule : rules_) {
    const std::int32_t w = rule->nbWatchedCollections();
    if (w <= 0) continue;
    // A rule that does not watch elements is filed under its first watched collection only.
    if (!rule->watchesElements()) {
      const NodeIndex collection = rule->watchedCollection(0);
      if (isListOrSetDecision(*kernel_, collection)) collectionWatchers_[collection].push_back(rule.get());
      continue;
    }
    for (std::int32_t i = 0; i < w; ++i) {
      const NodeIndex collection = rule->watchedCollection(i);
      const std::int32_t element = rule->watchedElement(i);
      if (!isListOrSetDecision(*kernel_, collection)) continue;
      const std::uint32_t n = watchedDomainSize(*kernel_, collection);
      // An element outside the domain never enters the collection.
      if (element < 0 || static_cast<std::uint32_t>(element) >= n) continue;
      auto [it, added] = elementWatchers_.try_emplace(collection);
      // Sized once, on first use, to the full domain, so each valid element has a slot even if no
      // rule watches it.
      if (added) it->second.resize(n);
      it->second[static_cast<std::size_t>(element)].push_back(rule.get());
    }
  }
}

std::span<const Rule* const> RulesNetworkFixedFields::elementWatchersOf(NodeIndex collection,
                                                                        std::int64_t element) const noexcept {
  const auto it = elementWatchers_.find(collection);
  // The sign is tested before the cast, which would otherwise turn a negative element into a huge
  // index.
  if (it == elementWatchers_.end() || element < 0 || static_cast<std::uint64_t>(element) >= it->second.size()) {
    return {};
  }
  return it->second[static_cast<std::size_t>(element)];
}

std::span<const Rule* const> RulesNetworkFixedFields::collectionWatchersOf(NodeIndex collection) const noexcept {
  const auto it = collectionWatchers_.find(collection);
  if (it == collectionWatchers_.end()) return {};
  return it->second;
}

void RulesNetworkFixedFields::log() const {
  // The text is built only when the channel yields a stream, so a silent run does not pay for
  // formatting.
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) *os << report() << std::endl;
  if (std::ostream* os = trace(TraceChannel::Ls, 3)) *os << dump() << std::endl;
}

std::string RulesNetworkFixedFields::report() const {
  std::ostringstream os;
  os << "[RulesNetworkFixedFields]\n- Nb rules detected = " << rules_.size() << '\n';
  for (std::uint32_t code = 0; code < ruleTypeCounts_.size(); ++code) {
    if (ruleTypeCounts_[code] != 0) os << "  * " << ruleTypeName(code) << " = " << ruleTypeCounts_[code] << '\n';
  }
  return os.str();
}

std::string RulesNetworkFixedFields::dump() const {
  std::ostringstream os;
  os << "- Rules:\n";
  for (const std::unique_ptr<Rule>& rule : rules_) os << rule->toString() << '\n';
  if (matrices_->size() != 0) os << "- Matrices: \n" << matrices_->text() << '\n';
  return os.str();
}

}  // namespace vorlan
