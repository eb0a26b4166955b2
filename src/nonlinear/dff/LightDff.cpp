#include "nonlinear/dff/LightDff.h"

#include <array>
#include <utility>

namespace vorlan {

namespace {

constexpr std::size_t kInitialBuckets = 8;

constexpr std::array<const char*, kDffNodeTypeCount> kTypeNames = {
    "Float", "Int",  "Cte",   "Sum",   "SSum", "Prod", "Div",  "Pow",     "Sqrt",  "Exp",  "Log",
    "Sin",   "Cos",  "Tan",   "Abs",   "Min",  "Max",  "SMin", "SMax",    "If",    "Eq",   "Neq",
    "Leq",   "Lt",   "Geq",   "Gt",    "Or",   "And",  "Xor",  "Not",     "Ceil",  "Floor", "Round",
    "Mod",   "Pw",   "CteA",  "1DArr", "NDArr", "CompA", "At", "Lift",    "Ext",   "ExtCall",
};

template <class Map>
void resetMap(Map& map) {
  Map fresh;
  fresh.max_load_factor(1.0f);
  fresh.rehash(kInitialBuckets);
  map.swap(fresh);
}

template <class T>
T takeValue(T& value, T emptyValue) {
  return std::exchange(value, emptyValue);
}

}  // namespace

const char* nodeTypeName(int code) noexcept {
  if (code < 0 || code >= kDffNodeTypeCount) return "";
  return kTypeNames[static_cast<std::size_t>(code)];
}

LightDff::LightDff() {
  resetMap(integerArrays);
  resetMap(floatArrays);
  resetMap(externalFunctions);
}

LightDff::LightDff(LightDff&& other) noexcept
    : nbNodes(takeValue(other.nbNodes, std::uint64_t{0})),
      nbRanks(takeValue(other.nbRanks, std::uint64_t{0})),
      nbObjectives(takeValue(other.nbObjectives, std::uint64_t{0})),
      objectives(std::move(other.objectives)),
      objectiveOfNode(std::move(other.objectiveOfNode)),
      minimizeObjective(std::move(other.minimizeObjective)),
      nbConstraints(takeValue(other.nbConstraints, std::uint64_t{0})),
      nbVariables(takeValue(other.nbVariables, std::uint64_t{0})),
      nbFloats(takeValue(other.nbFloats, std::uint64_t{0})),
      nbIntegers(takeValue(other.nbIntegers, std::uint64_t{0})),
      nbBools(takeValue(other.nbBools, std::uint64_t{0})),
      lower(std::move(other.lower)),
      upper(std::move(other.upper)),
      types(std::move(other.types)),
      operandStart(std::move(other.operandStart)),
      operandCount(std::move(other.operandCount)),
      operands(std::move(other.operands)),
      rankOfNode(std::move(other.rankOfNode)),
      rankSize(std::move(other.rankSize)),
      rankStart(std::move(other.rankStart)),
      order(std::move(other.order)),
      coefStart(std::move(other.coefStart)),
      coefCount(std::move(other.coefCount)),
      coefs(std::move(other.coefs)),
      integerArrays(std::move(other.integerArrays)),
      floatArrays(std::move(other.floatArrays)),
      externalFunctions(std::move(other.externalFunctions)),
      isConstraint(std::move(other.isConstraint)),
      isInteger(std::move(other.isInteger)),
      constraints(std::move(other.constraints)),
      parentStart(std::move(other.parentStart)),
      parentCount(std::move(other.parentCount)),
      parents(std::move(other.parents)),
      variables(std::move(other.variables)),
      variableOfNode(std::move(other.variableOfNode)),
      nbEqualities(takeValue(other.nbEqualities, std::uint64_t{0})),
      nbInequalities(takeValue(other.nbInequalities, std::uint64_t{0})),
      equalities(std::move(other.equalities)),
      inequalities(std::move(other.inequalities)),
      objectiveGroup(std::move(other.objectiveGroup)),
      isFailable(std::move(other.isFailable)),
      isLifted(std::move(other.isLifted)),
      liftedNodesByObjective(std::move(other.liftedNodesByObjective)),
      hasLiftedNodes(other.hasLiftedNodes),
      continuousReady(other.continuousReady),
      wellPosed(other.wellPosed),
      hasPwModXor(other.hasPwModXor),
      convexityStatus(other.convexityStatus),
      convexityStatusFixedIntegers(other.convexityStatusFixedIntegers),
      isLp(other.isLp),
      isMipRepresentable(other.isMipRepresentable),
      isLinear(other.isLinear) {
  // Moved-from vectors are empty; the maps are rebuilt so that the source
  // stays usable as an empty record.
  resetMap(other.integerArrays);
  resetMap(other.floatArrays);
  resetMap(other.externalFunctions);
}

}  // namespace vorlan
