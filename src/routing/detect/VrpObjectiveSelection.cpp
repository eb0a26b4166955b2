// The objective selection of the routing detector.
//
// A candidate may have found several totals adding its route costs. Each
// total is rewritten so that the detected cost terms form one sum to be
// minimized: a total feeding a maximized objective (or a minimized one
// through a negative factor) has its detected terms split out into a new
// sum with negated weights, and a total that is itself a detected term is
// wrapped into a negation whose own negation takes its place in the graph.
// The signed weight of every term goes into its TermEntry, and the total
// feeding the most important objective (lowest index, then nearest, then
// widest range) is kept. Every rewrite keeps the value of every node.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/ObjectiveContribution.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {

// Per map of a DistanceTerms: term node -> list node (the first entry of a
// term counts).
struct InverseMaps {
  std::array<std::unordered_map<std::uint32_t, PNode>, DistanceTerms::kMapCount> byTerm;

  explicit InverseMaps(const DistanceTerms& terms) {
    for (std::size_t m = 0; m < DistanceTerms::kMapCount; ++m) {
      for (const auto& [list, entry] : terms.maps[m]) byTerm[m].try_emplace(entry.term.index, list);
    }
  }
  bool holds(PNode term) const {
    for (const auto& map : byTerm) {
      if (map.contains(term.index)) return true;
    }
    return false;
  }
  const PNode* listOf(std::size_t m, PNode term) const {
    const auto it = byTerm[m].find(term.index);
    return it == byTerm[m].end() ? nullptr : &it->second;
  }
};

void setCoef(DistanceTerms& terms, std::size_t m, PNode list, double w) {
  if (TermEntry* entry = terms.maps[m].find(list)) entry->coef = w;
}

void recordTermWeight(const InverseMaps& inverse, DistanceTerms& terms, PNode term, double w) {
  if (const PNode* list = inverse.listOf(DistanceTerms::kRouteDistance, term)) {
    setCoef(terms, DistanceTerms::kRouteDistance, *list, w);
    return;
  }
  const PNode* first = inverse.listOf(DistanceTerms::kFirstElement, term);
  const PNode* last = inverse.listOf(DistanceTerms::kLastElement, term);
  if (first != nullptr || last != nullptr) {
    if (first != nullptr) setCoef(terms, DistanceTerms::kFirstElement, *first, w);
    if (last != nullptr) setCoef(terms, DistanceTerms::kLastElement, *last, w);
    return;
  }
  for (std::size_t m = DistanceTerms::kClosingArc; m < DistanceTerms::kMapCount; ++m) {
    if (const PNode* list = inverse.listOf(m, term)) {
      setCoef(terms, m, *list, w);
      return;
    }
  }
}

// Bounds from the operands and failability by kind, as for a node the
// rewrite actions add.
void finishNewNode(PNode n) {
  n.refreshFloatBounds();
  n.updateFailableByKind();
}

// Moves the detected terms of the sum `total` into a new sum N with
// constant `a`, so that total = rest + b * N; returns N, or `total` itself
// when it holds nothing else and needs no sign change.
PNode splitTermSum(PNode total, double a, double b, const InverseMaps& inverse) {
  PDag& dag = *total.dag;
  const bool weighted = total.type() == kind::kScalarSum;
  const auto coefficientOf = [&](std::uint32_t i) {
    return weighted && i < total.coefficientCount() ? total.coefficient(i) : 1.0;
  };
  std::vector<std::uint32_t> detected;
  std::vector<std::pair<PNode, double>> rest;
  for (std::uint32_t i = 0; i < total.operandCount(); ++i) {
    if (inverse.holds(total.operand(i))) {
      detected.push_back(i);
    } else {
      rest.emplace_back(total.operand(i), coefficientOf(i));
    }
  }
  if (rest.empty() && b == 1 && total.value() == a) return total;

  const PNode split = dag.addNode(b != 1 ? kind::kScalarSum : total.type(), total.subValueType());
  dag.setValue(split.index, a);
  const bool splitWeighted = split.type() == kind::kScalarSum;
  for (const std::uint32_t i : detected) {
    split.addOperand(total.operand(i));
    if (splitWeighted) split.addCoefficient(coefficientOf(i) / b);
  }
  finishNewNode(split);

  if (!weighted && b != 1) resetAsScalarSum(total, total.subValueType());
  const bool nowWeighted = total.type() == kind::kScalarSum;
  const double constant = total.value();
  total.clearOperands();
  dag.setValue(total.index, constant - a * b);
  for (const auto& [x, c] : rest) {
    total.addOperand(x);
    if (nowWeighted) total.addCoefficient(c);
  }
  total.addOperand(split);
  if (nowWeighted) total.addCoefficient(b);
  return split;
}

// The total to keep for `total`, written as a sum to minimize, with the
// weights recorded into `terms`; absent when it feeds no objective.
std::optional<PNode> normalizeObjectiveTotal(PDag& dag, PNode total, const InverseMaps& inverse, DistanceTerms& terms) {
  ObjectiveContribution r;
  findObjectiveContribution(r, dag, total);
  if (!r.found) return std::nullopt;
  std::int32_t direction = dag.objectiveDirections()[r.objectiveIndex];
  if (r.multiplier < 0) direction = direction == 1 ? 0 : 1;
  const double s = direction == 1 ? -1.0 : 1.0;

  if (inverse.holds(total)) {
    recordTermWeight(inverse, terms, total, s);
    if (s == 1) return total;
    // -total to minimize; its negation stands for total in every parent.
    const PNode negation = dag.addNode(kind::kScalarSum, total.subValueType());
    const PNode restored = dag.addNode(kind::kScalarSum, total.subValueType());
    replaceNode(total, restored, kReplaceOnly);
    negation.addOperand(total);
    negation.addCoefficient(-1);
    finishNewNode(negation);
    restored.addOperand(negation);
    restored.addCoefficient(-1);
    finishNewNode(restored);
    return negation;
  }
  const PNode split = splitTermSum(total, 0, s, inverse);
  const bool weighted = split.type() == kind::kScalarSum;
  for (std::uint32_t i = 0; i < split.operandCount(); ++i) {
    const double w = weighted && i < split.coefficientCount() ? split.coefficient(i) : 1.0;
    recordTermWeight(inverse, terms, split.operand(i), w);
  }
  return split;
}

}  // namespace

void VrpDetector::selectObjectiveTotals() {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<VrpCandidate> kept;
  for (VrpCandidate& candidate : candidates_) {
    NodeOrderedMap<DistanceTerms> normalized;
    for (const auto& [total, terms] : candidate.distanceTerms) {
      if (!terms.hasTerms()) continue;
      const InverseMaps inverse(terms);
      DistanceTerms weighted = terms;
      if (const std::optional<PNode> t = normalizeObjectiveTotal(*dag_, total, inverse, weighted)) {
        normalized.set(*t, std::move(weighted));
      }
    }

    const std::pair<PNode, DistanceTerms>* best = nullptr;
    std::uint32_t bestIndex = kNone;
    std::uint32_t bestDepth = kNone;
    double bestUpper = -std::numeric_limits<double>::infinity();
    for (const auto& entry : normalized) {
      if (entry.second.map(DistanceTerms::kRouteDistance).empty()) continue;
      ObjectiveContribution r;
      findObjectiveContribution(r, *dag_, entry.first);
      const std::uint32_t index = r.found ? r.objectiveIndex : kNone;
      const std::uint32_t depth = r.found ? r.depth : kNone;
      const bool nonEmpty = entry.first.upper() >= entry.first.lower();
      const double upper = entry.first.upper();
      if (index < bestIndex || (index == bestIndex && depth < bestDepth)) {
        best = &entry;
        bestIndex = index;
        bestDepth = depth;
        bestUpper = nonEmpty ? upper : -1;
      } else if (index == bestIndex && depth == bestDepth && nonEmpty && upper > bestUpper) {
        best = &entry;
        bestUpper = upper;
      }
    }
    if (best == nullptr) continue;
    candidate.distanceTerms.clear();
    candidate.distanceTerms.set(best->first, best->second);
    candidate.objectiveIndex = bestIndex;
    kept.push_back(std::move(candidate));
  }
  candidates_ = std::move(kept);
}

}  // namespace vorlan
