#pragma once
// Top-down compilation of a decision diagram from a dynamic program: from the
// root state, expand one layer at a time, creating a node per distinct state
// reached and an arc per admissible label. Nodes merge whenever their states
// are equal (the base's state index), so how exact or relaxed the diagram is
// depends only on the program's states and their equality; the compiler has
// no width limit. It ends when the layers are done or come out empty, on a
// stop request, or when the diagram exceeds its arc limit.
//
// A node is expanded at most once: only newly created, non-terminal targets
// enter the next layer, and a label reaching the state of an existing node
// adds an arc to it whatever layer it was created in. The terminal node is
// the last node reached whose state is terminal. Nodes created while
// expanding the last layer stay unexpanded.

#include "diagrams/DecisionDiagram.h"

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorlan {

// What compile returns.
enum DecisionDiagramStatus : int {
  kDiagramNotCompiled = 0,
  kDiagramCompleted = 1,
  kDiagramStopped = 2,
  kDiagramTooLarge = 3,
  kDiagramInfeasible = 4,  // only diagrams that detect infeasibility themselves
};

template <class State, class Hash, class Equal, class Label>
class DecisionDiagramCompiler : public virtual DecisionDiagramBase<State, Hash, Equal, Label> {
  using Base = DecisionDiagramBase<State, Hash, Equal, Label>;

 public:
  // Compilation stops once the diagram holds more arcs than this.
  static constexpr uint64_t kDefaultArcLimit = 80'000'000;

  // program (not owned) defines the state space; flowProgram (not owned, may
  // be null) the arcs' capacities and constraints. A class deriving from this
  // one constructs the virtual base itself, with the same flow program.
  DecisionDiagramCompiler(AbstractDynamicProgram<State, Label>* program,
                          AbstractDynamicProgramFlow<State, Label>* flowProgram)
      : Base(flowProgram), program_(program) {
    if (program_ == nullptr) throw std::invalid_argument("decision diagram compiler: no dynamic program");
  }

  // 1 completed, 2 stopped (checked before every node expansion), 3 more arcs
  // than the limit (checked before every node expansion, so the diagram can
  // exceed it by one node's arcs). A partial diagram stays as built. Does not
  // write status: the caller stores the result.
  int compile() override {
    bool created = false;
    this->rootNode_ = this->findOrCreateNode(program_->rootState(), created);
    if (program_->nbLayers() == 0) return kDiagramCompleted;
    std::vector<int32_t> layer{this->rootNode_};
    std::vector<int32_t> next;
    unsigned depth = 0;
    int32_t expanding = -1;
    const std::function<void(Label)> expand = [this, &expanding, &next](Label label) {
      const State& from = this->state(expanding);
      bool isNew = false;
      const int32_t to = this->findOrCreateNode(program_->transition(from, label), isNew);
      const double arcCost = program_->cost(this->state(expanding), label, this->state(to));
      this->addArc(expanding, to, label, arcCost);
      if (program_->isTerminal(this->state(to))) {
        this->terminalNode_ = to;
      } else if (isNew) {
        next.push_back(to);
      }
    };
    while (true) {
      if (layer.empty()) return kDiagramCompleted;
      for (const int32_t node : layer) {
        if (this->stopRequested()) return kDiagramStopped;
        if (this->nbArcs() > arcLimit_) return kDiagramTooLarge;
        for (Listener* listener : this->listeners) listener->tick();
        expanding = node;
        program_->forEachLabel(this->state(node), expand, depth);
      }
      layer.swap(next);
      next.clear();
      ++depth;
      if (depth >= program_->nbLayers()) return kDiagramCompleted;
    }
  }

  // Lowers (or raises) the arc limit, for callers that bound memory tighter.
  void setArcLimit(uint64_t limit) { arcLimit_ = limit; }
  uint64_t arcLimit() const { return arcLimit_; }
  AbstractDynamicProgram<State, Label>* program() const { return program_; }

 protected:
  using Listener = VrpColElimCallback<State, Label>;

  AbstractDynamicProgram<State, Label>* program_;  // not owned
  uint64_t arcLimit_ = kDefaultArcLimit;
};

}  // namespace vorlan
