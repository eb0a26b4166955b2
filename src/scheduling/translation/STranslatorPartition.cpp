// Partition, disjointness and cover of collections: a node of one of the
// three relations that must hold becomes one engine constraint over the
// engine variables of its collections and stands for the constant 1.
//
// The collections are all list decisions or all set decisions. An array
// that mixes the two, holds anything else, or whose collections range over
// different universes has no engine constraint: the node is left
// untranslated (the driver lifts it or stops).
#include <cstdint>
#include <type_traits>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/variables/SCollectionMembership.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_partition {

using scollection::universeOf;

// The engine variables of the collections, in operand order; empty when
// one has none, or when their universes differ.
template <class C>
std::vector<C*> collectionVars(const SchedulingTranslator& t, PNode array, NodeKind kind) {
  std::vector<C*> vars;
  for (std::uint32_t i = 0; i < array.operandCount(); ++i) {
    const PNode c = array.operand(i);
    if (c.type() != kind || !t.hasNodeObject(c)) return {};
    C* v = nullptr;
    if constexpr (std::is_same_v<C, SListVar>) {
      v = t.listVarOf(c);
    } else {
      v = t.setVarOf(c);
    }
    if (v == nullptr || (!vars.empty() && universeOf(*v) != universeOf(*vars.front()))) return {};
    vars.push_back(v);
  }
  return vars;
}

template <class C>
bool postRelation(SModel& m, NodeKind relation, const std::vector<C*>& vars) {
  if (vars.empty()) return false;
  switch (relation) {
    case kind::kPartition:
      m.postCollectionPartition(vars);
      return true;
    case kind::kDisjoint:
      m.postCollectionDisjoint(vars);
      return true;
    case kind::kCover:
      m.postCollectionCover(vars);
      return true;
    default:
      return false;
  }
}

}  // namespace translator_partition

SObject* SchedulingTranslator::translateCollectionRelation(PNode node) {
  if (node.lower() != 1.0 || node.upper() != 1.0) return nullptr;
  if (node.operandCount() < 1) return nullptr;
  const PNode array = node.operand(0);
  if (array.operandCount() == 0) return nullptr;
  const NodeKind k = array.operand(0).type();
  bool posted = false;
  if (k == kind::kList) {
    posted = translator_partition::postRelation(
        model(), node.type(), translator_partition::collectionVars<SListVar>(*this, array, kind::kList));
  } else if (k == kind::kSet) {
    posted = translator_partition::postRelation(
        model(), node.type(), translator_partition::collectionVars<SSetVar>(*this, array, kind::kSet));
  }
  return posted ? model().getIntegerConstant(1) : nullptr;
}

}  // namespace vorlan
