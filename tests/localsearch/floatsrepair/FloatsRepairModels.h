// Kernel models for the tests of the floats-repair dependency structures:
// rows written children first (EngineFixture's ModelRow), with set
// decisions described by a domain size, and seeded random mixed models of
// booleans, integers, bounded floats and an optional set decision under
// sums, boolean-scaled products, comparisons and set queries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_floatsrepair {

using testing_engine::kInf;
using testing_engine::ModelObjective;
using testing_engine::ModelRow;

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// A set decision over 0 .. domainSize - 1, any size.
inline ModelRow setRow() { return {kind::kSet, kInt, 0, 0}; }
// An optional interval decision: start in [0, 5], end in [0, 10], length
// in [1, 3].
inline ModelRow intervalRow() { return {kind::kInterval, kInt, 0, 0}; }

// The rows as a finalised kernel model, minimizing `objective` at one
// priority level; every set row gets a descriptor of `setDomain` values,
// every interval row the domain of intervalRow.
inline KernelDag kernelOf(const std::vector<ModelRow>& rows, NodeIndex objective, std::uint32_t setDomain = 4) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    testing_engine::appendRowColumns(b, i, rows[i]);
    b.constantValues.push_back(rows[i].constant);
    std::unique_ptr<NodeStructure> structure;
    if (rows[i].kind == kind::kInterval) {
      auto interval = std::make_unique<NodeIntervalStructure>();
      interval->start = {0, 5};
      interval->end = {0, 10};
      interval->length = {1, 3};
      interval->presenceMode = NodeIntervalStructure::kOptional;
      structure = std::move(interval);
    }
    if (rows[i].kind == kind::kSet) {
      auto set = std::make_unique<NodeSetStructure>();
      set->node = i;
      set->domainSize = setDomain;
      set->minSize = 0;
      set->maxSize = setDomain;
      structure = std::move(set);
    }
    b.structures.push_back(std::move(structure));
  }
  b.objectives = {objective};
  b.objectiveDirections = {0};
  // The start of an absent interval is undefined, and so may be what
  // reads it: no violation but in a constraint.
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    if (!rows[i].constraint) b.failable.set(i);
  }
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

inline std::string describeRows(const std::vector<ModelRow>& rows) {
  std::ostringstream text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ModelRow& r = rows[i];
    text << "n" << i << " = " << kernelKindName(r.kind) << "(";
    for (std::size_t j = 0; j < r.children.size(); ++j) {
      text << (j > 0 ? ", " : "");
      if (j < r.coefficients.size()) text << r.coefficients[j] << "*";
      text << "n" << r.children[j];
    }
    text << ") type " << int{r.valueType} << " [" << r.lo << ", " << r.hi << "]";
    if (r.kind == kind::kConstant) text << " value " << r.constant;
    if (r.constraint) text << " constraint";
    text << "\n";
  }
  return text.str();
}

// A random mixed model: 2 to 4 booleans, 1 or 2 integers of [-3, 5], 1 to
// 3 floats of [0, 10], sometimes a set decision of 4 values and an
// interval decision, two constants, then 6 to 13 expressions over earlier
// nodes (the interval read through its start and presence); some comparisons
// and one bounded integer sum are constraints. The last row, the minimized
// objective, sums the floats and a few expressions.
struct RandomMixedModel {
  std::vector<ModelRow> rows;
  std::vector<NodeIndex> booleans, integers, floats;
  NodeIndex set = ~NodeIndex{0};
  NodeIndex interval = ~NodeIndex{0};
  NodeIndex objective = 0;
  bool hasSet() const { return set != ~NodeIndex{0}; }
  bool hasInterval() const { return interval != ~NodeIndex{0}; }
};

class MixedModelGenerator {
public:
  explicit MixedModelGenerator(std::uint32_t seed) : random_(seed) {}

  RandomMixedModel next() {
    RandomMixedModel m;
    m_ = &m;
    integral_.clear();
    booleanNodes_.clear();
    scalars_.clear();
    for (std::uint32_t i = 2 + random_.below(3); i > 0; --i) m.booleans.push_back(add({kind::kBoolean, kBool, 0, 1}));
    for (std::uint32_t i = 1 + random_.below(2); i > 0; --i) m.integers.push_back(add({kind::kInteger, kInt, -3, 5}));
    for (std::uint32_t i = 1 + random_.below(3); i > 0; --i) m.floats.push_back(add({kind::kFloat, kFloat, 0, 10}));
    if (random_.below(2) == 1) m.set = add(setRow());
    if (random_.below(2) == 1) m.interval = add(intervalRow());
    add({kind::kConstant, kInt, 2, 2, {}, {}, 2});
    add({kind::kConstant, kInt, 1, 1, {}, {}, 1});
    if (m.hasInterval()) {
      add({kind::kStart, kInt, -kInf, kInf, {m.interval}});
      add({kind::kPresence, kBool, 0, 1, {m.interval}});
    }
    for (std::uint32_t i = 6 + random_.below(8); i > 0; --i) add(expression());
    addIntegerSumConstraint();
    ModelRow objective{kind::kScalarSum, kFloat, -kInf, kInf};
    for (NodeIndex f : m.floats) {
      objective.children.push_back(f);
      objective.coefficients.push_back(1);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
      objective.children.push_back(pick(scalars_));
      objective.coefficients.push_back(1.0 + random_.below(3));
    }
    m.objective = add(objective);
    return m;
  }

private:
  NodeIndex add(const ModelRow& row) {
    const auto n = static_cast<NodeIndex>(m_->rows.size());
    m_->rows.push_back(row);
    if (row.kind == kind::kSet || row.kind == kind::kInterval) return n;
    scalars_.push_back(n);
    if (row.valueType != kFloat) integral_.push_back(n);
    if (row.valueType == kBool) booleanNodes_.push_back(n);
    return n;
  }

  NodeIndex pick(const std::vector<NodeIndex>& from) { return from[random_.below(static_cast<std::uint32_t>(from.size()))]; }

  std::uint8_t joinType(std::initializer_list<NodeIndex> nodes) const {
    std::uint8_t t = kInt;
    for (NodeIndex n : nodes) {
      if (m_->rows[n].valueType == kFloat) t = kFloat;
    }
    return t;
  }

  ModelRow comparison(NodeKind k, NodeIndex a, NodeIndex b) {
    // A constraint holds at 1; the others are free booleans.
    const bool constraint = random_.below(3) == 0;
    return {k, kBool, constraint ? 1.0 : 0.0, 1, {a, b}, {}, 0, constraint};
  }

  ModelRow expression() {
    for (;;) {
      switch (random_.below(12)) {
        case 0: case 1: {
          const NodeIndex a = pick(scalars_), b = pick(scalars_);
          if (a == b) continue;
          return {kind::kScalarSum, joinType({a, b}), -kInf, kInf, {a, b},
                  {1.0 + random_.below(3), random_.below(2) == 1 ? -1.0 : 2.0}};
        }
        case 2: {
          const NodeIndex a = pick(scalars_), b = pick(scalars_);
          return {kind::kSum, joinType({a, b}), -kInf, kInf, {a, b}};
        }
        case 3: {
          // A boolean-scaled term b * e.
          const NodeIndex b = pick(booleanNodes_), e = pick(scalars_);
          return {kind::kProduct, joinType({b, e}), -kInf, kInf, {b, e}};
        }
        case 4: {
          const NodeIndex a = pick(integral_), b = pick(integral_);
          return {kind::kProduct, kInt, -kInf, kInf, {a, b}};
        }
        case 5: {
          const NodeIndex a = pick(integral_), b = pick(integral_);
          static constexpr NodeKind kKinds[] = {kind::kLeq, kind::kGeq, kind::kEq};
          return comparison(kKinds[random_.below(3)], a, b);
        }
        case 6: {
          const NodeIndex a = pick(scalars_), b = pick(scalars_);
          return comparison(random_.below(2) == 1 ? kind::kDoubleLeq : kind::kDoubleGeq, a, b);
        }
        case 7: {
          const NodeIndex a = pick(scalars_);
          return {kind::kDoubleDivide, kFloat, -kInf, kInf, {a, constantTwo()}};
        }
        case 8: {
          const NodeIndex a = pick(integral_);
          return {kind::kAbs, kInt, 0, kInf, {a}};
        }
        case 9: {
          const NodeIndex a = pick(booleanNodes_), b = pick(booleanNodes_);
          return {random_.below(2) == 1 ? kind::kAnd : kind::kOr, kBool, 0, 1, {a, b}};
        }
        case 10: {
          if (!m_->hasSet()) continue;
          return {kind::kCount, kInt, 0, 4, {m_->set}};
        }
        default: {
          if (!m_->hasSet()) continue;
          return {kind::kContains, kBool, 0, 1, {m_->set, constantOne()}};
        }
      }
    }
  }

  // The two constants follow the decisions.
  NodeIndex constantTwo() const { return firstConstant(); }
  NodeIndex constantOne() const { return firstConstant() + 1; }
  NodeIndex firstConstant() const {
    return static_cast<NodeIndex>(m_->booleans.size() + m_->integers.size() + m_->floats.size() +
                                  (m_->hasSet() ? 1 : 0) + (m_->hasInterval() ? 1 : 0));
  }

  // An integer weighted sum of two integral nodes kept within [-4, 6]:
  // a constraint whose value is no boolean.
  void addIntegerSumConstraint() {
    const NodeIndex a = pick(integral_), b = pick(integral_);
    if (a == b) return;
    add({kind::kScalarSum, kInt, -4, 6, {a, b}, {1, 1}, 0, true});
  }

  RandomGenerator random_;
  RandomMixedModel* m_ = nullptr;
  std::vector<NodeIndex> scalars_, integral_, booleanNodes_;
};

}  // namespace vorlan::testing_floatsrepair
