#include "presolve/routing/PermutationTimeWindowsReformulator.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"
#include "presolve/routing/PermutationArcCostReformulators.h"

namespace vorlan {
namespace permutation_time_windows_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

PNode newNode(PDag& dag, NodeKind type) {
  const PNode node = dag.addNode(type, subvalue::kFloat);
  node.setFailable(false);
  return node;
}

void addTerm(PNode row, PNode operand, double coefficient) {
  row.addOperand(operand);
  row.addCoefficient(coefficient);
}

// Bounds from the operands, then into the domain when the node has one.
void refreshBounds(PNode node) {
  node.refreshFloatBounds();
  if (PDomain* domain = node.domain()) propagateDomainBounds(node, *domain);
}

void appendOperands(std::vector<PNode>& candidates, PNode node) {
  for (std::uint32_t s = 0; s < node.operandCount(); ++s) candidates.push_back(node.operand(s));
}

// Resets `node` in place to a float sum of `operands`, keeping the folded
// constant of a kind that has one (a kind without one, such as the
// fun_sum the rules match, leaves none behind), the part of its domain its
// operands do not imply and its restriction marks as an edit leaves them.
void resetAsSum(PNode node, std::span<const PNode> operands) {
  rewritePermutationTerm(node, kind::kSum, subvalue::kFloat, operands, {}, true);
}

}  // namespace permutation_time_windows_detail

void PermutationTimeWindowsReformulator::run(std::vector<PNode>& out, const PermutationMatch& match,
                                             const PermutationVariables& variables) {
  namespace d = permutation_time_windows_detail;
  std::vector<PNode> candidates;
  for (const TimeWindowRecord& record : match.timeWindows) {
    addTimeRows(match, variables, record);
    addLatenessNodes(match, variables, record);
    // A part whose node is missing has nothing to rewrite; its rows stay.
    const bool rewriteSum = record.hasLatenessSum && !record.latenessSum.isEmpty();
    const bool rewriteReturn = record.hasReturn && !record.returnLateness.isEmpty();
    const bool shared = rewriteSum && record.hasReturn &&
                        (record.sharedRoot || record.latenessSum == record.returnLateness);
    if (shared) {
      // One node holds both parts: its sum gets the return offset as one
      // more term, and nothing overwrites the visits' lateness afterwards.
      d::appendOperands(candidates, record.latenessSum);
      std::vector<PNode> terms = latenessNodes_;
      terms.push_back(returnOffset_);
      d::resetAsSum(record.latenessSum, terms);
      continue;
    }
    if (rewriteSum) {
      d::appendOperands(candidates, record.latenessSum);
      rewriteLatenessSum(record.latenessSum);
    }
    if (rewriteReturn) {
      const PNode node = record.returnLateness;
      d::appendOperands(candidates, node);
      if (node.type() == kind::kMax) {
        // max(c, offset) with c <= 0 is the offset: the operator and its
        // constant stay.
        RoundingModeGuard downward(RoundingModeGuard::kDownward);
        node.clearOperands();
        node.addOperand(returnOffset_);
        d::refreshBounds(node);
      } else {
        // The guarded form if(count(L) > 0, max(0, ...), 0) cannot keep its
        // operator over one operand; the list always holds its n values, so
        // the guard holds and the node becomes the offset itself.
        const PNode offset[] = {returnOffset_};
        d::resetAsSum(node, offset);
        RoundingModeGuard downward(RoundingModeGuard::kDownward);
        d::refreshBounds(node);
      }
    }
  }
  PDagCleaner cleaner;
  cleaner.collectUnused(dag(), candidates);
  out.insert(out.end(), cleaner.output().begin(), cleaner.output().end());
}

void PermutationTimeWindowsReformulator::addTimeRows(const PermutationMatch& match,
                                                     const PermutationVariables& variables,
                                                     const TimeWindowRecord& record) {
  namespace d = permutation_time_windows_detail;
  PDag& graph = dag();
  const auto n = static_cast<std::uint32_t>(match.n);
  const std::vector<PNode>& t = variables.timeVariables.at(record.id);
  const auto& x = variables.arcs;
  const auto& e = record.earliest;
  const auto& s = record.service;
  const auto& dist = record.travel;
  const auto& latest = record.latest;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      if (e[i] + s[i] + dist[i][j] > latest[j]) {
        x[i][j].tightenWithIntBounds({0, 0});
        continue;
      }
      if (e[j] >= latest[i] + s[i] + dist[i][j]) continue;
      const double bigM = latest[i] - e[j];
      const PNode row = d::newNode(graph, kind::kScalarSum);
      d::addTerm(row, t[i], 1);
      d::addTerm(row, t[j], -1);
      d::addTerm(row, x[i][j], dist[i][j] + s[i] + bigM);
      const double c2 = std::min(e[j] - e[i], -dist[j][i] - s[j]) + bigM;
      if (c2 > 0) d::addTerm(row, x[j][i], c2);
      row.intersectBoundsTyped({-d::kInf, bigM});
    }
    if (record.hasReturn) {
      const PNode row = d::newNode(graph, kind::kScalarSum);
      d::addTerm(row, t[i], 1);
      d::addTerm(row, t[n], -1);
      d::addTerm(row, x[i][n], record.toDepot[i]);
      row.intersectBoundsTyped({-d::kInf, -s[i]});
    }
    const PNode start = d::newNode(graph, kind::kScalarSum);
    d::addTerm(start, t[i], -1);
    for (std::uint32_t k = 0; k < n; ++k) {
      if (k == i) continue;
      d::addTerm(start, x[k][i], std::max(0.0, e[k] - e[i] + dist[k][i] + s[k]));
    }
    d::addTerm(start, x[n][i], std::max(0.0, record.depotStart - e[i] + record.fromDepot[i]));
    start.intersectBoundsTyped({-d::kInf, -e[i]});
  }
}

void PermutationTimeWindowsReformulator::addLatenessNodes(const PermutationMatch& match,
                                                          const PermutationVariables& variables,
                                                          const TimeWindowRecord& record) {
  namespace d = permutation_time_windows_detail;
  PDag& graph = dag();
  const auto n = static_cast<std::uint32_t>(match.n);
  latenessNodes_.clear();
  returnOffset_ = PNode{};
  if (!record.hasLatenessSum && !record.hasReturn) return;
  const std::vector<PNode>& t = variables.timeVariables.at(record.id);
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (record.hasLatenessSum) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode end = d::newNode(graph, kind::kSum);
      end.addOperand(t[i]);
      graph.setValue(end.index, record.service[i] - record.due[i]);
      const PNode lateness = d::newNode(graph, kind::kMax);
      lateness.addOperand(end);
      graph.setValue(lateness.index, 0.0);
      latenessNodes_.push_back(lateness);
      d::refreshBounds(end);
      d::refreshBounds(lateness);
    }
  }
  if (record.hasReturn) {
    const PNode offset = d::newNode(graph, kind::kSum);
    offset.addOperand(t[n]);
    graph.setValue(offset.index, -record.depotDue);
    d::refreshBounds(offset);
    returnOffset_ = offset;
  }
}

void PermutationTimeWindowsReformulator::rewriteLatenessSum(PNode node) {
  permutation_time_windows_detail::resetAsSum(node, latenessNodes_);
}

}  // namespace vorlan
