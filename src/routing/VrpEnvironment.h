// The environment of the routing and packing engine.
//
// When the model is closed, a fast scan of the common presolve graph
// decides whether the model can hold a vehicle-routing, travelling-salesman
// or bin-packing structure at all. Only then does the environment copy the
// graph into a preprocessor of its own, run its routing preprocessing, the
// routing detector and the packing detector, and turn every candidate into
// a routing or packing model with its bound nodes (the nodes measuring
// trucks or bins used, cost and lateness); the packing models follow the
// routing ones. At each solve it creates one task for all detected models
// together.
//
// Threads: everything here runs on the thread of the close and of the
// solve. After the preprocessing the models, the stores they point into
// and the fixed decisions are read-only; the task reads them from its
// thread without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "presolve/PNode.h"
#include "presolve/Preprocessor.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "routing/VrpHandOff.h"
#include "routing/vrp/VrpTables.h"
#include "solver/Environment.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;
class ObjectiveBoundGraph;
class PDag;
class PackingDetector;
class VrpDetector;

class VrpEnvironment final : public Environment {
public:
  // detectionStatus values.
  static constexpr std::int32_t kStructureFound = 0;
  static constexpr std::int32_t kNothingDetected = 1;
  static constexpr std::int32_t kFastTestFailed = 2;

  // The facts of the fast structure test.
  struct StructureFacts {
    bool blackBox = false;        // an external function is evaluated
    bool aggregate = false;       // a function, sum or scalar_sum node
    bool constantMatrix = false;  // an array of constant arrays
    bool setDecision = false;     // a set node
    bool disjointFamily = false;  // a collection family whose values lie in at most one collection
    bool fullList = false;        // a list that always holds each of its values
    bool binTest = false;         // an or over tests of an integer decision against a constant
    bool passes() const noexcept {
      const bool collections = (constantMatrix || setDecision) && (disjointFamily || fullList);
      return !blackBox && aggregate && (collections || binTest);
    }
  };

  explicit VrpEnvironment(BCorvane& solver);
  ~VrpEnvironment() override;
  VrpEnvironment(const VrpEnvironment&) = delete;
  VrpEnvironment& operator=(const VrpEnvironment&) = delete;

  void preprocess(ModelPreprocessor& common, ActionProgress& progress) override;
  // At most one task, whatever the budget says.
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override;
  std::uint32_t reservedTasks() const override { return 0; }
  // "vrp" > 0 and a structure was found.
  bool isApplicable() const override;
  std::string refusal() const override;
  void dualBounds(BDualBounds& bounds) const override { bounds = bounds_; }

  // One pass over `dag` collecting the facts; the size facts only count
  // collections of at most `maxSize` values.
  static StructureFacts scanStructure(const PDag& dag, std::int64_t maxSize);
  // The lines `report` writes, in order.
  std::vector<std::string> reportLines() const;
  // Appends the routing preprocessing actions the parameters ask for.
  void addRoutingActions(Preprocessor& preprocessor) const;

  BCorvane& solver() const noexcept { return solver_; }
  BModel& model() const noexcept;
  const BParameters& parameters() const noexcept;
  std::int32_t detectionStatus() const noexcept { return detectionStatus_; }
  const std::vector<DetectedModel>& models() const noexcept { return models_; }
  // Nodes of the routing preprocessor's graph: meaningful until the tasks
  // are created, when that graph is released.
  const std::vector<PNode>& boundNodes() const noexcept { return boundNodes_; }
  // The decisions the routing preprocessing fixed, for solutions of the
  // user's model assembled from routes.
  const std::vector<FixedScalarValue>& fixedScalars() const noexcept { return fixedScalars_; }
  const std::vector<std::uint32_t>& emptyCollections() const noexcept { return emptyCollections_; }
  // Null until a structure was found.
  const ObjectiveBoundGraph* boundGraph() const noexcept { return boundGraph_.get(); }
  // The last dump the preprocessing attempted: false when it failed.
  bool lastDumpSucceeded() const noexcept { return lastDumpSucceeded_; }

private:
  BCorvane& solver_;
  BDualBounds bounds_;
  std::int32_t detectionStatus_ = kFastTestFailed;
  std::int32_t vrpMaxSize_ = 0;
  std::int32_t packingMaxSize_ = 0;
  std::int32_t cmaMaxSize_ = 0;
  std::int32_t vrpMaxNbTruckTypes_ = 0;
  std::unique_ptr<Preprocessor> routingPreprocessor_;
  std::vector<DetectedModel> models_;
  std::unique_ptr<VrpDetector> routingDetector_;
  std::unique_ptr<PackingDetector> packingDetector_;
  std::vector<PNode> boundNodes_;
  // The part of the graph between the bound nodes and the objectives, kept
  // when the graph itself is released.
  std::unique_ptr<ObjectiveBoundGraph> boundGraph_;
  ConstantArrayStore arrayStore_;
  // The tables the truck-type reduction builds for the models.
  TableStore tableStore_;
  std::vector<FixedScalarValue> fixedScalars_;
  std::vector<std::uint32_t> emptyCollections_;
  bool lastDumpSucceeded_ = true;
};

// Installs the factory of this environment in the solver's engine registry.
void registerVrpEnvironment();

}  // namespace vorlan
