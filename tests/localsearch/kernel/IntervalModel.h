// Kernel models with interval nodes for the interval tests: rows of nodes
// (kind, value type, children, bounds, constant), interval domains for the
// interval decisions, one scalar objective, and the search context over
// them (no solution layer unless one is given).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_interval {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

struct Row {
  NodeKind kind;
  std::vector<NodeIndex> children = {};
  std::uint8_t valueType = kInt;
  double lo = -kInf;
  double hi = kInf;
  double constant = 0;
};

struct Domain {
  DoubleInterval start{-kInf, kInf};
  DoubleInterval end{-kInf, kInf};
  DoubleInterval length{0, kInf};
  std::int32_t presenceMode = NodeIntervalStructure::kOptional;
};

struct Spec {
  std::vector<Row> rows;
  std::map<NodeIndex, Domain> domains = {};  // of the interval decisions
  NodeIndex objective = 0;
  std::vector<NodeIndex> failable = {};
  std::vector<NodeIndex> constraints = {};
};

inline Row constant(double x) { return Row{kind::kConstant, {}, kInt, x, x, x}; }

// Every node of these rows may fail: an undefined value is no violation (a
// context whose objective or readers start undefined can be built).
inline Spec allFailable(Spec spec) {
  spec.failable.clear();
  for (NodeIndex i = 0; i < spec.rows.size(); ++i) spec.failable.push_back(i);
  return spec;
}

// Structure descriptors of other nodes, by node (a missing or null entry
// adds nothing; an entry replaces the interval domain of its node).
using Structures = std::vector<std::unique_ptr<NodeStructure>>;

inline std::unique_ptr<KernelDag> kernelOf(const Spec& spec, Structures extra = {}) {
  KernelDagBuilder b;
  const auto n = static_cast<NodeIndex>(spec.rows.size());
  for (const Row& row : spec.rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(row.constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(0);
  }
  b.structures.resize(n);
  for (const auto& [node, d] : spec.domains) {
    auto s = std::make_unique<NodeIntervalStructure>();
    s->start = d.start;
    s->end = d.end;
    s->length = d.length;
    s->presenceMode = d.presenceMode;
    b.structures[node] = std::move(s);
  }
  for (NodeIndex node = 0; node < extra.size() && node < n; ++node) {
    if (extra[node]) b.structures[node] = std::move(extra[node]);
  }
  for (NodeIndex node : spec.constraints) {
    b.constraints.push_back(node);
    b.keepMarks[node] = 1;
  }
  b.failable.resize(n);
  for (NodeIndex node : spec.failable) b.failable.set(node);
  b.objectives = {spec.objective};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return std::make_unique<KernelDag>(std::move(b));
}

// The kernel and the search context over it, built in that order.
struct Model {
  explicit Model(const Spec& spec, LoadableSolution* solution = nullptr)
      : kernel(kernelOf(spec)), dag(std::make_unique<Dag>(*kernel, solution, DagSettings{})) {}

  const NodeInterval& interval(NodeIndex node) const { return static_cast<const NodeInterval&>(dag->handler(node)); }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// Bitwise-equal doubles, NaN equal to NaN.
inline bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The tentative (committed) interval of an interval node as a cell.
inline IntervalCell tentativeOf(const NodeInterval& n) {
  return IntervalCell{n.tentativeStart(), n.tentativeEnd(), n.tentativePresent()};
}
inline IntervalCell committedOf(const NodeInterval& n) {
  return IntervalCell{n.committedStart(), n.committedEnd(), n.committedPresent()};
}
inline bool sameCell(const IntervalCell& a, const IntervalCell& b) {
  return sameNumber(a.start, b.start) && sameNumber(a.end, b.end) && a.present == b.present;
}

inline std::string text(double x) { return std::isnan(x) ? "NaN" : std::to_string(x); }
inline std::string text(const IntervalCell& c) {
  return "(" + text(c.start) + ", " + text(c.end) + ", " + (c.present ? "present" : "absent") + ")";
}

// The message a bare context's handler of `node` raises from its check
// (every node served by the factory); empty when it accepts its children.
inline std::string checkMessage(const Spec& spec, NodeIndex node) {
  const auto kernel = kernelOf(spec);
  Dag dag(*kernel);
  for (NodeIndex n = 0; n < kernel->nbNodes; ++n) createNode(dag, n);
  try {
    dag.handler(node).checkChildren(dag, node);
    return "";
  } catch (const KernelError& e) {
    return e.what();
  }
}

}  // namespace vorlan::testing_interval
