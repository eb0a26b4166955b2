// Parameters by code and by HiGHS option name, and the information items.
//
// The codes translate to option names of the facade's table (sometimes with
// a change of unit or a clamp); the table keeps every value until it is
// changed, through solves and clearModel, and each run sets the CLP or CBC
// controls from it. The facade's only own setting is the one made at
// construction: solver output off.
#include <algorithm>
#include <chrono>
#include <string_view>

#include "algorithms/mipsolver/MipSolverImpl.h"

namespace vorlan::mipsolver {

void MipSolverImpl::setOption(bool accepted) {
  if (!accepted) fail();
}

void MipSolverImpl::applyLogging(std::int32_t value) {
  setOption(applyIntParameter(options_, kParamLogging, value, callbacks_.hasLogging()));
}

void MipSolverImpl::setDoubleParameter(std::int32_t code, double value) {
  setOption(applyDoubleParameter(options_, code, value));
}

void MipSolverImpl::setIntParameter(std::int32_t code, std::int32_t value) {
  setOption(applyIntParameter(options_, code, value, callbacks_.hasLogging()));
}

void MipSolverImpl::setStringOption(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) fail();
  setOption(options_.setString(name, value));
}

void MipSolverImpl::setIntOption(const char* name, std::int32_t value) {
  if (name == nullptr) fail();
  setOption(options_.setInt(name, value));
}

void MipSolverImpl::setBoolOption(const char* name, bool value) {
  if (name == nullptr) fail();
  setOption(options_.setBool(name, value));
}

double MipSolverImpl::runSeconds() const {
  double seconds = accumulatedSeconds_;
  if (running_.load(std::memory_order_acquire)) {
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
  }
  return seconds;
}

// Each item's value and availability are stated once, here; without a
// current value an item reads 0 (objective and bound: whatever the record
// holds).
MipSolverImpl::InfoItem<double> MipSolverImpl::doubleInfo(std::int32_t code) const {
  switch (code) {
    case kInfoRunTime:
      return {runSeconds(), true};
    case kInfoObjectiveValue:
      return {solution_.objectiveValue, solution_.hasObjective};
    case kInfoDualBound:
    case kInfoMipDualBound:
      return {solution_.dualBound, solution_.hasDualBound};
    case kInfoPrimalDualIntegral:
      if (!state_.infoValid || !state_.integralValid) return {0.0, false};
      return {state_.primalDualIntegral, true};
    default:
      fail();
  }
}

MipSolverImpl::InfoItem<std::int64_t> MipSolverImpl::intInfo(std::int32_t code) const {
  switch (code) {
    case kInfoSimplexIterations:
    case kInfoSimplexIterations2:
      if (!state_.infoValid) return {0, false};
      // The item is a 32-bit count.
      return {static_cast<std::int32_t>(std::min<std::int64_t>(state_.iterations, 0x7fffffff)), true};
    case kInfoNodeCount:
      if (!state_.infoValid) return {0, false};
      return {state_.nodes, true};
    default:
      fail();
  }
}

double MipSolverImpl::getDoubleInfo(std::int32_t code) const { return doubleInfo(code).value; }
bool MipSolverImpl::hasDoubleInfo(std::int32_t code) const { return doubleInfo(code).available; }
std::int64_t MipSolverImpl::getIntInfo(std::int32_t code) const { return intInfo(code).value; }
bool MipSolverImpl::hasIntInfo(std::int32_t code) const { return intInfo(code).available; }

}  // namespace vorlan::mipsolver
