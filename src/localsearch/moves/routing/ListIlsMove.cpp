/*
 * Turns one engine iteration into edits of the list decisions. CommitRecorder gathers the lists
 * that commits touch, synchronise reads them into savedLists_ and solution_, and apply lets the
 * engine work on solution_ before writing the routes that differ through the list editor. The
 * engine reports its work in changedRoutes_, which drives both the writing and the later undo.
 * Routes and lists are matched by ordinal, the position of a list in the ListDecisions category.
 */
#include "localsearch/moves/routing/ListIlsMove.h"

#include <algorithm>
#include <utility>

#include "core/EraseFirst.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The commit engine holds this raw pointer from here on, so the destructor has to take it out
// again.
MoveListIls::CommitRecorder::CommitRecorder(Dag& dag) : dag_(&dag) { dag.addCommitListener(this); }

MoveListIls::CommitRecorder::~CommitRecorder() {
  eraseFirst<CommitListener>(dag_->commitEngine().commitListeners(), this);
}

void MoveListIls::CommitRecorder::beforeCommit(Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  // A list touched by several commits between two applications may be recorded several times;
  // synchronise then just reads the same content again.
  for (const NodeIndex decision : dag.commitEngine().modifiedDecisions()) {
    if (kernel.kind[decision] == kind::kList) changedLists.push_back(decision);
  }
}

// The engine gives the depot an ordinary index, while the model's distance marks it with
// kRouteEnd: with depot 0, the pair (0, 7) is asked as (kRouteEnd, 7).
double MoveListIls::CallbackDistance::distance(std::uint32_t from, std::uint32_t to) const {
  const std::int64_t a = from == depot_ ? kRouteEnd : static_cast<std::int64_t>(from);
  const std::int64_t b = to == depot_ ? kRouteEnd : static_cast<std::int64_t>(to);
  return structure_->distance(*dag_, a, b);
}

void MoveListIls::CallbackPulsar::tick() {
  if (pulsar_ != nullptr) pulsar_->pulse();
}

// distance_ is declared ahead of solution_ and engine_ because both take it in their constructors.
// The first routing distance is used, so there must be at least one.
MoveListIls::MoveListIls(std::string name, ListMoveStructure& structure, const IlsFixedFields& ils,
                         std::int32_t maxPasses)
    : Move(0, &structure.dag(), &structure.context().random(), false),
      structure_(&structure),
      ils_(&ils),
      commitListener_(structure.dag()),
      distance_(*structure.routing().distances().distances().front(), structure.dag(), ils.data()->depot),
      allowedRoutes_(ils.data()->routeCount, true),
      familySize_(ils.data()->routeCount),
      solution_(*ils.data(), distance_),
      engine_(*ils.data(), distance_, ils.neighbourLists(), maxPasses),
      savedLists_(ils.data()->routeCount),
      changedRoutes_(ils.data()->routeCount, false) {
  name_ = std::move(name);
  const KernelDag& kernel = structure.dag().kernel();
  const NodeCategory& families = kernel.category(KernelCategory::CollectionFamilies);
  if (families.count() > 0) family_ = families.at(0);
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  ordinalOfNode_.assign(kernel.nbNodes, -1);
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    routeLists_.push_back(lists.at(i));
    ordinalOfNode_[lists.at(i)] = static_cast<std::int32_t>(i);
  }
  // The lists may already hold values: every one is read at the first
  // application.
  commitListener_.changedLists = routeLists_;
}

MoveListIls::~MoveListIls() = default;

void MoveListIls::refreshAllowedRoutes() {
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t routeCount = ils_->data()->routeCount;
  const std::uint32_t size = family_ < kernel.nbNodes ? kernel.nbChildren(family_) : routeCount;
  // While the family stays full the mask is already all true. A partial family is rebuilt at each
  // application, as its members can change while their count stays: with five routes and children
  // of ordinals 0, 2 and 4, just those three entries become true.
  if (size == routeCount) {
    if (familySize_ != size) allowedRoutes_.assign(routeCount, true);
  } else {
    allowedRoutes_.assign(routeCount, false);
    for (const NodeIndex list : kernel.childrenOf(family_)) {
      const std::int32_t r = ordinalOfNode_[list];
      if (r >= 0 && static_cast<std::uint32_t>(r) < routeCount) allowedRoutes_[static_cast<std::size_t>(r)] = true;
    }
  }
  familySize_ = size;
}

bool MoveListIls::synchronise() {
  const std::uint32_t n = ils_->data()->customerCount;
  bool valid = true;
  for (const NodeIndex list : commitListener_.changedLists) {
    const std::int32_t r = ordinalOfNode_[list];
    if (r < 0 || static_cast<std::uint32_t>(r) >= ils_->data()->routeCount) continue;
    std::vector<std::int64_t>& saved = savedLists_[static_cast<std::size_t>(r)];
    saved.clear();
    if (const CollectionData<double>* value = collectionDataOf<double>(dag(), list)) {
      const std::int64_t size = value->size();
      for (std::int64_t p = 0; p < size; ++p) {
        const std::int64_t item = value->elementAt(p);
        if (item < 0 || item >= static_cast<std::int64_t>(n)) {
          // Reading goes on after a bad item so that each recorded list still reaches its route
          // before the record is cleared; the false result makes apply give up before the engine
          // runs.
          valid = false;
          continue;
        }
        saved.push_back(item);
      }
    }
    solution_.buildRoute(static_cast<std::uint32_t>(r), saved);
  }
  commitListener_.changedLists.clear();
  return valid;
}

// Relies on savedLists_ still holding what synchronise read, so nothing in apply may write to it.
void MoveListIls::restoreChangedRoutes() {
  for (std::uint32_t r = 0; r < changedRoutes_.size(); ++r) {
    if (changedRoutes_[r]) solution_.buildRoute(r, savedLists_[r]);
  }
  std::fill(changedRoutes_.begin(), changedRoutes_.end(), false);
}

bool MoveListIls::apply(HeuristicPulsar* pulsar) {
  if (!dag().isFeasible()) return false;
  refreshAllowedRoutes();
  if (!synchronise()) return false;
  // Every customer must stand in one route for the iteration to start
  // from the lists.
  for (const IlsNode& c : solution_.customers()) {
    if (c.route == nullptr) return false;
  }
  CallbackPulsar ticker(pulsar);
  bool result = false;
  try {
    result = engine_.run(solution_, random(), ticker, allowedRoutes_, changedRoutes_);
  } catch (...) {
    // An exception can leave routes half modified; rebuilding them first keeps solution_ equal to
    // savedLists_ for the next application.
    restoreChangedRoutes();
    throw;
  }
  bool written = false;
  if (result) {
    const KernelDag& kernel = dag().kernel();
    const auto members = family_ < kernel.nbNodes ? kernel.childrenOf(family_) : std::span<const NodeIndex>{};
    ListInsertionHelper& editor = structure_->editor();
    for (const NodeIndex list : members) {
      const std::int32_t r = ordinalOfNode_[list];
      if (r < 0 || !changedRoutes_[static_cast<std::size_t>(r)]) continue;
      const std::vector<std::int64_t> customers = solution_.routeCustomers(static_cast<std::uint32_t>(r));
      // A route the iteration put back as it was is not rewritten.
      if (customers == savedLists_[static_cast<std::size_t>(r)]) continue;
      values_.assign(customers.begin(), customers.end());
      const CollectionData<double>* value = collectionDataOf<double>(dag(), list);
      const auto length = static_cast<std::uint32_t>(value != nullptr ? std::max<std::int64_t>(0, value->size()) : 0);
      // The segment spans the list's whole current content, so the edit replaces everything; an
      // empty list gives length 0.
      ListSegment whole{list, value, 0, length};
      editor.replaceSegment(list, whole, values_);
      written = true;
    }
  }
  // Has to follow the writing, which still reads the new routes from solution_. It runs on success
  // too, since the new lists are not committed yet.
  restoreChangedRoutes();
  return result && written;
}

}  // namespace vorlan
