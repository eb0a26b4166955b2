/*
 * Registers engine objects under ids and hands out decision variables and constants. A listed
 * creator builds through registerObject, which ends in placeObject, and then sModelList records
 * the variable's typed position; constants go through a map keyed by value and stay out of the
 * typed lists. The constructor lays down the networks, the objective and the absent singletons
 * first, so they precede what callers create. The typed lists and maps hold bare pointers to
 * objects owned by objects and staticObjects until the destructor empties both.
 */
#include "scheduling/engine/model/SModel.h"

#include <bit>
#include <utility>

#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan {

namespace {

constexpr std::uint64_t kSModelFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kSModelFnvPrime = 1099511628211ULL;

// XOR before multiply is the 1a order, and the unsigned wraparound is part of the hash. Shifting
// bytes out of the value makes the result independent of the host's byte order.
std::size_t sModelFnv1a(std::uint64_t bits) noexcept {
  std::uint64_t h = kSModelFnvOffset;
  for (int i = 0; i < 8; ++i) {
    h ^= (bits >> (8 * i)) & 0xFFu;
    h *= kSModelFnvPrime;
  }
  return static_cast<std::size_t>(h);
}

// Typed position and listed flag of a new decision variable.
template <class V>
V* sModelList(std::vector<V*>& list, V* var, std::uint32_t V::*index) {
  var->setFlag(sflag::kListed);
  // The index is read before the push, so it equals the slot the variable is about to take: 0 for
  // the first. Listing a variable twice would overwrite it.
  var->*index = static_cast<std::uint32_t>(list.size());
  list.push_back(var);
  return var;
}

}  // namespace

std::size_t SIntegerKeyHash::operator()(std::int64_t v) const noexcept {
  return sModelFnv1a(static_cast<std::uint64_t>(v));
}

std::size_t SFloatKeyHash::operator()(double v) const noexcept {
  if (v == 0.0) v = 0.0;  // -0.0 hashes as 0.0, since the two compare equal
  return sModelFnv1a(std::bit_cast<std::uint64_t>(v));
}

SModel::SModel() : integerConstants(8), floatConstants(8) {
  integerConstants.max_load_factor(1.0f);
  floatConstants.max_load_factor(1.0f);
  scratchEnum = std::make_unique<SEnumDomain>();

  logNet = registerObject<SLogNet>();
  precNet = registerObject<SPrecNet>();
  disjNet = registerObject<SDisjNet>();
  objective = registerObject<SObjective>();
  objectiveCut = registerObject<SObjectiveCut>(*objective);
  constraints.push_back(logNet);
  constraints.push_back(precNet);
  constraints.push_back(disjNet);
  constraints.push_back(objectiveCut);
  decGraph = registerObject<scheduling::SDecGraph>();
  absentInteger = registerObject<SIntegerAbsentVar>();
  stopConflict = absentInteger;
  absentFloat = registerObject<SFloatAbsentVar>();
  absentInterval = createIntervalVarUnlisted(true, 0, 0, 0, 0, 0, 0);
  absentInterval->setAbsent();
  // Absent from the start: nothing to notify, and that is its saved state.
  queue.clear();
  // Emptying the deque does not touch the variable's own queued flag; left set, it would claim a
  // place in a queue that no longer holds it.
  absentInterval->clearFlag(sflag::kQueued);
  absentInterval->lastDomain = absentInterval->domain;
  absentInterval->save();
  absentInterval->clearFlag(sflag::kDecision);
  // Listed here, before a caller can create an interval, so the absent interval precedes theirs in
  // intervalVars and in snapshots sized to that list.
  sModelList(intervalVars, absentInterval, &SIntervalVar::intervalIndex);
}

SModel::~SModel() {
  // Slots are reset front to back while the model's members are still alive. An object's
  // destructor can therefore read the model, but an object earlier in its own list is already
  // gone.
  for (auto& listener : listeners) listener.reset();
  for (auto& object : staticObjects) object.reset();
  for (auto& object : objects) object.reset();
}

void SModel::placeObject(std::unique_ptr<SObject> object, std::size_t position) {
  // Once closing has moved the stateless objects out, ids are no longer
  // positions: an object registered afterwards (a strong propagator) takes
  // the next id after every object of both lists.
  if (!staticObjects.empty()) {
    // With 40 objects and 10 static ones the next id is 50. The noted position is ignored, so an
    // outer object comes after whatever its construction registered.
    object->id = static_cast<std::uint32_t>(objects.size() + staticObjects.size());
    objects.push_back(std::move(object));
    return;
  }
  if (object->registersLast()) {
    object->id = static_cast<std::uint32_t>(objects.size());
    objects.push_back(std::move(object));
    return;
  }
  object->id = static_cast<std::uint32_t>(position);
  // If position is 5 and construction registered two objects at 5 and 6, the newcomer takes 5 and
  // those two become 6 and 7. An id copied during construction can therefore go stale.
  objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(position), std::move(object));
  // Whatever its construction registered moved up by one: renumber it, so
  // that ids stay unique and equal to positions.
  for (std::size_t k = position + 1; k < objects.size(); ++k) objects[k]->id = static_cast<std::uint32_t>(k);
}

SIntervalVar* SModel::createIntervalVar(bool optional, std::int64_t startMin, std::int64_t startMax,
                                        std::int64_t endMin, std::int64_t endMax, std::int64_t lengthMin,
                                        std::int64_t lengthMax) {
  return sModelList(intervalVars,
                    createIntervalVarUnlisted(optional, startMin, startMax, endMin, endMax, lengthMin, lengthMax),
                    &SIntervalVar::intervalIndex);
}

SIntervalVar* SModel::createIntervalVarUnlisted(bool optional, std::int64_t startMin, std::int64_t startMax,
                                                std::int64_t endMin, std::int64_t endMax, std::int64_t lengthMin,
                                                std::int64_t lengthMax) {
  return registerObject<SIntervalVar>(optional, startMin, startMax, endMin, endMax, lengthMin, lengthMax);
}

SIntegerRangeVar* SModel::createIntegerVar(bool optional, std::int64_t min, std::int64_t max) {
  return sModelList(integerVars, registerObject<SIntegerRangeVar>(optional, min, max), &SIntegerRangeVar::integerIndex);
}

SIntegerBoolVar* SModel::createBoolVar(bool optional, std::int64_t min, std::int64_t max) {
  return sModelList(boolVars, registerObject<SIntegerBoolVar>(optional, min, max), &SIntegerBoolVar::boolIndex);
}

SIntegerConstantVar* SModel::getIntegerConstant(std::int64_t value) {
  auto found = integerConstants.find(value);
  if (found != integerConstants.end()) return found->second;
  // Registered before the map is touched, so a constructor that throws leaves no entry behind.
  SIntegerConstantVar* constant = registerObject<SIntegerConstantVar>(value);
  constant->clearFlag(sflag::kDecision);
  constant->clearFlag(sflag::kListed);
  integerConstants.emplace(value, constant);
  return constant;
}

SIntegerEnumVar* SModel::createEnumVar(bool optional, std::int64_t min, std::int64_t max) {
  return sModelList(enumVars, registerObject<SIntegerEnumVar>(optional, min, max), &SIntegerEnumVar::enumIndex);
}

SIntegerEnumVar* SModel::createEnumVarFromValues(const SEnumDomain& values) {
  return sModelList(enumVars, registerObject<SIntegerEnumVar>(values), &SIntegerEnumVar::enumIndex);
}

SFloatRangeVar* SModel::createFloatVar(bool optional, double min, double max) {
  return sModelList(floatVars, registerObject<SFloatRangeVar>(optional, min, max), &SFloatRangeVar::floatIndex);
}

SFloatConstantVar* SModel::getFloatConstant(double value) {
  auto found = floatConstants.find(value);
  // The map compares 0.0 and -0.0 as equal, so whichever is requested first is the value the
  // shared constant is built with.
  if (found != floatConstants.end()) return found->second;
  SFloatConstantVar* constant = registerObject<SFloatConstantVar>(value);
  constant->clearFlag(sflag::kDecision);
  constant->clearFlag(sflag::kListed);
  floatConstants.emplace(value, constant);
  return constant;
}

bool SModel::allVariablesFixed() const {
  for (const auto* v : integerVars) if (!v->isFixed()) return false;
  for (const auto* v : boolVars) if (!v->isFixed()) return false;
  for (const auto* v : enumVars) if (!v->isFixed()) return false;
  for (const auto* v : floatVars) if (!v->isFixed()) return false;
  for (const auto* v : intervalVars) if (!v->isFixed()) return false;
  return true;
}

SVar* SModel::addExpression(SExpr* expression) {
  // The list holds a bare pointer and does not check for repeats, so the expression must be owned
  // by the model already and be added once.
  constraints.push_back(expression);
  return expression->resultVar();
}

}  // namespace vorlan
