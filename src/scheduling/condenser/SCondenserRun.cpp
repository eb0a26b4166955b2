// The condenser's run: construction over a graph, variable creation, the
// recognisers in their fixed order, finalisation and the text dump.
#include <cstdint>
#include <ostream>
#include <string>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

namespace condenser_run {

// The recogniser steps in the order a run applies them. A step whose
// recogniser is not built yet keeps its place and does nothing; the run
// says so at verbosity 4.
struct RunStep {
  int first;
  int last;
  const char* name;
};

constexpr RunStep kCollectionSteps[] = {
    {1, 1, "collection families"},
    {2, 2, "collection families, second pass"},
};
constexpr RunStep kCouplingSteps[] = {
    {3, 3, "couplings, first form"},
    {4, 4, "couplings, second form"},
    {5, 5, "couplings, third form"},
};
constexpr RunStep kLogicalSteps[] = {
    {6, 6, "implications"},
    {7, 7, "logical links"},
};
constexpr RunStep kStructureSteps[] = {
    {9, 9, "synchronised optional intervals"},
    {10, 10, "optional-interval expressions"},
    {11, 14, "interval bounds"},
    {15, 18, "disjunctive groups"},
    {19, 19, "matrix sums over lists"},
    {20, 22, "disjoint pairs"},
    {23, 24, "states"},
    {25, 28, "precedences"},
    {29, 31, "interval equalities"},
    {32, 32, "cumulative functions"},
};
constexpr RunStep kBucketStep{33, 33, "bucket energy"};
constexpr RunStep kLateSteps[] = {
    {34, 37, "transitions"},
    {38, 38, "optional-interval intensity"},
    {39, 44, "intensity and within"},
    {45, 45, "ordered intervals bound constraints"},
    {46, 46, "ordered intervals bound expressions"},
    {47, 47, "list bound expressions"},
    {48, 48, "overlaps"},
    {49, 49, "piecewise functions"},
    {50, 50, "variadic hulls"},
};
constexpr RunStep kListTransitionStep{51, 51, "list transitions"};
constexpr RunStep kFinalSteps[] = {
    {52, 56, "alternatives"},
    {57, 57, "sums over constant vectors"},
};

void skipStep(const SCondenser& condenser, const RunStep& step) {
  if (condenser.verbosity < 4) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "condenser step " << step.first;
    if (step.last != step.first) *os << "-" << step.last;
    *os << " (" << step.name << ") not available: skipped" << std::endl;
  }
}

template <std::size_t N>
void skipSteps(const SCondenser& condenser, const RunStep (&steps)[N]) {
  for (const RunStep& step : steps) skipStep(condenser, step);
}

void writeText(const SCondenser& condenser, const std::string& text) {
  if (condenser.verbosity < 3) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) *os << text << std::endl;
}

void appendNodes(std::string& s, const std::vector<PNode>& nodes) {
  for (const PNode n : nodes) s += "#" + std::to_string(n.index) + " ";
}

}  // namespace condenser_run

SCondenser::SCondenser(PDag& dag, const RunSettings& settings) : SCondenser() {
  dag_ = &dag;
  typeCounts_ = PDagTypeCounts(dag);
  verbosity = settings.verbosity;
  force = settings.force;
  listTransitions = settings.listTransitions;
  bucketExprs = settings.bucketExprs;
}

bool SCondenser::run() {
  using namespace condenser_run;
  if (dag_ == nullptr) return false;
  if (!force && typeCounts_.typeCount(kind::kInterval) == 0) return false;
  writeText(*this, vorlan::toString(*dag_));

  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode node = dag_->node(i);
    switch (node.type()) {
      case kind::kBoolean:
      case kind::kInteger:
        createIntegerVar(VarKey(node));
        break;
      case kind::kFloat:
        createFloatVar(node);
        break;
      case kind::kList:
        createListVar(node);
        break;
      case kind::kSet:
        createSetVar(node);
        break;
      case kind::kInterval:
        createIntervalVar(VarKey(node));
        break;
      default:
        break;
    }
  }

  skipSteps(*this, kCollectionSteps);
  skipSteps(*this, kCouplingSteps);
  skipSteps(*this, kLogicalSteps);
  // The network holds every implication the steps above stated; the steps
  // below consult its closure.
  if (!logNet.solve() && verbosity >= 3) {
    if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) *os << "condenser: logical network contradictory" << std::endl;
  }
  skipSteps(*this, kStructureSteps);
  if (bucketExprs) skipStep(*this, kBucketStep);
  skipSteps(*this, kLateSteps);
  if (listTransitions) skipStep(*this, kListTransitionStep);
  skipSteps(*this, kFinalSteps);

  finalize();
  writeText(*this, toString());
  return true;
}

void SCondenser::finalize() {
  for (const IntervalVar& v : intervalVars) {
    if (!v.consistent) inconsistentNodes.insert(v.key.node);
  }
  for (const IntegerVar& v : integerVars) {
    if (!v.consistent) inconsistentNodes.insert(v.key.node);
  }
  for (const FloatVar& v : floatVars) {
    if (!v.consistent) inconsistentNodes.insert(v.node);
  }
  for (const ListVar& v : listVars) {
    if (!v.consistent) inconsistentNodes.insert(v.node);
  }
  for (const SetVar& v : setVars) {
    if (!v.consistent) inconsistentNodes.insert(v.node);
  }
}

std::string SCondenser::toString() const {
  using condenser_run::appendNodes;
  std::string s = "Constants:\n";
  const auto constants = [&s](std::size_t n, auto text) {
    for (std::size_t i = 0; i < n; ++i) s += "   " + text(static_cast<std::uint32_t>(i)) + "\n";
  };
  constants(intArrays().size(), [this](std::uint32_t i) { return intArrayText(i); });
  constants(floatArrays().size(), [this](std::uint32_t i) { return floatArrayText(i); });
  constants(compactArrays().size(), [this](std::uint32_t i) { return compactArrayText(i); });
  constants(intervalSets().size(), [this](std::uint32_t i) { return intervalSetText(i); });
  constants(matrices().size(), [this](std::uint32_t i) { return matrixText(i); });

  s += "Variables:\n";
  const auto variables = [this, &s](const auto& vars) {
    for (const auto& v : vars) s += "   " + v.toString(*this, true) + "\n";
  };
  variables(intervalVars);
  variables(integerVars);
  variables(floatVars);
  variables(listVars);
  variables(setVars);

  s += "Expressions:\n";
  s += "Log net:\n" + logNet.toString() + "\n";
  s += "Condenser:\n";
  for (std::size_t i = 0; i < cpNodes.size(); ++i) {
    const CPNode& node = *cpNodes[i];
    s += "<#C" + std::to_string(i) + ":" + std::to_string(node.kind()) + ">{ ";
    appendNodes(s, node.defined);
    s += "} <= { ";
    appendNodes(s, node.read);
    s += "} [ " + node.toString(*this) + " ]\n";
  }
  return s;
}

}  // namespace vorlan
