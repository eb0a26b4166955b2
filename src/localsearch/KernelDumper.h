// The kernel model written as a program of the modeling language, for
// diagnosis: a function `model` that rebuilds every node rank by rank
// ("n<id> <- ..."), states the constraints and the objectives, and a
// function `param` that gives the scalar decisions the values of a
// solution (the environment's root solution).
//
// Nodes of kinds the language cannot rebuild are written as a call of its
// error function naming the kind, so that the rest of the model is still
// written. The dumper raises nothing: a stream in its failed state ignores
// every write. The caller sets the stream's precision (the environment
// writes 17 significant digits).
#pragma once

#include <cstdint>
#include <ostream>

namespace vorlan {

class KernelDag;
class LoadableSolution;

class KernelDumper {
public:
  // Both are borrowed; `solution` holds a value per decision position of
  // `kernel`.
  KernelDumper(const KernelDag& kernel, const LoadableSolution& solution) : kernel_(kernel), solution_(solution) {}

  // "function model() {", the nodes rank by rank, the constraints, the
  // objectives, "}" and an empty line.
  void writeModelFunction(std::ostream& os) const;
  // "function param() {", one "n<id>.value = v;" per scalar decision in
  // the order of the decision positions, "}".
  void writeParamFunction(std::ostream& os) const;

  // The node line of node `node` ("    n<id> <- ...", no line end).
  void writeNodeLine(std::ostream& os, std::uint32_t node) const;

private:
  void writeArguments(std::ostream& os, std::uint32_t node) const;

  const KernelDag& kernel_;
  const LoadableSolution& solution_;
};

}  // namespace vorlan
