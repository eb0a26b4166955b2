// The cost of a list's sequence under a constant transition matrix:
// R = M[l0][l1] + M[l1][l2] + ... (0 for fewer than two elements).
//
// While the list is built, R is bounded from both sides: the ranked head's
// own cost plus the cheapest (dearest) continuation of the least (greatest)
// possible length, read from two pools of the unranked elements kept sorted
// by the ends of their outgoing rows. Candidates whose transition from the
// last ranked element alone would exceed R's maximum are removed. Every sum
// saturates, so entries at the infinities never wrap.
//
// The continuation bounds assume that no transition is negative (a longer
// list never costs less); over a matrix with negative entries only the cost
// of a complete list is published.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SConstantMatrix;
class SIntegerVar;
class SListVar;

class SIntegerMatrixSumExpr final : public SIntegerRangeExpr {
 public:
  // Makes the result present and non-negative when the matrix has no
  // negative entry.
  SIntegerMatrixSumExpr(SModel& model, SConstantMatrix* matrix, SListVar* list);

  int exprKind() const override { return 26; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  // Listener routines.
  bool propagatePresence();
  bool propagateOrder();
  bool propagateResult();
  void propagateNext();
  bool propagateCount();

  bool lowerBound();
  bool upperBound();
  bool pruneCandidates();
  // Accounts for the elements ranked since the last call.
  void recomputeHead();

  // The range of the cost of the transition leaving e.
  SIntRange rowRange(std::uint32_t e) const;
  // M[a][b] through the matrix's index remapping.
  std::int64_t transition(std::uint32_t a, std::uint32_t b) const;
  // The transition cost seen by the path bound over the required elements.
  std::int64_t pathCost(std::uint32_t a, std::uint32_t b) const;
  std::int64_t minLength() const;
  std::int64_t maxLength() const;
  void sortPools();

  SConstantMatrix* matrix;
  SListVar* list;
  SIntegerVar* sizeVar = nullptr;
  // No entry of the matrix is negative.
  bool nonNegative = true;
  // The path bound may use M[a][b] for required a, b that are not adjacent
  // (no detour is cheaper than a direct transition).
  bool detoursCostMore = false;
  // Every element that can still belong to the list is required: the
  // required elements are the whole list, consecutive.
  bool requiredIsWhole = false;
  std::int64_t lastSizeMin = 0;
  std::int64_t lastSizeMax = 0;

  std::int64_t headSum = 0;
  std::int64_t headLength = 0;
  std::int64_t uniformValue = 0;
  std::uint8_t uniform = 0;
  std::vector<std::uint64_t> minPool;
  std::vector<std::uint64_t> maxPool;

  std::int64_t savedHeadSum = 0;
  std::int64_t savedHeadLength = 0;
  std::int64_t savedUniformValue = 0;
  std::uint8_t savedUniform = 0;
  std::vector<std::uint64_t> savedMinPool;
  std::vector<std::uint64_t> savedMaxPool;
  std::int64_t savedLastSizeMin = 0;
  std::int64_t savedLastSizeMax = 0;
};

}  // namespace vorlan
