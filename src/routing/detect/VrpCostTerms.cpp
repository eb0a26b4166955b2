// The route cost passes: besides the route distance, a routing objective
// may add per route the arc closing a tour, the legs from and to the depot
// (per-customer arrays read at the ends of the route), a fixed cost per
// used route, a cost per customer visited, and a per-customer cost summed
// over the route. Each is filed, per total and per list, in its map of the
// candidate's DistanceTerms; the objective selection weighs them.
#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/RoutingPatterns.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {


// The coefficient of the first operand slot of `sum` holding `node`.
double firstCoefficientOf(PNode sum, PNode node) {
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
    if (sum.operand(i) == node) return i < sum.coefficientCount() ? sum.coefficient(i) : 1.0;
  }
  return 0.0;
}

}  // namespace

namespace vrp_cost_terms_detail {

// Whether the first n rows of `matrix`, constant arrays of at least n
// values, read the same both ways.
bool isSymmetric(PNode matrix, std::uint32_t n) {
  if (matrix.operandCount() < n) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode row = matrix.operand(i);
    if (row.type() != kind::kConstArray || row.nbValues() < n) return false;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < i; ++j) {
      if (!(matrix.operand(i).valueAt(j) == matrix.operand(j).valueAt(i))) return false;
    }
  }
  return true;
}

}  // namespace vrp_cost_terms_detail

void VrpDetector::findClosedTours() {
  std::vector<ClosingArcMatch> arcs;
  std::vector<ClosingArcMatch> reversed;
  {
    PMatcher matcher(*dag_);
    addClosingArcRule(matcher, arcs);
    addReversedClosingArcRule(matcher, reversed);
    matcher.matchAll();
  }
  // The arc back to the first element read backwards closes the tour only
  // when the matrix reads the same both ways.
  for (const ClosingArcMatch& arc : reversed) {
    if (vrp_cost_terms_detail::isSymmetric(arc.matrix, static_cast<std::uint32_t>(collectionDomainSize(arc.list)))) {
      arcs.push_back(arc);
    }
  }
  for (VrpCandidate& candidate : candidates_) {
    if (candidate.status != VrpCandidate::kSingleList) continue;
    for (const ClosingArcMatch& arc : arcs) {
      if (!candidate.lists.contains(arc.list)) continue;
      for (const PNode s : parentsOf(arc.term)) {
        if (s.type() != kind::kSum && s.type() != kind::kScalarSum) continue;
        DistanceTerms* terms = candidate.distanceTerms.find(s);
        if (terms == nullptr) continue;
        const TermEntry* route = terms->map(DistanceTerms::kRouteDistance).find(arc.list);
        if (route == nullptr || route->data != arc.matrix) continue;
        // The closing arc must weigh as much as the rest of the tour.
        if (s.type() == kind::kScalarSum && !(firstCoefficientOf(s, arc.term) == firstCoefficientOf(s, route->term))) {
          continue;
        }
        terms->map(DistanceTerms::kClosingArc).set(arc.list, {arc.term, arc.matrix, arc.list, 0.0});
        candidate.markClosedTour();
      }
    }
    if (candidate.status != VrpCandidate::kClosedTour) continue;
    std::vector<PNode> open;
    for (const auto& [total, terms] : candidate.distanceTerms) {
      if (terms.map(DistanceTerms::kClosingArc).empty()) open.push_back(total);
    }
    for (const PNode total : open) candidate.distanceTerms.erase(total);
  }
}

void VrpDetector::findEndElementTerms() {
  std::vector<EndElementMatch> ends;
  std::vector<UsedIndicatorMatch> indicators;
  {
    PMatcher matcher(*dag_);
    addBothEndsRule(matcher, ends);
    addEndElementRule(matcher, ends);
    addEndElementTermRule(matcher, ends);
    addLastElementRule(matcher, ends);
    addFixedEndElementRule(matcher, ends);
    addUsedIndicatorRule(matcher, indicators);
    matcher.matchAll();
  }
  for (VrpCandidate& candidate : candidates_) {
    if (candidate.status == VrpCandidate::kClosedTour) continue;
    const std::uint32_t n = candidate.nbElements;
    for (const EndElementMatch& end : ends) {
      if (!candidate.lists.contains(end.list)) continue;
      for (const PNode s : parentsOf(end.term)) {
        DistanceTerms* terms = candidate.distanceTerms.find(s);
        if (terms == nullptr) continue;
        if (!end.first.isEmpty() && end.first.nbValues() >= n) {
          terms->map(DistanceTerms::kFirstElement).set(end.list, {end.term, end.first, end.list, 0.0});
        }
        if (!end.second.isEmpty() && end.second.nbValues() >= n) {
          terms->map(DistanceTerms::kLastElement).set(end.list, {end.term, end.second, end.list, 0.0});
        }
      }
    }
    for (const UsedIndicatorMatch& used : indicators) {
      if (!candidate.lists.contains(used.list)) continue;
      for (const PNode s : parentsOf(used.indicator)) {
        if (DistanceTerms* terms = candidate.distanceTerms.find(s)) {
          terms->map(DistanceTerms::kUsedIndicator).set(used.list, {used.indicator, PNode{}, used.list, 0.0});
        }
      }
    }
  }
}

void VrpDetector::findCountTerms() {
  std::vector<CountTermsMatch> counts;
  {
    PMatcher matcher(*dag_);
    addCountTermsRule(matcher, counts);
    matcher.matchAll();
  }
  for (VrpCandidate& candidate : candidates_) {
    for (const CountTermsMatch& match : counts) {
      for (const CountTermsMatch::Item& item : match.items) {
        if (!candidate.lists.contains(item.list)) continue;
        candidate.distanceTerms[match.sum].map(DistanceTerms::kCount).set(item.list, {item.count, PNode{}, item.list, item.coef});
      }
    }
  }
}

void VrpDetector::findElementSumTerms() {
  std::vector<ElementSumMatch> sums;
  {
    PMatcher matcher(*dag_);
    addElementSumRule(matcher, sums);
    matcher.matchAll();
  }
  for (VrpCandidate& candidate : candidates_) {
    for (const ElementSumMatch& match : sums) {
      if (match.array.nbValues() < candidate.nbElements) continue;
      for (std::size_t k = 0; k < match.lists.size(); ++k) {
        if (!candidate.lists.contains(match.lists[k])) continue;
        candidate.distanceTerms[match.sum].map(DistanceTerms::kElementSum)
            .set(match.lists[k], {match.terms[k], match.array, match.lists[k], 0.0});
      }
    }
  }
}

}  // namespace vorlan
