// Translation of one condensed model node into the engine expression that
// computes it.
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

bool SchedulingTranslator::buildNode(PNode node) {
  if (SCondenser::CPNode* by = isCapturedNode(node) ? capturingNodeOf(node) : nullptr) {
    (void)by;
  }
  return false;
}

}  // namespace vorlan
