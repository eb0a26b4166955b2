// Rule compilation, filing and the walk over the nodes.
//
// Compilation recognises disjunctions, conjunctions and the two type tests
// by their class (derived classes count as their base) and treats every
// other pattern as a leaf. It only drops branches that cannot occur and
// moves type tests, which bind no captures, behind the other branches of a
// disjunction, so a rule matches the same nodes before and after; only the
// captures a callback sees may differ.
#include "presolve/patterns/Matcher.h"

#include <algorithm>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace {

// Appends `rule` to the list at `index`, growing the index to reach it.
void fileRule(std::vector<std::vector<std::uint64_t>>& index, std::size_t at, std::uint64_t rule) {
  if (index.size() <= at) index.resize(at + 1);
  index[at].push_back(rule);
}

// Files `rule` once under each distinct entry of `keys`.
template <class Key>
void fileUnderEach(std::vector<std::vector<std::uint64_t>>& index, std::vector<Key> keys, std::uint64_t rule) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const Key k : keys) fileRule(index, k, rule);
}

}  // namespace

PMatcher::PMatcher(PDag& dag) : dag_(&dag), counts_(dag) {}

PMatcher::PMatcher(PDag& dag, const PDagTypeCounts& counts) : dag_(&dag), counts_(counts) {}

PPatternPtr PMatcher::compile(const PPatternPtr& pattern) const {
  if (const auto* any = dynamic_cast<const POrPattern*>(pattern.get())) {
    std::vector<NodeKind> types;
    std::vector<std::uint16_t> typeKeys;
    std::vector<PPatternPtr> kept;
    for (const PPatternPtr& alternative : any->alternatives()) {
      if (const auto* t = dynamic_cast<const PTypePattern*>(alternative.get())) {
        for (const NodeKind type : t->types())
          if (counts_.typeCount(type) != 0) types.push_back(type);
      } else if (const auto* k = dynamic_cast<const PTypeAndSubValueTypePattern*>(alternative.get())) {
        for (const std::uint16_t key : k->typeKeys())
          if (counts_.typeKeyCount(key) != 0) typeKeys.push_back(key);
      } else if (PPatternPtr compiled = compile(alternative)) {
        kept.push_back(std::move(compiled));
      }
    }
    if (!types.empty()) kept.push_back(std::make_shared<const PTypePattern>(std::move(types)));
    if (!typeKeys.empty()) kept.push_back(std::make_shared<const PTypeAndSubValueTypePattern>(std::move(typeKeys)));
    if (kept.empty()) return nullptr;
    if (kept.size() == 1) return kept.front();
    return std::make_shared<const POrPattern>(std::move(kept));
  }
  if (const auto* all = dynamic_cast<const PAndPattern*>(pattern.get())) {
    std::vector<PPatternPtr> children;
    children.reserve(all->children().size());
    for (const PPatternPtr& child : all->children()) {
      PPatternPtr compiled = compile(child);
      if (!compiled) return nullptr;
      children.push_back(std::move(compiled));
    }
    if (children.empty()) return nullptr;
    if (children.size() == 1) return children.front();
    return std::make_shared<const PAndPattern>(std::move(children));
  }
  return pattern->canOccur(counts_) ? pattern : nullptr;
}

PMatcher::RootKeys PMatcher::collectRootKeys(const PPatternPtr& compiled) {
  RootKeys keys;
  std::vector<const PPattern*> stack{compiled.get()};
  while (!stack.empty()) {
    const PPattern* p = stack.back();
    stack.pop_back();
    if (const auto* all = dynamic_cast<const PAndPattern*>(p)) {
      for (const PPatternPtr& child : all->children()) stack.push_back(child.get());
    } else if (const auto* k = dynamic_cast<const PTypeAndSubValueTypePattern*>(p)) {
      keys.typeKeys.insert(keys.typeKeys.end(), k->typeKeys().begin(), k->typeKeys().end());
    } else if (const auto* t = dynamic_cast<const PTypePattern*>(p)) {
      keys.types.insert(keys.types.end(), t->types().begin(), t->types().end());
    }
  }
  return keys;
}

bool PMatcher::addCompiledRule(PPatternPtr compiled, PMatcherCallback callback) {
  if (!compiled) return false;
  RootKeys keys = collectRootKeys(compiled);
  const std::uint64_t rule = patterns_.size();
  if (!keys.typeKeys.empty()) {
    fileUnderEach(rulesByTypeKey_, std::move(keys.typeKeys), rule);
  } else if (!keys.types.empty()) {
    fileUnderEach(rulesByType_, std::move(keys.types), rule);
  } else {
    anyNodeRules_.push_back(rule);
  }
  patterns_.push_back(std::move(compiled));
  callbacks_.push_back(std::move(callback));
  return true;
}

void PMatcher::tryRule(std::uint64_t r, PNode node, PMatcherContext& context) {
  context.root = node;
  context.captures.clear();  // keeps the storage
  if (patterns_[r]->match(node, context)) callbacks_[r](context);
}

void PMatcher::matchAll() {
  if (patterns_.empty()) return;
  const std::uint32_t n = dag_->nodeCount();  // nodes added by callbacks are not visited
  PMatcherContext context;
  // The lists are indexed afresh for every rule tried: a callback may
  // change the node's type or add rules.
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node{dag_, i};
    const std::uint16_t key = typeKeyOf(dag_->type(i), dag_->subValueType(i));
    for (std::size_t j = 0; key < rulesByTypeKey_.size() && j < rulesByTypeKey_[key].size(); ++j)
      tryRule(rulesByTypeKey_[key][j], node, context);
    const NodeKind type = dag_->type(i);  // again: a callback may have changed it
    for (std::size_t j = 0; type < rulesByType_.size() && j < rulesByType_[type].size(); ++j)
      tryRule(rulesByType_[type][j], node, context);
    for (std::size_t j = 0; j < anyNodeRules_.size(); ++j) tryRule(anyNodeRules_[j], node, context);
  }
}

PPostponedMatcher::PPostponedMatcher(PDag& dag) : dag_(&dag), matcher_(dag) {}

PMatcherCallback PPostponedMatcher::recorder(std::size_t rule) {
  return [this, rule](const PMatcherContext& context) { matchesPerRule_[rule].push_back(context); };
}

void PPostponedMatcher::keepCallback(PMatcherCallback callback) {
  matchesPerRule_.emplace_back();
  callbacks_.push_back(std::move(callback));
}

void PPostponedMatcher::run() {
  Listener listener;
  dag_->addListener(&listener);
  // Unregisters on every path, the exceptions of callbacks included.
  struct Unregister {
    PDag* dag;
    NodeListener* listener;
    ~Unregister() { dag->removeListener(listener); }
  } unregister{dag_, &listener};
  matcher_.matchAll();
  for (std::size_t r = 0; r < callbacks_.size(); ++r)
    for (std::size_t m = 0; m < matchesPerRule_[r].size(); ++m) callbacks_[r](matchesPerRule_[r][m]);
}

}  // namespace vorlan
