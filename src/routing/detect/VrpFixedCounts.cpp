// Routes whose number of visits the presolve fixed: where every feasible
// route of a list holds m customers (a visit limit every route must fill),
// the presolve writes count(L) as m, so that a route distance sums over the
// constant range(0, m - 1) and the last element is read as L[m - 1]. Those
// reads are written back as range(0, count(L) - 1) and L[count(L) - 1],
// the forms the other passes read; on every feasible route both give the
// same value.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace vrp_fixed_counts_detail {

// An integral constant.
std::optional<std::int64_t> intConstant(PNode n) {
  if (n.type() != kind::kConstant) return std::nullopt;
  const double v = n.value();
  if (v != std::floor(v) || std::fabs(v) > 2147483647.0) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The count of `list` when its bounds fix it to m with 1 < m < n, n the
// list's number of values.
PNode fixedCountOf(PNode list, std::int64_t& m) {
  const std::int64_t n = collectionDomainSizeOf(list);
  for (const PNode c : parentsOf(list)) {
    if (c.type() != kind::kCount || c.operandCount() != 1) continue;
    if (!(c.lower() == c.upper()) || std::floor(c.lower()) != c.lower()) continue;
    m = static_cast<std::int64_t>(c.lower());
    if (m > 1 && m < n) return c;
  }
  return PNode{};
}

}  // namespace vrp_fixed_counts_detail

void VrpDetector::restoreFixedCounts() {
  using namespace vrp_fixed_counts_detail;
  const std::uint32_t nodes = dag_->nodeCount();
  for (std::uint32_t k = 0; k < nodes; ++k) {
    const PNode list = dag_->node(k);
    if (list.type() != kind::kList) continue;
    std::int64_t m = 0;
    const PNode count = fixedCountOf(list, m);
    if (count.isEmpty()) continue;
    PNode last;  // count(L) - 1, made on first use
    const auto lastPosition = [&]() {
      if (last.isEmpty()) {
        last = dag_->addNode(kind::kSum, subvalue::kInt);
        last.addOperand(count);
        dag_->setValue(last.index, -1.0);
        settleFromOperands(last);
      }
      return last;
    };
    std::vector<PNode> readers;
    for (const PNode p : parentsOf(list)) readers.push_back(p);
    for (const PNode p : readers) {
      if (p.type() == kind::kListAdjSum && p.operandCount() == 3 && p.operand(1) == list) {
        const PNode range = p.operand(0);
        if (range.type() != kind::kRange || range.operandCount() != 2) continue;
        const std::optional<std::int64_t> start = intConstant(range.operand(0));
        const std::optional<std::int64_t> end = intConstant(range.operand(1));
        if (!start || *start != 0 || !end || *end != m - 1) continue;
        const PNode walk = dag_->addNode(kind::kRange, subvalue::kInt);
        walk.addOperand(range.operand(0));
        walk.addOperand(lastPosition());
        settleFromOperands(walk);
        const PNode function = p.operand(2);
        resetNodeWith(p, kind::kListAdjSum, p.subValueType(), [&]() {
          p.addOperand(walk);
          p.addOperand(list);
          p.addOperand(function);
        });
        settleFromOperands(p);
      } else if (p.type() == kind::kAt && p.operandCount() == 2 && p.operand(0) == list) {
        const std::optional<std::int64_t> position = intConstant(p.operand(1));
        if (!position || *position != m - 1) continue;
        resetNodeWith(p, kind::kAt, p.subValueType(), [&]() {
          p.addOperand(list);
          p.addOperand(lastPosition());
        });
        settleFromOperands(p);
      }
    }
  }
}

}  // namespace vorlan
