// The inequality-couple simplifier: two required inequalities a <= b and
// b <= a state a = b.
//
// Two forms are rewritten. Separate comparisons (leq, geq, or their double
// forms), each a constraint or known true (bounds [1, 1]), stating a <= b
// and b <= a: a new equality eq(a, b) (double_eq for the double forms) is
// added with bounds [1, 1], as a constraint when one of the comparisons was
// one, and the comparisons are removed when nothing else reads them. An `and` of exactly the two comparisons is
// reset in place to the equality, keeping its parents and its roles.
// Strict comparisons are never paired.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class InequalityCoupleSimplifier final : public PAction<void> {
public:
  explicit InequalityCoupleSimplifier(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "InequalityCoupleSimplifier"; }

private:
  // Ordered pair (a, b) of node indices -> the comparisons stating a <= b.
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& p) const noexcept {
      return std::hash<std::uint64_t>()((std::uint64_t{p.first} << 32) | p.second);
    }
  };
  using CoupleMap = std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, std::vector<PNode>, PairHash>;

  // Adds an equality for every key (a, b), a before b, whose reverse key is
  // present too; the comparisons of both keys go to the removal list.
  void pairCouples(const CoupleMap& couples, NodeKind equality);

  PDag* dag_;                  // not owned
  CoupleMap integerCouples_;   // leq / geq, within one run
  CoupleMap floatCouples_;     // double_leq / double_geq, within one run
  std::vector<PNode> removals_;  // within one run
};

}  // namespace vorlan
