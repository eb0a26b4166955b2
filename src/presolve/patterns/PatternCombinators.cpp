// The composite patterns. Only the disjunction, the any-operand pattern and
// the unordered-operands search put the context back after a failed branch;
// the others leave whatever their children bound, since the matcher clears
// the captures before every attempt anyway and a failed conjunction is
// simply abandoned.
#include "presolve/patterns/PatternCombinators.h"

#include <algorithm>
#include <stdexcept>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace {

// An empty list gives true. The children are tested independently, so a true result means only
// that each may occur somewhere, possibly on different nodes.
bool everyCanOccur(const std::vector<PPatternPtr>& children, const PDagTypeCounts& counts) {
  return std::all_of(children.begin(), children.end(), [&](const PPatternPtr& c) { return c->canOccur(counts); });
}

// The count bounds can hold for some node whose largest count is `maxSeen`.
bool countsReachable(std::uint32_t minCount, std::uint32_t maxCount, std::uint32_t maxSeen) noexcept {
  // The largest count seen is compared with the minimum alone, because it says nothing about nodes
  // with smaller counts. With bounds 2 to 5 and maxSeen 1 the result is false; with bounds 0 to 1
  // and maxSeen 3 it is true.
  return minCount <= maxCount && minCount <= maxSeen;
}

}  // namespace

// --- PAndPattern ---

bool PAndPattern::match(const PNode& node, PMatcherContext& context) const {
  // Order matters here: a slot bound by an earlier child is already in the context when a later
  // child compares against it or reads it.
  for (const PPatternPtr& child : children_)
    if (!child->match(node, context)) return false;
  return true;
}

bool PAndPattern::canOccur(const PDagTypeCounts& counts) const { return everyCanOccur(children_, counts); }

PAndPattern PAndPattern::withSubMatch(std::int32_t slot) const {
  // The vector constructor is needed for the wrapping. PAndPattern(*this) would pick the copy
  // constructor and yield a plain copy instead of a conjunction with one child.
  if (slot == -1) return PAndPattern(std::vector<PPatternPtr>{copyPattern(*this)});
  // The filter comes last, so the slot is tested or bound only for a node that the existing
  // children have accepted.
  return PAndPattern(*this, PSubMatchFilter(static_cast<std::uint32_t>(slot)));
}

PAndPattern PAndPattern::withBounds(std::int64_t lo, std::int64_t hi) const {
  return PAndPattern(*this, PBoundsPattern<std::int64_t>(lo, hi));
}

PAndPattern PAndPattern::asConstraint() const { return PAndPattern(*this, PConstraintPattern()); }

// --- POrPattern ---

bool POrPattern::match(const PNode& node, PMatcherContext& context) const {
  // Both fields are copied before the first alternative runs, since a failing alternative may have
  // bound some slots before it gave up. The last failure is undone as well, so a failed
  // disjunction leaves them as they were on entry.
  const PNode root = context.root;
  const std::vector<PNode> captures = context.captures;
  for (const PPatternPtr& alternative : alternatives_) {
    // The choice is final: if this alternative matches and a later sibling in an enclosing
    // conjunction fails, the remaining alternatives are not tried.
    if (alternative->match(node, context)) return true;
    context.root = root;
    context.captures = captures;
  }
  return false;
}

bool POrPattern::canOccur(const PDagTypeCounts& counts) const {
  // With no alternatives this is false, in agreement with match, which then rejects every node.
  return std::any_of(alternatives_.begin(), alternatives_.end(),
                     [&](const PPatternPtr& a) { return a->canOccur(counts); });
}

PAndPattern POrPattern::withSubMatch(std::int32_t slot) const {
  // Here the argument is not a PAndPattern, so the variadic constructor applies and wraps the
  // disjunction as the single child.
  if (slot == -1) return PAndPattern(*this);
  return PAndPattern(*this, PSubMatchFilter(static_cast<std::uint32_t>(slot)));
}

// --- PChildrenPattern ---

bool PChildrenPattern::match(const PNode& node, PMatcherContext& context) const {
  const std::uint32_t n = node.operandCount();
  // The exact count test comes first, so every operand index used below exists. With no children,
  // only a node without operands matches.
  if (n != children_.size()) return false;
  for (std::uint32_t i = 0; i < n; ++i)
    if (!children_[i]->match(node.operand(i), context)) return false;
  return true;
}

// Only the children are consulted, not the operand count, so true can be returned even if no node
// has that many operands.
bool PChildrenPattern::canOccur(const PDagTypeCounts& counts) const { return everyCanOccur(children_, counts); }

// --- PartialChildrenPattern ---

PartialChildrenPattern::PartialChildrenPattern(std::vector<PPatternPtr> children) : children_(std::move(children)) {
  // match computes the index of the last child as size minus one, which would wrap around for an
  // empty list.
  if (children_.empty()) throw std::invalid_argument("A partial operand pattern needs at least one child.");
}

bool PartialChildrenPattern::match(const PNode& node, PMatcherContext& context) const {
  const std::uint32_t n = node.operandCount();
  const std::size_t fixed = children_.size();
  if (n < fixed) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The index is clamped to the last child. With 2 children and 4 operands, the operands are
    // matched against children 0, 1, 1 and 1.
    const PPattern& child = *children_[std::min<std::size_t>(i, fixed - 1)];
    if (!child.match(node.operand(i), context)) return false;
  }
  return true;
}

// Since match demands at least as many operands as children, no child can go unused, and one that
// cannot occur rules out the whole pattern.
bool PartialChildrenPattern::canOccur(const PDagTypeCounts& counts) const { return everyCanOccur(children_, counts); }

// --- PUnorderedChildrenPattern ---

// Depth-first search over pairings. Level d places operand d; contexts[d]
// is the context in which level d tries its children (contexts[0] the
// incoming one), so backtracking needs no undo: it drops the deeper copies.
bool PUnorderedChildrenPattern::match(const PNode& node, PMatcherContext& context) const {
  const std::size_t n = children_.size();
  if (node.operandCount() != n) return false;
  // Between iterations contexts holds one entry more than chosen, and used marks exactly the
  // children listed in chosen.
  std::vector<PMatcherContext> contexts;
  contexts.reserve(n + 1);
  contexts.push_back(context);
  std::vector<std::size_t> chosen;
  chosen.reserve(n);
  std::vector<char> used(n, 0);
  // The first child index to try at the current level: 0 on entering a new level, and one past the
  // withdrawn child after a step back, so no pairing is tried twice.
  std::size_t resume = 0;
  while (chosen.size() < n) {
    const std::size_t d = chosen.size();
    const PNode operand = node.operand(static_cast<std::uint32_t>(d));
    bool placed = false;
    for (std::size_t c = resume; c < n && !placed; ++c) {
      if (used[c]) continue;
      // Each try works on its own copy, so bindings made by a child that then fails vanish with
      // it.
      PMatcherContext attempt = contexts.back();
      if (!children_[c]->match(operand, attempt)) continue;
      contexts.push_back(std::move(attempt));
      chosen.push_back(c);
      used[c] = 1;
      resume = 0;
      placed = true;
    }
    if (placed) continue;
    // Level 0 has no earlier placement to revise, so every pairing has been ruled out. The
    // caller's context was only copied from, hence it is unchanged.
    if (d == 0) return false;
    // Undo the previous level and continue after its child. Say operand 0 matches children 0 and
    // 1, but operand 1 only child 0: the first try pairs operand 0 with child 0 and gets stuck,
    // resume becomes 1, operand 0 takes child 1, and operand 1 then takes child 0.
    const std::size_t last = chosen.back();
    chosen.pop_back();
    contexts.pop_back();
    used[last] = 0;
    resume = last + 1;
  }
  // The deepest context has passed through every level, so it carries the bindings of the whole
  // pairing. With no children it is the plain copy made at the start.
  context = std::move(contexts.back());
  return true;
}

bool PUnorderedChildrenPattern::canOccur(const PDagTypeCounts& counts) const {
  return everyCanOccur(children_, counts);
}

// --- PAnyChildrenPattern ---

bool PAnyChildrenPattern::match(const PNode& node, PMatcherContext& context) const {
  const PNode root = context.root;
  const std::vector<PNode> captures = context.captures;
  // A node without operands skips the loop and fails. As in the disjunction, the first operand
  // that matches is final.
  for (const PNode operand : node.operands()) {
    if (child_->match(operand, context)) return true;
    context.root = root;
    context.captures = captures;
  }
  return false;
}

bool PAnyChildrenPattern::canOccur(const PDagTypeCounts& counts) const { return child_->canOccur(counts); }

// --- PAllChildrenPattern ---

bool PAllChildrenPattern::match(const PNode& node, PMatcherContext& context) const {
  const std::uint32_t n = node.operandCount();
  // The unbounded maximum needs no special case here: the count is 32 bits wide and cannot exceed
  // 0xFFFFFFFF.
  if (n < minCount_ || n > maxCount_) return false;
  for (std::uint32_t i = 0; i < n; ++i)
    if (!child_->match(node.operand(i), context)) return false;
  return true;
}

bool PAllChildrenPattern::canOccur(const PDagTypeCounts& counts) const {
  if (!countsReachable(minCount_, maxCount_, counts.maxOperandCount)) return false;
  // With a minimum of 0, a node without operands matches without the child being asked, so the
  // child must not rule the pattern out.
  return minCount_ == 0 || child_->canOccur(counts);
}

// --- PAllParentPattern ---

bool PAllParentPattern::match(const PNode& node, PMatcherContext& context) const {
  const std::uint64_t n = node.parentCount();
  // The parent count is held in 64 bits and could exceed the marker value, so the unbounded
  // maximum is tested explicitly.
  if (n < minCount_ || (maxCount_ != kUnboundedCount && n > maxCount_)) return false;
  // parents() rebuilds every stale list of the graph before reading.
  for (const PNode parent : node.parents())
    if (!child_->match(parent, context)) return false;
  return true;
}

bool PAllParentPattern::canOccur(const PDagTypeCounts& counts) const {
  if (!countsReachable(minCount_, maxCount_, counts.maxParentCount)) return false;
  // A node without parents satisfies a minimum of 0 whatever the child is, as with operands.
  return minCount_ == 0 || child_->canOccur(counts);
}

}  // namespace vorlan
