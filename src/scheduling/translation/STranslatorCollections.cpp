// Translation of the size of a collection or an interval: count(x).
//
// The size of a list or set is the collection variable's own count
// variable (built once per collection and shared by every reader), or a
// constant once the content is decided; count of an interval is its
// length, 0 when the interval is absent.
#include <cstdint>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_collections {

SIntervalVar* intervalOf(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Interval) return nullptr;
  return static_cast<SIntervalVar*>(object);
}

}  // namespace translator_collections

SIntegerVar* SchedulingTranslator::translateCount(PNode node) {
  if (node.operandCount() != 1) return nullptr;
  const PNode x = node.operand(0);
  if (!hasNodeObject(x)) return nullptr;
  SModel& m = model();
  switch (nodeValueTypeOf(x.type())) {
    case NodeValueType::Interval: {
      SIntervalVar* a = translator_collections::intervalOf(engineObjectOf(x));
      if (a == nullptr) return nullptr;
      return m.createEnumValueExpr(m.createIntervalLength(a), 0);
    }
    case NodeValueType::Set: {
      SSetVar* s = setVarOf(x);
      if (s == nullptr) return nullptr;
      if (s->isFixed()) return m.getIntegerConstant(s->getRequiredCount());
      return s->countVar();
    }
    case NodeValueType::List: {
      SListVar* l = listVarOf(x);
      if (l == nullptr) return nullptr;
      // Decided content: every possible value is ranked or absent.
      if (l->isFixed()) return m.getIntegerConstant(static_cast<std::int64_t>(l->domain.headSize()));
      return l->countVar();
    }
    default:
      return nullptr;
  }
}

}  // namespace vorlan
