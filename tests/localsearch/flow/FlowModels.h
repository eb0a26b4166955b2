// Kernel models for the flow tests, written node by node, and seeded random
// min-cost-flow models written as float decisions and sums, with the data
// to solve the same problem another way.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_flow {

using testing_engine::kInf;
using testing_engine::ModelRow;

constexpr std::uint8_t kBoolType = KernelDag::kBooleanType;
constexpr std::uint8_t kIntType = KernelDag::kIntegerType;
constexpr std::uint8_t kFloatType = KernelDag::kFloatType;

// Appends nodes and returns their ids; the objective sits at priority 1.
struct FlowModelBuilder {
  std::vector<ModelRow> rows;

  NodeIndex add(ModelRow row) {
    rows.push_back(std::move(row));
    return static_cast<NodeIndex>(rows.size() - 1);
  }
  NodeIndex floatVar(double lo, double hi) { return add({kind::kFloat, kFloatType, lo, hi}); }
  NodeIndex boolVar() { return add({kind::kBoolean, kBoolType, 0, 1}); }
  NodeIndex constant(double v, std::uint8_t type = kFloatType) { return add({kind::kConstant, type, v, v, {}, {}, v}); }
  NodeIndex sum(std::vector<NodeIndex> children, double lo = -kInf, double hi = kInf, bool constraint = false,
                std::uint8_t type = kFloatType) {
    return add({kind::kSum, type, lo, hi, std::move(children), {}, 0, constraint});
  }
  NodeIndex scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double constant = 0,
                      double lo = -kInf, double hi = kInf, bool constraint = false) {
    return add({kind::kScalarSum, kFloatType, lo, hi, std::move(children), std::move(coefficients), constant,
                constraint});
  }
  NodeIndex product(NodeIndex child, double factor, double lo, double hi) {
    return add({kind::kProduct, kFloatType, lo, hi, {child}, {}, factor});
  }
  NodeIndex compare(NodeKind k, NodeIndex a, NodeIndex b, bool constraint = true) {
    return add({k, kBoolType, 0, 1, {a, b}, {}, 0, constraint});
  }
  KernelDag build(NodeIndex objective, std::int32_t direction = 0) const {
    return testing_engine::buildKernel(rows, {{objective, direction}}, 1);
  }
};

// A random min-cost flow over a few nodes and an outside node. Every arc is
// a float decision within [lower, upper] of cost `cost`; every inner node
// with an arc is a constraint on the sum of its entering minus its leaving
// arcs (or the negation), written as sum bounds (possibly over two inner
// sums), an equality with a constant, or an inequality with a constant;
// some nodes also limit their total inflow. A feasible flow is drawn first,
// so the model has a solution.
struct RandomFlowModel {
  struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
    double lower;
    double upper;
    double cost;
    NodeIndex node;
    double start;  // the feasible flow drawn first
  };
  struct Row {
    std::vector<NodeIndex> arcs;  // decision nodes
    std::vector<double> coefficients;
    double lower;
    double upper;
  };
  std::uint32_t nbNodes = 0;  // the inner nodes; nbNodes is the outside node
  std::vector<Arc> arcs;
  std::vector<Row> constraints;  // the model's linear rows
  NodeIndex objective = 0;
  std::int32_t direction = 0;  // 1: the negated costs are maximised
  FlowModelBuilder builder;
  std::string text;
};

inline RandomFlowModel randomFlowModel(RandomGenerator& g) {
  RandomFlowModel m;
  m.nbNodes = 3 + g.below(3);
  const std::uint32_t nbArcs = m.nbNodes + g.below(m.nbNodes + 2);
  const std::uint32_t outside = m.nbNodes;
  std::vector<double> netInflow(m.nbNodes + 1, 0);
  std::ostringstream text;
  m.direction = static_cast<std::int32_t>(g.below(2));
  for (std::uint32_t a = 0; a < nbArcs; ++a) {
    RandomFlowModel::Arc arc{};
    arc.tail = g.below(m.nbNodes + 1);
    do {
      arc.head = g.below(m.nbNodes + 1);
    } while (arc.head == arc.tail || (arc.tail == outside && arc.head == outside));
    arc.lower = g.below(3) == 0 ? static_cast<double>(g.below(3)) : 0.0;
    arc.upper = arc.lower + 1 + g.below(8);
    arc.cost = static_cast<double>(g.below(13)) - 3;
    arc.node = m.builder.floatVar(arc.lower, arc.upper);
    arc.start = arc.lower + g.below(static_cast<std::uint32_t>(arc.upper - arc.lower) + 1);
    netInflow[arc.head] += arc.start;
    netInflow[arc.tail] -= arc.start;
    text << "x" << arc.node << " in [" << arc.lower << ", " << arc.upper << "] cost " << arc.cost << ": "
         << arc.tail << " -> " << arc.head << "\n";
    m.arcs.push_back(arc);
  }
  for (std::uint32_t i = 0; i < m.nbNodes; ++i) {
    RandomFlowModel::Row row;
    const double sign = g.below(2) == 0 ? 1.0 : -1.0;  // inflow - outflow, or its negation
    for (const RandomFlowModel::Arc& arc : m.arcs) {
      if (arc.head == i) {
        row.arcs.push_back(arc.node);
        row.coefficients.push_back(sign);
      } else if (arc.tail == i) {
        row.arcs.push_back(arc.node);
        row.coefficients.push_back(-sign);
      }
    }
    if (row.arcs.empty()) continue;
    const double value = sign * netInflow[i];
    // 0 sum bounds, 1 equality, 2 at most, 3 at least, 4 sum bounds over a
    // sum of the entering and a sum of the leaving arcs.
    const std::uint32_t form = g.below(5);
    const double slack = static_cast<double>(g.below(3));
    const double shift = static_cast<double>(g.below(3));  // a constant term of the node's sum
    row.lower = form == 2 ? -kInf : form == 3 ? value - slack : value;
    row.upper = form == 3 ? kInf : form == 2 ? value + slack : value;
    text << "node " << i << " form " << form << " shift " << shift << ":";
    for (std::size_t j = 0; j < row.arcs.size(); ++j) text << " " << row.coefficients[j] << "*x" << row.arcs[j];
    text << " in [" << row.lower << ", " << row.upper << "]\n";
    if (form == 4) {
      double outer = shift;
      std::vector<NodeIndex> parts;
      std::vector<double> signs;
      for (const double c : {1.0, -1.0}) {
        std::vector<NodeIndex> side;
        for (std::size_t j = 0; j < row.arcs.size(); ++j) {
          if (row.coefficients[j] == c) side.push_back(row.arcs[j]);
        }
        if (side.empty()) continue;
        // The inner sum's constant term is taken back by the outer one.
        const double inner = static_cast<double>(g.below(3));
        parts.push_back(m.builder.add({kind::kSum, kFloatType, -kInf, kInf, side, {}, inner}));
        signs.push_back(c);
        outer -= c * inner;
      }
      m.builder.scalarSum(parts, signs, outer, row.lower + shift, row.upper + shift, true);
    } else if (form == 0) {
      m.builder.scalarSum(row.arcs, row.coefficients, shift, row.lower + shift, row.upper + shift, true);
    } else {
      const NodeIndex s = m.builder.scalarSum(row.arcs, row.coefficients, shift);
      const NodeIndex c = m.builder.constant((form == 3 ? row.lower : row.upper) + shift);
      const NodeKind k = form == 1 ? kind::kDoubleEq : form == 2 ? kind::kDoubleLeq : kind::kDoubleGeq;
      if (g.below(2) == 0 || form == 1) {
        m.builder.compare(k, s, c);
      } else {
        // The same comparison with the constant first.
        m.builder.compare(form == 2 ? kind::kDoubleGeq : kind::kDoubleLeq, c, s);
      }
    }
    m.constraints.push_back(std::move(row));
    // Sometimes a limit on the total inflow, over the entering arcs with the
    // node's orientation.
    RandomFlowModel::Row group;
    double entering = 0;
    for (const RandomFlowModel::Arc& arc : m.arcs) {
      if (arc.head != i) continue;
      group.arcs.push_back(arc.node);
      group.coefficients.push_back(sign);
      entering += arc.start;
    }
    if (group.arcs.size() < 2 || g.below(2) == 0) continue;
    const double limit = entering + static_cast<double>(g.below(3));
    group.lower = sign > 0 ? -kInf : -limit;
    group.upper = sign > 0 ? limit : kInf;
    m.builder.scalarSum(group.arcs, group.coefficients, 0, group.lower, group.upper, true);
    text << "inflow of " << i << " within [" << group.lower << ", " << group.upper << "]\n";
    m.constraints.push_back(std::move(group));
  }
  // Detection needs a boolean decision in the model.
  m.builder.boolVar();
  std::vector<NodeIndex> all;
  std::vector<double> costs;
  for (const RandomFlowModel::Arc& arc : m.arcs) {
    all.push_back(arc.node);
    costs.push_back(m.direction == 1 ? -arc.cost : arc.cost);
  }
  m.objective = m.builder.scalarSum(all, costs);
  text << (m.direction == 1 ? "maximise the negated costs\n" : "minimise the costs\n");
  m.text = text.str();
  return m;
}

}  // namespace vorlan::testing_flow
