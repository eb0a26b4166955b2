/*
 * Splits the collection nodes of a PDag into classes whose members look interchangeable.
 * Collections start out grouped by equal data set and domain, then the members of a class walk the
 * graph breadth first from their own node, one node per pass, along operands and parents. A member
 * whose step differs from that of the class's first member is split off, and so are members that
 * meet the same node where others do not. Each pass runs expand, refine and advance in that order,
 * with the frontier of each Member carrying the step between them. Finished classes move from
 * working_ to result_, and collections still undecided at the exploration limit end as classes of
 * one.
 */
#include "presolve/symmetry/CollectionSymmetryDetector.h"

#include <cmath>
#include <deque>
#include <map>
#include <ostream>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/TraceContext.h"
#include "presolve/datasets/WordHasher.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

// The walk of one collection.
struct CollectionSymmetryDetector::Member {
  // The collection itself takes visit number 0, so a link back to it is compared by number like
  // any other visited node.
  explicit Member(std::uint32_t collection) : node(collection) {
    queue.push_back(collection);
    visits.emplace(collection, 0);
  }

  bool visited(std::uint32_t n) const { return visits.contains(n); }
  // Throws when n was not visited, so callers test visited first.
  std::uint32_t visitNumber(std::uint32_t n) const { return visits.at(n); }

  std::uint32_t node;
  // Nodes still to expand; the front is expanded next.
  std::deque<std::uint32_t> queue;
  // Node -> order of discovery.
  std::unordered_map<std::uint32_t, std::uint32_t> visits;
  // What the current expansion discovered, in order.
  std::vector<std::uint32_t> frontier;
};

// Collections walked in step; the first member is the reference.
struct CollectionSymmetryDetector::Class {
  // Borrowed pointers: the detector's members_ owns the walks, so a member can move between
  // classes without losing its queue or visits. The list must not be empty, since the front is
  // read as the reference.
  std::vector<Member*> members;
  // Nodes every member met at the same frontier position: not walked.
  std::unordered_set<std::uint32_t> common;
  // A member ran out of nodes: the walk of the class is complete.
  bool explored = false;
};

namespace {

// Kinds whose constant column takes part in the node's meaning.
bool symmetryValueKind(NodeKind k) noexcept {
  // Both signatureHash and areEquivalentNodes ask this, which keeps them agreed on when a value
  // counts. Values of other kinds are ignored by both.
  switch (k) {
    case kind::kConstant:
    case kind::kMax:
    case kind::kMin:
    case kind::kProduct:
    case kind::kScalarMax:
    case kind::kScalarMin:
    case kind::kScalarSum:
    case kind::kSum:
    case kind::kXor: return true;
    default: return false;
  }
}

// Stale parent lists are rebuilt once, before any of them is read, so that
// no later read rebuilds a list that a caller holds.
PDag& symmetryFreshParents(PDag& dag) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.testFlag(i, PNodeFlag::ParentsStale)) {
      (void)dag.parents(i);
      break;
    }
  }
  // Handing the graph back lets the constructor refresh the lists while it binds dag_, ahead of
  // detect.
  return dag;
}

bool symmetrySameDataSet(const PDataSet* a, const PDataSet* b) {
  // A null data set equals only another null one.
  if (a == nullptr || b == nullptr) return a == b;
  return a->equals(*b);
}

bool symmetrySameDomain(const PDomain* a, const PDomain* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // Two empty domains count as the same without asking equals.
  if (a->isEmpty() && b->isEmpty()) return true;
  return a->equals(*b);
}

// n · share rounded half away from zero, at least 1.
std::uint64_t symmetryMinClassSize(std::uint64_t n, double share) {
  // The negated test also catches a NaN share, which then gives 1.
  if (!(share > 0)) return 1;
  const double size = std::round(static_cast<double>(n) * share);
  // The bound is 2^64: casting a double that large, or a NaN, to 64 bits is undefined, so such
  // sizes saturate instead.
  if (!(size < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  const auto rounded = static_cast<std::uint64_t>(size);
  // For 10 collections a share of 0.25 gives 2.5, rounded to 3, while a share of 0.02 gives 0.2,
  // rounded to 0 and raised to 1. At least 1 is needed so that finalizeClass takes classes of one
  // out of the walk.
  return rounded == 0 ? 1 : rounded;
}

}  // namespace

CollectionSymmetrySettings CollectionSymmetrySettings::fromParameters(const BParameters& parameters) {
  CollectionSymmetrySettings settings;
  settings.enabled = parameters.get(param::collectionSymmetriesDetectionEnabled);
  // The other settings keep their defaults here, as the detector reads none of them when disabled.
  if (!settings.enabled) return settings;
  const std::int64_t limit = parameters.get(param::collectionSymmetriesDetectionExplorationLimit);
  settings.explorationLimit = static_cast<std::uint64_t>(limit);
  settings.relMinClassSize = parameters.get(param::collectionSymmetriesDetectionRelMinClassSize);
  return settings;
}

CollectionSymmetryDetector::CollectionSymmetryDetector(PDag& dag, const BParameters& parameters,
                                                       NodeKind collectionKind)
    : CollectionSymmetryDetector(dag, CollectionSymmetrySettings::fromParameters(parameters), collectionKind) {}

CollectionSymmetryDetector::CollectionSymmetryDetector(PDag& dag, const CollectionSymmetrySettings& settings,
                                                       NodeKind collectionKind)
    : dag_(symmetryFreshParents(dag)), levels_(dag), kind_(collectionKind) {
  // A disabled detector leaves the result without classes, which differs from a run that finds no
  // symmetry: that one reports a class of one per collection.
  if (!settings.enabled) return;
  // A limit of 0 means not set and keeps the detector's own default.
  if (settings.explorationLimit != 0) explorationLimit_ = settings.explorationLimit;
  relMinClassSize_ = settings.relMinClassSize;
  detect();
}

// Defined here because Member and Class are complete only in this file, and destroying the
// unique_ptrs that hold them needs the complete types.
CollectionSymmetryDetector::~CollectionSymmetryDetector() = default;

void CollectionSymmetryDetector::detect() {
  std::vector<std::uint32_t> collections;
  for (std::uint32_t i = 0; i < dag_.nodeCount(); ++i) {
    if (dag_.type(i) == kind_) collections.push_back(i);
  }
  if (collections.empty()) return;
  groupInitially(collections);
  if (auto* os = trace(TraceChannel::Ls, 2)) {
    *os << "--- Detecting " << kernelKindName(kind_) << "s symmetries ---" << std::endl;
  }
  runPasses();
  printSummary(collections.size());
  // The classes and walks are only scaffolding: result_ holds plain node indices and survives
  // without them.
  working_.clear();
  members_.clear();
}

void CollectionSymmetryDetector::groupInitially(const std::vector<std::uint32_t>& collections) {
  members_.reserve(collections.size());
  for (const std::uint32_t node : collections) {
    members_.push_back(std::make_unique<Member>(node));
    Class* home = nullptr;
    // First fit: a collection joins the first class whose first member has an equal data set and
    // domain. Each comparison counts as exploration, so this grouping already uses up part of the
    // limit.
    for (const std::unique_ptr<Class>& c : working_) {
      ++explorationCount_;
      const std::uint32_t first = c->members.front()->node;
      if (symmetrySameDataSet(dag_.dataSet(first), dag_.dataSet(node)) &&
          symmetrySameDomain(dag_.domain(first), dag_.domain(node))) {
        home = c.get();
        break;
      }
    }
    if (home == nullptr) {
      working_.push_back(std::make_unique<Class>());
      home = working_.back().get();
    }
    home->members.push_back(members_.back().get());
  }
  // The minimum is a share of all collections, not of the class at hand, and must be set before
  // finalizeClasses reads it.
  minClassSize_ = symmetryMinClassSize(collections.size(), relMinClassSize_);
  finalizeClasses();
}

bool CollectionSymmetryDetector::finalizeClass(Class& c) {
  // Tested before the size and the limit, so a class whose walk is complete is reported whole even
  // when it is small or the limit has been hit.
  if (c.explored) {
    std::vector<std::uint32_t> nodes;
    nodes.reserve(c.members.size());
    for (const Member* m : c.members) nodes.push_back(m->node);
    result_.push_back(std::move(nodes));
    return true;
  }
  // Too small a class is given up as singletons. With 20 collections and a share of 0.25 the
  // minimum is 5: a class of 5 is broken up, a class of 6 walks on.
  if (limitReached_ || c.members.size() <= minClassSize_) {
    for (const Member* m : c.members) result_.push_back({m->node});
    return true;
  }
  return false;
}

void CollectionSymmetryDetector::finalizeClasses() {
  std::vector<std::unique_ptr<Class>> kept;
  for (std::unique_ptr<Class>& c : working_) {
    if (!finalizeClass(*c)) kept.push_back(std::move(c));
  }
  // Only unfinished classes remain. runPasses appends the classes split off in the pass
  // afterwards, so those are first expanded in the next one.
  working_ = std::move(kept);
}

void CollectionSymmetryDetector::runPasses() {
  // For each working class a pass either splits it or moves its walks on by one node, and finished
  // classes leave the list.
  while (!working_.empty()) {
    const std::size_t count = working_.size();
    // The classes split off each working class in this pass.
    std::vector<std::vector<std::unique_ptr<Class>>> splitOff(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::unique_ptr<Class>>& others = splitOff[i];
      expand(*working_[i], others);
      // An empty result means no split. Otherwise the parts replace the class, which must be
      // dropped or its members would sit in two classes.
      std::vector<std::unique_ptr<Class>> parts = refine(*working_[i]);
      bool split = !parts.empty();
      if (split) {
        working_[i] = std::move(parts.front());
        for (std::size_t k = 1; k < parts.size(); ++k) others.push_back(std::move(parts[k]));
      } else {
        // The classes that expand has just split off are refined too, up to the first one that
        // splits. The count is taken beforehand because the parts are appended to the same list.
        const std::size_t present = others.size();
        for (std::size_t k = 0; k < present && !split; ++k) {
          parts = refine(*others[k]);
          if (parts.empty()) continue;
          split = true;
          others[k] = std::move(parts.front());
          for (std::size_t j = 1; j < parts.size(); ++j) others.push_back(std::move(parts[j]));
        }
      }
      // After a split the same nodes are expanded again in the next pass.
      if (split) continue;
      // Reached only when refine split nothing. Queues and visits stay untouched until here, which
      // is what makes repeating an expansion after a split possible.
      advance(*working_[i]);
      for (const std::unique_ptr<Class>& c : others) advance(*c);
    }
    // Checked once per pass, so the count may overshoot the limit by the work of one pass. The
    // flag must be set before the finalizing below, which then empties the working list: explored
    // classes whole, the others as singletons.
    if (explorationCount_ >= explorationLimit_) limitReached_ = true;
    finalizeClasses();
    for (std::vector<std::unique_ptr<Class>>& others : splitOff) {
      for (std::unique_ptr<Class>& c : others) {
        if (!finalizeClass(*c)) working_.push_back(std::move(c));
      }
    }
    if (limitReached_) break;
  }
}

void CollectionSymmetryDetector::expand(Class& c, std::vector<std::unique_ptr<Class>>& splitOff) {
  // The reference stays in the class, since its step matches itself. It is a reference to the
  // Member and not to a list slot, so the erasures below do not disturb it.
  Member& reference = *c.members.front();
  std::vector<std::unique_ptr<Class>> created;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> byStep;
  std::size_t k = 0;
  while (k < c.members.size()) {
    Member& m = *c.members[k];
    // Cleared first because a member that is skipped below must show an empty frontier to refine
    // and advance, not the one of an earlier pass.
    m.frontier.clear();
    if (m.queue.empty()) {
      // The member stays, and the class is final after this pass. Members that still have a node
      // to expand are compared with the reference below and leave if it has run dry.
      c.explored = true;
      ++k;
      continue;
    }
    const std::uint32_t x = m.queue.front();
    // Constants and common nodes are not expanded: the frontier stays empty and advance just drops
    // the node. A common node leads all members to the same surroundings, so walking it could not
    // tell them apart.
    if (dag_.type(x) == kind::kConstant || c.common.contains(x) || stepMatches(m, reference)) {
      ++k;
      continue;
    }
    // k is not increased, since the next member moves into this slot.
    c.members.erase(c.members.begin() + static_cast<std::ptrdiff_t>(k));
    // The hash only narrows the search among the classes created in this call; sameStep decides.
    // Indices are kept because created may grow.
    std::vector<std::size_t>& candidates = byStep[stepHash(m)];
    Class* home = nullptr;
    for (const std::size_t index : candidates) {
      const Member& first = *created[index]->members.front();
      if (sameStep(first, m) && sameStep(m, first)) {
        home = created[index].get();
        break;
      }
    }
    if (home == nullptr) {
      candidates.push_back(created.size());
      created.push_back(std::make_unique<Class>());
      home = created.back().get();
      // What the whole class had in common also holds for the members that leave it.
      home->common = c.common;
    }
    home->members.push_back(&m);
  }
  for (std::unique_ptr<Class>& s : created) splitOff.push_back(std::move(s));
}

bool CollectionSymmetryDetector::stepMatches(Member& m, const Member& r) {
  const std::uint32_t x = m.queue.front();
  const std::span<const std::uint32_t> operands = dag_.operands(x).view();
  const std::span<const std::uint32_t> parents = dag_.parents(x).view();
  // The step cannot match when the reference has run dry or the link counts differ. The frontier
  // is still filled, because stepHash and sameStep need it to group the rejected members.
  if (r.queue.empty() || dag_.operands(r.queue.front()).size() != operands.size() ||
      dag_.parentCount(r.queue.front()) != dag_.parentCount(x)) {
    for (const std::uint32_t o : operands) {
      if (!m.visited(o)) m.frontier.push_back(o);
    }
    for (const std::uint32_t p : parents) {
      if (!m.visited(p)) m.frontier.push_back(p);
    }
    return false;
  }
  const std::uint32_t y = r.queue.front();
  const std::span<const std::uint32_t> yOperands = dag_.operands(y).view();
  const std::span<const std::uint32_t> yParents = dag_.parents(y).view();
  bool matches = true;
  // Compares the links to a (from x) and b (from y); returns whether a is
  // new to m.
  const auto link = [&](std::uint32_t a, std::uint32_t b) {
    if (!m.visited(a)) {
      m.frontier.push_back(a);
      // A new node must face a node that is new to the reference as well, and be equivalent to it.
      // The push comes before this test and goes on after a mismatch, so the frontier is complete
      // either way.
      if (matches && (r.visited(b) || !areEquivalentNodes(a, b))) matches = false;
      return true;
    }
    // Two visited nodes correspond when both walks gave them the same number: a node numbered 3
    // here must face the node numbered 3 in the reference.
    if (!r.visited(b) || m.visitNumber(a) != r.visitNumber(b)) matches = false;
    return false;
  };
  for (std::size_t k = 0; k < operands.size(); ++k) link(operands[k], yOperands[k]);
  for (std::size_t k = 0; k < parents.size() && k < yParents.size(); ++k) {
    const std::uint32_t p = parents[k];
    const std::uint32_t q = yParents[k];
    // link stands first in the condition because it must run for every parent to fill the
    // frontier. When x and y hang under the very same new parent, equivalence is trivially true,
    // so sharedParentAllows checks that the parent treats the two alike.
    if (link(p, q) && matches && p == q && x != y && !sharedParentAllows(p, x, y)) matches = false;
  }
  return matches;
}

// Applies the rules of stepMatches to two members that both left the class, without touching their
// frontiers. Both queues must be non-empty, which expand ensures by keeping members with an empty
// queue in the class.
bool CollectionSymmetryDetector::sameStep(const Member& a, const Member& b) {
  if (a.frontier.size() != b.frontier.size()) return false;
  const std::uint32_t x = a.queue.front();
  const std::uint32_t y = b.queue.front();
  const std::span<const std::uint32_t> xOperands = dag_.operands(x).view();
  const std::span<const std::uint32_t> yOperands = dag_.operands(y).view();
  if (xOperands.size() != yOperands.size() || dag_.parentCount(x) != dag_.parentCount(y)) return false;
  const auto alike = [&](std::uint32_t u, std::uint32_t v) {
    const bool seenU = a.visited(u);
    const bool seenV = b.visited(v);
    if (!seenU && !seenV) return areEquivalentNodes(u, v);
    // A node seen by one walk and new to the other never corresponds.
    return seenU && seenV && a.visitNumber(u) == b.visitNumber(v);
  };
  for (std::size_t k = 0; k < xOperands.size(); ++k) {
    if (!alike(xOperands[k], yOperands[k])) return false;
  }
  const std::span<const std::uint32_t> xParents = dag_.parents(x).view();
  const std::span<const std::uint32_t> yParents = dag_.parents(y).view();
  if (xParents.size() != yParents.size()) return false;
  for (std::size_t k = 0; k < xParents.size(); ++k) {
    const std::uint32_t p = xParents[k];
    const std::uint32_t q = yParents[k];
    if (!alike(p, q)) return false;
    if (!a.visited(p) && p == q && x != y && !sharedParentAllows(p, x, y)) return false;
  }
  return true;
}

std::uint64_t CollectionSymmetryDetector::stepHash(const Member& m) const {
  // Visited neighbours count by their visit numbers, new ones by their
  // signatures: equal steps give equal words.
  WordHasher hasher;
  const std::uint32_t x = m.queue.front();
  hasher.addWord(m.frontier.size());
  hasher.addWord(dag_.operands(x).size());
  hasher.addWord(dag_.parentCount(x));
  const auto addLink = [&](std::uint32_t u) {
    const auto seen = m.visits.find(u);
    if (seen != m.visits.end()) {
      // The leading 1 or 2 keeps a visit number apart from a signature that happens to have the
      // same value.
      hasher.addWord(1);
      hasher.addWord(seen->second);
    } else {
      hasher.addWord(2);
      hasher.addWord(signatureHash(u));
    }
  };
  for (const std::uint32_t o : dag_.operands(x)) addLink(o);
  for (const std::uint32_t p : dag_.storedParents(x)) addLink(p);
  return hasher.value();
}

// May use only what areEquivalentNodes compares; anything more could give equivalent nodes
// different hashes and put equal steps in separate classes. Leaving something out, like the
// constraint flag, costs only extra comparisons.
std::uint64_t CollectionSymmetryDetector::signatureHash(std::uint32_t node) const {
  WordHasher hasher;
  const NodeKind k = dag_.type(node);
  hasher.addWord(k);
  hasher.addWord(static_cast<std::uint64_t>(dag_.subValueType(node)));
  const PDataSet* data = dag_.dataSet(node);
  hasher.addWord(data == nullptr ? 0 : data->hash());
  hasher.addWord(levels_.level(node));
  hasher.add(symmetryValueKind(k) ? dag_.value(node) : 0.0);
  // An objective node is equivalent to itself alone, so its index may enter the hash.
  hasher.addWord(dag_.testFlag(node, PNodeFlag::Objective) ? node : 0);
  for (const double c : dag_.coefficients(node).view()) hasher.add(c);
  return hasher.value();
}

bool CollectionSymmetryDetector::areEquivalentNodes(std::uint32_t a, std::uint32_t b) {
  // Counted even when the answer is immediate; this and the initial grouping are what the
  // exploration limit measures.
  ++explorationCount_;
  if (a == b) return true;
  const NodeKind k = dag_.type(a);
  if (k != dag_.type(b) || dag_.subValueType(a) != dag_.subValueType(b)) return false;
  // Written as a negated equality so that a NaN value matches nothing but the same node; the
  // coefficients below follow the same rule.
  if (symmetryValueKind(k) && !(dag_.value(a) == dag_.value(b))) return false;
  const std::span<const double> ca = dag_.coefficients(a).view();
  const std::span<const double> cb = dag_.coefficients(b).view();
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (!(ca[i] == cb[i])) return false;
  }
  if (dag_.testFlag(a, PNodeFlag::Objective) || dag_.testFlag(b, PNodeFlag::Objective)) return false;
  if (dag_.testFlag(a, PNodeFlag::Constraint) != dag_.testFlag(b, PNodeFlag::Constraint)) return false;
  // Operands and parents are not compared here. They are compared link by link once the walk
  // expands the two nodes.
  if (levels_.level(a) != levels_.level(b)) return false;
  return symmetrySameDataSet(dag_.dataSet(a), dag_.dataSet(b));
}

bool CollectionSymmetryDetector::sharedParentAllows(std::uint32_t p, std::uint32_t x, std::uint32_t y) const {
  // Swapping x and y under a parent whose operand order matters would change its meaning.
  if (!isCommutativeKind(dag_.type(p))) return false;
  const std::span<const double> coefficients = dag_.coefficients(p).view();
  // With fewer than two coefficients there are no separate weights that could tell x and y apart.
  if (coefficients.size() < 2) return true;
  const std::span<const std::uint32_t> operands = dag_.operands(p).view();
  double cx = 0.0;
  double cy = 0.0;
  for (std::size_t i = 0; i < coefficients.size() && i < operands.size(); ++i) {
    if (operands[i] == x) cx = coefficients[i];
    if (operands[i] == y) cy = coefficients[i];
    if (cx != 0.0 && cy != 0.0) break;
  }
  // Coefficients 2, 5, 2 over operands x, z, y give 2 for both, so the swap is allowed; 2, 5, 3
  // would refuse it.
  return cx == cy;
}

std::vector<std::unique_ptr<CollectionSymmetryDetector::Class>> CollectionSymmetryDetector::refine(Class& c) const {
  std::vector<std::unique_ptr<Class>> parts;
  // A lone member cannot split, and an empty frontier means that the reference found nothing new
  // in this step.
  if (c.members.size() < 2 || c.members.front()->frontier.empty()) return parts;
  const std::size_t length = c.members.front()->frontier.size();
  for (std::size_t i = 0; i < length; ++i) {
    // Members grouped by the node at position i, groups in order of first
    // appearance.
    std::vector<std::pair<std::uint32_t, std::vector<Member*>>> groups;
    std::unordered_map<std::uint32_t, std::size_t> groupOf;
    for (Member* m : c.members) {
      // A frontier may be shorter than the reference's, for instance when the member's front was a
      // constant; kNoNode stands for the missing position.
      const std::uint32_t node = i < m->frontier.size() ? m->frontier[i] : kNoNode;
      const auto [it, fresh] = groupOf.emplace(node, groups.size());
      if (fresh) groups.push_back({node, {}});
      groups[it->second].second.push_back(m);
    }
    if (groups.size() == 1) {
      // Later parts copy c.common, so nodes found common at earlier positions of this same call
      // carry over to them.
      c.common.insert(groups.front().first);
      continue;
    }
    // When each member has a node of its own, the position gives no reason to prefer one grouping
    // over another.
    if (groups.size() == c.members.size()) continue;
    // Some members share a node here and others do not. Nodes 7, 7, 9, 12 for four members give
    // one part with the first two, where 7 becomes common, and a last part with the other two.
    // Only the first such position is used; later ones are looked at when the step is repeated.
    auto lone = std::make_unique<Class>();
    lone->common = c.common;
    lone->explored = c.explored;
    for (auto& [node, members] : groups) {
      if (members.size() == 1) {
        lone->members.push_back(members.front());
        continue;
      }
      auto part = std::make_unique<Class>();
      part->members = std::move(members);
      part->common = c.common;
      part->common.insert(node);
      part->explored = c.explored;
      parts.push_back(std::move(part));
    }
    if (!lone->members.empty()) parts.push_back(std::move(lone));
    return parts;
  }
  return parts;
}

void CollectionSymmetryDetector::advance(Class& c) const {
  // An explored class is finalized at the end of the pass, so its walks need not move.
  if (c.explored) return;
  for (Member* m : c.members) {
    for (const std::uint32_t n : m->frontier) {
      // Numbers follow discovery order: with only the collection visited, three distinct new nodes
      // get 1, 2 and 3. Common nodes are numbered and queued too, which keeps the numbering of all
      // members in step.
      const auto number = static_cast<std::uint32_t>(m->visits.size());
      m->visits[n] = number;
      m->queue.push_back(n);
    }
    // The front is the node just expanded. New nodes went to the back, which makes the walk
    // breadth first.
    if (!m->queue.empty()) m->queue.pop_front();
  }
}

void CollectionSymmetryDetector::printSummary(std::uint64_t collectionCount) const {
  if (result_.empty()) return;
  const char* k = kernelKindName(kind_);
  if (limitReached_) {
    if (auto* os = trace(TraceChannel::Ls, 2)) {
      *os << "Reached iterations limit (" << explorationCount_ << "/" << explorationLimit_
          << ") -- symmetries may not be detected" << std::endl;
    }
  }
  // Tested before the comparison with collectionCount, so a single collection is reported as one
  // class and not as a lack of symmetry.
  if (result_.size() == 1) {
    if (auto* os = trace(TraceChannel::Ls, 2)) {
      *os << "1\t" << result_.front().size() << "-" << k << " class (" << k << "s are pairwise symmetric)" << std::endl;
    }
  } else if (result_.size() == collectionCount) {
    if (auto* os = trace(TraceChannel::Ls, 2)) {
      *os << result_.size() << "\t1-" << k << " classes (no symmetry between " << k << "s)" << std::endl;
    }
  } else {
    // Counts classes by size, smallest first: classes of 3, 1, 1 and 3 members print two classes
    // of size 1, then two of size 3.
    std::map<std::size_t, std::size_t> sizes;
    for (const std::vector<std::uint32_t>& c : result_) ++sizes[c.size()];
    for (const auto& [size, number] : sizes) {
      if (auto* os = trace(TraceChannel::Ls, 2)) *os << number << "\t" << size << "-" << k << " class(es)" << std::endl;
    }
  }
}

}  // namespace vorlan
