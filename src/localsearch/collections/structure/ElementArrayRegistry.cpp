/*
 * Scans the kernel graph for aggregates over a set or list whose function body reads a constant
 * array at the element, and records those reads per collection. build() tests the shape of each
 * candidate and hands matches to registerRead(), which resolves the indexed array, measures its
 * extremes and stores it in arrays_. The rows of arraysOf_ hold positions in arrays_, so
 * collections can share one entry and be compared by position. The queries read these two members
 * and find nothing until build() has run.
 */
#include "localsearch/collections/structure/ElementArrayRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace element_array_registry {

// Keep these kinds in step with the list at the start of build(): a kind added only here would be
// missed in a model that has no other aggregate.
bool isAggregate(std::uint8_t k) {
  return k == kind::kFunSum || k == kind::kFunProduct || k == kind::kFunMin || k == kind::kFunMax ||
         k == kind::kFunAnd || k == kind::kFunOr || k == kind::kFunXor;
}

bool isIntegerConstant(const KernelDag& kernel, NodeIndex node) {
  if (kernel.kind[node] != kind::kConstant || kernel.valueType[node] == KernelDag::kFloatType) return false;
  // The casts to std::int64_t in registerRead() lose no fraction because only finite whole values
  // pass here.
  const double v = kernel.extraAsDouble(node);
  return std::isfinite(v) && v == std::trunc(v);
}

// The number of elements of an array node: its children for an array of
// arrays (or of scalars), its constants for a constant array; 0 otherwise.
std::uint32_t elementCount(const KernelDag& kernel, NodeIndex array) {
  const std::uint8_t k = kernel.kind[array];
  if (k == kind::kConstArray) {
    const auto* s = dynamic_cast<const NodeConstArrayStructure*>(kernel.structure(array));
    // A missing structure counts as zero elements, so the bounds test in elementAt() rejects every
    // index before the structure is dereferenced there.
    return s == nullptr ? 0 : static_cast<std::uint32_t>(s->constants().size());
  }
  if (k == kind::kArray || k == kind::kArrayOfArrays) return kernel.nbChildren(array);
  return 0;
}

// The element of `array` at the index values, nothing when a value is
// outside its array or the element is not a constant.
std::optional<double> elementAt(const KernelDag& kernel, NodeIndex array, const std::vector<std::int64_t>& at) {
  NodeIndex node = array;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::int64_t i = at[k];
    if (i < 0 || static_cast<std::uint64_t>(i) >= elementCount(kernel, node)) return std::nullopt;
    if (kernel.kind[node] == kind::kConstArray) {
      // Elements of a constant array are plain numbers, so an index left over after this one has
      // nothing to apply to.
      if (k + 1 != at.size()) return std::nullopt;
      return static_cast<const NodeConstArrayStructure*>(kernel.structure(node))->constants()[static_cast<std::size_t>(i)];
    }
    node = kernel.child(node, static_cast<std::uint32_t>(i));
  }
  if (kernel.kind[node] == kind::kConstant) return kernel.extraAsDouble(node);
  return std::nullopt;
}

}  // namespace element_array_registry

double ElementArray::at(std::uint32_t i) const {
  // Indices start from `array`, which registerRead() has already moved past the constants before
  // the argument. For m[2][i][0], `array` is m[2] and at(5) looks up {5, 0}.
  std::vector<std::int64_t> indices{static_cast<std::int64_t>(i)};
  indices.insert(indices.end(), after.begin(), after.end());
  const std::optional<double> v = element_array_registry::elementAt(*kernel, array, indices);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

void ElementArrayRegistry::build() {
  const KernelDag& kernel = *kernel_;
  bool any = false;
  for (const std::uint8_t k : {kind::kFunSum, kind::kFunProduct, kind::kFunMin, kind::kFunMax, kind::kFunAnd,
                               kind::kFunOr, kind::kFunXor}) {
    // The count table may be shorter than the kind's number, hence the size test before the
    // lookup.
    any = any || (k < kernel.nbNodesByKind.size() && kernel.nbNodesByKind[k] > 0);
  }
  if (!any) return;
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    if (!element_array_registry::isAggregate(kernel.kind[n]) || kernel.nbChildren(n) < 2) continue;
    const NodeIndex c = kernel.child(n, 0);
    if (kernel.kind[c] != kind::kList && kernel.kind[c] != kind::kSet) continue;
    const NodeIndex f = kernel.child(n, 1);
    if (kernel.kind[f] != kind::kFunction || kernel.nbChildren(f) < 2) continue;
    const NodeIndex argument = kernel.child(f, 0);
    const NodeIndex body = kernel.child(f, 1);
    if (kernel.kind[body] != kind::kAt || kernel.nbChildren(body) < 2) continue;
    if (kernel.valueType[argument] == KernelDag::kFloatType) continue;
    const NodeIndex base = kernel.child(body, 0);
    if (!kernel.constantArrays.test(base)) continue;
    std::uint32_t arguments = 0;
    std::uint32_t position = 0;
    bool shape = true;
    for (std::uint32_t p = 1; p < kernel.nbChildren(body) && shape; ++p) {
      const NodeIndex x = kernel.child(body, p);
      if (x == argument) {
        ++arguments;
        // Operand 0 of the read is the base array, so index positions are one less than child
        // positions: in m[2][i][0] the argument is child 2 and gets position 1.
        position = p - 1;
      } else if (!element_array_registry::isIntegerConstant(kernel, x)) {
        shape = false;
      }
    }
    // A read such as w[i][i] counts two arguments and one with only constant indices counts none;
    // neither is a row of elements addressed by the argument.
    if (!shape || arguments != 1) continue;
    registerRead(n, c, body, position);
  }
}

void ElementArrayRegistry::registerRead(NodeIndex function, NodeIndex collection, NodeIndex access,
                                        std::uint32_t argumentIndex) {
  const KernelDag& kernel = *kernel_;
  if (!fixedFields_->allSets.containsNode(collection) && !fixedFields_->allLists.containsNode(collection)) return;
  ElementArray d;
  d.kernel = kernel_;
  d.function = function;
  d.access = access;
  d.base = kernel.child(access, 0);
  d.indexCount = kernel.nbChildren(access) - 1;
  d.argumentIndex = argumentIndex;
  // Down to the array the argument indexes, through the constants before it.
  NodeIndex array = d.base;
  for (std::uint32_t p = 0; p < argumentIndex; ++p) {
    const auto i = static_cast<std::int64_t>(kernel.extraAsDouble(kernel.child(access, p + 1)));
    // A constant array keeps its elements in its structure rather than as child nodes, so the
    // descent cannot pass through one. Returning here leaves no row behind for the collection.
    if (i < 0 || static_cast<std::uint64_t>(i) >= element_array_registry::elementCount(kernel, array) ||
        kernel.kind[array] == kind::kConstArray) {
      return;
    }
    array = kernel.child(array, static_cast<std::uint32_t>(i));
  }
  d.array = array;
  d.size = element_array_registry::elementCount(kernel, array);
  // These constants are not range-checked here; one outside its array makes at() return NaN, which
  // the scan below turns into a rejection.
  for (std::uint32_t p = argumentIndex + 1; p < d.indexCount; ++p) {
    d.after.push_back(static_cast<std::int64_t>(kernel.extraAsDouble(kernel.child(access, p + 1))));
  }
  const auto* shape = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(collection));
  // Tested before the search for an equal array, because a registered array may be long enough for
  // one collection and too short for another.
  if (shape == nullptr || d.size < shape->domainSize) return;
  // This creates the row if it is absent, so the rejection path below has to erase a row that is
  // still empty.
  std::vector<std::uint64_t>& rows = arraysOf_[collection];
  const std::uint32_t same = findSame(d);
  if (same != kNone) {
    // Several aggregates over one collection may read the same array; the search keeps each
    // position in the row once.
    if (std::find(rows.begin(), rows.end(), same) == rows.end()) rows.push_back(same);
    return;
  }
  double lo = d.at(0);
  double hi = lo;
  // An array of size 0 also ends up here as undefined, since at(0) finds no element and returns
  // NaN.
  bool undefined = std::isnan(lo);
  for (std::uint32_t i = 1; i < d.size; ++i) {
    const double v = d.at(i);
    undefined = undefined || std::isnan(v);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  if (undefined) {
    // Erasing invalidates `rows`, so it must not be used after this. A row that already lists
    // other arrays is kept.
    if (rows.empty()) arraysOf_.erase(collection);
    return;
  }
  d.minimum = lo;
  d.maximum = hi;
  // The position is taken before the append, so it is the index the new entry is about to receive.
  rows.push_back(arrays_.size());
  arrays_.push_back(std::move(d));
}

std::uint32_t ElementArrayRegistry::findSame(const ElementArray& d) const {
  // The result is a position in arrays_, the same numbering the rows use; it stays valid because
  // entries are only ever appended.
  for (std::size_t i = 0; i < arrays_.size(); ++i) {
    const ElementArray& a = arrays_[i];
    if (a.base != d.base || a.argumentIndex != d.argumentIndex || a.after.size() != d.after.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < a.after.size() && same; ++k) {
      same = static_cast<std::uint32_t>(a.after[k]) == static_cast<std::uint32_t>(d.after[k]);
    }
    if (same) return static_cast<std::uint32_t>(i);
  }
  return kNone;
}

std::uint32_t ElementArrayRegistry::arrayCount(NodeIndex collection) const {
  const auto it = arraysOf_.find(collection);
  return it == arraysOf_.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

std::uint32_t ElementArrayRegistry::maxArrays() const {
  std::uint32_t m = 0;
  for (const auto& [collection, rows] : arraysOf_) m = std::max(m, static_cast<std::uint32_t>(rows.size()));
  return m;
}

void ElementArrayRegistry::commonArrays(NodeIndex a, NodeIndex b, std::uint32_t c, RandomGenerator& random,
                                        std::vector<std::uint32_t>& out) const {
  out.clear();
  // For c of at least 1, passing this test means both collections have a row, which the at()
  // lookups below need.
  if (arrayCount(a) < c || arrayCount(b) < c) return;
  const std::vector<std::uint64_t>& rowsA = arraysOf_.at(a);
  const std::vector<std::uint64_t>& rowsB = arraysOf_.at(b);
  for (const std::uint64_t x : rowsA) {
    if (std::find(rowsB.begin(), rowsB.end(), x) != rowsB.end()) out.push_back(static_cast<std::uint32_t>(x));
  }
  if (out.size() < c) {
    out.clear();
    return;
  }
  if (out.size() > c) {
    const auto n = static_cast<std::uint32_t>(out.size());
    // A partial shuffle that settles only the first c places. With 3 common arrays and c = 2,
    // place 0 swaps with one of places 0 to 2, place 1 with one of 1 to 2, and the third is cut
    // off. The result is then no longer in a's order.
    for (std::uint32_t i = 0; i < c; ++i) std::swap(out[i], out[i + random.below(n - i)]);
    out.resize(c);
  }
}

}  // namespace vorlan
