#pragma once
// The dynamic programs a decision diagram is built from. One concrete object
// usually implements both interfaces: the state space (what the compiler
// expands) and the flow data of its arcs (capacities and side constraints,
// read by the diagram whenever it adds an arc).

#include "diagrams/DiagramRecords.h"

#include <functional>
#include <memory>

namespace vorlan {

template <class State, class Label>
class AbstractDynamicProgram {
 public:
  virtual ~AbstractDynamicProgram() = default;
  virtual State rootState() = 0;
  // Terminal states are never expanded.
  virtual bool isTerminal(const State& state) = 0;
  // Calls visit once per label admissible from state when expanding layer
  // depth (0 is the root's layer).
  virtual void forEachLabel(const State& state, const std::function<void(Label)>& visit, unsigned depth) = 0;
  virtual State transition(const State& state, Label label) = 0;
  virtual double cost(const State& from, Label label, const State& to) = 0;
  virtual unsigned nbLayers() = 0;
};

template <class State, class Label>
class AbstractDynamicProgramFlow {
 public:
  virtual ~AbstractDynamicProgramFlow() = default;
  // Flow upper bound of an arc with this label between these states.
  virtual int arcCapacity(const State& from, Label label, const State& to) = 0;
  // Calls add once with the index of every flow constraint such an arc takes
  // part in.
  virtual void arcConstraints(const State& from, Label label, const State& to,
                              const std::function<void(unsigned)>& add) = 0;
  // Creates the program's flow constraints, handing each to registerConstraint,
  // which takes ownership and returns the constraint's index.
  virtual unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<State, Label>>)>& registerConstraint) = 0;
};

}  // namespace vorlan
