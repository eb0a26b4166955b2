#include "nonlinear/MinlpEnvironment.h"

#include <cstdint>
#include <memory>
#include <ostream>

#include "core/ActionProgress.h"
#include "core/BlasThreads.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "nonlinear/DffTracing.h"
#include "nonlinear/MinlpLinearization.h"
#include "nonlinear/MinlpSearchTask.h"
#include "nonlinear/NonlinearAdmission.h"
#include "presolve/actions/PActionError.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

// What the engine writes when an action of its private preprocessing
// threw: the reason on both channels, then the summary the interrupted
// run did not write.
void traceActionError(const Preprocessor& own, const PActionError& error) {
  if (auto* os = trace(TraceChannel::Minlp, 1)) {
    *os << " aborted due to linearization throwing an exception: " << error.what() << std::endl;
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 1)) {
    *os << "Aborted due to linearization throwing an exception: " << error.what() << std::endl;
    *os << "--- After preprocessing ---" << std::endl;
  }
  own.logRunSummary();
  if (auto* os = trace(TraceChannel::Preprocessing, 1)) *os << std::endl;
}

}  // namespace

MinlpEnvironment::MinlpEnvironment(BCorvane& solver) : DffEnvironment(solver) {
  // Dense Newton systems and eigenvalue checks go to LAPACK from the
  // engine's own worker threads: the BLAS gets no pool of its own.
  useOneBlasThreadUnlessChosen();
}

MinlpEnvironment::~MinlpEnvironment() = default;

bool MinlpEnvironment::canLinearize(const PDag& dag) const { return canLinearizeForMinlp(dag, parameters()); }

void MinlpEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  preprocessWith(commonPreprocessor, progress, [this](Preprocessor& preprocessor, LinearizationExprLinks& links) {
    buildLinearizationActions(preprocessor, links);
  });
}

void MinlpEnvironment::preprocessWith(ModelPreprocessor& commonPreprocessor, ActionProgress& progress,
                                      const ActionListBuilder& build) {
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  // Nothing of an earlier preprocessing stays.
  dff_.reset();
  refusal_.clear();
  state_ = DffPreprocessingState(model());
  captureLinks(LinearizationExprLinks(model()));
  collectionOrIntervalDecisions_ = false;
  if (!canLinearize(common.pdag())) {
    refusal_ = "its linearization does not take the model's sets, lists, intervals or black-box functions";
    return;
  }
  const bool printDag = parameters().get(param::minlpPrintDag);
  if (printDag) {
    if (auto* os = trace(TraceChannel::Minlp)) {
      *os << "Initial minlpenv PDag :" << '\n' << toString(common.pdag()) << std::endl;
    }
  }

  LinearizationExprLinks links(model());
  Preprocessor own(model());
  common.copyTo(own);
  build(own, links);
  try {
    if (auto* os = trace(TraceChannel::Preprocessing)) *os << "Run MINLP preprocessing" << std::endl;
    if (own.graphEmpty()) own.convert(ConversionRequest{});
    own.run(progress);
    // Exported whole or not at all: an error on the way leaves the bounds
    // as they were.
    BDualBounds bounds(model());
    own.exportBounds(bounds);
    state_.takeBounds(bounds);
  } catch (const PActionError& error) {
    traceActionError(own, error);
    refusal_ = std::string("its linearization failed: ") + error.what();
    return;
  }
  links.nbObjectives = static_cast<std::uint32_t>(own.pdag().objectives().size());

  if (links.failed) {
    if (auto* os = trace(TraceChannel::Minlp)) *os << " aborted due to linearization fail" << std::endl;
    refusal_ = "its linearization failed";
    return;
  }
  state_.captureMaps(own);
  captureLinks(links);
  if (printDag) {
    if (auto* os = trace(TraceChannel::Minlp)) {
      *os << "Final minlpenv PDag :" << '\n' << toString(own.pdag()) << std::endl;
    }
  }
  if (own.isInconsistent()) {
    refusal_ = "its preprocessing proved the model inconsistent";
    return;
  }
  refusal_ = minlpModelRefusal(own.pdag(), parameters());
  if (!refusal_.empty()) return;
  dff_ = createMinlpDff(own.pdag(), parameters());
  if (dff_ != nullptr) traceMinlpDff(*dff_, parameters());
}

void MinlpEnvironment::captureLinks(const LinearizationExprLinks& links) {
  elementNodes_ = links.elementNodes;
  stateLinks_ = links.stateLinks;
  schedulingLinks_ = links.schedulingLinks;
  routingLinks_ = links.routingLinks;
  vehicleAssignmentLinks_ = links.vehicleAssignmentLinks;
  permutationLinks_ = links.permutationLinks;
  collectionDecisionLinks_ = links.collectionDecisionLinks;
  schedulingRecords_ = links.schedulingRecords;
  // A list read back from presence literals is ordered by its order
  // literals: every such list has an order entry, empty when the
  // linearization made no order literal for it (a single candidate, or
  // orders presolve settled).
  for (const auto& entry : collectionDecisionLinks_) schedulingRecords_.try_emplace(entry.first);
  triples_ = links.triples;
  routingCounts_ = links.routingCounts;
}

void MinlpEnvironment::buildLinearizationActions(Preprocessor& preprocessor, LinearizationExprLinks& links) {
  collectionOrIntervalDecisions_ = appendMinlpLinearizationActions(preprocessor, parameters(), links);
}

bool MinlpEnvironment::dffApplicable() const { return minlpDffApplicable(dff_.get(), parameters()); }

std::string MinlpEnvironment::refusal() const {
  return refusal_.empty() ? minlpDffRefusal(dff_.get(), parameters()) : refusal_;
}

void MinlpEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                   std::uint32_t /*maxTasks*/, std::uint32_t /*freeSlots*/) {
  if (!isApplicable()) return;
  progress.total += 1;
  tasks.push_back(std::make_unique<MinlpSearchTask>(*this));
  progress.stepDone();
}

void registerMinlpEnvironment() {
  registerEnvironmentFactory(Engine::Minlp,
                             [](BCorvane& solver) { return std::make_unique<MinlpEnvironment>(solver); });
}

}  // namespace vorlan
