// Matchers: run a set of rules, each a pattern and a callback, over every
// node of one presolve graph.
//
// Before the walk, each rule is compiled against the graph's type counts:
// disjunction branches and conjunctions that no node of this graph can
// match are cut away, a rule that cannot match at all is refused, and the
// rule is filed under the type keys or the types its root must have, so
// that the walk tries at a node only the rules that can apply there. The
// compiled tree is a new tree; the rule's own pattern is never changed.
//
// PMatcher calls a rule's callback at once, in the middle of the walk.
// PPostponedMatcher records every match of every rule first and calls the
// callbacks after the walk, rule by rule, so every match is found on the
// graph as it was before any callback rewrote it.
//
// A matcher and its graph belong to one thread; matchers share nothing but
// (immutable) patterns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "presolve/graph/NodeListener.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

class PDag;

// A rule's callback: receives the context of a successful attempt (root
// and captures). A callback reads slot k only after checking
// context.isBound(k), since optional branches may have left it unbound.
using PMatcherCallback = std::function<void(const PMatcherContext&)>;

class PMatcher {
public:
  // The matcher of `dag` (not owned; it must outlive the matcher), with the
  // counts taken now and no rules.
  explicit PMatcher(PDag& dag);
  // The same with counts taken earlier; the caller vouches that they still
  // describe the graph.
  PMatcher(PDag& dag, const PDagTypeCounts& counts);

  // Copies the pattern into a new shared T, compiles it and files the rule.
  // False, keeping nothing of the rule, when the pattern cannot occur in
  // this graph; callers may ignore the result.
  template <PatternClass T>
  bool addRule(const T& pattern, PMatcherCallback callback) {
    return addCompiledRule(compile(copyPattern(pattern)), std::move(callback));
  }

  // Tries every filed rule at every node present when the walk starts, in
  // increasing node order; at a node the rules filed under its type key
  // come first, then those under its type, then those for every node, each
  // list in the order the rules were added. Calls the callback of every
  // rule that matches, at once.
  void matchAll();

  // The simplified tree of `pattern` for this graph, or null when no node
  // of it can match: disjunctions lose the branches that cannot occur and
  // gather their type tests into one merged test (type tests first, then
  // type-key tests) placed after the other branches; a conjunction with a
  // child that cannot occur, or with no children, cannot occur. Every other
  // pattern is kept as it is when its canOccur holds.
  PPatternPtr compile(const PPatternPtr& pattern) const;

  // The types and type keys of every type test in conjunction with the
  // root of a compiled pattern (nested conjunctions included, disjunctions
  // not looked into), in stack order, duplicates kept.
  struct RootKeys {
    std::vector<NodeKind> types;
    std::vector<std::uint16_t> typeKeys;
  };
  static RootKeys collectRootKeys(const PPatternPtr& compiled);

  const PDagTypeCounts& counts() const noexcept { return counts_; }
  std::size_t ruleCount() const noexcept { return patterns_.size(); }
  // The compiled pattern of rule r.
  const PPatternPtr& pattern(std::size_t r) const { return patterns_[r]; }
  // Rule indices by type, by type key, and for every node.
  const std::vector<std::vector<std::uint64_t>>& rulesByType() const noexcept { return rulesByType_; }
  const std::vector<std::vector<std::uint64_t>>& rulesByTypeKey() const noexcept { return rulesByTypeKey_; }
  const std::vector<std::uint64_t>& anyNodeRules() const noexcept { return anyNodeRules_; }

private:
  bool addCompiledRule(PPatternPtr compiled, PMatcherCallback callback);
  void tryRule(std::uint64_t r, PNode node, PMatcherContext& context);

  PDag* dag_;
  PDagTypeCounts counts_;
  std::vector<PPatternPtr> patterns_;        // compiled pattern of rule r at r
  std::vector<PMatcherCallback> callbacks_;  // callback of rule r at r
  // Each rule sits in exactly one of the three places, once per type or
  // key; every list is in increasing rule order.
  std::vector<std::vector<std::uint64_t>> rulesByType_;
  std::vector<std::vector<std::uint64_t>> rulesByTypeKey_;
  std::vector<std::uint64_t> anyNodeRules_;
};

class PPostponedMatcher {
public:
  // A listener that ignores every notice; run() keeps one registered on the
  // graph while it matches and calls back.
  class Listener final : public NodeListener {
  public:
    void added(PNode) override {}
    void removed(PNode) override {}
    void typeChanged(PNode, NodeKind, SubValueType) override {}
    void replaced(PNode, PNode) override {}
    void renumbered(const std::vector<std::uint32_t>&) override {}
  };

  // No rules, no recorded matches. `dag` must outlive the matcher.
  explicit PPostponedMatcher(PDag& dag);
  // The inner matcher's callbacks refer back to this object.
  PPostponedMatcher(const PPostponedMatcher&) = delete;
  PPostponedMatcher& operator=(const PPostponedMatcher&) = delete;

  // Adds the rule to the inner matcher with a callback that records each
  // match; keeps `callback` only when the inner matcher accepted the rule.
  template <PatternClass T>
  bool addRule(const T& pattern, PMatcherCallback callback) {
    if (!matcher_.addRule(pattern, recorder(matchesPerRule_.size()))) return false;
    keepCallback(std::move(callback));
    return true;
  }

  // Records every match of every rule in one walk, then calls rule 0's
  // callback on each of its matches in node order, then rule 1's, and so
  // on. A recorded match is not tested again: a callback that relies on
  // its match still holding after earlier callbacks must check it. Run
  // once; an exception from a callback propagates after the listener is
  // removed from the graph.
  void run();

  const PMatcher& matcher() const noexcept { return matcher_; }
  // The recorded matches of each rule, copies of the context at the match.
  const std::vector<std::vector<PMatcherContext>>& matchesPerRule() const noexcept { return matchesPerRule_; }

private:
  PMatcherCallback recorder(std::size_t rule);
  void keepCallback(PMatcherCallback callback);

  PDag* dag_;
  PMatcher matcher_;
  std::vector<std::vector<PMatcherContext>> matchesPerRule_;
  std::vector<PMatcherCallback> callbacks_;  // user callback of rule r at r
};

}  // namespace vorlan
