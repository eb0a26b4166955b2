// Test support for the engine core: a stand-in for closing that lets a test
// model propagate, and a listener around a callable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObject.h"

namespace vorlan::stest {

// Finishes and saves every object, then leaves the building state, so that
// the first narrowing starts the fix-point. Closing proper (root constraint,
// networks, constraint order) is not involved.
inline void openForPropagation(SModel& model) {
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
  model.saveAll();
  model.clearFlag(SModel::kSuspended);
}

// A listener that runs a callable; reports what the callable returns.
class CallbackListener final : public SListener {
 public:
  CallbackListener(std::function<bool()> body, std::string name) : body_(std::move(body)), name_(std::move(name)) {}
  bool call() override { return body_(); }
  std::string print() const override { return name_; }

 private:
  std::function<bool()> body_;
  std::string name_;
};

// Makes a CallbackListener owned by the model.
inline SListener* makeListener(SModel& model, std::function<bool()> body, std::string name = "test") {
  return model.addListener(std::make_unique<CallbackListener>(std::move(body), std::move(name)));
}

// What closing does before search, for a model built by hand: finishes
// every object, activates the precedence network and runs its first full
// propagation, solves the logical network's 2-SAT graph, attaches the other
// constraints, leaves the building state, runs the fix-point over what the
// first propagation queued and saves every object. False when the network's
// propagation, the 2-SAT solve or the fix-point failed.
inline bool openNetworks(SModel& model) {
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
  bool ok = true;
  if (model.precNet != nullptr) {
    model.precNet->attach();
    if (!model.precNet->network.nodes().empty()) ok = model.precNet->propagateFull();
  }
  if (model.logNet != nullptr && !model.logNet->graph.solve()) ok = false;
  for (SConstraint* constraint : model.constraints) {
    if (constraint != model.precNet) constraint->attach();
  }
  model.clearFlag(SModel::kSuspended);
  model.propagate();
  model.saveAll();
  return ok && model.conflict == nullptr;
}

// What closing does for the expressions of a model built by hand, after
// openNetworks' preparation: finishes every object, adds the structural
// precedence arcs, activates and propagates the precedence network, solves
// the logical network, then attaches and initially propagates every other
// constraint of the constraints list one at a time, running the fix-point
// after each, and saves every object. False at the first failure.
inline bool postExpressions(SModel& model) {
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->addPrecedenceArcs();
  if (model.precNet != nullptr) {
    model.precNet->attach();
    if (!model.precNet->network.nodes().empty() && !model.precNet->propagateFull()) return false;
  }
  if (model.logNet != nullptr && !model.logNet->graph.solve()) return false;
  model.clearFlag(SModel::kSuspended);
  model.propagate();
  if (model.conflict != nullptr) return false;
  for (std::size_t i = 0; i < model.constraints.size(); ++i) {
    SConstraint* constraint = model.constraints[i];
    if (constraint == model.precNet || constraint->isInactive()) continue;
    model.setFlag(SModel::kPropagating);
    constraint->attach();
    constraint->initialPropagation();
    model.clearFlag(SModel::kPropagating);
    model.propagate();
    if (model.conflict != nullptr) return false;
  }
  model.saveAll();
  return model.conflict == nullptr;
}

}  // namespace vorlan::stest
