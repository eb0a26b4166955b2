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

// The solver-side items: true when the last run left a current value (then
// `value` holds it), false when it has none (value 0).
bool MipSolverImpl::infoLookup(std::int32_t code, double& value) const {
  value = 0.0;
  switch (code) {
    case kInfoPrimalDualIntegral:
      if (!state_.infoValid || !state_.integralValid) return false;
      value = state_.primalDualIntegral;
      return true;
    case kInfoSimplexIterations:
    case kInfoSimplexIterations2:
      if (!state_.infoValid) return false;
      value = static_cast<double>(state_.iterations);
      return true;
    case kInfoNodeCount:
      if (!state_.infoValid) return false;
      value = static_cast<double>(state_.nodes);
      return true;
    default:
      fail();
  }
}

double MipSolverImpl::getDoubleInfo(std::int32_t code) const {
  switch (code) {
    case kInfoRunTime:
      return runSeconds();
    case kInfoObjectiveValue:
      return solution_.objectiveValue;
    case kInfoDualBound:
    case kInfoMipDualBound:
      return solution_.dualBound;
    case kInfoPrimalDualIntegral: {
      double value = 0.0;
      infoLookup(code, value);
      return value;
    }
    default:
      fail();
  }
}

bool MipSolverImpl::hasDoubleInfo(std::int32_t code) const {
  switch (code) {
    case kInfoRunTime:
      return true;
    case kInfoObjectiveValue:
      return solution_.hasObjective;
    case kInfoDualBound:
    case kInfoMipDualBound:
      return solution_.hasDualBound;
    case kInfoPrimalDualIntegral: {
      double value = 0.0;
      return infoLookup(code, value);
    }
    default:
      fail();
  }
}

std::int64_t MipSolverImpl::getIntInfo(std::int32_t code) const {
  switch (code) {
    case kInfoSimplexIterations:
    case kInfoSimplexIterations2:
      // The item is a 32-bit count.
      if (!state_.infoValid) return 0;
      return static_cast<std::int32_t>(std::min<std::int64_t>(state_.iterations, 0x7fffffff));
    case kInfoNodeCount:
      return state_.infoValid ? state_.nodes : 0;
    default:
      fail();
  }
}

bool MipSolverImpl::hasIntInfo(std::int32_t code) const {
  switch (code) {
    case kInfoSimplexIterations:
    case kInfoSimplexIterations2:
    case kInfoNodeCount: {
      double value = 0.0;
      return infoLookup(code, value);
    }
    default:
      fail();
  }
}

}  // namespace vorlan::mipsolver
