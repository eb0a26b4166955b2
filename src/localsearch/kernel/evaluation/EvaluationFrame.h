// The frame of one running call of a compiled sub-DAG function, and the
// lookup that tells the code computing a node's value what the current
// value of node n is, as seen by the evaluation in progress.
//
// Frames live on the stack of the evaluating thread and form a chain from
// the innermost running call outwards. The lookup scans the steps that
// have finished in the frame's call (steps 0 .. step - 1, in increasing
// order); at the first step computing n it reads the step's result slot.
// Otherwise it goes on with the enclosing frame, and at the end of the
// chain it reads the Dag: the tentative value, so that a function
// evaluated during a move sees the move's tentative state.
//
// So a step sees only the steps that ran before it in the same call (never
// the stale cell of its own or a later step), a parameter is found through
// its pseudo-step (the argument bound for this call), and a node of an
// enclosing function is found in the enclosing frame. The scan is linear,
// allocates nothing and takes no lock: a Dag and its frames serve one
// thread.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionDataBase;
class CompiledSubDagFunction;
class Dag;
class SubDagEvaluationContext;

struct EvaluationFrame {
  static constexpr std::uint32_t kNotStarted = ~std::uint32_t{0};

  Dag* dag = nullptr;
  const KernelDag* model = nullptr;
  EvaluationFrame* parent = nullptr;  // the enclosing call; null for the outermost
  SubDagEvaluationContext* context = nullptr;
  const CompiledSubDagFunction* function = nullptr;
  // The step now running: steps below it have finished in this call.
  // kNotStarted until the first step starts.
  std::uint32_t step = kNotStarted;

  // The double value of `node` as seen from `frame` (see above); `frame`
  // is not null (outside any call, read the Dag directly).
  static double scalarValue(const EvaluationFrame* frame, NodeIndex node) noexcept;
  // The record holding the collection value of `node` as seen from
  // `frame`: a step's record inside a call, else the view the node's
  // handler holds (null when it keeps none).
  static const CollectionDataBase* collectionValue(const EvaluationFrame* frame, NodeIndex node) noexcept;
};

}  // namespace vorlan
