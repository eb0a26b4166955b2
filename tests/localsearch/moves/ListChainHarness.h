// Route models for the tests of the ejection chains and the couple and
// cross exchanges: k list decisions over the values 0 .. n - 1 tied by one
// family (a partition unless told), each list counted with its own bounds,
// the list-move machinery over them as a task builds it, a distance over
// the values mapped to every list and complete candidate lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/DistanceFixture.h"

namespace vorlan::testing_list_chains {

using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;
using testing_distances::MatrixDistance;

// Integer distances in [1, 100), not symmetric, with route-end legs.
template <class Rng>
std::unique_ptr<MatrixDistance> randomDistance(Rng& rng, std::uint32_t n) {
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) {
      if (a != b) between[a][b] = static_cast<double>(1 + rng() % 99);
    }
    start[a] = static_cast<double>(1 + rng() % 99);
    end[a] = static_cast<double>(1 + rng() % 99);
  }
  return std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end));
}

// Every leg costs `d`.
inline std::unique_ptr<MatrixDistance> uniformDistance(std::uint32_t n, double d) {
  std::vector<std::vector<double>> between(n, std::vector<double>(n, d));
  return std::make_unique<MatrixDistance>(std::move(between), std::vector<double>(n, d), std::vector<double>(n, d));
}

// k lists over n values under one family; list i counted within
// [0, maxSizes[i]] when given (no count node otherwise).
inline testing_collections::CollectionModel routeModel(std::uint32_t k, std::uint32_t n,
                                                       const std::vector<double>& maxSizes = {},
                                                       testing_collections::Tie tie = testing_collections::Tie::Partition) {
  testing_collections::CollectionModel m = testing_collections::tiedModel(k, n, tie, std::nullopt, true);
  for (std::uint32_t i = 0; i < maxSizes.size() && i < k; ++i) m.collections[i].count = std::make_pair(0.0, maxSizes[i]);
  return m;
}

struct Harness : testing_lists::ListStructures {
  Harness(testing_collections::CollectionModel model, std::unique_ptr<MatrixDistance> matrix, std::uint32_t seed)
      : ListStructures(std::move(model), seed), distance(matrix.get()), candidates(*matrix) {
    useDistance(std::move(matrix));
    testing_lists::buildAllPairCandidates(candidates, ctx.dag(), *distance, seed);
  }

  double totalCost() const {
    double total = 0.0;
    for (const Items& route : ctx.contents()) total += distance->routeLength(route);
    return total;
  }
  void evaluate() { ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
  void commit() {
    evaluate();
    ctx.dag().commit();
  }
  void rollback() { ctx.dag().rollback(); }
  // The committed contents.
  Contents committed() const {
    Contents out;
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      const NodeListVar& l = ctx.list(i);
      Items items;
      for (std::uint32_t p = 0; p < l.committedLength(); ++p) {
        items.push_back(static_cast<std::int64_t>(l.committedElementAt(p)));
      }
      out.push_back(items);
    }
    return out;
  }

  MatrixDistance* distance;
  CandidateLists candidates;
};

inline std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << testing_collections::CollectionModel::listText(l);
  return os.str();
}

// A random split of the values 0 .. n - 1 over k lists, each list shuffled.
template <class Rng>
Contents randomSplit(Rng& rng, std::uint32_t k, std::uint32_t n) {
  Contents out(k);
  for (std::uint32_t v = 0; v < n; ++v) out[rng() % k].push_back(v);
  for (Items& l : out) std::shuffle(l.begin(), l.end(), rng);
  return out;
}

// How often each value 0 .. n - 1 appears in the contents.
inline std::vector<int> occurrences(const Contents& contents, std::uint32_t n) {
  std::vector<int> seen(n, 0);
  for (const Items& l : contents) {
    for (std::int64_t v : l) {
      if (v >= 0 && v < static_cast<std::int64_t>(n)) ++seen[static_cast<std::size_t>(v)];
    }
  }
  return seen;
}

}  // namespace vorlan::testing_list_chains
