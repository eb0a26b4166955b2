// Detection of precedence-packing families on the presolved graph, once
// per solve: collection families whose collections take the blocks
// 0 .. n - 1 in period order, with precedences
//   find(F, a) <= find(F, b)                 (or find(F, b) >= find(F, a))
//   find(F, a) <= min(find(F, b1), ...)       (a before every bi)
//   find(F, a) >= max(find(F, b1), ...)       (every bi before a)
// stated as constraints (either way round), a and b boolean or integer
// constants. A constant outside 0 .. n - 1 names no block: such a
// precedence is ignored.
//
// When some family was found, the allocation costs follow: an objective
// sum (or scalar sum) whose operands include sum(S, i => A[i]) over
// collections S of a family, A a constant array of at least n values,
// gives the family the costs of its blocks (read from the array of the
// first collection that is not the dummy set), the objective's direction,
// the model type (partition, or disjoint with no dummy set) and the dummy
// set: for a partition, the last collection when the objective does not
// read it. A family needs a cost array on every collection but the dummy
// one; a family of a single collection whose dummy set is 0 gets none.
//
// The detector lives during the environment's detection step only; the
// environment takes the families out and hands them to the fixed fields.
// Traces on the "ls" channel from verbosity 2.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"

namespace vorlan {

class PDag;

class PrecedencePackingDetector {
public:
  explicit PrecedencePackingDetector(PDag& model) : model_(&model) {}

  // The whole step: the heading, both precedence searches and the report,
  // then the allocation costs when some family was found.
  void detect();

  void detectPrecedences();
  void detectMinMaxPrecedences();
  void reportFamilies() const;
  void detectAllocationCosts();
  void reportAllocationCosts() const;

  // The row of a family node, created when the node is new.
  std::uint32_t familyRow(std::uint32_t familyNode);
  // Records that the block of findA goes no later than the block of findB.
  void addPrecedence(std::uint32_t row, std::uint32_t findA, std::uint32_t findB);
  // Model type and dummy set of the family from the objective node.
  void detectModelType(std::uint32_t familyNode, std::uint32_t objectiveNode);

  const std::vector<PrecedencePackingFamily>& families() const noexcept { return families_; }
  std::vector<PrecedencePackingFamily> takeFamilies() { return std::move(families_); }

private:
  // The value of a find's constant operand as a block of the family, -1
  // when it names none.
  std::int64_t blockOf(std::uint32_t row, std::uint32_t find) const;
  // find(F, c) over a collection family with a boolean or integer constant
  // c: F, else -1.
  std::int64_t findFamily(std::uint32_t node) const;
  // sum(S, i => A[i]): the set node S and the array A, else false.
  bool costTerm(std::uint32_t node, std::uint32_t& set, std::uint32_t& array) const;
  bool dependsOn(std::uint32_t from, std::uint32_t target) const;

  PDag* model_;
  std::vector<PrecedencePackingFamily> families_;
  std::map<std::uint32_t, std::uint32_t> familyIndex_;
  // Per row and collection position, the cost array (-1 for none).
  std::vector<std::vector<std::int64_t>> costSlots_;
};

}  // namespace vorlan
