// Common ground of the actions that recognise a function aggregate over an
// integer range whose loop variable only indexes one array at fixed
// offsets, f(A[i], A[i + 1]) folded over i.
//
// run() visits the aggregates (fun_sum, fun_product, fun_min, fun_max,
// fun_and, fun_or, fun_xor, fun_cumulative, fun_state, fun_distinct,
// fun_hull, fun_array, pure_fun_array, array_fun_array) whose first operand
// is a `range` and whose second is a function of one argument used by no
// other node. A subclass first screens the aggregate (accept), the base
// then checks that every use of the argument is a read at(A, i) or
// at(A, i + k) of one array A (a list or a numeric array) and records the
// reads and their offsets, and the subclass judges the window of offsets
// (acceptWindow). An aggregate passing both is handed to apply, which
// usually calls rewriteAsWindow and then rewrites the aggregate. The reads
// the rewrite detaches are removed at the end of the run with every node
// only they used.
#pragma once

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class VariadicAnalyzer : public PAction<void> {
public:
  explicit VariadicAnalyzer(PDag& dag) : graph_(&dag) {}
  ~VariadicAnalyzer() override;

  void run() override;

protected:
  // The aggregate passed both tests; rewrite it.
  virtual void apply(PNode aggregate) = 0;
  // First test, on range_, function_, kind_ and subValueType_.
  virtual bool accept() = 0;
  // Last test, once array_, indexReads_, offsets_ and the offset bounds are
  // known; its answer is the analysis's.
  virtual bool acceptWindow() = 0;

  // Turns the function into one of the window's elements: its arguments
  // become the former argument (the element at minOffset_) followed by one
  // new argument per further offset up to maxOffset_, every read
  // at(A, i + k) is replaced by the argument of offset k, and the reads (and
  // the sums i + k under them) are queued for removal. Each argument is
  // bounded by the values the reads it replaces can take.
  void rewriteAsWindow();

  PDag* graph_;                     // not owned
  std::vector<PNode> removalSeeds_;  // removed, with what only they use, after the walk
  PNode range_;                     // the aggregate's first operand
  PNode function_;                  // its second operand
  PNode array_;                     // the array read; empty until a read is recorded
  NodeKind kind_ = 0;
  SubValueType subValueType_ = 0;
  std::int64_t minOffset_ = 0;
  std::int64_t maxOffset_ = 0;
  std::vector<PNode> indexReads_;       // the `at` nodes found
  std::vector<std::int64_t> offsets_;   // the offset of each read, same order
  std::vector<PNode> windowArguments_;  // filled by rewriteAsWindow

private:
  bool analyze();
  bool recordRead(PNode read, std::int64_t offset);
};

}  // namespace vorlan
