// Merges structurally identical nodes of the presolve graph.
//
// Two nodes are duplicates when they have the same kind and sub value type,
// the same operands in the same order (compared through the survivors of
// earlier merges; in any order, each with its coefficient, for sums,
// products, and, or, xor, min, max, equalities and distances, so that
// x + y and y + x merge), the same constant part for the kinds that carry one,
// equal coefficient lists and equal data sets: they compute the same value.
// Numbers compare as equal values of the same sign: +0 and -0 stay apart,
// since a division by them gives -inf against +inf; a NaN equals nothing.
// Every group of duplicates collapses onto its member of lowest index, and
// one batch replacement at the end rewires the graph.
//
// The graph is walked level by level from the leaves, so operands are final
// before their parents are hashed: a merge of two sums lets two abs nodes
// over them merge in the same run. Within a level the candidates are sorted
// by (hash, index) and only runs of equal hash are compared, each candidate
// against the distinct representatives found so far in its run. Sorting and
// the per-run comparisons run on a oneTBB task arena of `nbThreads` threads
// (0: the library's choice; never more than the machine runs) without locks: each candidate lies in one run,
// so its representative entry is written by one task, and the entries read
// are those of operands, on lower levels, which no longer change. The
// result does not depend on the thread count.
//
// Never candidates (never merged, never survivors): decisions, lambda
// arguments, nodes with empty bounds or an empty domain, and nodes flagged
// failable outside lambda bodies. Inside a lambda body, a node that reads
// an argument of the lambda is a candidate even when flagged failable:
// the argument has no value outside its lambda, so every node over it
// keeps the flag, and two such nodes over the same operands compute the
// same value at every argument value (L[i - 1] written at each use is one
// element, as if bound once). Bounds, flags, domains, parents and roles
// are not compared; the batch passes them on to the survivor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class DuplicatesRemover final : public PAction<void> {
public:
  // Binds the graph (not owned); 0 threads lets the task library choose.
  DuplicatesRemover(PDag& dag, std::uint32_t nbThreads) noexcept : dag_(&dag), nbThreads_(nbThreads) {}

  void run() override;
  std::string name() const override { return "DuplicatesRemover"; }
  std::uint32_t nbThreads() const noexcept { return nbThreads_; }

  // Whether a and b (nodes of the bound graph) compute the same value: the
  // equality test above, reading operands through their representatives.
  // Meaningful during a run, or between runs for graphs without merges
  // (every node then stands for itself).
  bool areDuplicates(PNode a, PNode b) const;

private:
  // The survivor of node i's operand; i itself when no run is under way.
  std::uint32_t representativeOf(std::uint32_t i) const noexcept {
    return i < representatives_.size() ? representatives_[i].index : i;
  }
  std::uint64_t hashNode(PNode n) const;
  // The operands of n through their representatives, each with its
  // coefficient when every operand has one, in the order that decides
  // equality (sorted for the kinds indifferent to operand order).
  std::vector<std::pair<std::uint32_t, double>> operandKeys(PNode n) const;
  // Points each candidate of sorted[start, end) at the first earlier
  // distinct representative it duplicates.
  void mergeRun(const std::vector<PNode>& sorted, std::uint32_t start, std::uint32_t end);

  PDag* dag_;
  // Per node index, the node standing for it; itself when kept. Filled at
  // the start of a run, released at its end.
  std::vector<PNode> representatives_;
  std::uint32_t nbThreads_;
};

}  // namespace vorlan
