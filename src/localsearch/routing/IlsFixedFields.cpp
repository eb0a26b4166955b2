/*
 * Decides whether the kernel model is a vehicle routing problem and, if so, copies its numbers
 * into flat arrays. The recognizer looks for the partition, the capacity constraints, the distance
 * and the sums that count used routes, and covers the nodes each of them explains; a node left
 * uncovered at the end costs the pure grade. Within one run the grade only goes down, and an
 * invalid one ends the checks. The constructor of IlsFixedFields applies the mode, runs the
 * recognizer and calls build(), which relies on a retained weight function and a first distance
 * being there.
 */
#include "localsearch/routing/IlsFixedFields.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace ils_detail {

// The kind is tested first, so the stored number is read from constants only; the comparison is
// exact.
bool isConstantOf(const KernelDag& kernel, NodeIndex node, double value) {
  return kernel.kind[node] == kind::kConstant && kernel.extraAsDouble(node) == value;
}

bool isConstant(const KernelDag& kernel, NodeIndex node) { return kernel.kind[node] == kind::kConstant; }

bool isCount(const KernelDag& kernel, NodeIndex node) { return kernel.kind[node] == kind::kCount; }

}  // namespace ils_detail

// The 64-bit value is compared before it is narrowed, so 4294967297 gives 0 instead of wrapping to
// 1.
std::int32_t ilsModeOf(std::int64_t parameter) noexcept {
  return parameter == 1 || parameter == 2 ? static_cast<std::int32_t>(parameter) : 0;
}

CvrpRecognizer::CvrpRecognizer(const RoutingStructure& routing)
    : routing_(&routing), kernel_(&routing.collections().kernel()) {
  covered_.resize(kernel_->nbNodes);
}

void CvrpRecognizer::cover(NodeIndex node) {
  // The covered set is closed under operands: a node already in it has its whole subgraph in it
  // too, so there is nothing left to walk.
  if (covered_.test(node)) return;
  covered_.set(node);
  stack_.clear();
  stack_.push_back(node);
  while (!stack_.empty()) {
    const NodeIndex v = stack_.back();
    stack_.pop_back();
    for (const NodeIndex c : kernel_->childrenOf(v)) {
      if (covered_.test(c)) continue;
      // Marking a node when it is pushed, not when it is popped, keeps an operand shared by
      // several parents from entering the stack twice.
      covered_.set(c);
      stack_.push_back(c);
    }
  }
}

CvrpGrade CvrpRecognizer::recognize() {
  grade_ = CvrpGrade::Pure;
  covered_.resize(kernel_->nbNodes);
  const NodeCategory& partitions = kernel_->category(KernelCategory::Partitions);
  if (partitions.count() == 0) return grade_ = CvrpGrade::Invalid;
  // With several partitions the first one still serves as the routing core, and the others cost
  // the pure grade.
  if (partitions.count() > 1) downgrade();
  const NodeIndex partition = partitions.at(0);
  cover(partition);
  if (kernel_->nbChildren(partition) == 0) return grade_ = CvrpGrade::Invalid;
  family_ = kernel_->child(partition, 0);
  // The family under the partition must have as many members as the model has list decisions,
  // because build() makes a route of every list decision.
  if (kernel_->nbChildren(family_) != kernel_->category(KernelCategory::ListDecisions).count()) {
    return grade_ = CvrpGrade::Invalid;
  }
  checkCapacities();
  if (grade_ == CvrpGrade::Invalid) return grade_;
  checkDistance();
  // The remaining steps can only turn Pure into Impure, so they are pointless once the grade is
  // lower.
  if (grade_ != CvrpGrade::Pure) return grade_;
  checkRouteCounts();
  // Runs last, when every check has covered its nodes. The first uncovered node downgrades the
  // grade, which also ends the loop.
  for (NodeIndex v = 0; v < kernel_->nbNodes && grade_ == CvrpGrade::Pure; ++v) {
    if (!covered_.test(v)) downgrade();
  }
  return grade_;
}

void CvrpRecognizer::checkCapacities() {
  const PackingWeightRecords& records = routing_->collections().packingWeights();
  const std::size_t total = records.intFunctions.size() + records.floatFunctions.size();
  weightFunctions_.clear();
  if (total == 0) {
    grade_ = CvrpGrade::Invalid;
    return;
  }
  // Three lists with one function each and equal weights retain {0, 1, 2} and can stay Pure. The
  // family has been set by recognize() before this point, and both helpers read it.
  if (total > 1 && retainPerRouteFunctions(records)) {
    const auto& functions = weightFunctionIsInt_ ? records.intFunctions : records.floatFunctions;
    for (const std::int32_t i : weightFunctions_) {
      const PackingWeightFunction& f = *functions[static_cast<std::size_t>(i)];
      if (!checkCapacityOf(f, f.collections.front())) {
        grade_ = CvrpGrade::Invalid;
        return;
      }
    }
    return;
  }
  // Several functions that do not form a one-per-route set: only the first is kept, an integer one
  // if there is any. The grade still becomes Invalid below if that function lacks a proper
  // capacity constraint for some list.
  if (total > 1) downgrade();
  weightFunctionIsInt_ = !records.intFunctions.empty();
  weightFunction_ = 0;
  weightFunctions_.assign(1, 0);
  const PackingWeightFunction& f =
      weightFunctionIsInt_ ? *records.intFunctions.front() : *records.floatFunctions.front();
  // A missing load makes the loop below answer Invalid, so what this adds is the case of loads
  // beyond those of the family, which is only Impure.
  if (f.sumNodes.size() != kernel_->nbChildren(family_)) downgrade();
  for (const NodeIndex list : kernel_->childrenOf(family_)) {
    if (!checkCapacityOf(f, list)) {
      grade_ = CvrpGrade::Invalid;
      return;
    }
  }
}

namespace ils_detail {

// Whether two weight tables give every value 0 .. valueCount - 1 the same
// weight.
template <class T>
bool sameWeights(const PackingWeights<T>& a, const PackingWeights<T>& b, std::uint32_t valueCount) {
  if (a.weights.size() < valueCount || b.weights.size() < valueCount) return false;
  return std::equal(a.weights.begin(), a.weights.begin() + valueCount, b.weights.begin());
}

}  // namespace ils_detail

// The members are written only after every test has passed, so a false result leaves the state as
// it was for the single-function path of checkCapacities().
bool CvrpRecognizer::retainPerRouteFunctions(const PackingWeightRecords& records) {
  if (!records.intFunctions.empty() && !records.floatFunctions.empty()) return false;
  const bool isInt = !records.intFunctions.empty();
  const auto& functions = isInt ? records.intFunctions : records.floatFunctions;
  const auto members = kernel_->childrenOf(family_);
  if (functions.size() != members.size()) return false;
  if ((isInt ? records.intWeights.size() : records.floatWeights.size()) != functions.size()) return false;
  // Tracks which lists already have a function. With as many functions as lists, refusing
  // strangers and repeats leaves exactly one function per list.
  std::unordered_map<NodeIndex, bool> seen;
  for (const NodeIndex list : members) seen.emplace(list, false);
  const std::uint32_t valueCount = functions.front()->valueCount;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const PackingWeightFunction& f = *functions[i];
    if (f.collections.size() != 1 || f.sumNodes.size() != 1 || f.valueCount != valueCount) return false;
    const auto found = seen.find(f.collections.front());
    if (found == seen.end() || found->second) return false;
    found->second = true;
    const PackingWeightFunction* tabulated =
        isInt ? records.intWeights[i]->function : records.floatWeights[i]->function;
    // build() uses the retained function indices to pick weight tables, so table i has to belong
    // to function i.
    if (tabulated != &f) return false;
    // Comparing each table with table 0 is enough for all of them to be equal, which lets build()
    // take the demands from any one.
    const bool same = isInt ? ils_detail::sameWeights(*records.intWeights[i], *records.intWeights[0], valueCount)
                            : ils_detail::sameWeights(*records.floatWeights[i], *records.floatWeights[0], valueCount);
    if (!same) return false;
  }
  weightFunctionIsInt_ = isInt;
  weightFunction_ = 0;
  weightFunctions_.clear();
  for (std::size_t i = 0; i < functions.size(); ++i) weightFunctions_.push_back(static_cast<std::int32_t>(i));
  return true;
}

bool CvrpRecognizer::checkCapacityOf(const PackingWeightFunction& f, NodeIndex list) {
  const auto found = f.sumNodes.find(list);
  if (found == f.sumNodes.end()) return false;
  const NodeIndex w = found->second;
  // The load may feed nothing but its capacity constraint; a second parent would give it a role
  // the routing data does not express.
  if (kernel_->nbParents(w) != 1) return false;
  const NodeIndex c = kernel_->parentsOf(w)[0];
  bool ok = false;
  // Only a comparison that is itself a constraint with two operands limits the load; the same
  // comparison used as a value does not.
  if (kernel_->constraintIndex[c] >= 0 && kernel_->nbChildren(c) == 2) {
    const NodeIndex a = kernel_->child(c, 0);
    const NodeIndex b = kernel_->child(c, 1);
    // Both spellings of an upper limit are accepted: load <= 100 and 100 >= load. A lower limit
    // such as load >= 100 has the load on the wrong side and is refused.
    switch (kernel_->kind[c]) {
      case kind::kLeq:
      case kind::kLt:
      case kind::kDoubleLeq:
      case kind::kDoubleLt:
        ok = a == w && ils_detail::isConstant(*kernel_, b);
        break;
      case kind::kGeq:
      case kind::kGt:
      case kind::kDoubleGeq:
      case kind::kDoubleGt:
        ok = b == w && ils_detail::isConstant(*kernel_, a);
        break;
      default:
        break;
    }
  }
  if (!ok) return false;
  // Covers the comparison, its constant, the load and all the load is computed from.
  cover(c);
  return true;
}

void CvrpRecognizer::checkDistance() {
  const RoutingDistances& distances = routing_->distances();
  if (distances.distances().empty()) {
    grade_ = CvrpGrade::Invalid;
    return;
  }
  // Only the first distance is examined from here on, and it is also the one build() reads.
  if (distances.distances().size() > 1) downgrade();
  const std::vector<NodeIndex> lists =
      distances.distanceLists().empty() ? std::vector<NodeIndex>{} : distances.distanceLists().front();
  for (const NodeIndex list : kernel_->childrenOf(family_)) {
    // A route without a length in this distance cannot be evaluated, so one missing list is enough
    // for Invalid.
    if (std::find(lists.begin(), lists.end(), list) == lists.end()) {
      grade_ = CvrpGrade::Invalid;
      return;
    }
  }
  const auto* classic = dynamic_cast<const ClassicDistanceFixedFields*>(distances.distances().front().get());
  // Another kind of distance still leaves a usable routing core, so this is Impure rather than
  // Invalid. Its nodes stay uncovered, which no longer matters at that grade.
  if (classic == nullptr || classic->involvesExternalFunctions()) {
    downgrade();
    return;
  }
  for (const ClassicDistanceFixedFields::Expression& e : classic->expressions()) {
    if (!e.pure) {
      downgrade();
      return;
    }
    cover(e.node);
  }
}

// Recognizes the forms of "the list is not empty": count >= 1, count > 0, their mirrored spellings
// 1 <= count and 0 < count, and count != 0 either way round. A constraint is refused, since it
// would force the route to be used instead of reporting whether it is.
bool CvrpRecognizer::isRouteUsedIndicator(NodeIndex o) const {
  const KernelDag& k = *kernel_;
  if (k.constraintIndex[o] >= 0 || k.nbChildren(o) != 2) return false;
  const NodeIndex a = k.child(o, 0);
  const NodeIndex b = k.child(o, 1);
  switch (k.kind[o]) {
    case kind::kGeq:
    case kind::kDoubleGeq:
      return ils_detail::isCount(k, a) && ils_detail::isConstantOf(k, b, 1);
    case kind::kGt:
    case kind::kDoubleGt:
      return ils_detail::isCount(k, a) && ils_detail::isConstantOf(k, b, 0);
    case kind::kLeq:
    case kind::kDoubleLeq:
      return ils_detail::isConstantOf(k, a, 1) && ils_detail::isCount(k, b);
    case kind::kLt:
    case kind::kDoubleLt:
      return ils_detail::isConstantOf(k, a, 0) && ils_detail::isCount(k, b);
    case kind::kNeq:
      return (ils_detail::isCount(k, a) && ils_detail::isConstantOf(k, b, 0)) ||
             (ils_detail::isConstantOf(k, a, 0) && ils_detail::isCount(k, b));
    default:
      return false;
  }
}

// The total size of the partitioned lists, which the preprocessing adds
// as a sum of their counts fixed to the number of values: the partition
// implies it.
bool CvrpRecognizer::isPartitionTotalSize(NodeIndex v) const {
  const KernelDag& k = *kernel_;
  // Equal bounds mean the sum is fixed. A sum without operands is refused here and then covered by
  // checkRouteCounts(), whose operand loop finds nothing to object to.
  if (k.nbChildren(v) == 0 || k.minBound[v] != k.maxBound[v]) return false;
  for (const NodeIndex o : k.childrenOf(v)) {
    if (!ils_detail::isCount(k, o) || k.nbChildren(o) != 1) return false;
    const auto members = k.childrenOf(family_);
    if (std::find(members.begin(), members.end(), k.child(o, 0)) == members.end()) return false;
  }
  return true;
}

void CvrpRecognizer::checkRouteCounts() {
  for (NodeIndex v = 0; v < kernel_->nbNodes; ++v) {
    // Sums below the capacity constraints and the distance are covered by now, so only those with
    // another role are looked at.
    if (covered_.test(v) || kernel_->kind[v] != kind::kSum) continue;
    if (isPartitionTotalSize(v)) {
      cover(v);
      // The constraint that fixes the total sits above the sum, where cover(v) does not reach, so
      // it is covered from here.
      for (const NodeIndex p : kernel_->parentsOf(v)) {
        if (kernel_->constraintIndex[p] >= 0) cover(p);
      }
      continue;
    }
    for (const NodeIndex o : kernel_->childrenOf(v)) {
      if (!isRouteUsedIndicator(o)) {
        downgrade();
        return;
      }
    }
    cover(v);
  }
}

IlsFixedFields::IlsFixedFields(const RoutingStructure& routing, std::int32_t mode, std::int64_t maxDomainSize)
    : kernel_(&routing.collections().kernel()) {
  // Mode 0 leaves no data, an Invalid grade and no trace report.
  if (mode != 1 && mode != 2) return;
  const NodeCategory& lists = kernel_->category(KernelCategory::ListDecisions);
  if (lists.count() == 0) {
    report(CvrpGrade::Invalid, false);
    return;
  }
  if (mode == 1) {
    // The size limit is tested before the recognizer runs, which spares a large model the walk.
    // Such a model is reported as INVALID though it was never graded.
    const auto* first = dynamic_cast<const NodeCollectionStructure*>(kernel_->structure(lists.at(0)));
    if (first != nullptr && static_cast<std::int64_t>(first->domainSize) > maxDomainSize) {
      report(CvrpGrade::Invalid, false);
      return;
    }
  }
  CvrpRecognizer recognizer(routing);
  grade_ = recognizer.recognize();
  // An Impure model passes in mode 2 only; in mode 1 it keeps its grade but gets no data.
  if (grade_ == CvrpGrade::Invalid || (mode == 1 && grade_ == CvrpGrade::Impure)) {
    report(grade_, false);
    return;
  }
  build(routing, recognizer);
  report(grade_, true);
}

void IlsFixedFields::build(const RoutingStructure& routing, const CvrpRecognizer& recognizer) {
  const KernelDag& kernel = *kernel_;
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  // The functions may name the lists in another order than the list decisions, so capacities are
  // placed through this map.
  std::unordered_map<NodeIndex, std::uint32_t> ordinal;
  for (std::uint32_t i = 0; i < lists.count(); ++i) ordinal.emplace(lists.at(i), i);

  auto data = std::make_unique<IlsData>();
  data->routeCount = lists.count();
  const DistanceFixedFields& distance = *routing.distances().distances().front();
  const auto n = static_cast<std::uint32_t>(std::max<std::int32_t>(0, distance.size()));
  data->customerCount = n;
  // The depot takes the first id after the customers: with 50 customers they are 0 to 49 and the
  // depot is 50.
  data->depot = n;
  data->capacities.assign(data->routeCount, 0.0);
  data->demands.assign(n, 0.0);
  const PackingWeightRecords& records = routing.collections().packingWeights();
  const auto fill = [&](const auto& table) {
    const PackingWeightFunction& f = *table.function;
    for (std::size_t j = 0; j < f.collections.size() && j < table.capacities.size(); ++j) {
      const auto found = ordinal.find(f.collections[j]);
      if (found != ordinal.end()) data->capacities[found->second] = static_cast<double>(table.capacities[j]);
    }
    for (std::uint32_t i = 0; i < n && i < table.weights.size(); ++i) {
      data->demands[i] = static_cast<double>(table.weights[i]);
    }
  };
  // Each retained function holds the capacities of its routes; their
  // demands are the same, the last one filled stays.
  for (const std::int32_t i : recognizer.weightFunctions()) {
    const auto index = static_cast<std::size_t>(std::max(0, i));
    if (recognizer.weightFunctionIsInt()) {
      fill(*records.intWeights[index]);
    } else {
      fill(*records.floatWeights[index]);
    }
  }

  neighbourLists_.assign(n, {});
  if (const CandidateLists* candidates = distance.candidateLists()) {
    const auto limit = static_cast<std::uint32_t>(std::max(0, candidates->limit()));
    for (std::uint32_t i = 0; i < n && i < candidates->nbItems(); ++i) {
      const NeighborView view = candidates->outView(i, CandidateLists::kBoth);
      const std::uint32_t size = view.size();
      const bool shared = candidates->groupOf(i) >= 0;
      // A shared list can contain customer i itself, which is skipped below, so one entry more is
      // read. With a limit of 10, up to 11 entries are read and 10 neighbours remain if i was
      // among them.
      const std::uint32_t end = shared ? std::min(size, limit + 1) : std::min(size, limit);
      for (std::uint32_t p = 0; p < end; ++p) {
        const NeighborEntry& entry = view.at(p);
        if (entry.item == i || entry.item >= n) continue;
        neighbourLists_[i].push_back(IlsNeighbour{static_cast<std::uint32_t>(entry.item), entry.distance});
      }
    }
  }
  // Handed over last, so hasIlsData() turns true only when the data and the neighbour lists are
  // filled.
  data_ = std::move(data);
}

void IlsFixedFields::report(CvrpGrade grade, bool enabled) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  const char* name = grade == CvrpGrade::Pure ? "PURE" : grade == CvrpGrade::Impure ? "IMPURE" : "INVALID";
  *os << '\n' << "[IlsFixedFields]\n" << "recognized model as: " << name << " CVRP\n"
      << "ilsEnabled: " << (enabled ? 1 : 0) << std::endl;
}

}  // namespace vorlan
