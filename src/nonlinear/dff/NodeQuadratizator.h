// Quadratic models of the nodes of a light DFF for the second-order solvers.
//
// Every node gets a form (QuadraticExpression over the variable numbers of
// `variableOfNode`). Nodes that are polynomials of degree at most 2 in the
// variables get their exact form once, in the exact pass; every other node
// gets its second-order Taylor form at the current point in the Taylor pass,
// built from its operands' forms by the chain rule. Taylor forms describe
// the change of the node's value as a function of the change of the
// variables, so they carry no constant. The forms of the objective and of
// the equality and inequality nodes are what the owner reads; their
// Hessians and gradients follow from the terms.
//
// Memory is the concern on large graphs: a node's form is released once all
// its users have consumed it, a node used only by one sum (or min / max) is
// absorbed into it, small absorbed forms wait in the parent's pending
// accumulator and are sorted once, and `termCount` (terms held by all forms
// and accumulators) is bounded by "quadratizatorMaxTermsInMem". Passing that
// bound, or forming an outer product of an operand with more linear terms
// than "quadratizatorMaxDenseProd", aborts: the quadratizator disables
// itself, empties its forms and the owner falls back to other means.
//
// `valid` tells whether the last pass produced exact derivatives: a kink
// (Abs at 0, a tie of Min / Max, a Pw breakpoint), a branch (If), a
// comparison that is no constraint, a variable exponent, or a NaN or huge
// coefficient (stored clamped) clears it. Nothing is thrown for these.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

class LightDff;
struct DffSolution;
struct NlpParameters;

class NodeQuadratizator : public Stoppable {
public:
  // Results of quadratize() and processNodes().
  static constexpr int kDone = 0;
  static constexpr int kAborted = 1;
  static constexpr int kStopped = 2;

  // Binds the graph and the point of the solution (whose values the caller
  // keeps evaluated) and reads the two limits.
  NodeQuadratizator(DffSolution& solution, const NlpParameters& parameters);

  // The exact pass (once), then a Taylor pass at the current point; the
  // output forms are released at the end. kDone, kAborted or kStopped.
  int quadratize();
  // The Taylor forms at a new point (the caller evaluated it): the output
  // forms are valid until the next refresh. Runs quadratize() first when it
  // has not run. kDone, kAborted (also once disabled) or kStopped.
  int refresh();

  void analyseDegrees();
  void findAbsorbingParents();
  int exactPass();
  void refreshQuadraticNodes();
  int processNodes(const std::vector<std::uint64_t>& nodes);
  void releaseForm(std::uint64_t node);
  void releaseOutputForms();
  void abort();

  const QuadraticExpression& form(std::uint64_t node) const { return forms[node]; }
  // The exact form of a polynomial node (without its constant): the saved
  // copy of a node with quadratic terms, else its retained form; empty for
  // other nodes. Meaningful after quadratize() while enabled.
  const QuadraticExpression& exactForm(std::uint64_t node) const;

  std::uint8_t enabled = 1;
  std::uint8_t valid = 0;
  std::uint64_t peakTermCount = 0;
  std::uint64_t maxConstraintVariables = 0;
  const LightDff* dff;
  const std::vector<double>* values;
  std::vector<QuadraticExpression> forms;  // per node
  QuadraticExpression* objectiveForm = nullptr;  // none without objective
  std::vector<QuadraticExpression*> equalityForms;
  std::vector<QuadraticExpression*> inequalityForms;
  std::uint64_t termCount = 0;
  std::vector<std::uint8_t> degrees;  // 0, 1, 2, or 3 for higher / none
  std::vector<std::uint64_t> consumed;
  std::vector<std::uint64_t> absorbingParent;  // kDffNone for none
  std::vector<std::uint64_t> absorbedPosition;
  std::vector<std::uint64_t> pendingIndex;  // per node; kDffNone if none
  std::vector<QuadraticExpression> pendingForms;
  std::vector<double> denseAccumulator;  // per variable; empty above 3000
  std::vector<std::uint8_t> denseUsed;
  std::vector<std::uint64_t> denseTouched;
  std::vector<std::uint64_t> polynomialNodes;
  std::vector<std::uint64_t> otherNodes;
  std::vector<std::uint64_t> quadraticNodes;
  std::vector<QuadraticExpression> savedExactForms;  // parallel to quadraticNodes
  std::vector<std::uint64_t> savedIndex;  // per node; kDffNone if not quadratic
  std::vector<bool> retained;
  std::uint8_t exactMode = 0;
  std::uint8_t exactPassDone = 0;
  std::uint8_t linearOnly = 0;
  std::vector<double> callArguments;
  std::vector<double> callGradient;
  std::uint64_t maxTermsInMemory;
  std::uint64_t maxDenseProduct;

private:
  bool isPolynomial(std::uint64_t node) const;
  void computeForm(std::uint64_t node);
  void buildExact(std::uint64_t node, QuadraticExpression& f);
  void buildTaylor(std::uint64_t node, QuadraticExpression& f);
  // f = the node's own variable.
  void variableForm(std::uint64_t node, QuadraticExpression& f) const;
  // f = first operand's form minus second operand's form.
  void differenceForm(std::uint64_t node, QuadraticExpression& f) const;
  void sumForm(std::uint64_t node, QuadraticExpression& f, bool scaled);
  void extremumForm(std::uint64_t node, QuadraticExpression& f, bool scaled);
  void productExact(std::uint64_t node, QuadraticExpression& f);
  void productTaylor(std::uint64_t node, QuadraticExpression& f);
  void divisionTaylor(std::uint64_t node, QuadraticExpression& f);
  void unaryTaylor(std::uint64_t node, QuadraticExpression& f, double d1, double d2);
  void piecewiseTaylor(std::uint64_t node, QuadraticExpression& f);
  void externalTaylor(std::uint64_t node, QuadraticExpression& f);
  void mergeIntoParent(std::uint64_t node);
  void accumulate(QuadraticExpression& f);
  void clampForm(QuadraticExpression& f);
  double clampMultiplier(double x);
  bool absorbs(std::uint64_t parent, std::uint64_t k) const;
  std::uint64_t heldTerms(std::uint64_t node) const;
  void countTerms(std::uint64_t before, std::uint64_t after);
};

}  // namespace vorlan
