// Precedence-packing models for the tests: T sets over the blocks
// 0 .. n - 1 (the periods), gathered in an array (the family), tied by a
// partition, a disjoint constraint or nothing, each period's weight sum
// bounded by its capacity, precedences find(F, a) <= find(F, b), and as
// objective the sum over the costed periods of sum(x_t, i => C_t[i]).
//
// The model is converted into its graph as written (no presolve), the
// precedence-packing detection runs on the graph under an "ls" trace of
// the chosen verbosity, and the kernel model, a search context, the
// collection structure record with its packing weights, the fixed fields
// of the families and the collection move structure follow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/packing/PrecedencePackingDetector.h"
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan::testing_precedence {

enum class Link { None, Partition, Disjoint };

struct WrittenModel {
  std::vector<std::uint32_t> periods;  // model expressions
  std::uint32_t family = 0;
  // (weight sum, capacity) of each bounded period.
  std::vector<std::pair<std::uint32_t, std::int64_t>> loads;
  // The weight lambdas' bodies with the weights' range.
  std::vector<std::pair<std::uint32_t, std::pair<std::int64_t, std::int64_t>>> weightLookups;
  std::uint32_t link = 0;          // the partition or disjoint constraint, when written
};

struct PrecedenceModel {
  std::uint32_t n = 4;
  std::uint32_t T = 3;
  Link link = Link::Partition;
  std::vector<std::int64_t> weights;     // empty: no capacity
  std::vector<std::int64_t> capacities;  // by period; -1: none
  // Further resources: (weights, capacities) written like the first.
  std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> resources;
  std::vector<std::pair<std::int64_t, std::int64_t>> precedences;  // (a, b): a no later than b
  // Per period, its cost array (empty: the period is not in the objective).
  std::vector<std::vector<std::int64_t>> costs;
  bool maximize = false;
  // Writes further constraints over the written model.
  std::function<void(BModel&, const WrittenModel&)> extra;

  std::string describe() const {
    std::ostringstream os;
    os << "n " << n << " T " << T << " link " << static_cast<int>(link) << (maximize ? " max" : " min")
       << "\n weights";
    for (const std::int64_t w : weights) os << ' ' << w;
    os << "\n capacities";
    for (const std::int64_t c : capacities) os << ' ' << c;
    os << "\n precedences";
    for (const auto& [a, b] : precedences) os << ' ' << a << '<' << b;
    os << "\n costs";
    for (const auto& row : costs) {
      os << " [";
      for (const std::int64_t c : row) os << ' ' << c;
      os << " ]";
    }
    return os.str();
  }
};

// Keeps what the "ls" channel writes, without the channel's line tags.
struct TextHandler final : TraceHandler {
  std::string text;
  void write(const char* data, std::int32_t length) override {
    const std::string tag = "<ls...> ";
    std::string chunk(data, static_cast<std::size_t>(length));
    for (std::size_t at = chunk.find(tag); at != std::string::npos; at = chunk.find(tag, at)) chunk.erase(at, tag.size());
    text += chunk;
  }
};

inline WrittenModel writeModel(BModel& m, const PrecedenceModel& p) {
  WrittenModel w;
  const auto lambdaOver = [&m](const std::vector<std::int64_t>& values) {
    const std::uint32_t table = m.createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
    const std::uint32_t arg = m.createExpression(op::kArgument);
    const std::uint32_t at = m.createExpression(op::kAt);
    m.addOperand(at, table);
    m.addOperand(at, arg);
    const std::uint32_t f = m.createExpression(op::kLambdaFunction);
    m.addOperand(f, arg);
    m.addOperand(f, at);
    return f;
  };
  const auto binary = [&m](std::uint8_t code, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t e = m.createExpression(code);
    m.addOperand(e, a);
    m.addOperand(e, b);
    return e;
  };
  for (std::uint32_t t = 0; t < p.T; ++t) {
    const std::uint32_t x = m.createExpression(op::kSet);
    m.addOperand(x, m.intConstant(p.n));
    w.periods.push_back(x);
  }
  std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> resources;
  if (!p.weights.empty()) resources.emplace_back(p.weights, p.capacities);
  resources.insert(resources.end(), p.resources.begin(), p.resources.end());
  for (const auto& [weights, capacities] : resources) {
    const std::uint32_t weight = lambdaOver(weights);
    const auto [lo, hi] = std::minmax_element(weights.begin(), weights.end());
    w.weightLookups.push_back({m.operandAt(weight, 1), {*lo, *hi}});
    for (std::uint32_t t = 0; t < p.T; ++t) {
      if (t >= capacities.size() || capacities[t] < 0) continue;
      const std::uint32_t load = binary(op::kSum, w.periods[t], weight);
      w.loads.emplace_back(load, capacities[t]);
      m.addConstraint(binary(op::kLeq, load, m.intConstant(capacities[t])));
    }
  }
  // The link is written over the family itself, as the presolve leaves a
  // link over the same sets.
  w.family = m.createExpression(op::kArray);
  for (const std::uint32_t x : w.periods) m.addOperand(w.family, x);
  if (p.link != Link::None) {
    const std::uint32_t c = m.createExpression(p.link == Link::Partition ? op::kPartition : op::kDisjoint);
    m.addOperand(c, w.family);
    m.addConstraint(c);
    w.link = c;
  }
  for (const auto& [a, b] : p.precedences) {
    m.addConstraint(binary(op::kLeq, binary(op::kFind, w.family, m.intConstant(a)),
                           binary(op::kFind, w.family, m.intConstant(b))));
  }
  if (p.extra) p.extra(m, w);
  const std::uint32_t objective = m.createExpression(op::kSum);
  for (std::uint32_t t = 0; t < p.T && t < p.costs.size(); ++t) {
    if (p.costs[t].empty()) continue;
    m.addOperand(objective, binary(op::kSum, w.periods[t], lambdaOver(p.costs[t])));
  }
  if (m.operandCount(objective) == 0) {
    const std::uint32_t count = m.createExpression(op::kCount);
    m.addOperand(count, w.periods[0]);
    m.addOperand(objective, count);
  }
  m.addObjective(objective, p.maximize ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize);
  return w;
}

// The whole stack over one model.
struct PrecedenceContext {
  explicit PrecedenceContext(const PrecedenceModel& p, std::uint32_t seed = 1, std::int32_t verbosity = 2,
                             std::int64_t cmaRule = 0)
      : spec(p), written(writeModel(model, p)), converted(model), random(seed) {
    {
      TraceContext context;
      context.channel(TraceChannel::Ls) = {verbosity, &handler};
      ScopedTraceContext installed(&context);
      PrecedencePackingDetector detector(converted.graph());
      detector.detect();
      families = detector.takeFamilies();
    }
    for (const std::uint32_t x : written.periods) periods.push_back(converted.nodeOf[x]);
    // The bounds the presolve draws: the weights' range, and each capacity
    // constraint's on its weight sum.
    for (const auto& [lookup, range] : written.weightLookups) {
      converted.graph().setBoundColumns(converted.nodeOf[lookup], static_cast<double>(range.first),
                                        static_cast<double>(range.second));
    }
    for (const auto& [load, capacity] : written.loads) {
      converted.graph().setBoundColumns(converted.nodeOf[load], 0, static_cast<double>(capacity));
    }
    familyNode = converted.nodeOf[written.family];
    kernel = converted.kernel();
    best = std::make_unique<RootSolution>(*kernel);
    dag = std::make_unique<Dag>(*kernel, best.get(), DagSettings{});
    fields = std::make_unique<CollectionVarFixedFields>(*kernel, std::vector<std::vector<std::uint32_t>>{},
                                                        std::vector<std::vector<std::uint32_t>>{});
    {
      Dag scratch(*kernel, nullptr, DagSettings{});
      detectPackingWeightFunctions(*fields, scratch);
    }
    packings.setCmaParameters(200000, cmaRule);
    packings.reset(*kernel, families);
    if (!families.empty()) fields->precedencePackings = &packings;
    tracker = std::make_unique<OccurrenceTracker>(*fields, *dag);
    tracker->reset();
    structure = std::make_unique<CollectionVarMoveStructure>(*dag, *fields, *tracker, nullptr, random);
  }

  std::vector<std::uint32_t> content(std::uint32_t t) const {
    std::vector<std::uint32_t> out;
    forEachCollectionMember(*dag, periods[t], [&](std::uint32_t v) { out.push_back(v); });
    return out;
  }
  // The period of each block, -1 when none holds it, -2 when several do.
  std::vector<std::int64_t> periodOf() const {
    std::vector<std::int64_t> at(spec.n, -1);
    for (std::uint32_t t = 0; t < spec.T; ++t) {
      for (const std::uint32_t v : content(t)) at[v] = at[v] == -1 ? static_cast<std::int64_t>(t) : -2;
    }
    return at;
  }

  PrecedenceModel spec;
  BModel model;
  WrittenModel written;
  testing_kernel::ConvertedModel converted;
  TextHandler handler;
  std::vector<PrecedencePackingFamily> families;
  std::vector<NodeIndex> periods;
  NodeIndex familyNode = 0;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<RootSolution> best;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<CollectionVarFixedFields> fields;
  PrecedencePackingFixedFields packings;
  std::unique_ptr<OccurrenceTracker> tracker;
  RandomGenerator random;
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

}  // namespace vorlan::testing_precedence
