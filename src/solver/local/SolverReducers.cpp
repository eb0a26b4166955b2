#include "solver/local/SolverReducers.h"

#include <algorithm>
#include <memory>

#include "model/BObjectiveBounds.h"
#include "solver/reports/BSolutionSynchronizer.h"

namespace vorlan {

namespace {

// The pending primal bounds take the incoming ones (model, sign, values and
// infeasibility) only when those compare strictly better.
bool keepBetterPrimal(BPrimalBounds& pending, const BPrimalBounds& incoming) {
  if (incoming.compare(pending) > 0) pending = incoming;
  return true;
}

bool improveDual(BDualBounds& pending, const BDualBounds& incoming) {
  pending.improveWith(incoming, std::min(pending.objectiveCount(), incoming.objectiveCount()));
  return true;
}

// The synchronizer sends its held solution's bounds in order, each better
// than the last unless it is a correction: after a correction the newest
// is what it holds, and the fold stays a correction. At equal bounds the
// newest stands too, with its proof: a pure LP's exact vertex, taken in
// place of the engine's point of the same value, announced its exact
// rows' proof behind the point's announcement without one, the fold kept
// the first, and on one thread beside the local search the solve ran to
// its time limit with its gap closed on the exact rows.
bool keepPublished(PublishedPrimalBounds& pending, const PublishedPrimalBounds& incoming) {
  if (incoming.correction || pending.correction) {
    const bool correction = pending.correction || incoming.correction;
    pending = incoming;
    pending.correction = correction;
    return true;
  }
  if (!(pending.bounds.compare(incoming.bounds) > 0)) pending = incoming;
  return true;
}

bool keepNewestDescriptor(SelfDestruct<BSolutionDescriptor>& pending,
                          const SelfDestruct<BSolutionDescriptor>& incoming) {
  pending.replaceWith(incoming);
  return true;
}

bool keepBetterRequest(Request<BPrimalBounds>& pending, const Request<BPrimalBounds>& incoming) {
  return keepBetterPrimal(pending.bounds, incoming.bounds);
}

}  // namespace

void addSolverReducers(MessageBus& bus) {
  bus.addReducer(std::make_unique<TypedReducer<BPrimalBounds>>(keepBetterPrimal));
  bus.addReducer(std::make_unique<TypedReducer<BDualBounds>>(improveDual));
  bus.addReducer(std::make_unique<TypedReducer<SelfDestruct<BSolutionDescriptor>>>(keepNewestDescriptor));
  bus.addReducer(std::make_unique<TypedReducer<Request<BPrimalBounds>>>(keepBetterRequest));
  bus.addReducer(std::make_unique<TypedReducer<PublishedPrimalBounds>>(keepPublished));
}

}  // namespace vorlan
