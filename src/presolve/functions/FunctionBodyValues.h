// Numeric evaluation of a collected, closed lambda body for one argument
// value at a time, as doubles with NaN standing for an undefined value.
//
// The driver walks the body's `order` from its last entry (the argument) to
// its first (the result): for entry i it sets slots[node] = i and stores
// evaluateNode(node, x) in values[i]; the body's value for x is values[0].
// Since `order` puts every node before its operands, each operand's slot
// holds its value for the current x when its users are evaluated, and the
// storage is reused from one x to the next.
//
// Arithmetic, logical and comparison kinds and `at` over constant arrays
// are evaluated; every other kind gives NaN, which makes the body unusable
// for tabulation. The rounding kinds give -2^63, the integer undefined
// code, for an undefined or out-of-range result.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

struct FunctionBody;

struct FunctionBodyValues {
  explicit FunctionBodyValues(const FunctionBody& body);

  // The value of `node` for the argument value x, from the values its
  // operands hold in their slots. An `at` node must have an entry in
  // atArrays (std::out_of_range otherwise); an operand without a slot reads
  // as undefined.
  double evaluateNode(PNode node, double x) const;

  const std::vector<PNode>& order;
  const std::unordered_map<std::uint32_t, PNode>& atArrays;
  // One slot per entry of order.
  std::vector<double> values;
  // Node index -> position of the node in order.
  std::unordered_map<std::uint32_t, std::uint64_t> slots;
  std::uint32_t count;

private:
  double operandValue(PNode node, std::uint32_t i) const;
  double lookup(PNode at) const;
};

}  // namespace vorlan
