// The distinct constant arrays the model reads at the element of a function
// applied over a collection decision, such as w in sum(S, i => w[i]), each
// with its smallest and largest element, registered per collection; and the
// arrays two collections have in common.
//
// An aggregate over a collection (fun_sum, fun_product, fun_min, fun_max,
// fun_and, fun_or, fun_xor over a set or a list) qualifies when its
// function's body is an `at` read of a constant array whose index operands
// are the function's argument once and integer constants otherwise, every
// constant before the argument inside the array it indexes, and the array
// the argument indexes holds at least as many elements as the collection
// can hold values. Two reads of the same base array with the argument at
// the same position and the same constants after it are one array. An
// array with a NaN element is not registered.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;

struct ElementArray {
  const KernelDag* kernel = nullptr;
  std::uint32_t function = 0;       // the aggregate that first registered it
  std::uint32_t access = 0;         // the `at` node
  std::uint32_t base = 0;           // its array operand
  std::uint32_t indexCount = 0;     // its index operands
  std::uint32_t argumentIndex = 0;  // which index operand is the argument
  std::uint32_t array = 0;          // the (sub-)array the argument indexes
  std::uint32_t size = 0;           // its number of elements
  double minimum = 0;
  double maximum = 0;
  // The constant index operands after the argument.
  std::vector<std::int64_t> after;

  // Element i of the read: the argument at i, the other indices as read.
  double at(std::uint32_t i) const;
};

class ElementArrayRegistry {
public:
  static constexpr std::uint32_t kNone = 4294967295u;

  ElementArrayRegistry(const KernelDag& kernel, const CollectionVarFixedFields& fixedFields)
      : kernel_(&kernel), fixedFields_(&fixedFields) {}

  void build();
  std::uint32_t arrayCount(NodeIndex collection) const;
  // The registered array that is the same as `d`, kNone when none.
  std::uint32_t findSame(const ElementArray& d) const;
  // The arrays of a (in a's order) that b has too: exactly c of them (a
  // uniform choice when there are more), or none.
  void commonArrays(NodeIndex a, NodeIndex b, std::uint32_t c, RandomGenerator& random,
                    std::vector<std::uint32_t>& out) const;
  // The largest number of arrays of one collection.
  std::uint32_t maxArrays() const;

  const std::vector<ElementArray>& arrays() const noexcept { return arrays_; }
  const std::unordered_map<std::uint32_t, std::vector<std::uint64_t>>& arraysOf() const noexcept { return arraysOf_; }

private:
  void registerRead(NodeIndex function, NodeIndex collection, NodeIndex access, std::uint32_t argumentIndex);

  const KernelDag* kernel_;
  const CollectionVarFixedFields* fixedFields_;
  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> arraysOf_;
  std::vector<ElementArray> arrays_;
};

}  // namespace vorlan
