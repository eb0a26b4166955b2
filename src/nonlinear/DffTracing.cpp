#include "nonlinear/DffTracing.h"

#include <ostream>

#include "core/TraceContext.h"
#include "nonlinear/dff/DffDump.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

void traceNlpDff(const LightDff& dff) {
  if (auto* os = trace(TraceChannel::Nlp, 2)) *os << dff.operatorCounts() << std::endl;
  if (auto* os = trace(TraceChannel::Nlp, 3)) *os << dff.report() << std::endl;
}

const char* convexityStatusName(std::uint32_t status) noexcept {
  switch (status) {
    case 0:
      return "convex";
    case 1:
      return "inconclusive";
    default:
      return "XXXXXXXXXXX";
  }
}

void traceMinlpDff(const LightDff& dff, const BParameters& parameters) {
  if (auto* os = trace(TraceChannel::Minlp, 1)) {
    *os << "Convexity status of DFF : " << convexityStatusName(dff.convexityStatus) << std::endl;
    *os << "Convexity status of DFF assuming fixed integers: " << convexityStatusName(dff.convexityStatusFixedIntegers)
        << std::endl;
  }
  dumpMinlpFile(&dff, parameters);
  if (parameters.get(param::minlpPrintDag)) {
    if (auto* os = trace(TraceChannel::Minlp, 1)) *os << dff.report() << std::endl;
  }
}

}  // namespace vorlan
