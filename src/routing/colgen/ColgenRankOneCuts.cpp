// Limited-memory rank-one cuts of the column generation.
//
// A rank-one cut multiplies the visit rows of a small customer subset by
// fractions p / d and rounds down: a route that visits the members often
// enough within the cut's memory counts once for every d reached. The
// candidate subsets are cliques of customers that are mutually among each
// other's nearest, which keeps their number close to linear in n, and a
// cut's memory is grown only by the customers that the support routes
// visit between the members whose visits make them count.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace colgen_rank_one_detail {

// A customer lists at most 15 others, so it has at most 15 mutual neighbours and the number of
// cliques through it stays bounded whatever n is.
constexpr std::uint32_t kCandidateNeighbours = 15;
// Limit per subset size and per call; the room left under maxRankOneCuts can lower it further.
constexpr std::int32_t kNewCutsPerSize = 30;
constexpr double kSupportTolerance = 1e-6;
constexpr double kImprovement = 1e-6;

using ClassVector = std::array<std::int32_t, 5>;

// The class vectors of a family, in their fixed order.
std::vector<ClassVector> familyClassVectors(std::int32_t family) {
  // Entry l of a vector is the class of the l-th subset member, and the class is the index into
  // the numerators of the pattern. A family outside 0 to 4 gives an empty list, so a pattern that
  // used it would have nothing to try.
  std::vector<ClassVector> vectors;
  const auto withDefault = [] {
    ClassVector v;
    v.fill(1);
    return v;
  };
  switch (family) {
    case 0: {
      ClassVector v;
      v.fill(0);
      vectors.push_back(v);
      break;
    }
    case 1:
    case 2:
      // One member stands out with class 0 and the others keep class 1. Family 1 serves subsets of
      // four, so the 0 moves over the first four places and the fifth entry goes unread.
      for (std::int32_t i = 0; i < (family == 1 ? 4 : 5); ++i) {
        ClassVector v = withDefault();
        v[static_cast<std::size_t>(i)] = 0;
        vectors.push_back(v);
      }
      break;
    case 3:
    case 4:
      // Both members of a pair get class 0, so pairs are taken with i < j to avoid duplicates: 10
      // vectors for family 3. Family 4 also gives class 2 to one of the three members left, which
      // makes 30.
      for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = i + 1; j < 5; ++j) {
          if (family == 3) {
            ClassVector v = withDefault();
            v[i] = v[j] = 0;
            vectors.push_back(v);
            continue;
          }
          for (std::size_t k = 0; k < 5; ++k) {
            if (k == i || k == j) continue;
            ClassVector v = withDefault();
            v[i] = v[j] = 0;
            v[k] = 2;
            vectors.push_back(v);
          }
        }
      break;
    default:
      break;
  }
  return vectors;
}

struct RankOneCandidate {
  std::int32_t pattern = 0;
  std::int32_t classVector = 0;
  // Points into rankOneCandidates, so those lists must not change while a candidate is in use; the
  // finished cut takes its own copy.
  const std::vector<std::uint32_t>* members = nullptr;
  double violation = 0;
};

}  // namespace colgen_rank_one_detail

void VrpColGenSolver::buildRankOnePatterns() {
  struct Row {
    std::int32_t size, family;
    double rhs;
    std::int32_t denominator;
    std::array<std::int32_t, 3> numerators;
  };
  // Each right-hand side is the sum of the members' numerators divided by the denominator, rounded
  // down: the row of size 4 has one member at 2 and three at 1, and 5 / 3 gives 1. The rows must
  // stay grouped by rising size, as separateRankOneCuts reaches the patterns of size s through the
  // index range patternRange[s] to patternRange[s + 1].
  static constexpr Row kPatterns[] = {
      {3, 0, 1, 2, {1, 0, 0}}, {4, 1, 1, 3, {2, 1, 0}}, {5, 0, 2, 2, {1, 0, 0}},
      {5, 0, 1, 3, {1, 0, 0}}, {5, 2, 1, 4, {3, 1, 0}}, {5, 3, 2, 3, {1, 2, 0}},
      {5, 3, 1, 4, {2, 1, 0}}, {5, 4, 2, 4, {3, 2, 1}}, {5, 4, 1, 5, {1, 2, 3}},
  };
  // Cuts keep pointers to elements of this vector, and refilling it would leave them dangling.
  // separateRankOneCuts therefore builds it once, under rankOneReady.
  rankOnePatterns.clear();
  for (const Row& row : kPatterns) {
    RankOnePattern pattern;
    pattern.size = row.size;
    pattern.family = row.family;
    pattern.rhs = row.rhs;
    pattern.denominator = row.denominator;
    pattern.numerators = row.numerators;
    pattern.classVectors = colgen_rank_one_detail::familyClassVectors(row.family);
    rankOnePatterns.push_back(std::move(pattern));
  }
}

void VrpColGenSolver::buildRankOneCandidates() {
  using colgen_rank_one_detail::kCandidateNeighbours;
  const std::uint32_t n = nbCustomers;
  // The nearest customers of each customer, ties broken by index.
  std::vector<PricingBitset> nearest(nbVertices, PricingBitset(nbVertices));
  std::vector<std::pair<double, std::uint32_t>> others;
  for (std::uint32_t i = 0; i < n; ++i) {
    others.clear();
    for (std::uint32_t j = 0; j < n; ++j)
      if (j != i) others.emplace_back(minArcCost(*model, i, j), j);
    const std::size_t keep = std::min<std::size_t>(kCandidateNeighbours, others.size());
    // Pairs compare by cost and then by index, which gives the tie rule. With fewer than 15 other
    // customers, all of them are kept.
    std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(keep), others.end());
    // Customer c is pricing vertex c + 2: costs are asked by customer, while the bitsets and all
    // member lists hold vertices.
    for (std::size_t k = 0; k < keep; ++k) nearest[i + 2].set(others[k].second + 2);
  }
  // Mutual neighbours, each edge kept at its smaller end.
  std::vector<PricingBitset> mutual(nbVertices, PricingBitset(nbVertices));
  std::vector<std::vector<std::uint32_t>> adjacent(nbVertices);
  for (std::uint32_t v = 2; v < nbVertices; ++v)
    for (std::uint32_t w = v + 1; w < nbVertices; ++w)
      if (nearest[v].test(w) && nearest[w].test(v)) {
        // The bit is set in the row of the smaller vertex only, so a lookup must start from the
        // smaller end. As w rises, each adjacency list is ascending too, which the clique search
        // relies on.
        mutual[v].set(w);
        adjacent[v].push_back(w);
      }

  for (auto& list : rankOneCandidates) list.clear();
  for (std::uint32_t a = 2; a < nbVertices; ++a)
    for (const std::uint32_t f : adjacent[a])
      for (const std::uint32_t m : adjacent[f]) {
        // Members are added in ascending order, so each clique is found once: mutual neighbours 2,
        // 3 and 5 give {2, 3, 5} from a = 2 and from no other start. The edges a-f and f-m hold by
        // construction, which leaves a-m to test; the larger sizes extend this in the same way.
        if (!mutual[a].test(m)) continue;
        rankOneCandidates[0].push_back({a, f, m});
        for (const std::uint32_t t : adjacent[m]) {
          if (!mutual[a].test(t) || !mutual[f].test(t)) continue;
          rankOneCandidates[1].push_back({a, f, m, t});
          for (const std::uint32_t x : adjacent[t])
            if (mutual[a].test(x) && mutual[f].test(x) && mutual[m].test(x))
              rankOneCandidates[2].push_back({a, f, m, t, x});
        }
      }
}

// Goes through the subsets by size, keeps the best pattern of each subset and turns the most
// violated ones into cuts. The cuts are gathered first and enter the master together at the end,
// so the solution values read here stay those of one master solution. A stop request during the
// search discards what was gathered and returns false.
bool VrpColGenSolver::separateRankOneCuts() {
  using namespace colgen_rank_one_detail;
  // Cuts of denominator 2 live in a list of their own, but both lists count towards the limit.
  const auto inMaster = [this] { return rankOneCuts.size() + subsetRowCuts.size(); };
  if (!rankOneEnabled || stopRequested || inMaster() >= maxRankOneCuts) return false;
  if (!rankOneReady) {
    buildRankOneCandidates();
    buildRankOnePatterns();
    rankOneReady = true;
  }

  // The support routes and their visits of every pricing vertex.
  std::vector<const VrpColgenColumn*> support;
  std::vector<double> supportValues;
  std::vector<std::vector<std::int32_t>> visits;
  for (std::size_t p = 0; p < columns.size(); ++p) {
    const double v = master.getVariableValue(masterColumn(static_cast<std::uint32_t>(p)));
    if (!(v > kSupportTolerance)) continue;
    support.push_back(columns[p].get());
    supportValues.push_back(v);
    std::vector<std::int32_t> count(nbVertices, 0);
    // A count and not a flag, since a route of the relaxed pricing may visit a customer more than
    // once.
    for (const std::uint32_t c : columns[p]->customers) ++count[c + 2];
    visits.push_back(std::move(count));
  }

  std::vector<std::unique_ptr<VrpColgenRankOneCut>> newCuts;
  for (std::int32_t s = 3; s <= 5; ++s) {
    // Cuts found for smaller sizes are not in the master yet, so they are added to the count here.
    const std::size_t used = newCuts.size() + inMaster();
    if (used >= maxRankOneCuts) break;
    const std::size_t cap = std::min<std::size_t>(maxRankOneCuts - used, kNewCutsPerSize);

    std::vector<RankOneCandidate> found;
    // Every multiplier is below one: only a route with two member visits
    // or more can count in a cut of the subset.
    std::vector<std::size_t> touching;
    for (const std::vector<std::uint32_t>& subset : rankOneCandidates[s - 3]) {
      if (stopRequested) return false;
      touching.clear();
      for (std::size_t r = 0; r < support.size(); ++r) {
        std::int32_t memberVisits = 0;
        for (const std::uint32_t v : subset) memberVisits += visits[r][v];
        if (memberVisits >= 2) touching.push_back(r);
      }
      if (touching.empty()) continue;
      double best = 0;
      RankOneCandidate kept;
      bool any = false;
      for (std::int32_t q = patternRange[s]; q < patternRange[s + 1]; ++q) {
        const RankOnePattern& pattern = rankOnePatterns[static_cast<std::size_t>(q)];
        for (std::size_t u = 0; u < pattern.classVectors.size(); ++u) {
          const ClassVector& classes = pattern.classVectors[u];
          // The violation is the left side minus the right side. For a subset of three with
          // numerators 1 and denominator 2, three routes at 0.5 that each visit two members count
          // 2 / 2 = 1 apiece: -1 + 3 * 0.5 = 0.5.
          double violation = -pattern.rhs;
          for (const std::size_t r : touching) {
            std::int32_t weighted = 0;
            for (std::size_t l = 0; l < subset.size(); ++l)
              weighted += visits[r][subset[l]] * pattern.numerators[static_cast<std::size_t>(classes[l])];
            // The integer division rounds down per route, before the route's value is applied.
            // Rounding the weighted total of all routes instead would not match the row
            // coefficients.
            violation += static_cast<double>(weighted / pattern.denominator) * supportValues[r];
          }
          // A later pattern must beat the best one by more than the tolerance, so near ties stay
          // with the earlier pattern.
          if (violation > best + kImprovement) {
            best = violation;
            kept = {q, static_cast<std::int32_t>(u), &subset, violation};
            any = true;
          }
        }
      }
      if (any) found.push_back(kept);
    }
    if (found.empty()) continue;
    std::stable_sort(found.begin(), found.end(),
                     [](const RankOneCandidate& a, const RankOneCandidate& b) { return a.violation > b.violation; });
    if (found.size() > cap) found.resize(cap);

    // Cuts below half the largest violation of their size are left out: with 0.4 at the front, the
    // loop ends at the first one under 0.2. Breaking off is right because the list is sorted.
    const double half = found.front().violation / 2;
    for (const RankOneCandidate& candidate : found) {
      if (candidate.violation < half) break;
      auto cut = std::make_unique<VrpColgenRankOneCut>();
      cut->pattern = &rankOnePatterns[static_cast<std::size_t>(candidate.pattern)];
      cut->classVector = candidate.classVector;
      cut->members = *candidate.members;
      cut->memory = PricingBitset(nbVertices);
      // The members go in first, so a vertex outside the memory in the loop below cannot be a
      // member.
      for (const std::uint32_t v : cut->members) cut->memory.set(v);
      // The memory takes in the customers that a support route visits
      // between member visits whose numerators reach the denominator, so
      // that the route keeps its count in the cut.
      const std::int32_t denominator = cut->denominator();
      std::vector<std::uint32_t> between;
      for (const VrpColgenColumn* route : support) {
        std::int32_t state = 0;
        between.clear();
        for (const std::uint32_t c : route->customers) {
          const std::uint32_t v = c + 2;
          if (!cut->memory.test(v)) {
            // With numerators 1 and denominator 2, a route m, x, y, m' has state 1 after m, notes
            // x and y, and reaches 2 at m', when both enter the memory. Customers met at state 0
            // carry nothing that could be lost.
            if (state > 0) between.push_back(v);
            continue;
          }
          const auto member = std::find(cut->members.begin(), cut->members.end(), v);
          if (member == cut->members.end()) continue;
          state += cut->numerator(static_cast<std::size_t>(member - cut->members.begin()));
          if (state >= denominator) {
            // The remainder carries on to the next count. Numerators are below the denominator, so
            // one subtraction is enough.
            state -= denominator;
            for (const std::uint32_t w : between) cut->memory.set(w);
            between.clear();
          }
        }
      }
      newCuts.push_back(std::move(cut));
    }
  }

  // Must be read before addRankOneCuts, which empties the vector.
  const bool added = !newCuts.empty();
  addRankOneCuts(newCuts);
  indexRankOneCuts();
  return added;
}

// Takes over the cuts: each one gets its row over the current columns and moves to the list for
// its denominator. The per-vertex tables are not updated here, so indexRankOneCuts has to follow.
void VrpColGenSolver::addRankOneCuts(std::vector<std::unique_ptr<VrpColgenRankOneCut>>& cuts) {
  std::vector<std::int32_t> cols;
  std::vector<double> values;
  for (std::unique_ptr<VrpColgenRankOneCut>& cut : cuts) {
    if (stopRequested) break;
    if (cut == nullptr) continue;
    cols.clear();
    values.clear();
    for (std::size_t p = 0; p < columns.size(); ++p) {
      const std::int32_t a = rankOneCount(columns[p]->customers, *cut);
      if (a == 0) continue;
      cols.push_back(masterColumn(static_cast<std::uint32_t>(p)));
      values.push_back(static_cast<double>(a));
    }
    // The new row gets the next free index, so the count must be read before addConstraint.
    cut->row = master.constraintCount();
    master.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), values.data(),
                         mipsolver::BoundKind::Upper, -std::numeric_limits<double>::infinity(), cut->pattern->rhs);
    if (cut->denominator() == 2)
      subsetRowCuts.push_back(std::move(cut));
    else
      rankOneCuts.push_back(std::move(cut));
  }
  cuts.clear();
}

// Rebuilds the per-vertex tables from both cut lists. Entries refer to cuts by list position, so
// any change to either list makes them stale.
void VrpColGenSolver::indexRankOneCuts() {
  vertexRankOneLists.assign(nbVertices, {});
  const auto halfCount = static_cast<std::uint32_t>(subsetRowCuts.size());
  vertexHalfMemory.assign(nbVertices, PricingBitset(halfCount));
  vertexHalfMembers.assign(nbVertices, PricingBitset(halfCount));
  for (std::size_t i = 0; i < rankOneCuts.size(); ++i) {
    const VrpColgenRankOneCut& cut = *rankOneCuts[i];
    for (std::uint32_t v = 0; v < nbVertices; ++v) {
      if (!cut.memory.test(v)) continue;
      const auto member = std::find(cut.members.begin(), cut.members.end(), v);
      const std::int32_t numerator =
          member == cut.members.end() ? 0 : cut.numerator(static_cast<std::size_t>(member - cut.members.begin()));
      // A numerator of 0 marks a vertex that keeps the cut's state without adding to it. A vertex
      // with no entry for the cut lies outside its memory.
      vertexRankOneLists[v].emplace_back(static_cast<std::int32_t>(i), numerator);
    }
  }
  for (std::size_t i = 0; i < subsetRowCuts.size(); ++i) {
    const VrpColgenRankOneCut& cut = *subsetRowCuts[i];
    // With denominator 2 the state of a cut is 0 or 1, so one bit per cut is enough: these bitsets
    // are indexed by cut, not by vertex.
    for (std::uint32_t v = 0; v < nbVertices; ++v)
      if (cut.memory.test(v)) vertexHalfMemory[v].set(static_cast<std::uint32_t>(i));
    for (const std::uint32_t v : cut.members) vertexHalfMembers[v].set(static_cast<std::uint32_t>(i));
  }
}

}  // namespace vorlan
