// Wholesale restructuring of the presolve graph: parent-list rebuilds,
// parent transfer, compaction and permutation with renumbering notices, and
// the invariant check.
//
// Parent lists are kept lazily (see PDag.h): operations that drop operand
// slots only flag the former children, and one linear pass over every
// operand list rebuilds all parent lists when somebody reads a stale one.
// Compaction is one pass with a write position; the small lists of kept
// nodes are exchanged, never copied, and those of dropped nodes are freed by
// the final shrink. Nothing here recurses, so arbitrarily deep graphs work
// on any stack.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// new[i] = old[order[i]] for one column.
template <class Column>
void permuteColumn(Column& column, std::span<const std::uint32_t> order) {
  // Entries are moved out of the old column, so an index occurring twice in order would yield an
  // emptied entry; permute checks for that before it calls this.
  Column moved;
  moved.reserve(column.size());
  for (std::uint32_t from : order) moved.push_back(std::move(column[from]));
  column.swap(moved);
}

[[noreturn]] void violation(const std::string& what) { throw std::logic_error("PDag invariant violated: " + what); }

std::string nodeText(std::uint32_t i) { return "node " + std::to_string(i); }

}  // namespace

// Refills the lists of the first n nodes from the operand lists. A parent is entered once per
// slot, so one that uses a child twice appears twice, and the entries come out in ascending order.
// parentCount_ is left alone.
void PDag::rebuildParents(std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) parents_[i].clear();
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t child : operands_[i]) parents_[child].push_back(i);
  clearFlagOnAll(PNodeFlag::ParentsStale);
}

// Redirects every operand slot that holds from to to, and moves the parent entries and the count
// along with it. Afterwards from has no parents but keeps its own operands. Constraint and
// objective lists are not touched here; observers only learn of the replacement through
// notifyReplaced.
void PDag::transferParents(PNode from, PNode to) {
  const std::uint32_t f = from.index;
  const std::uint32_t t = to.index;
  if (f == t) return;
  const std::uint64_t k = parentCount_[f];
  if (k == 0) return;
  // The count is exact even while the list is stale, so the early return above needs no rebuild,
  // but the loop below needs the true parents.
  if (testFlag(f, PNodeFlag::ParentsStale)) rebuildParents();
  const PNodeList& fromParents = parents_[f];
  // With the parents {3, 3, 7}, the first visit to node 3 redirects both its slots, the second
  // finds nothing left, and the count still moves by 3.
  for (std::uint64_t j = 0; j < k && j < fromParents.size(); ++j)
    for (std::uint32_t& slot : operands_[fromParents[static_cast<std::uint32_t>(j)]])
      if (slot == f) slot = t;
  parents_[t].append(fromParents.view());
  // Must follow the append, which reads its entries from this very list.
  parents_[f].clear();
  parentCount_[f] = 0;
  parentCount_[t] += k;
  notifyReplaced(f, t);
}

// Drops one entry and lowers the count with it; a parent holding the node in two slots is listed
// twice and takes two calls. An unlisted parent changes nothing, and the operand slot itself is
// not edited here.
void PDag::removeParent(std::uint32_t node, std::uint32_t parent) {
  PNodeList& list = parents_[node];
  const auto at = std::find(list.begin(), list.end(), parent);
  if (at == list.end()) return;
  list.erase(static_cast<std::uint32_t>(at - list.begin()));
  --parentCount_[node];
}

template <class Column>
void PDag::compactColumn(Column& column, const std::vector<std::uint32_t>& renumbering, std::uint32_t kept) {
  // The data-set and domain columns are optional and stay empty while unused.
  if (column.empty()) return;
  // New indices never exceed old ones, so ascending order writes only to entries already handled.
  // Example: {0, none, 1} resets entry 1, moves entry 2 into it and cuts the column to two.
  for (std::uint32_t i = 0; i < renumbering.size(); ++i) {
    const std::uint32_t to = renumbering[i];
    if (to == kNoNode) {
      column[i].reset();
    } else if (to != i) {
      column[to] = std::move(column[i]);  // column[to] was emptied before
    }
  }
  column.resize(kept);
}

// Closes the gaps left by nodes marked for removal and keeps the order of the others. With nodes 1
// and 3 of five marked, renumbering_ becomes {0, none, 1, none, 2} and three nodes remain.
void PDag::compact() {
  const std::uint32_t n = nodeCount();
  renumbering_.assign(n, kNoNode);
  constexpr auto kMovedFlags = static_cast<std::uint8_t>(
      bit(PNodeFlag::Constraint) | bit(PNodeFlag::Objective) | bit(PNodeFlag::Failable) | bit(PNodeFlag::Tagged));
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (testFlag(i, PNodeFlag::MarkedForRemoval)) continue;
    if (i != j) {
      modelIndex_[j] = modelIndex_[i];
      type_[j] = type_[i];
      subValueType_[j] = subValueType_[i];
      // Only these four flags travel with the node. The other bits stay with the position:
      // ParentsStale is cleared by rebuildParents, the removal mark is left to clearRemovalMarks.
      flags_[j] = static_cast<std::uint8_t>((flags_[j] & ~kMovedFlags) | (flags_[i] & kMovedFlags));
      lower_[j] = lower_[i];
      upper_[j] = upper_[i];
      restrictionMarks_[j] = restrictionMarks_[i];
      keepMarks_[j] = keepMarks_[i];
      parentCount_[j] = parentCount_[i];
      value_[j] = value_[i];
      operands_[j].swap(operands_[i]);
      coefficients_[j].swap(coefficients_[i]);
      parents_[j].swap(parents_[i]);
    }
    renumbering_[i] = j++;
  }
  const std::uint32_t m = j;
  compactColumn(dataSets_, renumbering_, m);
  compactColumn(domains_, renumbering_, m);
  // No kept node may still use a removed one: its slot would turn into kNoNode, which
  // rebuildParents would take as an index. The rebuild has to come second because it reads the new
  // numbers.
  renumberOperands(m);
  rebuildParents(m);
  renumberObjectives();
  renumberConstraints();
  // The counts copied above still include slots of removed parents, so they are taken anew from
  // the rebuilt lists.
  for (std::uint32_t i = 0; i < m; ++i) parentCount_[i] = parents_[i].size();
  modelIndex_.resize(m);
  type_.resize(m);
  subValueType_.resize(m);
  flags_.resize(m);
  lower_.resize(m);
  upper_.resize(m);
  restrictionMarks_.resize(m);
  keepMarks_.resize(m);
  parentCount_.resize(m);
  parents_.resize(m);
  operands_.resize(m);
  coefficients_.resize(m);
  value_.resize(m);
  clearRemovalMarks();
  notifyRenumbered(renumbering_);
}

// Moves old node order[i] to position i. The order {2, 0, 1} makes node 2 the first, and its
// inverse {1, 2, 0} maps old indices to new ones.
void PDag::permute(std::span<const std::uint32_t> order) {
  const std::uint32_t n = nodeCount();
  std::vector<std::uint32_t> inverse(n, kNoNode);
  if (order.size() != n) throw std::invalid_argument("The order is not a permutation of the nodes.");
  // All checks run before any column changes, so a rejected order leaves the graph as it was. n
  // entries in range without a repeat form a permutation.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (order[i] >= n || inverse[order[i]] != kNoNode)
      throw std::invalid_argument("The order is not a permutation of the nodes.");
    inverse[order[i]] = i;
  }
  permuteColumn(modelIndex_, order);
  permuteColumn(type_, order);
  permuteColumn(subValueType_, order);
  permuteColumn(flags_, order);
  permuteColumn(lower_, order);
  permuteColumn(upper_, order);
  permuteColumn(restrictionMarks_, order);
  permuteColumn(keepMarks_, order);
  permuteColumn(operands_, order);
  permuteColumn(coefficients_, order);
  permuteColumn(parents_, order);
  permuteColumn(parentCount_, order);
  permuteColumn(value_, order);
  if (!dataSets_.empty()) permuteColumn(dataSets_, order);
  if (!domains_.empty()) permuteColumn(domains_, order);
  clearRemovalMarks();
  clearParentsStale();
  // The renumber helpers read this member, so it must be set before them. It holds no kNoNode
  // here, hence no constraint or objective is dropped, and the permuted parent counts remain
  // right.
  renumbering_ = std::move(inverse);
  renumberOperands(n);
  rebuildParents(n);
  renumberObjectives();
  renumberConstraints();
  notifyRenumbered(renumbering_);
}

// Run once per renumbering: a second pass would take new indices for old ones.
void PDag::renumberOperands(std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t& slot : operands_[i]) slot = renumbering_[slot];
}

void PDag::renumberConstraints() {
  std::size_t kept = 0;
  for (std::uint32_t c : constraints_)
    if (renumbering_[c] != kNoNode) constraints_[kept++] = renumbering_[c];
  constraints_.resize(kept);
}

// Directions are filtered in step with the objectives, since both share one position. Dropping the
// first objective moves the later ones up by one.
void PDag::renumberObjectives() {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < objectives_.size(); ++k) {
    const std::uint32_t to = renumbering_[objectives_[k]];
    if (to == kNoNode) continue;
    objectives_[kept] = to;
    objectiveDirections_[kept] = objectiveDirections_[k];
    ++kept;
  }
  objectives_.resize(kept);
  objectiveDirections_.resize(kept);
}

// Throws std::logic_error at the first violation and changes nothing, not even stale parent lists.
// The order matters: column sizes and operand ranges are verified first because the later steps
// index with them.
void PDag::checkInvariants() const {
  const std::uint32_t n = nodeCount();
  const std::size_t sizes[] = {modelIndex_.size(), subValueType_.size(), flags_.size(), lower_.size(),
                               upper_.size(), restrictionMarks_.size(), keepMarks_.size(), parentCount_.size(),
                               parents_.size(), operands_.size(), coefficients_.size(), value_.size()};
  for (std::size_t size : sizes)
    if (size != n) violation("a column has " + std::to_string(size) + " entries for " + std::to_string(n) + " nodes");
  if (!dataSets_.empty() && dataSets_.size() != n) violation("the data-set column does not match the node count");
  if (!domains_.empty() && domains_.size() != n) violation("the domain column does not match the node count");

  // Expected parent lists in ascending parent order, as one array cut into
  // segments: the parents of i are expected[begin[i] .. begin[i + 1]).
  std::vector<std::uint64_t> begin(std::size_t{n} + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t child : operands_[i]) {
      if (child >= n) violation(nodeText(i) + " has the dangling operand " + std::to_string(child));
      // Counting one place ahead makes the sums below segment starts. If node 1 holds {0} and node
      // 2 holds {0, 0}, begin is {0, 3, 3, 3} and expected is {1, 2, 2}.
      ++begin[child + 1];
    }
  for (std::uint32_t i = 0; i < n; ++i) begin[i + 1] += begin[i];
  std::vector<std::uint32_t> expected(begin[n]);
  std::vector<std::uint64_t> fill(begin.begin(), begin.end() - 1);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t child : operands_[i]) expected[fill[child]++] = i;
  std::vector<std::uint32_t> stored;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t slots = begin[i + 1] - begin[i];
    // Checked for stale nodes too: only the list may lag behind, never the count.
    if (parentCount_[i] != slots)
      violation(nodeText(i) + " has parent count " + std::to_string(parentCount_[i]) + " but " +
                std::to_string(slots) + " operand slots hold it");
    if (testFlag(i, PNodeFlag::ParentsStale)) continue;
    stored.assign(parents_[i].begin(), parents_[i].end());
    // Sorted as a copy because transferParents appends, so a valid list need not be ascending.
    std::sort(stored.begin(), stored.end());
    if (!std::equal(stored.begin(), stored.end(), expected.begin() + static_cast<std::ptrdiff_t>(begin[i]),
                    expected.begin() + static_cast<std::ptrdiff_t>(begin[i + 1])))
      violation("the parent list of " + nodeText(i) + " is not the inverse of the operands");
  }

  // Acyclic: Kahn's elimination from the nodes without parents.
  std::vector<std::uint64_t> remaining(parentCount_);
  std::vector<std::uint32_t> ready;
  for (std::uint32_t i = 0; i < n; ++i)
    if (remaining[i] == 0) ready.push_back(i);
  std::uint32_t eliminated = 0;
  while (!ready.empty()) {
    const std::uint32_t i = ready.back();
    ready.pop_back();
    ++eliminated;
    for (std::uint32_t child : operands_[i])
      if (--remaining[child] == 0) ready.push_back(child);
  }
  if (eliminated != n) violation("the graph has a cycle");

  std::vector<bool> listed(n, false);
  for (std::uint32_t c : constraints_) {
    if (c >= n) violation("the constraint list holds the dangling index " + std::to_string(c));
    if (listed[c]) violation(nodeText(c) + " is listed twice as a constraint");
    if (!testFlag(c, PNodeFlag::Constraint)) violation(nodeText(c) + " is listed as a constraint without the flag");
    listed[c] = true;
  }
  // With the loop above, this makes the flag and the list agree in both directions.
  for (std::uint32_t i = 0; i < n; ++i)
    if (testFlag(i, PNodeFlag::Constraint) && !listed[i])
      violation(nodeText(i) + " is flagged constraint but not listed");
  if (objectiveDirections_.size() != objectives_.size()) violation("objectives and directions differ in length");
  // Unlike a constraint, an objective may be listed more than once.
  for (std::uint32_t o : objectives_) {
    if (o >= n) violation("the objective list holds the dangling index " + std::to_string(o));
    if (!testFlag(o, PNodeFlag::Objective)) violation(nodeText(o) + " is listed as an objective without the flag");
  }
}

}  // namespace vorlan
