// Operand scheduling: which operands of a node must be translated before
// the node itself, pushed on the translation stack by scheduleNode.
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

bool SchedulingTranslator::scheduleAllOperands(PNode node) {
  const std::uint32_t count = node.operandCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!scheduleNode(node.operand(i))) return false;
  }
  return true;
}

}  // namespace vorlan
