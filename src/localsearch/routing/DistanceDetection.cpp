/*
 * Searches the expression graph for what a route pays between neighbouring items of a list and at
 * its two ends, and registers it as distances. Three passes (fun_sum, list_adj_sum, route ends)
 * turn matching expressions into elements and record them as occurrences of their list. The
 * occurrences then seed coefficient vectors that climb the graph in rank order, and the largest
 * expressions still linear in the sources become classic distances. A separate visitor derives
 * further distances from the route dimensions. Occurrences must be complete before the pure flags
 * are computed, and those flags must exist before the classic distances are built.
 */
#include "localsearch/routing/DistanceDetection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DistanceElements.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Serves both as the mark in listPosition_ for a node that is no list decision and as "no list
// read yet" in funSumElement.
constexpr std::uint32_t kNoList = ~std::uint32_t{0};

bool isFunctionKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

// The kinds a route-end expression may read besides the item.
bool isConstantLike(NodeKind k) noexcept {
  return k == kind::kConstant || k == kind::kArrayOfArrays || k == kind::kConstArray || k == kind::kCompactArray ||
         k == kind::kIntervalArray;
}

// Callers compare this length with the largest index an item can produce before they choose a
// table lookup.
std::uint32_t constArrayLength(const KernelDag& kernel, NodeIndex array) {
  return static_cast<std::uint32_t>(kernel.coefficientsOf(array).size());
}

// `node` is `base` (offset 0) or a one-child sum over `base` with a
// non-negative constant term (the offset, truncated).
bool isShifted(const KernelDag& kernel, NodeIndex node, NodeIndex base, std::int64_t& offset) {
  if (node == base) {
    offset = 0;
    return true;
  }
  // `base + k` is a sum with one child whose constant term k sits in the node's extra value. On
  // refusal, here or on the next test, offset keeps the value the caller gave it.
  if (kernel.kind[node] != kind::kSum || kernel.nbChildren(node) != 1 || kernel.child(node, 0) != base) return false;
  const double k = kernel.extraAsDouble(node);
  // Written as a negated comparison so that NaN is refused as well. The cap keeps the offset
  // within the 32-bit range that callers later cast it to.
  if (!(k >= 0) || k > 1e9) return false;
  offset = static_cast<std::int64_t>(k);
  return true;
}

// The base of a one-child sum with a non-negative constant (or the node
// itself), with the offset.
NodeIndex unshifted(const KernelDag& kernel, NodeIndex node, std::int64_t& offset) {
  // Set first because a failed isShifted leaves the offset alone. A sum with a negative constant
  // is thus returned as it is, with offset 0, and fails the callers' later test for an array read.
  offset = 0;
  if (kernel.kind[node] == kind::kSum && kernel.nbChildren(node) == 1) {
    const NodeIndex base = kernel.child(node, 0);
    if (isShifted(kernel, node, base, offset)) return base;
  }
  return node;
}

// Whether the node reads an argument of a function other than through a
// nested function node.
bool readsFunctionArgument(const KernelDag& kernel, NodeIndex node, std::unordered_set<NodeIndex>& seen) {
  // The walk stops at the first argument found. `seen` is shared between calls: a node visited by
  // an earlier call that returned false leads to no argument, so skipping it loses nothing.
  std::vector<NodeIndex> stack{node};
  while (!stack.empty()) {
    const NodeIndex n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    const NodeKind k = kernel.kind[n];
    if (k == kind::kFunArg || k == kind::kArrayFunArg) return true;
    // Arguments below a nested function belong to that function's own evaluation, so the walk does
    // not enter it.
    if (isFunctionKind(k)) continue;
    for (const NodeIndex c : kernel.childrenOf(n)) stack.push_back(c);
  }
  return false;
}

}  // namespace

// Accepts a definition if nothing it reads from outside depends on a function argument. Such an
// argument has a value only while its own function is evaluated, so a distance computed on its own
// could not read it. The call rewrites definition.freeVariables, which is why callers holding a
// const definition pass a copy.
bool definitionValidates(const KernelDag& kernel, SubDagFunctionDefinition& definition) {
  definition.computeFreeVariables(kernel);
  std::unordered_set<NodeIndex> seen;
  for (const NodeIndex v : definition.freeVariables) {
    if (readsFunctionArgument(kernel, v, seen)) return false;
  }
  return true;
}

// Node-indexed tables are sized once from the kernel, so the kernel must not gain nodes while the
// detection is in use. listPosition_ maps a list node to its dense place in occurrences_. The
// kernel and the distances are held by pointer and must outlive this object.
DistanceDetection::DistanceDetection(const KernelDag& kernel, RoutingDistances& distances)
    : kernel_(&kernel), distances_(&distances), listPosition_(kernel.nbNodes, kNoList) {
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  occurrences_.resize(lists.count());
  for (std::uint32_t i = 0; i < lists.count(); ++i) listPosition_[lists.at(i)] = i;
  pure_.resize(kernel.nbNodes);
  coefficients_.resize(kernel.nbNodes);
  maximal_.resize(kernel.nbNodes);
  pending_.resize(kernel.nbNodes);
  pendingByRank_.resize(kernel.nodesByRank.size());
}

// A node that is no list decision gets a shared empty vector, so callers can iterate without a
// test.
const std::vector<DistanceOccurrence>& DistanceDetection::occurrencesOf(NodeIndex list) const {
  static const std::vector<DistanceOccurrence> kNone;
  if (list >= listPosition_.size() || listPosition_[list] == kNoList) return kNone;
  return occurrences_[listPosition_[list]];
}

// An unknown list drops the element before it is registered. The place of an occurrence in its
// list's vector later serves as its index in the coefficient vectors, so occurrences must not be
// added or reordered while classic distances are being built.
void DistanceDetection::addOccurrence(NodeIndex list, NodeIndex source, std::unique_ptr<DistanceElement> element,
                                      std::uint32_t mode) {
  if (list >= listPosition_.size() || listPosition_[list] == kNoList) return;
  const std::uint32_t id = distances_->addElement(std::move(element));
  occurrences_[listPosition_[list]].push_back(DistanceOccurrence{list, source, id, mode});
}

// Accepts an integer-valued `list[index]` whose list is one of the decisions entered in
// listPosition_, so callers may use that position without testing it again.
bool DistanceDetection::isListAt(NodeIndex node) const {
  const KernelDag& k = *kernel_;
  return k.kind[node] == kind::kAt && k.valueType[node] == KernelDag::kIntegerType && k.nbChildren(node) == 2 &&
         k.isList(k.child(node, 0)) && listPosition_[k.child(node, 0)] != kNoList;
}

// Without a collection structure the size is 0, a value the callers must cope with when they check
// array bounds.
std::uint32_t DistanceDetection::domainSizeOf(NodeIndex list) const {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel_->structure(list));
  return s != nullptr ? s->domainSize : 0;
}

// The list holds all its items in every solution: its size range, or the
// lower bound of a count over it, starts at the domain size.
bool DistanceDetection::holdsAllItems(NodeIndex list) const {
  const KernelDag& k = *kernel_;
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(k.structure(list));
  if (s == nullptr) return false;
  const auto n = static_cast<double>(s->domainSize);
  if (s->maxSize >= s->minSize && static_cast<double>(s->minSize) == n) return true;
  for (const NodeIndex p : k.parentsOf(list)) {
    // A count is an integer, so a fractional lower bound rounds up: 9.3 over 10 items already
    // means 10. The small tolerance stops a bound of 10.0000000001 from rounding to 11.
    if (k.kind[p] == kind::kCount && std::ceil(k.minBound[p] - 1e-9) == n) return true;
  }
  return false;
}

// --- fun_sum ---

std::unique_ptr<DistanceElement> DistanceDetection::funSumElement(NodeIndex funSum, NodeIndex& list) {
  // Recognises a sum over positions whose body reads one list through exactly two different index
  // functions, such as list[i] and list[i + 1]. The body becomes a function of those reads and of
  // the argument, with each read bound to the `from` or the `to` item. The list may have been set
  // even when null is returned, so it means something only together with an element.
  const KernelDag& k = *kernel_;
  if (k.nbChildren(funSum) < 2) return nullptr;
  const NodeIndex function = k.child(funSum, 1);
  if (k.kind[function] != kind::kFunction || k.nbChildren(function) != 2) return nullptr;
  const NodeIndex argument = k.child(function, 0);
  const NodeIndex body = k.child(function, 1);
  const SubDagFunctionDefinition* own = k.functionDefinition(function);
  if (own == nullptr) return nullptr;

  // The reads of the list in the body, in stored order; the reads that do
  // not depend on the argument are read from outside, after them.
  std::vector<NodeIndex> walk(own->order.begin(), own->order.end());
  if (std::find(walk.begin(), walk.end(), body) == walk.end()) walk.push_back(body);
  // Computing the free variables writes to the definition, and the kernel's own one is const.
  SubDagFunctionDefinition copy = *own;
  copy.computeFreeVariables(k);
  for (const NodeIndex v : copy.freeVariables) walk.push_back(v);

  // One distinct way of indexing the list. The offset is meaningful only when affine is true, that
  // is, when the index is the argument plus a constant.
  struct IndexFunction {
    std::uint64_t signature;
    bool affine;
    std::int64_t offset;
  };
  std::vector<IndexFunction> indexFunctions;
  std::vector<NodeIndex> reads;
  std::vector<std::uint32_t> readFunction;
  SubDagFunctionBuilderFromParams builder(k);
  list = kNoList;
  for (const NodeIndex node : walk) {
    // A node can occur both in the stored order and among the free variables. Taking it twice
    // would add the same parameter twice.
    if (!isListAt(node) || std::find(reads.begin(), reads.end(), node) != reads.end()) continue;
    const NodeIndex read = k.child(node, 0);
    if (list == kNoList) list = read;
    if (read != list) return nullptr;
    const NodeIndex index = k.child(node, 1);
    // The index is hashed as a function of the argument alone, so two separate nodes that both
    // compute i + 1 get the same signature and count as one index function. The reset drops the
    // parameter and root of the previous read.
    builder.reset();
    builder.addParameter(argument);
    builder.addRoot(index);
    std::unique_ptr<SubDagFunctionDefinition> indexDefinition = builder.makeDefinition();
    indexDefinition->computeRootHashes(k);
    const std::uint64_t signature = indexDefinition->rootHashes.at(0);
    std::uint32_t position = 0;
    while (position < indexFunctions.size() && indexFunctions[position].signature != signature) ++position;
    if (position == indexFunctions.size()) {
      // A third way of indexing means the body looks at more than a pair of items.
      if (indexFunctions.size() == 2) return nullptr;
      IndexFunction f{signature, false, 0};
      f.affine = isShifted(k, index, argument, f.offset);
      // isShifted refuses negative constants, but here they are welcome: list[i - 1] gets offset
      // -1 and can pair with list[i] at offset 0.
      if (!f.affine && k.kind[index] == kind::kSum && k.nbChildren(index) == 1 && k.child(index, 0) == argument) {
        f.affine = true;
        f.offset = static_cast<std::int64_t>(k.extraAsDouble(index));
      }
      indexFunctions.push_back(f);
    }
    reads.push_back(node);
    readFunction.push_back(position);
  }
  // With a single index function the body depends on one item per position, which is no distance
  // between two.
  if (indexFunctions.size() != 2) return nullptr;
  // Which index function reads the `from` item. Positions i + c and
  // i + c + 1 are consecutive items, the smaller offset first whatever the
  // order the reads are stored in; offsets further apart are not a
  // distance between consecutive items.
  std::uint32_t fromFunction = 0;
  // Reads of list[i] and then list[i - 1] have offsets 0 and -1, so the gap is -1 and the second
  // function supplies the `from` item. If either index is not affine there is no gap to measure,
  // and the index function met first is taken as `from`.
  if (indexFunctions[0].affine && indexFunctions[1].affine) {
    const std::int64_t gap = indexFunctions[1].offset - indexFunctions[0].offset;
    if (gap != 1 && gap != -1) return nullptr;
    fromFunction = gap == 1 ? 0 : 1;
  }

  builder.reset();
  // Parameter order is a contract with the bindings below: read i is parameter i, and the argument
  // follows as parameter reads.size().
  for (const NodeIndex read : reads) builder.addParameter(read);
  builder.addParameter(argument);
  builder.addRoot(body);
  std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  if (!definitionValidates(k, *definition)) return nullptr;
  std::vector<SubDagBinding> bindings;
  for (std::uint32_t i = 0; i < reads.size(); ++i) {
    const std::uint32_t selector = readFunction[i] == fromFunction ? SubDagBinding::kFrom : SubDagBinding::kTo;
    bindings.push_back(SubDagBinding{selector, i});
  }
  bindings.push_back(SubDagBinding{SubDagBinding::kOne, static_cast<std::uint32_t>(reads.size())});
  // Ownership of the definition passes to the distances, so the element must use the returned
  // pointer and not the local one, which is empty after the move.
  const SubDagFunctionDefinition* held = distances_->addFunction(std::move(definition));
  return std::make_unique<SubDagDistanceElement>(domainSizeOf(list), DistanceElement::kBetween, held,
                                                 std::move(bindings));
}

void DistanceDetection::detectFunSums() {
  const KernelDag& k = *kernel_;
  // The per-kind counts avoid a scan of the whole graph for models without this kind. The size
  // test comes first because the table may be too short to hold an entry for it.
  if (kind::kFunSum >= k.nbNodesByKind.size() || k.nbNodesByKind[kind::kFunSum] == 0) return;
  for (NodeIndex node = 0; node < k.nbNodes; ++node) {
    if (k.kind[node] != kind::kFunSum) continue;
    NodeIndex list = kNoList;
    std::unique_ptr<DistanceElement> element = funSumElement(node, list);
    if (element != nullptr) addOccurrence(list, node, std::move(element), DistanceElement::kBetween);
  }
}

// --- list_adj_sum ---

std::unique_ptr<DistanceElement> DistanceDetection::listAdjSumElement(NodeIndex function, NodeIndex list) {
  // Tries the most specific form first: a constant matrix indexed by the items, then one indexed
  // through a location array, then the compiled function. The row must come from the first
  // argument and the column from the second, so m[b][a] falls through to the compiled form.
  const KernelDag& k = *kernel_;
  const NodeIndex a = k.child(function, 0);
  const NodeIndex b = k.child(function, 1);
  const NodeIndex body = k.child(function, 2);
  const std::uint32_t n = domainSizeOf(list);
  const bool matrixRead = k.kind[body] == kind::kAt && k.nbChildren(body) == 3 &&
                          k.kind[k.child(body, 0)] == kind::kArrayOfArrays;
  if (matrixRead) {
    const NodeIndex m = k.child(body, 0);
    const std::uint32_t rows = k.nbChildren(m);
    std::int64_t r = 0;
    std::int64_t c = 0;
    // m[a + r][b + c] over a constant matrix.
    if (isShifted(k, k.child(body, 1), a, r) && isShifted(k, k.child(body, 2), b, c) &&
        static_cast<std::int64_t>(rows) >= n + r) {
      // Rows r to r + n - 1 are the ones items can reach, and they must be constant arrays of
      // equal length. With n = 5, r = 1 and c = 1, rows 1 to 5 are checked, so the matrix needs at
      // least 6 rows and 6 columns.
      bool fits = true;
      std::int64_t width = -1;
      for (std::int64_t row = r; row < r + n && fits; ++row) {
        const NodeIndex array = k.child(m, static_cast<std::uint32_t>(row));
        if (k.kind[array] != kind::kConstArray) {
          fits = false;
        } else if (width < 0) {
          width = constArrayLength(k, array);
        } else if (width != constArrayLength(k, array)) {
          fits = false;
        }
      }
      // With n = 0 no row is visited and width is still -1, hence the separate test.
      if (fits && (n == 0 || n + c <= width)) {
        return std::make_unique<MatrixDistanceElement>(n, DistanceElement::kBetween, m, static_cast<std::int32_t>(r),
                                                       static_cast<std::int32_t>(c), 0);
      }
    }
    // m[X[a] + r][X[b] + c] through a constant location array X.
    std::int64_t rowShift = 0;
    std::int64_t columnShift = 0;
    // The shift is taken off first so that the array read below it can be matched: m[X[a] +
    // 1][X[b]] gives rowShift 1 and columnShift 0.
    const NodeIndex rowRead = unshifted(k, k.child(body, 1), rowShift);
    const NodeIndex columnRead = unshifted(k, k.child(body, 2), columnShift);
    const bool locationReads = k.kind[rowRead] == kind::kAt && k.nbChildren(rowRead) == 2 &&
                               k.kind[columnRead] == kind::kAt && k.nbChildren(columnRead) == 2 &&
                               k.child(rowRead, 1) == a && k.child(columnRead, 1) == b &&
                               k.child(rowRead, 0) == k.child(columnRead, 0) &&
                               k.kind[k.child(rowRead, 0)] == kind::kConstArray;
    // Row 0 is read next, so an empty matrix must be excluded here.
    if (locationReads && rows > 0) {
      const NodeIndex locations = k.child(rowRead, 0);
      bool fits = constArrayLength(k, locations) == n;
      const NodeIndex first = k.child(m, 0);
      // If the first row is not a constant array, the width is 0 and the loop below rejects the
      // matrix at row 0.
      const std::uint32_t width = k.kind[first] == kind::kConstArray ? constArrayLength(k, first) : 0;
      for (std::uint32_t row = 0; row < rows && fits; ++row) {
        const NodeIndex array = k.child(m, row);
        fits = k.kind[array] == kind::kConstArray && constArrayLength(k, array) == width;
      }
      // Locations are data, so each value is checked with its shift against both dimensions. With
      // 4 rows and rowShift 1, location 2 reads row 3 and fits, while location 3 would read row 4
      // and rules this form out.
      for (const double v : k.coefficientsOf(locations)) {
        if (!fits) break;
        fits = v >= 0 && v + static_cast<double>(rowShift) < rows && v + static_cast<double>(columnShift) < width;
      }
      if (fits) {
        return std::make_unique<ColocatedDistanceElement>(n, DistanceElement::kBetween, m, locations,
                                                          static_cast<std::int32_t>(rowShift),
                                                          static_cast<std::int32_t>(columnShift), 0);
      }
    }
  }
  // Any other body: the function compiled, its first argument the `from`
  // item, its second the `to` item.
  const SubDagFunctionDefinition* own = k.functionDefinition(function);
  if (own == nullptr) return nullptr;
  // Validation writes to the copy, while the element refers to the kernel's own definition. The
  // kernel must therefore outlive the element.
  SubDagFunctionDefinition copy = *own;
  if (!definitionValidates(k, copy)) return nullptr;
  return std::make_unique<SubDagDistanceElement>(
      n, DistanceElement::kBetween, own,
      std::vector<SubDagBinding>{{SubDagBinding::kFrom, 0}, {SubDagBinding::kTo, 1}});
}

void DistanceDetection::detectListAdjSums() {
  const KernelDag& k = *kernel_;
  if (kind::kListAdjSum >= k.nbNodesByKind.size() || k.nbNodesByKind[kind::kListAdjSum] == 0) return;
  for (NodeIndex node = 0; node < k.nbNodes; ++node) {
    // Child 1 is the list and child 2 the function, whose own children are the two arguments and
    // the body that listAdjSumElement expects.
    if (k.kind[node] != kind::kListAdjSum || k.nbChildren(node) != 3) continue;
    const NodeIndex list = k.child(node, 1);
    const NodeIndex function = k.child(node, 2);
    if (!k.isList(list) || listPosition_[list] == kNoList) continue;
    if (k.kind[function] != kind::kFunction || k.nbChildren(function) != 3) continue;
    std::unique_ptr<DistanceElement> element = listAdjSumElement(function, list);
    if (element != nullptr) addOccurrence(list, node, std::move(element), DistanceElement::kBetween);
  }
}

// --- route ends ---

// The expressions of the item alone: climbing from it, a parent joins when
// every child is a member or a constant; the members some parent of which
// stays out (or that have none), in node order.
std::vector<NodeIndex> DistanceDetection::maximalExpressionsOf(NodeIndex item) const {
  const KernelDag& k = *kernel_;
  std::unordered_set<NodeIndex> members{item};
  std::unordered_set<NodeIndex> queued;
  std::vector<std::vector<NodeIndex>> byRank(k.nodesByRank.size());
  const auto queueParents = [&](NodeIndex node) {
    for (const NodeIndex p : k.parentsOf(node)) {
      if (queued.insert(p).second) byRank[k.rank[p]].push_back(p);
    }
  };
  queueParents(item);
  // A parent may be judged only after its children, so the code relies on parents having a higher
  // rank. For x = list[0], A[x] and B[x] join first and A[x] + B[x] joins after them. If the sum
  // also reads another decision it stays out, and A[x] and B[x] are the maximal expressions. The
  // inner loop uses an index because buckets grow during the walk.
  for (std::size_t r = k.rank[item]; r < byRank.size(); ++r) {
    for (std::size_t i = 0; i < byRank[r].size(); ++i) {
      const NodeIndex p = byRank[r][i];
      bool joins = true;
      for (const NodeIndex c : k.childrenOf(p)) {
        if (members.count(c) == 0 && !isConstantLike(k.kind[c])) {
          joins = false;
          break;
        }
      }
      if (!joins) continue;
      members.insert(p);
      queueParents(p);
    }
  }
  std::vector<NodeIndex> result;
  for (const NodeIndex m : members) {
    const std::span<const NodeIndex> parents = k.parentsOf(m);
    const bool covered =
        !parents.empty() && std::all_of(parents.begin(), parents.end(), [&](NodeIndex p) { return members.count(p) > 0; });
    if (!covered) result.push_back(m);
  }
  // The set's iteration order is unspecified. Sorting makes the order of the occurrences, and so
  // of their elements, repeatable.
  std::sort(result.begin(), result.end());
  return result;
}

// Returns an element in every case, since an expression of the item and constants can at least be
// compiled. The two table forms are taken when all indexes fit: with n = 10 and shift 2, item 9
// reads entry 11, so the array needs 12 entries.
std::unique_ptr<DistanceElement> DistanceDetection::routeEndElement(NodeIndex item, NodeIndex expression,
                                                                    NodeIndex list, std::uint32_t mode) {
  const KernelDag& k = *kernel_;
  const std::uint32_t n = domainSizeOf(list);
  if (k.kind[expression] == kind::kAt && k.nbChildren(expression) == 2 &&
      k.kind[k.child(expression, 0)] == kind::kConstArray) {
    const NodeIndex array = k.child(expression, 0);
    const std::uint32_t length = constArrayLength(k, array);
    const NodeIndex index = k.child(expression, 1);
    std::int64_t shift = 0;
    // A[item + k].
    if (isShifted(k, index, item, shift) && n + shift <= length) {
      return std::make_unique<MatrixDistanceElement>(n, mode, array, 0, 0, static_cast<std::int32_t>(shift));
    }
    // A[X[item] + k] through a constant location array X.
    const NodeIndex read = unshifted(k, index, shift);
    if (k.kind[read] == kind::kAt && k.nbChildren(read) == 2 && k.child(read, 1) == item &&
        k.kind[k.child(read, 0)] == kind::kConstArray) {
      const NodeIndex locations = k.child(read, 0);
      bool fits = constArrayLength(k, locations) == n;
      // As for the matrix form, one location outside the array rules out the table lookup and
      // leaves the compiled function.
      for (const double v : k.coefficientsOf(locations)) {
        if (!fits) break;
        fits = v >= 0 && v + static_cast<double>(shift) < length;
      }
      if (fits) {
        return std::make_unique<ColocatedDistanceElement>(n, mode, array, locations, 0, 0,
                                                          static_cast<std::int32_t>(shift));
      }
    }
  }
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameter(item);
  builder.addRoot(expression);
  const SubDagFunctionDefinition* held = distances_->addFunction(builder.makeDefinition());
  // On the way from the start the item is where the travel arrives, and on the way to the end it
  // is where the travel leaves.
  const std::uint32_t selector = mode == DistanceElement::kFromStart ? SubDagBinding::kTo : SubDagBinding::kFrom;
  return std::make_unique<SubDagDistanceElement>(n, mode, held, std::vector<SubDagBinding>{{selector, 0}});
}

void DistanceDetection::detectRouteEnds() {
  const KernelDag& k = *kernel_;
  std::vector<NodeIndex> firsts;
  std::vector<NodeIndex> lasts;
  for (NodeIndex node = 0; node < k.nbNodes; ++node) {
    if (!isListAt(node)) continue;
    const NodeIndex list = k.child(node, 0);
    const NodeIndex index = k.child(node, 1);
    const std::uint32_t n = domainSizeOf(list);
    if (k.kind[index] == kind::kConstant) {
      const double position = k.extraAsDouble(index);
      // Tested before the last position, so in a list over a single item, list[0] counts as a
      // first item and not as a last one.
      if (position == 0) {
        firsts.push_back(node);
      } else if (n > 0 && position == static_cast<double>(n) - 1 && holdsAllItems(list)) {
        // A constant position n - 1 names the last item only if the list is full. For a list over
        // 8 items, list[7] qualifies when all 8 are known to be present.
        lasts.push_back(node);
      }
    } else if (k.kind[index] == kind::kSum && k.nbChildren(index) == 1 && k.extraAsDouble(index) == -1) {
      // `list[count(list) - 1]` is the last item whatever the length, so it needs no check that
      // the list is full, but the count must be over the same list.
      const NodeIndex count = k.child(index, 0);
      if (k.kind[count] == kind::kCount && k.nbChildren(count) == 1 && k.child(count, 0) == list) lasts.push_back(node);
    }
  }
  const auto add = [&](const std::vector<NodeIndex>& items, std::uint32_t mode) {
    for (const NodeIndex item : items) {
      const NodeIndex list = k.child(item, 0);
      for (const NodeIndex expression : maximalExpressionsOf(item)) {
        addOccurrence(list, expression, routeEndElement(item, expression, list, mode), mode);
      }
    }
  };
  add(firsts, DistanceElement::kFromStart);
  add(lasts, DistanceElement::kToEnd);
}

// --- pure flags ---

void DistanceDetection::computePureFlags() {
  // A node is pure if it is a source or is built from pure nodes by the operations below. Nodes
  // are judged once, in rising rank, so pure_ already holds the answer for their children.
  const KernelDag& k = *kernel_;
  std::vector<std::vector<NodeIndex>> byRank(k.nodesByRank.size());
  KernelBitset queued;
  queued.resize(k.nbNodes);
  const auto queueParents = [&](NodeIndex node) {
    for (const NodeIndex p : k.parentsOf(node)) {
      if (!queued.test(p) && !pure_.test(p)) {
        queued.set(p);
        byRank[k.rank[p]].push_back(p);
      }
    }
  };
  // All sources are marked before any parent is queued. A source that is also the parent of
  // another source is then skipped by queueParents instead of being judged as an ordinary node.
  for (const std::vector<DistanceOccurrence>& list : occurrences_) {
    for (const DistanceOccurrence& o : list) pure_.set(o.source);
  }
  for (const std::vector<DistanceOccurrence>& list : occurrences_) {
    for (const DistanceOccurrence& o : list) queueParents(o.source);
  }
  const auto pureChild = [&](NodeIndex node, std::uint32_t position) { return pure_.test(k.child(node, position)); };
  for (std::vector<NodeIndex>& bucket : byRank) {
    for (std::size_t i = 0; i < bucket.size(); ++i) {
      const NodeIndex h = bucket[i];
      bool pure = false;
      switch (k.kind[h]) {
        case kind::kAbs: case kind::kProduct: case kind::kDoubleCeil: case kind::kDoubleFloor: case kind::kDoubleRound:
          pure = k.nbChildren(h) == 1 && pureChild(h, 0);
          break;
        case kind::kIf:
          if (k.nbChildren(h) == 3) {
            // One constant branch is tolerated and the other must be pure, as in `if(c, d, 0)`.
            // The condition is not examined.
            if (k.kind[k.child(h, 1)] == kind::kConstant) {
              pure = pureChild(h, 2);
            } else if (k.kind[k.child(h, 2)] == kind::kConstant) {
              pure = pureChild(h, 1);
            }
          }
          break;
        case kind::kScalarSum: case kind::kSum: {
          const std::span<const NodeIndex> children = k.childrenOf(h);
          // Every child must be pure, so one unrelated term is enough to spoil a sum. A constant
          // term held in the node's extra value is not a child and does no harm.
          pure = std::all_of(children.begin(), children.end(), [&](NodeIndex c) { return pure_.test(c); });
          break;
        }
        default:
          break;
      }
      if (!pure) continue;
      pure_.set(h);
      queueParents(h);
    }
  }
}

// --- classic distances ---

void DistanceDetection::resetLinearState() {
  // Clears just the nodes touched for the previous list, which is far less work than wiping tables
  // over all nodes. Any code that sets a coefficient vector or a maximal or pending flag must
  // therefore add the node to touched_, or stale state leaks into the next list. Repeated entries
  // are harmless.
  for (const NodeIndex node : touched_) {
    coefficients_[node].clear();
    maximal_.reset(node);
    pending_.reset(node);
  }
  touched_.clear();
  maximalOrder_.clear();
  for (std::vector<NodeIndex>& bucket : pendingByRank_) bucket.clear();
}

void DistanceDetection::pushPending(NodeIndex node) {
  for (const NodeIndex p : kernel_->parentsOf(node)) {
    // One try per node is enough, because nodes are taken in rank order after their children have
    // been settled.
    if (pending_.test(p)) continue;
    pending_.set(p);
    touched_.push_back(p);
    pendingByRank_[kernel_->rank[p]].push_back(p);
  }
}

void DistanceDetection::addVector(NodeIndex to, NodeIndex from, double factor) {
  std::vector<double>& target = coefficients_[to];
  // An empty vector means "not linear in the sources", so the first contribution both allocates
  // the zeros and marks the node as linear. A node whose terms cancel out keeps a vector of zeros
  // and still counts as linear.
  if (target.empty()) {
    target.assign(nbOccurrences_, 0.0);
    touched_.push_back(to);
  }
  const double* source = coefficients_[from].data();
  double* out = target.data();
  for (std::uint32_t i = 0; i < nbOccurrences_; ++i) out[i] += factor * source[i];
}

void DistanceDetection::enterMaximal(NodeIndex node) {
  if (maximal_.test(node)) return;
  maximal_.set(node);
  touched_.push_back(node);
  // The maximal flag can be taken away later while the node stays in maximalOrder_. The search
  // avoids a second entry, and the order of entry fixes the order in which distances are
  // registered.
  if (std::find(maximalOrder_.begin(), maximalOrder_.end(), node) == maximalOrder_.end()) {
    maximalOrder_.push_back(node);
  }
}

// Works out the node's coefficient vector from its children's; false when
// the node is not linear in the sources.
bool DistanceDetection::tryLinear(NodeIndex h) {
  const KernelDag& k = *kernel_;
  const auto linear = [&](NodeIndex c) { return !coefficients_[c].empty(); };
  switch (k.kind[h]) {
    // Children without a vector are skipped, not refused: d0 + d1 + y gives [1, 1] and ignores y.
    case kind::kSum:
      for (const NodeIndex c : k.childrenOf(h)) {
        if (linear(c)) addVector(h, c, 1.0);
      }
      return true;
    case kind::kScalarSum: {
      const std::span<const double> weights = k.coefficientsOf(h);
      for (std::uint32_t i = 0; i < k.nbChildren(h); ++i) {
        const NodeIndex c = k.child(h, i);
        if (linear(c)) addVector(h, c, i < weights.size() ? weights[i] : 0.0);
      }
      return true;
    }
    case kind::kProduct:
      // The constant factor is the node's extra value, so 3 * d turns [0, 1] into [0, 3].
      if (k.nbChildren(h) != 1 || !linear(k.child(h, 0))) return false;
      addVector(h, k.child(h, 0), k.extraAsDouble(h));
      return true;
    case kind::kAbs: case kind::kDoubleCeil: case kind::kDoubleFloor: case kind::kDoubleRound:
      // Absolute value and rounding pass the child's coefficients on unchanged, so the vector
      // describes the expression inside them rather than the exact result.
      if (k.nbChildren(h) == 0 || !linear(k.child(h, 0))) return false;
      addVector(h, k.child(h, 0), 1.0);
      return true;
    case kind::kIf: {
      // The condition must not depend on the sources, and exactly one branch may. With two linear
      // branches, no single vector would describe the node.
      if (k.nbChildren(h) != 3 || linear(k.child(h, 0))) return false;
      const bool thenLinear = linear(k.child(h, 1));
      const bool elseLinear = linear(k.child(h, 2));
      if (thenLinear == elseLinear) return false;
      addVector(h, k.child(h, thenLinear ? 1 : 2), 1.0);
      return true;
    }
    case kind::kList:
      return true;
    default:
      return false;
  }
}

void DistanceDetection::makeDistance(NodeIndex list, NodeIndex expression) {
  const std::vector<double>& vector = coefficients_[expression];
  // tryLinear can accept a node without giving it a vector, as it does for kList. There is nothing
  // to build from such a node.
  if (vector.empty()) return;
  const std::vector<DistanceOccurrence>& occurrences = occurrences_[listPosition_[list]];
  // Terms are grouped by mode so that they are added in a fixed order of modes. Occurrences with
  // coefficient 0 are left out, and the clamp to 2 keeps the index within the three groups.
  std::vector<std::uint32_t> groups[3];
  for (std::uint32_t i = 0; i < occurrences.size(); ++i) {
    if (vector[i] != 0 || std::isnan(vector[i])) groups[std::min<std::uint32_t>(occurrences[i].mode, 2)].push_back(i);
  }
  // Route ends alone make no distance; at least one term between consecutive items is required.
  if (groups[DistanceElement::kBetween].empty()) return;
  auto distance = std::make_unique<ClassicDistanceFixedFields>(static_cast<std::int32_t>(domainSizeOf(list)), *kernel_);
  std::vector<std::uint32_t> elements;
  for (const std::vector<std::uint32_t>& group : groups) {
    for (const std::uint32_t i : group) {
      distance->addTerm(*distances_->elements()[occurrences[i].element], vector[i]);
      elements.push_back(occurrences[i].element);
    }
  }
  // Registration may return the id of an equal distance already held, since distances are
  // deduplicated. That is why users are checked for the id before it is added, and why the
  // expression is recorded on the stored object below.
  const std::uint32_t id = distances_->addDistance(std::move(distance));
  std::vector<std::vector<std::uint32_t>>& users = distances_->elementUsers();
  for (const std::uint32_t e : elements) {
    if (e >= users.size()) users.resize(e + 1);
    if (std::find(users[e].begin(), users[e].end(), id) == users[e].end()) users[e].push_back(id);
  }
  distances_->mapListToDistance(list, id);
  auto* stored = dynamic_cast<ClassicDistanceFixedFields*>(distances_->distances()[id].get());
  if (stored == nullptr) return;
  std::vector<ClassicDistanceFixedFields::Expression>& expressions = stored->expressions();
  const bool pure = pure_.test(expression);
  const auto found = std::find_if(expressions.begin(), expressions.end(),
                                  [&](const ClassicDistanceFixedFields::Expression& e) { return e.node == expression; });
  if (found != expressions.end()) {
    // An expression reported more than once stays pure only if all its reports were pure.
    found->pure = found->pure && pure;
  } else {
    expressions.push_back({expression, pure});
  }
}

// Occurrence i gives its source a 1 at index i, so with two sources 2 * s0 + s1 ends up as [2, 1].
// The list must have at least one occurrence, because the first one supplies the list node; the
// caller checks this.
void DistanceDetection::buildClassicDistancesOfList(std::uint32_t listPosition) {
  const std::vector<DistanceOccurrence>& occurrences = occurrences_[listPosition];
  resetLinearState();
  nbOccurrences_ = static_cast<std::uint32_t>(occurrences.size());
  for (std::uint32_t i = 0; i < occurrences.size(); ++i) {
    const NodeIndex s = occurrences[i].source;
    std::vector<double>& vector = coefficients_[s];
    if (vector.empty()) {
      vector.assign(nbOccurrences_, 0.0);
      touched_.push_back(s);
    }
    vector[i] = 1.0;
    pushPending(s);
    enterMaximal(s);
  }
  for (std::vector<NodeIndex>& bucket : pendingByRank_) {
    for (std::size_t i = 0; i < bucket.size(); ++i) {
      const NodeIndex h = bucket[i];
      // A source keeps its own vector.
      if (!coefficients_[h].empty()) continue;
      if (!tryLinear(h)) {
        coefficients_[h].clear();
        continue;
      }
      for (const NodeIndex c : kernel_->childrenOf(h)) {
        // The larger expression takes over from its linear children, so d0 + d1 yields one
        // distance and not three. When h is refused this step is skipped and the children remain
        // maximal.
        if (!coefficients_[c].empty()) maximal_.reset(c);
      }
      enterMaximal(h);
      pushPending(h);
    }
  }
  const NodeIndex list = occurrences.front().list;
  for (const NodeIndex e : maximalOrder_) {
    if (maximal_.test(e)) makeDistance(list, e);
  }
}

void DistanceDetection::buildClassicDistances() {
  for (std::uint32_t i = 0; i < occurrences_.size(); ++i) {
    if (!occurrences_[i].empty()) buildClassicDistancesOfList(i);
  }
  // Leaves no flags or vectors of the last list behind.
  resetLinearState();
}

// --- Distances derived from route dimensions

DimensionDistancesDetector::DimensionDistancesDetector(const KernelDag& kernel, RoutingDistances& distances,
                                                       bool subDagDimensionDistances, bool undirectedDistances)
    : kernel_(&kernel),
      distances_(&distances),
      builder_(kernel),
      subDagDimensionDistances_(subDagDimensionDistances),
      undirectedDistances_(undirectedDistances) {}

// The returned set is a member that the next call overwrites, so it must be used before another
// element's lists are asked for. An empty callback gives an empty set.
const std::set<NodeIndex>& DimensionDistancesDetector::listsOfElement(const DimensionListsOf& listsOf) {
  lists_.clear();
  if (listsOf) listsOf(lists_);
  return lists_;
}

std::vector<std::pair<std::uint32_t, std::vector<NodeIndex>>> DimensionDistancesDetector::groupBySize(
    const std::set<NodeIndex>& lists) const {
  // A distance is built for a fixed number of items, so lists with different domain sizes cannot
  // share one. The map returns the groups in rising size, which keeps the registration order
  // repeatable.
  std::map<std::uint32_t, std::vector<NodeIndex>> bySize;
  for (const NodeIndex list : lists) {
    const auto* s = list < kernel_->nbNodes ? dynamic_cast<const NodeCollectionStructure*>(kernel_->structure(list))
                                            : nullptr;
    if (s == nullptr) continue;  // not a list decision of this model
    bySize[s->domainSize].push_back(list);
  }
  return {bySize.begin(), bySize.end()};
}

void DimensionDistancesDetector::addDerived(std::unique_ptr<DistanceFixedFields> distance,
                                            const std::vector<NodeIndex>& lists) {
  const std::uint32_t id = distances_->addDistance(std::move(distance));
  for (const NodeIndex list : lists) distances_->mapListToDistance(list, id);
  if (!undirectedDistances_) return;
  // The undirected version is built over the stored distance, looked up by id, because the local
  // pointer has been moved away. The directed one must therefore be registered first.
  const std::uint32_t undirected =
      distances_->addDistance(std::make_unique<UndirectedDistanceFixedFields>(*distances_->distances()[id]));
  for (const NodeIndex list : lists) distances_->mapListToDistance(list, undirected);
}

void DimensionDistancesDetector::visitTimeWindows(const TimeWindowsFixedFields& element,
                                                  const DimensionListsOf& listsOf) {
  for (const auto& [size, lists] : groupBySize(listsOfElement(listsOf))) {
    addDerived(std::make_unique<TimeWindowsDistanceFixedFields>(static_cast<std::int32_t>(size), element), lists);
  }
}

// A list outside any collection family qualifies. Otherwise some family holding it must have at
// most one member missing from `lists`: with 5 members, 4 are enough and 3 are not.
bool DimensionDistancesDetector::qualifies(NodeIndex list, const std::set<NodeIndex>& lists) const {
  const KernelDag& k = *kernel_;
  bool inFamily = false;
  for (const NodeIndex parent : k.parentsOf(list)) {
    if (k.kind[parent] != kind::kCollectionFamily) continue;
    inFamily = true;
    std::uint32_t held = 0;
    for (const NodeIndex member : k.childrenOf(parent)) held += lists.count(member) != 0 ? 1u : 0u;
    if (held + 1 >= k.nbChildren(parent)) return true;
  }
  return !inFamily;
}

void DimensionDistancesDetector::visitUnrootedSubDag(const UnrootedSubDagFixedFields& element,
                                                     const DimensionListsOf& listsOf) {
  if (!subDagDimensionDistances_ || element.function == nullptr) return;
  // The function must read consecutive elements of its route, as travel
  // between visits does.
  if (!element.hasTwoPureListReads(builder_)) return;
  const std::vector<NodeIndex>& roots = element.function->roots;
  // A root without a constraint index counts as cost. A dimension whose roots are all constraints
  // says nothing about what travel costs and yields no distance.
  const bool hasCost = std::any_of(roots.begin(), roots.end(), [this](NodeIndex root) {
    return root >= kernel_->constraintIndex.size() || kernel_->constraintIndex[root] < 0;
  });
  if (!hasCost) return;
  const std::set<NodeIndex>& lists = listsOfElement(listsOf);
  // Every qualifying list would register the same distances again (they
  // are deduplicated), so one qualifying list is enough.
  const bool any = std::any_of(lists.begin(), lists.end(), [&](NodeIndex list) { return qualifies(list, lists); });
  if (!any) return;
  // All lists of the element are mapped here, including those that do not qualify themselves.
  for (const auto& [size, group] : groupBySize(lists)) {
    addDerived(std::make_unique<SubDagDimensionDistanceFixedFields>(static_cast<std::int32_t>(size), element), group);
  }
}

void detectRoutingDistances(const KernelDag& kernel, const RoutingDimensions& dimensions,
                            RoutingDistances& distances, bool subDagDimensionDistances, bool undirectedDistances,
                            std::ostream* log) {
  // The three detect calls fill the occurrences that all later steps depend on, and their order
  // fixes the order of the coefficients within a list.
  DistanceDetection detection(kernel, distances);
  distances.setKernel(kernel);
  detection.detectFunSums();
  detection.detectListAdjSums();
  detection.detectRouteEnds();
  // The distances derived from the route dimensions come before the
  // classic ones.
  DimensionDistancesDetector derived(kernel, distances, subDagDimensionDistances, undirectedDistances);
  for (const auto& element : dimensions.elements()) element->accept(derived, element->listsOf());
  // Gives every element registered so far a user list, even if it stays empty because no classic
  // distance uses the element.
  distances.elementUsers().resize(distances.elements().size());
  // makeDistance reads the pure flags, so they must be ready before the classic distances are
  // built.
  detection.computePureFlags();
  detection.buildClassicDistances();
  distances.printReport(log);
  // The report, the cache decision and the shrinking come last because they need the full set of
  // distances.
  distances.decideCache(log);
  distances.shrinkDistanceLists();
}

}  // namespace vorlan
