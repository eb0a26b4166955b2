// Proves a light DFF convex by the composition rules of disciplined convex
// programming.
//
// Every node gets a curvature label, bottom-up over the graph's order, from
// its operands' labels, its type and the node bounds (which give the signs
// the rules need: |g| of a non-negative g, g^3 of a non-positive g, a
// product with a constant factor of known sign). The problem is proven
// convex when every constraint defines a convex set (a convex side below a
// concave one, or affine equalities) and every objective is convex when
// minimised, concave when maximised. A failed proof says nothing: the
// problem may still be convex, and the check answers "inconclusive".
//
// With `integersFixed` the integer decisions count as constants (the
// problem left once the integers are fixed); otherwise as affine decisions
// (the continuous relaxation).
//
// Linear in nodes plus links.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class LightDff;

// The curvature of a node, with its code in `labels`.
enum class Curvature : std::int32_t {
  Constant = 0,
  Affine = 1,
  Convex = 2,
  Discontinuous = 3,  // a piecewise function with a jump
  Concave = 4,
  Undetermined = 5,
  Unset = 6,
};

// The text of a check result: "convex" (0), "inconclusive" (1), and
// "XXXXXXXXXXX" for any other value.
const char* convexityName(int result) noexcept;

class ConvexityChecker {
public:
  // Points to `dff`, which must outlive the checker and stay unchanged
  // while it checks.
  ConvexityChecker(const LightDff& dff, bool integersFixed);

  // Labels every node and returns 0 when the problem is proven convex, 1
  // otherwise.
  int check();

  // Labels 0, 1, 2 (convex or affine) and 0, 1, 4 (concave or affine).
  static bool isConvexLabel(std::int32_t label) noexcept { return label == 0 || label == 1 || label == 2; }
  static bool isConcaveLabel(std::int32_t label) noexcept { return label == 0 || label == 1 || label == 4; }

  // One label per node after check() (all Unset before).
  const std::vector<std::int32_t>& labels() const noexcept { return labels_; }
  Curvature curvature(std::uint64_t node) const { return static_cast<Curvature>(labels_[node]); }

private:
  std::int32_t constraintLabel(std::uint64_t node) const;
  std::int32_t nodeLabel(std::uint64_t node) const;
  std::int32_t typeLabel(std::uint64_t node) const;
  std::int32_t sumLabel(std::uint64_t node, bool scaled) const;
  std::int32_t minLabel(std::uint64_t node, bool scaled) const;
  std::int32_t maxLabel(std::uint64_t node, bool scaled) const;
  std::int32_t productLabel(std::uint64_t node) const;
  std::int32_t divisionLabel(std::uint64_t node) const;
  std::int32_t powerLabel(std::uint64_t node) const;
  std::int32_t absLabel(std::uint64_t node) const;
  std::int32_t piecewiseLabel(std::uint64_t node) const;
  // The label of term k of a sum, minimum or maximum: swapped for a
  // negative coefficient of a scaled node.
  std::int32_t termLabel(std::uint64_t node, std::uint64_t k, bool scaled) const;
  // Bounds of term k (the coefficient applied for a scaled node).
  double termLower(std::uint64_t node, std::uint64_t k, bool scaled) const;
  double termUpper(std::uint64_t node, std::uint64_t k, bool scaled) const;
  std::int32_t label(std::uint64_t node) const { return labels_[node]; }

  const LightDff* dff_;
  std::vector<std::int32_t> labels_;
  std::uint8_t integersFixed_;
};

}  // namespace vorlan
