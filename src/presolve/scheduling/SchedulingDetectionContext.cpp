/*
 * Keeps the numbered records of the detection with the maps from graph nodes to them, and answers
 * the reformulator's questions. A record's number is its position in its container, read just
 * before it is appended, and records refer to each other by these numbers. Registering a
 * collection looks up its owner, then the owner's group, and enters the collection there, so the
 * families must be recorded beforehand. The later queries go from a structure through its
 * collection's group to bindings and tasks, and change nothing.
 */
#include "presolve/scheduling/SchedulingDetectionContext.h"

#include <algorithm>
#include <limits>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

SchedulingDetectionContext::SchedulingDetectionContext(PDag& graph, std::uint32_t limit)
    : dag(&graph), typeCounts(graph), maxCollectionSize(limit) {}

PNode SchedulingDetectionContext::ownerOf(PNode node) const {
  const auto it = familiesOfCollection.find(node.index);
  if (it == familiesOfCollection.end() || it->second.empty()) return node;
  // With several families there is no single owner; the null node sends the collection to the
  // shared group in groupOf.
  if (it->second.size() > 1) return PNode{};
  return familyNodes.at(*it->second.begin());
}

int SchedulingDetectionContext::groupOf(PNode owner) {
  if (owner.isEmpty()) {
    // A null owner gives no key of its own for groupOfNode, so the number of its group is kept in
    // a member. Virtual groups have no owner either, but are never returned here.
    if (ownerlessGroup_ < 0) {
      ownerlessGroup_ = int(groups.size());
      groups.push_back(CollectionGroup{});
    }
    return ownerlessGroup_;
  }
  const auto it = groupOfNode.find(owner.index);
  if (it != groupOfNode.end() && it->second != -1) return it->second;
  const int g = int(groups.size());
  CollectionGroup group;
  group.owner = owner;
  groups.push_back(std::move(group));
  groupOfNode[owner.index] = g;
  return g;
}

int SchedulingDetectionContext::collectionIndexOf(PNode node) const {
  const auto it = collectionOfNode.find(node.index);
  return it == collectionOfNode.end() ? -1 : it->second;
}

int SchedulingDetectionContext::findOrAddCollection(PNode node, int kind, int tag) {
  const int known = collectionIndexOf(node);
  if (known != -1) return known;
  const int g = groupOf(ownerOf(node));
  const int c = int(collections.size());
  groups[std::size_t(g)].collections.push_back(c);
  collections.push_back(GroupedCollection{node, std::uint32_t(g), kind, tag});
  collectionOfNode[node.index] = c;
  return c;
}

int SchedulingDetectionContext::addVirtualCollection(int tag) {
  // This bypasses groupOf, where a null owner would put every virtual collection into the shared
  // group. No map entry is made, so collectionIndexOf cannot lead to this collection.
  const int g = int(groups.size());
  groups.push_back(CollectionGroup{});
  const int c = int(collections.size());
  collections.push_back(GroupedCollection{PNode{}, std::uint32_t(g), kTaskCollection, tag});
  groups[std::size_t(g)].collections.push_back(c);
  return c;
}

int SchedulingDetectionContext::addTask(PNode start, PNode end) {
  const int t = int(tasks.size());
  DetectedTask task;
  task.start = start;
  task.startRange = toIntInterval(start.getBounds());
  // A start node that is already mapped moves to the new task, and the older task can no longer be
  // found by it.
  taskOfNode[start.index] = t;
  taskNodeRole[start.index] = 1;
  if (!end.isEmpty()) {
    task.end = end;
    task.endRange = toIntInterval(end.getBounds());
    taskOfNode[end.index] = t;
    taskNodeRole[end.index] = 2;
  } else {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    task.endRange = {kMin, kMin};
  }
  tasks.push_back(task);
  return t;
}

int SchedulingDetectionContext::findOrAddTask(PNode start, PNode end) {
  // With task 0 = (a, b) and c unknown: (a, b) gives 0, (a, c) gives -1, (a, null) gives 0, and
  // (b, null) gives -1 because b has the role of an end.
  const auto s = taskOfNode.find(start.index);
  if (!end.isEmpty()) {
    const auto e = taskOfNode.find(end.index);
    if (s == taskOfNode.end() && e == taskOfNode.end()) return addTask(start, end);
    if (s != taskOfNode.end() && e != taskOfNode.end() && s->second == e->second) return s->second;
    return -1;
  }
  if (s == taskOfNode.end()) return addTask(start, PNode{});
  return taskNodeRole.at(start.index) == 1 ? s->second : -1;
}

int SchedulingDetectionContext::findOrAddTaskOfPair(PNode start, PNode end) {
  // A lookup by a constant would merge tasks that merely start or end at the same number, so a
  // call with a constant appends a task even for a pair seen before.
  if (start.type() == kind::kConstant || (!end.isEmpty() && end.type() == kind::kConstant)) return addTask(start, end);
  return findOrAddTask(start, end);
}

PNode SchedulingDetectionContext::endNodeOf(PNode start, PNode candidate) {
  if (candidate.isEmpty() || candidate == start) return PNode{};
  const NodeKind k = candidate.type();
  if (k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat) return candidate;
  if (k == kind::kConstant && candidate.subValueType() != subvalue::kFloat) return candidate;
  return PNode{};
}

int SchedulingDetectionContext::findOrAddBinding(int group, int task, int value) {
  // Only this task's bindings are scanned, so comparing group and value is enough. The group's
  // value-ordered list is not touched; bindingOfValue finds the binding only once it is entered
  // there.
  std::vector<int>& ofTask = bindingsOfTask[task];
  for (const int b : ofTask) {
    const TaskBinding& binding = bindings[std::size_t(b)];
    if (binding.group == group && binding.value == value) return b;
  }
  const int b = int(bindings.size());
  bindings.push_back(TaskBinding{group, task, value});
  ofTask.push_back(b);
  return b;
}

int SchedulingDetectionContext::bindingOfValue(int c, std::int64_t k) const {
  if (c < 0 || std::size_t(c) >= collections.size() || k < 0) return -1;
  const std::vector<int>& b = groupOfCollection(c).bindings;
  return std::uint64_t(k) < b.size() ? b[std::size_t(k)] : -1;
}

std::optional<std::int64_t> SchedulingDetectionContext::domainSizeOf(PNode node) {
  if (node.isEmpty()) return std::nullopt;
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(node.dataSet());
  if (data == nullptr) return std::nullopt;
  return data->domainSize;
}

int SchedulingDetectionContext::sequenceOfCollection(int c) const {
  for (std::size_t s = 0; s < sequenceStructures.size(); ++s)
    if (int(sequenceStructures[s].collection) == c) return int(s);
  return -1;
}

std::uint64_t SchedulingDetectionContext::literalCount() const {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (const SequenceStructure& s : sequenceStructures) {
    const std::uint64_t d = candidatesOf(s).size();
    // d(d + 1) / 2 without overflow: halve the even factor first.
    const std::uint64_t a = d % 2 == 0 ? d / 2 : d, b = d % 2 == 0 ? d + 1 : (d + 1) / 2;
    // The division tests the product before it is formed, and a = 0 is left out because d = 0 adds
    // nothing. Sizes 4 and 5 give 2 * 5 + 5 * 3 = 25.
    if (a != 0 && b > kMax / a) return kMax;
    const std::uint64_t term = a * b;
    if (total > kMax - term) return kMax;
    total += term;
  }
  return total;
}

bool SchedulingDetectionContext::reformulationAcceptable(std::uint64_t maxSize) const {
  // Saturation matters here: a count that wrapped around could look small and pass the limit.
  if (literalCount() > maxSize) return false;
  if (!cumulativeStructures.empty() || !constArrays.empty()) return false;
  for (const SequenceStructure& s : sequenceStructures) {
    for (const SequenceEntry& e : s.entries) {
      if (e.duration == 0) continue;
      const PNode end = tasks[std::size_t(bindings[std::size_t(e.binding)].task)].end;
      if (!end.isEmpty() && end.type() != kind::kConstant) return false;
    }
  }
  return true;
}

std::vector<ExclusionFact> SchedulingDetectionContext::exclusionFacts() const {
  std::vector<ExclusionFact> facts;
  for (const MembershipCondition& m : membershipConditions) {
    const int s = sequenceOfCollection(int(m.collection));
    // Conditions on collections without a sequence structure are left out, so positions here need
    // not match those in membershipConditions.
    if (s >= 0) facts.push_back(ExclusionFact{std::uint32_t(s), m.binding, m.kind == kMustBeOut ? 1 : 0});
  }
  return facts;
}

std::vector<PairFact> SchedulingDetectionContext::pairFacts() const {
  std::vector<PairFact> facts;
  for (const SuccessionCondition& c : successionConditions) {
    // The fact takes the binding numbers, not the values that the condition also carries.
    const int s = sequenceOfCollection(int(c.collection));
    if (s >= 0)
      facts.push_back(PairFact{std::uint32_t(s), c.firstBinding, c.secondBinding, c.kind == kMustNotFollow ? 1 : 0});
  }
  return facts;
}

std::vector<PNode> SchedulingDetectionContext::idleCollectionNodes() const {
  std::vector<PNode> nodes;
  nodes.reserve(idleCollections.size());
  // The order of idleCollections is kept, so the tag of a collection registered as idle is also
  // its position in this result.
  for (const int c : idleCollections) nodes.push_back(collections[std::size_t(c)].node);
  return nodes;
}

}  // namespace vorlan
