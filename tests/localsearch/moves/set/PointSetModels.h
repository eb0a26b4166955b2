// Set models over points for the geometric set moves: T sets over values
// 0 .. n - 1 tied by a partition or a disjoint node, the objective summing
// over each set coordinate arrays read at its elements (which arrays each
// set reads is chosen per set), optional size bounds per set, and the move
// structure over the model with its element-array registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan::testing_point_sets {

using Contents = std::vector<std::vector<std::uint32_t>>;

// The length of reads sets the number of sets. start needs an entry for each of them because it is
// indexed without a check, while sizes may be shorter or hold empty entries, both meaning no
// bounds.
struct PointModel {
  std::uint32_t n = 0;
  bool partition = true;
  // One array of n coordinates per dimension.
  std::vector<std::vector<double>> coordinates;
  // reads[t]: the dimensions set t reads in the objective.
  std::vector<std::vector<std::uint32_t>> reads;
  // Optional size bounds per set (count constraints).
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> sizes;
  Contents start;

  std::uint32_t nbSets() const { return static_cast<std::uint32_t>(reads.size()); }
  std::string describe() const {
    std::ostringstream os;
    os << nbSets() << (partition ? " partitioned" : " disjoint") << " sets over " << n << " values\n";
    for (std::size_t d = 0; d < coordinates.size(); ++d) {
      os << "  x" << d << ":";
      for (const double x : coordinates[d]) os << " " << x;
      os << "\n";
    }
    for (std::uint32_t t = 0; t < nbSets(); ++t) {
      os << "  s" << t << " reads";
      for (const std::uint32_t d : reads[t]) os << " x" << d;
      if (t < sizes.size() && sizes[t]) os << " size [" << sizes[t]->first << ", " << sizes[t]->second << "]";
      os << " start";
      for (const std::uint32_t v : start[t]) os << " " << v;
      os << "\n";
    }
    return os.str();
  }
};

// Builds the whole chain in its constructor: model, converted kernel, solution, Dag, fixed fields,
// array registry, tracker and move structure. Each stage takes objects made by earlier ones, so
// the order of construction matters; the pointers allow them to be made in the constructor body.
class PointSetting {
public:
  PointSetting(const PointModel& spec, std::uint32_t seed) : spec_(spec), random(seed) {
    // Advances the generator by 3 to 9 steps, depending on the seed; seed 10 gives 10 % 7 + 3 = 6.
    for (std::uint32_t i = 0; i < seed % 7 + 3; ++i) random.next();
    std::vector<std::uint32_t> tables;
    for (const std::vector<double>& x : spec.coordinates) {
      // One array per dimension, shared by every set that reads it.
      tables.push_back(model_.createDoubleConstArray(x.data(), static_cast<std::uint32_t>(x.size())));
    }
    const std::uint32_t objective = model_.createExpression(op::kSum);
    for (std::uint32_t t = 0; t < spec.nbSets(); ++t) {
      const std::uint32_t set = model_.createExpression(op::kSet);
      model_.addOperand(set, model_.intConstant(spec.n));
      sets_.push_back(set);
      // Adds sum(set, i -> x[i]) to the objective for each dimension read. A set holding 1 and 4
      // contributes x[1] + x[4]. Operand order carries meaning: array before index, argument
      // before body, set before function.
      for (const std::uint32_t d : spec.reads[t]) {
        const std::uint32_t i = model_.createExpression(op::kArgument);
        const std::uint32_t at = model_.createExpression(op::kAt);
        model_.addOperand(at, tables[d]);
        model_.addOperand(at, i);
        const std::uint32_t f = model_.createExpression(op::kLambdaFunction);
        model_.addOperand(f, i);
        model_.addOperand(f, at);
        const std::uint32_t sum = model_.createExpression(op::kSum);
        model_.addOperand(sum, set);
        model_.addOperand(sum, f);
        model_.addOperand(objective, sum);
      }
      if (t < spec.sizes.size() && spec.sizes[t]) {
        // Yields count(set) >= first and count(set) <= second as two separate constraints, each
        // with its own count expression.
        for (const auto& [code, bound] : {std::pair{op::kGeq, spec.sizes[t]->first},
                                          std::pair{op::kLeq, spec.sizes[t]->second}}) {
          const std::uint32_t count = model_.createExpression(op::kCount);
          model_.addOperand(count, set);
          const std::uint32_t c = model_.createExpression(code);
          model_.addOperand(c, count);
          model_.addOperand(c, model_.intConstant(bound));
          model_.addConstraint(c);
        }
      }
    }
    const std::uint32_t family = model_.createExpression(op::kArray);
    for (const std::uint32_t set : sets_) model_.addOperand(family, set);
    // A partition needs every value in exactly one set, while disjoint lets values stay out of all
    // sets. Either operator takes the family as a single array operand.
    const std::uint32_t tie = model_.createExpression(spec.partition ? op::kPartition : op::kDisjoint);
    model_.addOperand(tie, family);
    model_.addConstraint(tie);
    model_.addObjective(objective, ObjectiveDirection::Minimize);
    // Conversion runs once the model is complete. The converted model is kept afterwards because
    // set() needs its map from model expressions to kernel nodes.
    converted_ = std::make_unique<testing_kernel::ConvertedModel>(model_);
    kernel_ = converted_->kernel();
    // The conversion keeps the count constraints as constraints: give the
    // set descriptors the same bounds, which the moves read.
    for (std::uint32_t t = 0; t < spec.nbSets(); ++t) {
      if (t >= spec.sizes.size() || !spec.sizes[t]) continue;
      // structure() hands out a pointer to const, but the kernel is owned here and is not const
      // itself. The bounds are written before the Dag and the move structure are built on it.
      auto* shape = const_cast<NodeCollectionStructure*>(
          dynamic_cast<const NodeCollectionStructure*>(kernel_->structure(set(t))));
      // A node without a collection descriptor keeps no bounds here, and sizeBounds() then reports
      // 0 to n.
      if (shape == nullptr) continue;
      shape->minSize = spec.sizes[t]->first;
      shape->maxSize = spec.sizes[t]->second;
    }
    best_ = std::make_unique<RootSolution>(*kernel_);
    dag_ = std::make_unique<Dag>(*kernel_, best_.get(), DagSettings{});
    for (std::uint32_t t = 0; t < spec.nbSets(); ++t) {
      // The start contents are committed before the tracker and the move structure are created, so
      // both are built on the start state and not on empty sets.
      for (const std::uint32_t v : spec.start[t]) dag_->addSetElement(set(t), v);
    }
    dag_->commit();
    fields = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<NodeIndex>>{},
                                                        std::vector<std::vector<NodeIndex>>{});
    registry = std::make_unique<ElementArrayRegistry>(*kernel_, *fields);
    registry->build();
    // A plain pointer: the registry stays owned by this class. It is set before the move structure
    // is created from the same fields.
    fields->elementArrays = registry.get();
    tracker_ = std::make_unique<OccurrenceTracker>(*fields, *dag_);
    structure = std::make_unique<CollectionVarMoveStructure>(*dag_, *fields, *tracker_, nullptr, random);
  }

  // Translates set t to its kernel node. It is valid only after conversion, which is why the
  // constructor first calls it below that point.
  NodeIndex set(std::uint32_t t) const { return converted_->nodeOf[sets_[t]]; }
  Dag& dag() { return *dag_; }
  const KernelDag& kernel() const { return *kernel_; }
  // Values come in the Dag's iteration order and are not sorted, so comparing contents with a
  // fixed list may need sorting first.
  std::vector<std::uint32_t> content(std::uint32_t t) const {
    std::vector<std::uint32_t> out;
    forEachCollectionMember(*dag_, set(t), [&out](std::uint32_t v) { out.push_back(v); });
    return out;
  }
  Contents contents() const {
    Contents out;
    for (std::uint32_t t = 0; t < spec_.nbSets(); ++t) out.push_back(content(t));
    return out;
  }
  // The size bounds the kernel gives set t.
  std::pair<std::int64_t, std::int64_t> sizeBounds(std::uint32_t t) const {
    const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel_->structure(set(t)));
    return s == nullptr ? std::pair<std::int64_t, std::int64_t>{0, spec_.n} : std::pair{s->minSize, s->maxSize};
  }

  // Every value in at most one set (exactly one for a partition), every set
  // within its size bounds.
  void expectFamilyHolds() const {
    // Counts how many sets hold each value, which exposes both lost values (0) and duplicated ones
    // (2 or more).
    std::vector<int> holders(spec_.n, 0);
    for (std::uint32_t t = 0; t < spec_.nbSets(); ++t) {
      const std::vector<std::uint32_t> c = content(t);
      for (const std::uint32_t v : c) {
        // Must stop before the value is used as an index into holders. The assertion leaves just
        // this function, so the calling test continues unless it checks for fatal failures.
        ASSERT_LT(v, spec_.n);
        ++holders[v];
      }
      const auto [lo, hi] = sizeBounds(t);
      EXPECT_GE(static_cast<std::int64_t>(c.size()), lo) << "set " << t;
      // An upper bound below the lower one is taken as no upper bound, so just the lower bound is
      // tested for such a set.
      if (hi >= lo) {
        EXPECT_LE(static_cast<std::int64_t>(c.size()), hi) << "set " << t;
      }
    }
    for (std::uint32_t v = 0; v < spec_.n; ++v) {
      // A value held by no set passes for a disjoint family and fails for a partition; one held
      // twice fails for both.
      if (spec_.partition) {
        EXPECT_EQ(holders[v], 1) << "value " << v;
      } else {
        EXPECT_LE(holders[v], 1) << "value " << v;
      }
    }
  }

private:
  PointModel spec_;
  BModel model_;
  std::vector<std::uint32_t> sets_;
  std::unique_ptr<testing_kernel::ConvertedModel> converted_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<RootSolution> best_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<OccurrenceTracker> tracker_;

public:
  RandomGenerator random;
  std::unique_ptr<CollectionVarFixedFields> fields;
  std::unique_ptr<ElementArrayRegistry> registry;
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

}  // namespace vorlan::testing_point_sets
