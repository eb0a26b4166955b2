// What an engine model says about itself: the census of its objects by
// their classification codes, the statistics record the scheduling task
// publishes, and the model listing that names every variable, constant and
// constraint (and the failed object when the model is in conflict).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

class SModel;
class SObject;

// Counters of the objects of a model by their codes. Built in one pass over
// the dynamic objects, then the static ones.
struct SModelCensus {
  explicit SModelCensus(const SModel& model);

  // Counts one object.
  void count(const SObject& object);

  std::array<std::uint32_t, 6> byCategory{};
  std::array<std::uint32_t, 6> constantsByType{};
  std::array<std::uint32_t, 6> variablesByType{};
  std::array<std::uint32_t, 6> integerVariablesByKind{};
  std::array<std::uint32_t, 13> integerViewsByKind{};
  std::array<std::uint32_t, 4> floatVariablesByKind{};
  std::array<std::uint32_t, 7> floatViewsByKind{};
  std::array<std::uint32_t, 45> constraintsByClass{};
  std::array<std::uint32_t, 9> expressionsByType{};
  std::array<std::uint32_t, 41> integerExpressionsByKind{};
  std::array<std::uint32_t, 32> booleanExpressionsByKind{};
  std::array<std::uint32_t, 12> enumExpressionsByKind{};
  std::array<std::uint32_t, 32> floatExpressionsByKind{};
  std::array<std::uint32_t, 3> functionExpressionsByKind{};
  std::array<std::uint32_t, 4> intervalExpressionsByKind{};
  std::array<std::uint32_t, 12> setExpressionsByKind{};
};

// The model's size as published by the scheduling task.
struct SModelStatistics {
  std::uint32_t objectiveTerms = 0;
  std::uint32_t integerVariables = 0;
  std::uint32_t integerDecisions = 0;
  std::uint32_t floatVariables = 0;
  std::uint32_t floatDecisions = 0;
  std::uint32_t intervalVariables = 0;
  std::uint32_t intervalDecisions = 0;
  std::uint32_t listVariables = 0;
  std::uint32_t listDecisions = 0;
  std::uint32_t setVariables = 0;
  std::uint32_t setDecisions = 0;
  std::uint32_t functionVariables = 0;
  std::uint32_t functionDecisions = 0;
  std::uint32_t constantVariables = 0;
  std::uint32_t proxyVariables = 0;
  std::uint32_t integerExpressions = 0;
  std::uint32_t booleanExpressions = 0;
  std::uint32_t floatExpressions = 0;
  std::uint32_t functionExpressions = 0;
  std::uint32_t findExpressions = 0;
  std::uint32_t countExpressions = 0;
  std::uint32_t indexOfExpressions = 0;
  std::uint32_t nextListExpressions = 0;
  std::uint32_t collectionContainsExpressions = 0;
  std::uint32_t intervalContainsExpressions = 0;
  std::uint32_t constantIntArrays = 0;
  std::uint32_t constantFloatArrays = 0;
  std::uint32_t constantFunctions = 0;
  std::uint32_t constantIntervalSets = 0;
  std::uint32_t constantMatrices = 0;
  std::uint32_t constantPiecewises = 0;
  std::uint32_t precedences = 0;
  std::uint32_t precedencesLower = 0;
  std::uint32_t precedencesEqual = 0;
  std::uint32_t logicalLinks = 0;
  std::uint32_t logicalImply = 0;
  std::uint32_t logicalEquiv = 0;
  std::uint32_t constraints = 0;
  std::uint32_t alternatives = 0;
  std::uint32_t variableAlternatives = 0;
  std::uint32_t synchronizes = 0;
  std::uint32_t disjoints = 0;
  std::uint32_t disjointGroups = 0;
  std::uint32_t listTransitions = 0;
  std::uint32_t disjointPairs = 0;
  std::uint32_t states = 0;
  std::uint32_t cumuls = 0;
  std::uint32_t suspendedCumuls = 0;
  std::uint32_t integerCumuls = 0;
  std::uint32_t couplings = 0;
  std::uint32_t buckets = 0;
  std::uint32_t listeners = 0;
  std::uint32_t objects = 0;

  // The report headed "Model statistics:": one labelled line per counter
  // that is not 0 (the splits of alternatives and cumuls as their own
  // rules say), each ending with a line break.
  std::string toString() const;

  friend bool operator==(const SModelStatistics&, const SModelStatistics&) = default;
};

// The census and the model's lists turned into the statistics record:
// SModel::computeStatistics. The model listing: SModel::printModel and
// SModel::toString.

// The published counters in record order, each under its key; the counters
// that are not published (function variables and expressions, synchronizes)
// are left out.
std::vector<std::pair<const char*, std::uint32_t>> publishedStatistics(const SModelStatistics& statistics);

}  // namespace vorlan
