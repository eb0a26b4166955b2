// The translation driver: the passes over condensed nodes, objectives and
// remaining model nodes, the explicit-stack walk that translates one node
// with everything it needs, and the rules that decide whether a node is
// translated, lifted or stops the translation.
#include "scheduling/translation/SchedulingTranslator.h"

#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace translator_driver {

// Whether the node's interval domain says it is surely present.
bool isSurelyPresent(PNode node) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
  return domain != nullptr && domain->bounds().void_.lo == 0.0 && domain->bounds().void_.hi == 0.0;
}

// The kinds the per-node translation handles whatever their operands' types.
bool isTranslatableKind(NodeKind k) {
  if (k >= 3 && k <= 25) return true;
  if (k >= 28 && k <= 46) return true;
  if (k >= 51 && k <= 54) return true;
  if (k >= 114 && k <= 118) return true;
  switch (k) {
    case 48:
    case 70:
    case 82:
    case 83:
    case 84:
    case 86:
    case 93:
    case 94:
    case 121:
    case 122:
    case 124:
    case 125:
    case 126:
    case 128:
      return true;
    default:
      return false;
  }
}

}  // namespace translator_driver

bool SchedulingTranslator::isTranslatable(PNode node) const {
  if (node.isFailable()) return false;
  if (isCapturedNode(node)) return true;
  const NodeKind k = node.type();
  if (translator_driver::isTranslatableKind(k)) return true;
  switch (k) {
    case kind::kRange:
      return translator_driver::isSurelyPresent(node);
    case kind::kFunSum:
    case kind::kAggregateSum:
    case kind::kFunMin:
    case kind::kAggregateMin:
    case kind::kFunMax:
    case kind::kAggregateMax:
    case kind::kCompactArray:
      return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
    default:
      return false;
  }
}

bool SchedulingTranslator::canLift(PNode node) const {
  const NodeValueType valueType = nodeValueTypeOf(node.type());
  if (valueType != NodeValueType::Scalar) {
    if (valueType != NodeValueType::Interval || !translator_driver::isSurelyPresent(node)) return false;
  }
  if (settings_.liftMode == 1) return !node.isFailable();
  return settings_.liftMode == 2;
}

void SchedulingTranslator::mapCapturedNodes() {
  for (const std::unique_ptr<SCondenser::CPNode>& cp : condenser_.cpNodes) {
    for (const PNode node : cp->defined) {
      const auto it = capturedNodes_.find(node);
      if (it == capturedNodes_.end()) {
        capturedNodes_.emplace(node, cp.get());
      } else if (it->second->kind() < cp->kind()) {
        it->second = cp.get();
      }
    }
  }
}

}  // namespace vorlan
