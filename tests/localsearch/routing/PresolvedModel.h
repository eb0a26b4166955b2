// Models for the route dimension detection tests, written with the public
// operators (the codes of the C interface) and run through the common
// preprocessing and then the local search's own list, as a solve does
// before the local search takes the graph. The tests then look at the
// graph the detection rules see, or at the kernel model built from it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "solver/parameters/BParameters.h"
#include "solver/ModelPreprocessor.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan::testing_presolved {

// Writes expressions into a model; each call returns the new expression.
class ModelWriter {
public:
  BModel model;

  std::uint32_t constant(std::int64_t v) { return model.intConstant(v); }
  std::uint32_t constArray(const std::vector<std::int64_t>& values) {
    return model.createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
  }
  std::uint32_t expr(std::uint8_t op, std::initializer_list<std::uint32_t> operands = {}) {
    const std::uint32_t e = model.createExpression(op);
    for (const std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }
  std::uint32_t exprOf(std::uint8_t op, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(op);
    for (const std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }
  std::uint32_t list(std::int64_t n) { return expr(op::kList, {constant(n)}); }
  std::uint32_t set(std::int64_t n) { return expr(op::kSet, {constant(n)}); }
  std::uint32_t intDecision(std::int64_t lo, std::int64_t hi) { return expr(op::kInt, {constant(lo), constant(hi)}); }
  std::uint32_t argument() { return expr(op::kArgument); }
  std::uint32_t at(std::uint32_t array, std::uint32_t index) { return expr(op::kAt, {array, index}); }
  std::uint32_t count(std::uint32_t collection) { return expr(op::kCount, {collection}); }
  std::uint32_t range(std::uint32_t from, std::uint32_t to) { return expr(op::kRange, {from, to}); }
  std::uint32_t sum(std::uint32_t a, std::uint32_t b) { return expr(op::kSum, {a, b}); }
  std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return expr(op::kSub, {a, b}); }
  std::uint32_t leq(std::uint32_t a, std::uint32_t b) { return expr(op::kLeq, {a, b}); }
  std::uint32_t lambda(std::uint32_t a, std::uint32_t body) { return expr(op::kLambdaFunction, {a, body}); }
  std::uint32_t lambda(std::uint32_t a, std::uint32_t b, std::uint32_t body) {
    return expr(op::kLambdaFunction, {a, b, body});
  }
  // array(over, (x, previous) => previous + step(x), 0): the running
  // totals of step over the elements (or positions) `over`.
  template <class Step>
  std::uint32_t runningTotals(std::uint32_t over, Step step, std::uint32_t initial) {
    const std::uint32_t x = argument();
    const std::uint32_t previous = argument();
    return expr(op::kArray, {over, lambda(x, previous, sum(previous, step(x, previous))), initial});
  }
  void constraint(std::uint32_t e) { model.addConstraint(e); }
  void minimize(std::uint32_t e) { model.addObjective(e, ObjectiveDirection::Minimize); }
};

// The model closed, converted and preprocessed; nodeOf maps each model
// expression to its graph node (kNoNode where none stands for it).
struct PresolvedModel {
  explicit PresolvedModel(BModel& model) : parameters(nullptr) {
    parameters.registerParameters();
    if (!model.closed()) model.close();
    preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    preprocessor->appendActions(commonPreprocessingPlan(parameters));
    ActionProgress progress;
    preprocessor->run(progress);
    preprocessor->actions().clear();
    bool intervals = false;
    for (std::uint32_t i = 0; i < graph().nodeCount(); ++i) intervals = intervals || graph().type(i) == kind::kInterval;
    preprocessor->appendActions(localSearchPreprocessingPlan(parameters, intervals));
    preprocessor->run(progress);
    preprocessor->exportNodeMap(nodeOf);
  }
  PDag& graph() { return preprocessor->pdag(); }
  std::string text() { return toString(graph()); }
  // Empties the graph into a kernel model with the graph's numbering.
  std::unique_ptr<KernelDag> kernel(std::int32_t maxPriority = 8) {
    return std::make_unique<KernelDag>(takeKernelColumns(graph(), maxPriority));
  }

  BParameters parameters;
  std::unique_ptr<Preprocessor> preprocessor;
  std::vector<std::uint32_t> nodeOf;
};

}  // namespace vorlan::testing_presolved
