// What the nonlinear environments write about the light DFF they built.
#pragma once

#include <cstdint>

namespace vorlan {

class BParameters;
class LightDff;

// The continuous environment: the operator counts on the "nlp" channel at
// verbosity 2 and above, the full report at 3 and above.
void traceNlpDff(const LightDff& dff);

// The name a convexity status is written with: "convex" (0),
// "inconclusive" (1), "XXXXXXXXXXX" for any other value.
const char* convexityStatusName(std::uint32_t status) noexcept;

// The mixed-integer environment: on the "minlp" channel at verbosity 1 and
// above, the two convexity statuses by name; then the ".minlp" dump that
// "dumpMinlpFile" asks for (whose failures are traced, never thrown); then
// the report when "minlpPrintDag" is set.
void traceMinlpDff(const LightDff& dff, const BParameters& parameters);

}  // namespace vorlan
