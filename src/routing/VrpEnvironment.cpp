/*
 * Finds out at the close of a model whether routing or packing models can be drawn from it, and
 * keeps them for a solve task. The path runs from scanStructure on the common graph to a private
 * copy with its own presolve actions, then to two detectors, whose candidates end up in models_
 * with their graph nodes in boundNodes_. detectionStatus_ records how far that path got, and
 * isApplicable, refusal and the report lines read it. preprocess has to come before createTasks,
 * which frees the private graph, the detectors and the bound nodes but keeps the models, their
 * stores, the bound graph and the fixed decisions.
 */
#include "routing/VrpEnvironment.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "core/ActionProgress.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/actions/rewriters/Constraintifier.h"
#include "presolve/actions/rewriters/NormalFormRewriter.h"
#include "presolve/actions/rewriters/DomainConverter.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/actions/bounds/ListAdjSumBoundCalculator.h"
#include "presolve/actions/finders/ListAdjSumExtractor.h"
#include "presolve/actions/finders/ListAdjSumFinder.h"
#include "presolve/actions/simplifiers/NArySimplifier.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/rewriters/NodeRemover.h"
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "routing/ObjectiveBoundGraph.h"
#include "routing/VrpRoutingTask.h"
#include "routing/detect/PackingDetector.h"
#include "routing/detect/VrpDetector.h"
#include "routing/vrp/VrpModel.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace vrp_environment {

// The number of values of a list, set or collection family; -1 when the
// node carries no such size.
std::int64_t valueCount(PNode node) {
  // A node without any data set also ends up at -1, since a dynamic_cast of a null pointer gives
  // null.
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(node.dataSet());
  return data == nullptr ? -1 : data->domainSize;
}

// The limit itself is accepted. An unknown size (-1) fails the lower test, so it is never mistaken
// for a small one.
bool withinSize(PNode node, std::int64_t maxSize) {
  const std::int64_t n = valueCount(node);
  return n >= 0 && n <= maxSize;
}

// Every value of the family lies in at most one of its collections.
bool isDisjointFamily(PNode node) {
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(node.domain());
  if (domain == nullptr) return false;
  // An occurrence range of [0, 1] or [1, 1] passes and [0, 2] does not. An empty range is rejected
  // because it proves nothing about the values.
  const DoubleInterval occurrence = domain->globalOccurrence();
  return !occurrence.isEmpty() && occurrence.hi <= 1.0;
}

// The list always holds each of its n values.
bool holdsEveryValue(PNode node) {
  const auto* domain = dynamic_cast<const ListDomain*>(node.domain());
  if (domain == nullptr) return false;
  const std::int64_t n = domain->domainSize();
  if (n < 0) return false;
  // The smallest possible length must reach n: over 5 values, a length range of [5, 5] passes and
  // [4, 5] fails.
  const DoubleInterval length = domain->count();
  return !length.isEmpty() && length.lo >= static_cast<double>(n);
}

// where[i] == k: an integer decision against a constant, either way round,
// which bin packings with one integer per item test. Gives the constant.
std::optional<double> binTestValue(PNode node) {
  if (node.type() != kind::kEq || node.operandCount() != 2) return std::nullopt;
  PNode x = node.operand(0);
  PNode k = node.operand(1);
  // Turns 3 == x into x == 3. With two constants the swap does not help, and the type test below
  // rejects the pair.
  if (x.type() == kind::kConstant) std::swap(x, k);
  // A decision of two values is a boolean after the presolve.
  if ((x.type() != kind::kInteger && x.type() != kind::kBoolean) || k.type() != kind::kConstant) return std::nullopt;
  return k.value();
}

// A bin's use: an or over several items' tests against one bin value. Any
// other or (a disjunction of unlike tests) leaves the fast test alone.
bool isBinUse(PNode node) {
  if (node.operandCount() < 2) return false;
  // The first test fixes the value the others must repeat: x0 == 3 or x1 == 3 is a bin use, x0 ==
  // 3 or x1 == 4 is not.
  const std::optional<double> first = binTestValue(node.operand(0));
  if (!first) return false;
  for (std::uint32_t i = 1; i < node.operandCount(); ++i) {
    const std::optional<double> v = binTestValue(node.operand(i));
    if (!v || *v != *first) return false;
  }
  return true;
}

// A routing model file the user asked for is a report: a failure to write
// it is traced and never stops the close.
bool dumpFirstRoutingModel(const std::vector<DetectedModel>& models, const std::string& fileName) {
  // Having nothing to write counts as success. The test on kind() also protects the static_cast
  // below, which is valid for a VrpModel alone.
  if (fileName.empty() || models.empty() || models.front().model->kind() != 0) return true;
  return dumpRoutingFileIfNamed(static_cast<const VrpModel&>(*models.front().model), fileName);
}

}  // namespace vrp_environment

// The size limits are copied once here, so changing those parameters later does not reach
// preprocess. The other switches are read through parameters() at the time of each call.
VrpEnvironment::VrpEnvironment(BCorvane& solver) : solver_(solver), bounds_(solver.model()) {
  bounds_.resetToInfinity();
  bounds_.setInfeasibility(0);
  const BParameters& p = parameters();
  vrpMaxSize_ = p.get(param::vrpMaxSize);
  packingMaxSize_ = p.get(param::packingMaxSize);
  cmaMaxSize_ = p.get(param::cmaMaxSize);
  vrpMaxNbTruckTypes_ = p.get(param::vrpMaxNbTruckTypes);
}

// Members are destroyed in reverse order of declaration and both stores are declared after
// models_, so without the explicit clear the stores would be gone before the models that point
// into them.
VrpEnvironment::~VrpEnvironment() {
  // The models point into the stores: they go first.
  models_.clear();
  arrayStore_.clear();
}

BModel& VrpEnvironment::model() const noexcept { return solver_.model(); }

const BParameters& VrpEnvironment::parameters() const noexcept { return solver_.parameters(); }

bool VrpEnvironment::isApplicable() const {
  return parameters().get(param::vrp) > 0 && detectionStatus_ == kStructureFound;
}

// Meaningful when isApplicable() is false: the last text is the fallback and would also be
// returned for a found structure.
std::string VrpEnvironment::refusal() const {
  if (parameters().get(param::vrp) <= 0) return "it is switched off";
  if (detectionStatus_ == kFastTestFailed) return "the model has no list or set structure of a routing or packing";
  return "no routing or packing model was detected within its size limits";
}

// --- fast structure test -------------------------------------------------------

VrpEnvironment::StructureFacts VrpEnvironment::scanStructure(const PDag& dag, std::int64_t maxSize) {
  using namespace vrp_environment;
  StructureFacts facts;
  // The nodes below are built from a non-const graph pointer; the scan itself only reads through
  // them.
  auto& graph = const_cast<PDag&>(dag);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode node(&graph, i);
    const NodeKind k = dag.type(i);
    if (k == kind::kBlackBoxEval || k == kind::kArrayBlackBoxEval) facts.blackBox = true;
    if (k == kind::kFunction || k == kind::kSum || k == kind::kScalarSum) facts.aggregate = true;
    if (k == kind::kSet) facts.setDecision = true;
    // One constant matrix is enough, and the guard keeps a later array with a variable row from
    // resetting the fact to false. An array without rows does not count.
    if (k == kind::kArrayOfArrays && !facts.constantMatrix) {
      bool allConstant = node.operandCount() > 0;
      for (std::uint32_t o = 0; o < node.operandCount() && allConstant; ++o) {
        allConstant = node.operand(o).type() == kind::kConstArray;
      }
      facts.constantMatrix = allConstant;
    }
    if (k == kind::kCollectionFamily && withinSize(node, maxSize) && isDisjointFamily(node)) {
      facts.disjointFamily = true;
    }
    if (k == kind::kList && withinSize(node, maxSize) && holdsEveryValue(node)) facts.fullList = true;
    // The guard matters: without it, a later disjunction of unlike tests would overwrite a bin use
    // already found.
    if (k == kind::kOr && !facts.binTest) facts.binTest = isBinUse(node);
  }
  return facts;
}

// --- preprocessing ---------------------------------------------------------------

void VrpEnvironment::addRoutingActions(Preprocessor& preprocessor) const {
  const BParameters& p = parameters();
  if (!p.get(param::preprocessingEnabled)) return;
  PActionGroup<void, void>& actions = preprocessor.actions();
  const std::int32_t passes = p.get(param::nbPreprocessingPasses);
  // With two passes and both switches on, the loop appends eight actions. The tail after it is
  // appended once, even when the number of passes is zero.
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    if (p.get(param::findAdjSumEnabled)) {
      actions.emplace<ListAdjSumFinder>();
      actions.emplace<ListAdjSumExtractor>();
      actions.emplace<ListAdjSumBoundCalculator>();
    }
    if (p.get(param::nodeRemoverEnabled)) actions.emplace<NodeRemover>();
  }
  actions.emplace<NArySimplifier>();
  if (p.get(param::nodeRemoverEnabled)) actions.emplace<NodeRemover>();
  actions.emplace<NaturallyDefinedCalculator>();
  actions.emplace<DomainConverter>();
  if (p.get(param::constraintifierEnabled)) actions.emplace<Constraintifier>();
  // The detectors read the normal form of the constraints the tail wrote
  // back from bounds (a slack C - load >= 0 absorbed into the bounds of
  // its sum returns as written).
  if (p.get(param::normalFormEnabled)) actions.emplace<NormalFormRewriter>();
  const std::int32_t threads = p.get(param::nbThreads);
  // A negative thread count is raised to 0 before the cast, which would otherwise wrap it to a
  // huge unsigned number.
  actions.emplace<DuplicatesRemover>(static_cast<std::uint32_t>(std::max(threads, 0)));
  actions.emplace<VariableTypeSimplifier>(true);
}

void VrpEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  // A cast to a reference throws std::bad_cast if the caller hands over another kind of
  // preprocessor.
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  // The scan cannot tell yet which detector will want a collection, so it uses the loosest limit.
  // With limits of 1000, 200 and 50, a list of 800 values still counts here, and each detector is
  // given its own limit later.
  const std::int64_t maxSize = std::max({vrpMaxSize_, packingMaxSize_, cmaMaxSize_});
  if (!scanStructure(common.pdag(), maxSize).passes()) return;

  // Set before the real work, so that each early return below is reported as a detection without
  // result rather than as a failed fast test.
  detectionStatus_ = kNothingDetected;
  routingPreprocessor_ = std::make_unique<Preprocessor>(model());
  // The routing actions run on this copy and not on the common preprocessor.
  common.copyTo(*routingPreprocessor_);
  Preprocessor& own = *routingPreprocessor_;
  addRoutingActions(own);
  if (auto* os = trace(TraceChannel::Preprocessing, 1)) *os << "Run VRP preprocessing" << std::endl;
  if (own.graphEmpty()) own.convert(ConversionRequest{});
  own.run(progress);
  // The bounds, fixed scalars and emptied collections are taken out now because createTasks
  // releases this preprocessor. They are stored even if no model is detected afterwards.
  own.exportBounds(bounds_);
  own.expandScalarValues(own.fixedScalarValues(), fixedScalars_);
  emptyCollections_ = own.removedCollectionDecisions();

  {
    // The block limits downward rounding to the detection; the hand-off below lies outside the
    // guard's lifetime.
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    const auto limit = static_cast<std::uint32_t>(std::max(vrpMaxSize_, 0));
    routingDetector_ = std::make_unique<VrpDetector>(own.pdag(), &arrayStore_, limit);
    routingDetector_->detect();
  }
  if (!routingDetector_->candidates().empty()) {
    VrpHandOffContext context;
    context.dag = &own.pdag();
    context.arrayStore = &arrayStore_;
    context.tableStore = &tableStore_;
    // At least one truck type is allowed, whatever the parameter says.
    context.maxNbTruckTypes = static_cast<std::uint32_t>(std::max(vrpMaxNbTruckTypes_, 1));
    handOffRoutingCandidates(routingDetector_->candidates(), context, boundNodes_, models_);
    // Runs before the packing models are appended, while the list holds routing entries.
    lastDumpSucceeded_ = vrp_environment::dumpFirstRoutingModel(models_, parameters().get(param::dumpRoutingFile));
  }
  {
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    packingDetector_ = std::make_unique<PackingDetector>(own.pdag(), static_cast<std::uint32_t>(std::max(packingMaxSize_, 0)),
                                                         static_cast<std::uint32_t>(std::max(cmaMaxSize_, 0)));
    packingDetector_->run();
  }
  // Shares boundNodes_ with the routing hand-off, so a node that both kinds of model refer to
  // keeps a single position.
  handOffPackingCandidates(*packingDetector_, boundNodes_, models_);

  if (models_.empty()) return;
  // Without bound nodes the models cannot be tied to the user's objectives.
  std::unique_ptr<ObjectiveBoundGraph> extracted = ObjectiveBoundGraph::extract(own.pdag(), boundNodes_);
  // models_ stays filled on this return although the status says nothing was detected, so callers
  // must go by isApplicable() and not by whether models() is empty.
  if (extracted == nullptr) return;
  boundGraph_ = std::move(extracted);
  detectionStatus_ = kStructureFound;
}

// --- tasks -------------------------------------------------------------------------

void VrpEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                 std::uint32_t /*maxTasks*/, std::uint32_t /*freeSlots*/) {
  // The detection state is not needed by the tasks.
  routingDetector_.reset();
  packingDetector_.reset();
  // The detectors were built on this preprocessor's graph and therefore go before it. boundNodes_
  // refers to the same graph and is emptied next. All this is released even when no task follows.
  routingPreprocessor_.reset();
  boundNodes_.clear();
  if (!isApplicable()) return;
  // The total grows before the step is marked done, so the finished steps do not run ahead of it.
  progress.total += 1;
  // The task reads the models through this environment, which therefore has to outlive it.
  tasks.push_back(std::make_unique<VrpRoutingTask>(*this));
  progress.stepDone();
}

// --- report ------------------------------------------------------------------------

std::vector<std::string> VrpEnvironment::reportLines() const {
  std::vector<std::string> lines{"VrpEnv: "};
  switch (detectionStatus_) {
    case kFastTestFailed:
      lines.emplace_back("Fast detection has not found tsp or vrp structure");
      lines.emplace_back("  => VrpTask(s) not created");
      break;
    case kNothingDetected:
      lines.emplace_back("Detector has not found tsp or vrp structure with less than VrpMaxSize customers");
      lines.emplace_back("  => VrpTask(s) not created");
      break;
    default:
      for (const DetectedModel& entry : models_) lines.push_back(entry.model->describe());
      lines.emplace_back("  => VrpTask(s) created");
      break;
  }
  return lines;
}

void VrpEnvironment::report() {
  auto* os = trace(TraceChannel::Vrp, 1);
  // Without a trace stream the lines are not even built.
  if (os == nullptr) return;
  for (const std::string& line : reportLines()) {
    // A line that brings its own newline is only flushed, which avoids a blank line after it. The
    // empty test comes first because back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\n') {
      *os << line << std::flush;
    } else {
      *os << line << std::endl;
    }
  }
}

void registerVrpEnvironment() {
  // Registration builds no environment; the factory makes a new one for the solver it is called
  // with.
  registerEnvironmentFactory(Engine::Vrp, [](BCorvane& solver) { return std::make_unique<VrpEnvironment>(solver); });
}

}  // namespace vorlan
