// The presolve graph: construction, node creation, constraints and
// objectives, bounds, data sets and domains, observers, copy and
// destruction. The restructuring operations are in PDagRestructure.cpp.
#include "presolve/graph/PDag.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/NumericConstants.h"
#include "presolve/domains/DataSetRegistry.h"
#include "presolve/domains/DomainRegistry.h"

namespace vorlan {

namespace {

using numeric_constants::kInfinity;

// A column grows by doubling; growing every column before the first append
// keeps a failed allocation from leaving the columns of unequal lengths.
template <class Column>
void makeRoomForOne(Column& column) {
  // Doubles from a floor of 16 entries: capacity 0 becomes 16, and a full 16 becomes 32. Below
  // capacity nothing happens, and either way the next append needs no reallocation.
  if (column.size() == column.capacity()) column.reserve(std::max<std::size_t>(16, 2 * column.capacity()));
}

}  // namespace

void throwMaximumLengthReached() { throw std::length_error("Maximum length reached"); }

// --- Construction, copy, destruction ---

PDag::PDag() {
  registerDataSetManagers(dataSetManagers_);
  registerDomainManagers(domainManagers_);
}

PDag::PDag(const PDag& other)
    : constraints_(other.constraints_),
      objectives_(other.objectives_),
      objectiveDirections_(other.objectiveDirections_),
      modelIndex_(other.modelIndex_),
      type_(other.type_),
      subValueType_(other.subValueType_),
      flags_(other.flags_),
      renumbering_(other.renumbering_),
      lower_(other.lower_),
      upper_(other.upper_),
      restrictionMarks_(other.restrictionMarks_),
      keepMarks_(other.keepMarks_),
      parentCount_(other.parentCount_),
      parents_(other.parents_),
      operands_(other.operands_),
      coefficients_(other.coefficients_),
      value_(other.value_) {
  // The managers are cloned before the contents, because the lookups in the loop below must find
  // this graph's own managers. They also read type_ and subValueType_, which the initializers have
  // already copied.
  dataSetManagers_ = other.dataSetManagers_.cloneManagers();
  if (!other.dataSets_.empty()) {
    // The column is created at full length even when most entries are null, which keeps the rule
    // of no entries or one per node. A null source leaves a null entry.
    dataSets_.resize(other.dataSets_.size());
    for (std::uint32_t i = 0; i < dataSets_.size(); ++i) {
      const PDataSet* source = other.dataSets_[i].get();
      PDataSetManager* manager = source ? dataSetManager(type_[i], subValueType_[i]) : nullptr;
      if (manager) dataSets_[i] = manager->clone(*source);
    }
  }
  domainManagers_ = other.domainManagers_.cloneManagers();
  if (!other.domains_.empty()) {
    domains_.resize(other.domains_.size());
    for (std::uint32_t i = 0; i < domains_.size(); ++i) {
      const PDomain* source = other.domains_[i].get();
      PDomainManager* manager = source ? domainManager(type_[i]) : nullptr;
      if (manager) domains_[i] = manager->clone(*source);
    }
  }
}

PDag::~PDag() { destroyContents(); }

// Contents go before the manager tables, so no data set or domain outlives the manager that made
// it.
void PDag::destroyContents() noexcept {
  dataSets_.clear();
  dataSetManagers_ = PDataSetManagerTable();
  domains_.clear();
  domainManagers_ = PDomainManagerTable();
}

PDag::ReleasedColumns PDag::releaseColumns() {
  ReleasedColumns out{std::move(type_),        std::move(subValueType_),        std::move(operands_),
                      std::move(coefficients_), std::move(value_),               std::move(constraints_),
                      std::move(objectives_),   std::move(objectiveDirections_), std::move(lower_),
                      std::move(upper_),        std::move(restrictionMarks_),    std::move(keepMarks_),
                      std::move(flags_)};
  // Moved-from vectors are left empty; the remaining columns follow them.
  modelIndex_.clear();
  renumbering_.clear();
  parentCount_.clear();
  parents_.clear();
  // An empty column is the valid state of a graph that has needed no data set yet. Since the
  // managers stay, a later addNode can allocate it again.
  dataSets_.clear();
  domains_.clear();
  return out;
}

void PDag::swap(PDag& other) noexcept {
  using std::swap;
  swap(constraints_, other.constraints_);
  swap(objectives_, other.objectives_);
  swap(objectiveDirections_, other.objectiveDirections_);
  swap(modelIndex_, other.modelIndex_);
  swap(type_, other.type_);
  swap(subValueType_, other.subValueType_);
  swap(flags_, other.flags_);
  swap(renumbering_, other.renumbering_);
  swap(lower_, other.lower_);
  swap(upper_, other.upper_);
  swap(restrictionMarks_, other.restrictionMarks_);
  swap(keepMarks_, other.keepMarks_);
  swap(parentCount_, other.parentCount_);
  swap(parents_, other.parents_);
  swap(operands_, other.operands_);
  swap(coefficients_, other.coefficients_);
  swap(value_, other.value_);
  // Data sets and domains change sides together with their manager tables, so each object stays in
  // the graph that holds its manager.
  swap(dataSets_, other.dataSets_);
  swap(dataSetManagers_, other.dataSetManagers_);
  swap(domains_, other.domains_);
  swap(domainManagers_, other.domainManagers_);
  swap(listeners_, other.listeners_);
  swap(domainListeners_, other.domainListeners_);
}

// --- Node creation ---

PNode PDag::addNode(NodeKind type, SubValueType subValueType) {
  // Must be read before type_ grows, since nodeCount() is the length of type_.
  const std::uint32_t i = nodeCount();
  if (i == kNoNode) throwMaximumLengthReached();  // kNoNode is no index
  makeRoomForOne(type_);
  makeRoomForOne(subValueType_);
  makeRoomForOne(operands_);
  makeRoomForOne(coefficients_);
  makeRoomForOne(parents_);
  makeRoomForOne(parentCount_);
  makeRoomForOne(value_);
  makeRoomForOne(modelIndex_);
  makeRoomForOne(renumbering_);
  // A lazy column that does not exist yet stays absent here; resetDataSet or resetDomain creates
  // it when the type has a manager. An existing one grows in step with the others.
  if (!dataSets_.empty()) makeRoomForOne(dataSets_);
  if (!domains_.empty()) makeRoomForOne(domains_);
  makeRoomForOne(lower_);
  makeRoomForOne(upper_);
  makeRoomForOne(restrictionMarks_);
  makeRoomForOne(keepMarks_);
  makeRoomForOne(flags_);

  type_.push_back(type);
  subValueType_.push_back(subValueType);
  operands_.emplace_back();
  coefficients_.emplace_back();
  parents_.emplace_back();
  parentCount_.push_back(0);
  value_.push_back(0.0);
  modelIndex_.push_back(kNoNode);
  renumbering_.push_back(kNoNode);
  if (!dataSets_.empty()) dataSets_.emplace_back();
  if (!domains_.empty()) domains_.emplace_back();
  lower_.push_back(0.0);
  upper_.push_back(0.0);
  restrictionMarks_.push_back(kMarkLower | kMarkUpper | kMarkNonFailable);
  keepMarks_.push_back(0);
  flags_.push_back(0);

  // Runs after every column has its entry, because allocating a lazy column sizes it by
  // nodeCount(). If node 5 is the first to need a data set, the column gets 6 entries, of which 0
  // to 4 are null.
  resetDataSet(i);
  initBounds(i);
  setFlag(i, PNodeFlag::Failable);  // no notice while the node is created
  resetDomain(i, false);
  // Sent last, so a listener can read every column of the new node. The constant and clone
  // functions fill in value and bounds only after this call returns, so a listener sees the
  // defaults here: value 0 and a failable node.
  notifyAdded(i);
  return {this, i};
}

PNode PDag::addIntConstant(std::int64_t v) {
  // 0 and 1 are bool; -1 is above 1 as an unsigned value.
  const bool boolean = static_cast<std::uint64_t>(v) <= 1;
  const PNode n = addNode(kind::kConstant, boolean ? subvalue::kBool : subvalue::kInt);
  value_[n.index] = int64ToDouble(v);
  // Narrows the default bounds and tells the DomainListeners when they change: 1 takes the bool
  // range [0, 1] to [1, 1], and 7 takes the unbounded int range to [7, 7].
  n.intersectBounds(toFloatInterval({v, v}));
  // The undefined integer has no value: such a constant always fails.
  setFailableFlag(n.index, std::isnan(value_[n.index]));
  restrictionMarks_[n.index] = 0;
  return n;
}

PNode PDag::addFloatConstant(double x) {
  const PNode n = addNode(kind::kConstant, subvalue::kFloat);
  value_[n.index] = x;
  n.intersectBounds(pointDoubleInterval(x));
  setFailableFlag(n.index, std::isnan(x));
  restrictionMarks_[n.index] = 0;
  return n;
}

// Flags for roles, restriction marks, keep marks and the model index are not copied; the clone has
// addNode's defaults for them. Operands are left for the caller to append.
PNode PDag::cloneNode(PNode source) {
  const std::uint32_t from = source.index;
  const PNode n = addNode(type_[from], subValueType_[from]);
  if (kindHasValueAttribute(type_[from])) value_[n.index] = value_[from];
  // The view is taken after addNode, which may have reallocated the coefficient column; one taken
  // earlier could dangle.
  n.appendCoefficients(coefficients_[from].view());
  if (const PDataSet* data = dataSet(from)) {
    PDataSet* target = dataSet(n.index);
    // A target exists only if addNode found a manager for this same type pair, so the lookup here
    // finds one too.
    if (target) dataSetManager(type_[from], subValueType_[from])->assign(*data, *target);
  }
  n.intersectBoundsTyped(source.getBounds());
  // Only clearing is needed, because addNode creates every node failable.
  if (!testFlag(from, PNodeFlag::Failable)) setFailableFlag(n.index, false);
  if (const PDomain* d = domain(from)) {
    PDomain* target = domain(n.index);
    if (target) domainManager(type_[from])->assign(*d, *target);
  }
  return n;
}

// --- Constraints and objectives ---

namespace {

const DoubleInterval kTrueRange{1.0, 1.0};

}  // namespace

void PDag::addConstraint(PNode n) {
  // The flag stands for membership in the list, so repeats are caught without a scan and the node
  // is listed once.
  if (testFlag(n.index, PNodeFlag::Constraint)) return;
  setFlag(n.index, PNodeFlag::Constraint);
  constraints_.push_back(n.index);
  // A bool at [0, 1] becomes [1, 1]. A node already fixed at 0 gets max(0, 1) = 1 over min(0, 1) =
  // 0, an empty range.
  n.intersectBounds(kTrueRange);
  setFailableFlag(n.index, false);
}

// Only the role is undone: the bounds narrowed by addConstraint and the cleared failable flag stay
// as they are.
void PDag::removeConstraint(PNode n) {
  if (!testFlag(n.index, PNodeFlag::Constraint)) return;
  clearFlag(n.index, PNodeFlag::Constraint);
  std::erase(constraints_, n.index);
}

void PDag::moveConstraint(PNode from, PNode to) {
  // With equal nodes the erase below would drop the only entry while the flag ended up set, so
  // list and flag would disagree.
  if (from.index == to.index || !testFlag(from.index, PNodeFlag::Constraint)) return;
  // Erasing first keeps `to` from being listed twice. Moving 4 to 9 in {4, 7, 9} gives {4, 7},
  // then {9, 7}; erasing after the replacement would remove the new entry as well.
  std::erase(constraints_, to.index);
  std::replace(constraints_.begin(), constraints_.end(), from.index, to.index);
  clearFlag(from.index, PNodeFlag::Constraint);
  setFlag(to.index, PNodeFlag::Constraint);
  setFailableFlag(to.index, false);
  to.intersectBounds(kTrueRange);
}

void PDag::addObjective(PNode n, std::int32_t direction) {
  setFlag(n.index, PNodeFlag::Objective);
  // Entry k here pairs with entry k of objectiveDirections_. Adding node 3 with direction 0 and
  // again with 1 gives {3, 3} and {0, 1}.
  objectives_.push_back(n.index);
  setFailableFlag(n.index, false);
  objectiveDirections_.push_back(direction);
}

// --- Data sets, domains, default bounds ---

void PDag::allocateDataSetColumn() {
  if (dataSets_.empty()) dataSets_.resize(nodeCount());
}

void PDag::allocateDomainColumn() {
  if (domains_.empty()) domains_.resize(nodeCount());
}

void PDag::resetDataSet(std::uint32_t i) {
  // The old data set is dropped before the manager lookup, so a node whose type has no manager
  // ends with none.
  if (!dataSets_.empty()) dataSets_[i].reset();
  PDataSetManager* manager = dataSetManager(type_[i], subValueType_[i]);
  if (!manager) return;
  std::unique_ptr<PDataSet> fresh = manager->create();
  allocateDataSetColumn();
  dataSets_[i] = std::move(fresh);
}

void PDag::resetDomain(std::uint32_t i, bool refine) {
  PDomainManager* manager = domainManager(type_[i]);
  if (!manager) {
    if (!domains_.empty()) domains_[i].reset();
    return;
  }
  allocateDomainColumn();
  std::unique_ptr<PDomain> fresh = manager->create();
  const PDomain* old = domains_[i].get();
  // Only a domain of the manager's own class can size a refined one.
  if (refine && old && old->kind() == fresh->kind()) fresh = manager->createFull(*old);
  // The old domain is destroyed only here, since createFull reads it above.
  domains_[i] = std::move(fresh);
}

void PDag::initBounds(std::uint32_t i) {
  if (subValueType_[i] == subvalue::kBool) {
    setBoundColumns(i, 0.0, 1.0);
  } else {
    setBoundColumns(i, -kInfinity, kInfinity);
  }
}

// --- Observers ---

void PDag::removeListener(NodeListener* listener) { std::erase(listeners_, listener); }

void PDag::removeDomainListener(DomainListener* listener) { std::erase(domainListeners_, listener); }

void PDag::notifyAdded(std::uint32_t i) {
  // The index loop rereads the size at each step, so a listener may register another during the
  // callback even if the vector reallocates; the newcomer is notified too.
  for (std::size_t k = 0; k < listeners_.size(); ++k) listeners_[k]->added({this, i});
}

void PDag::notifyFailabilityChanged(std::uint32_t i) {
  for (std::size_t k = 0; k < domainListeners_.size(); ++k) domainListeners_[k]->onFailabilityChanged({this, i});
}

void PDag::notifyBoundsChanged(std::uint32_t i) {
  for (std::size_t k = 0; k < domainListeners_.size(); ++k) domainListeners_[k]->onBoundsChanged({this, i});
}

void PDag::notifyReplaced(std::uint32_t oldIndex, std::uint32_t newIndex) {
  for (std::size_t k = 0; k < listeners_.size(); ++k) listeners_[k]->replaced({this, oldIndex}, {this, newIndex});
}

void PDag::notifyRenumbered(const std::vector<std::uint32_t>& map) {
  for (std::size_t k = 0; k < listeners_.size(); ++k) listeners_[k]->renumbered(map);
}

// --- Columns ---

void PDag::clearFlagOnAll(PNodeFlag f) noexcept {
  const auto mask = static_cast<std::uint8_t>(~bit(f));
  for (std::uint8_t& flags : flags_) flags &= mask;
}

bool PDag::setFailableFlag(std::uint32_t i, bool failable) {
  if (testFlag(i, PNodeFlag::Failable) == failable) return false;
  if (failable) {
    setFlag(i, PNodeFlag::Failable);
  } else {
    clearFlag(i, PNodeFlag::Failable);
  }
  // Sent after the flag is written, so a listener reading the node sees the new state. Setting the
  // value it already has sends nothing.
  notifyFailabilityChanged(i);
  return true;
}

const PNodeList& PDag::parents(std::uint32_t i) {
  // One rebuild refreshes all lists and clears every stale flag, so reading further parents costs
  // nothing more until slots are dropped again.
  if (testFlag(i, PNodeFlag::ParentsStale)) rebuildParents();
  return parents_[i];
}

// --- Node operations ---

void PNode::appendOperands(std::span<const std::uint32_t> indices) const {
  dag->mutableOperands(index).append(indices);
  // Walks just the slots added now: with 2 operands present and 3 appended, the last 3. An operand
  // appended twice gains two parent entries and a count of 2, one per slot. A child already
  // flagged stale stays so, and the next rebuild puts its list right.
  for (std::uint32_t child : dag->operands(index).view().last(indices.size())) {
    dag->mutableParents(child).push_back(index);
    dag->setParentCount(child, dag->parentCount(child) + 1);
  }
}

void PNode::appendCoefficients(std::span<const double> xs) const { dag->mutableCoefficients(index).append(xs); }

void PNode::clearOperands() const {
  PNodeList& slots = dag->mutableOperands(index);
  for (std::uint32_t child : slots) {
    dag->setParentCount(child, dag->parentCount(child) - 1);
    // The count is corrected at once, but finding this node in the child's parent list would take
    // a search, so the list is only flagged. For sum(x, x) the count of x drops by 2.
    dag->setFlag(child, PNodeFlag::ParentsStale);
  }
  // Emptied after the loop, which reads the children from this same list.
  slots.clear();
  dag->mutableCoefficients(index).clear();
}

bool PNode::setBounds(DoubleInterval b) const {
  if (b.lo == dag->lower(index) && b.hi == dag->upper(index)) return false;
  dag->setBoundColumns(index, b.lo, b.hi);
  dag->notifyBoundsChanged(index);
  return true;
}

bool PNode::intersectBounds(DoubleInterval b) const {
  // An empty argument is written as given, whatever the current bounds are.
  if (b.isEmpty()) return setBounds(b);
  const DoubleInterval current = getBounds();
  if (current.isEmpty()) return setBounds(DoubleInterval::empty());
  // The result can only narrow: [0, 10] with [3, 20] gives [3, 10]. When nothing narrows, as with
  // [0, 10] and [-5, 20], setBounds finds equal bounds, sends no notice and returns false.
  return setBounds(makeDoubleInterval(std::max(current.lo, b.lo), std::min(current.hi, b.hi)));
}

bool PNode::intersectBoundsTyped(DoubleInterval b) const {
  // For every type but float the argument passes through an integer interval first; a float node
  // takes it unchanged.
  if (subValueType() != subvalue::kFloat) b = toFloatInterval(toIntInterval(b));
  return intersectBounds(b);
}

}  // namespace vorlan
