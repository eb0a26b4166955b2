// What the nonlinear environments write about the light DFF they built.
#pragma once

namespace vorlan {

class BParameters;
class LightDff;

// The continuous environment: the operator counts on the "nlp" channel at
// verbosity 2 and above, the full report at 3 and above.
void traceNlpDff(const LightDff& dff);

// The mixed-integer environment: on the "minlp" channel at verbosity 1 and
// above, the two convexity statuses, then the report when "minlpPrintDag"
// is set; then the ".minlp" dump that "dumpMinlpFile" asks for (whose
// failures are traced, never thrown).
void traceMinlpDff(const LightDff& dff, const BParameters& parameters);

}  // namespace vorlan
