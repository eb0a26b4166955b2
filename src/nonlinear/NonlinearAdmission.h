// Whether the nonlinear engines take a presolved model, and the DFF they
// build from it.
//
// Every check is a stateless pass over the presolve graph (or over the
// finished DFF) and the solver's parameters; none throws. Only
// admitMinlpModel reports: its refusals are one line each on the "minlp"
// channel at level 1.
//
// Sizes count nodes plus operand links, and are compared with their limits
// as unsigned 64-bit values (a limit is sign-extended). Coefficient totals
// are compared with 10 times the limit, the product also taken in 64 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {

class BParameters;
class PDag;

// The mixed-integer engine's linearizability pre-check: "minlp" above 1
// answers true at once; otherwise false when the set decisions exceed the
// set reformulation's limits (isSetLinearizationWithinLimits with
// "variadicOperatorUnrollerMaxRange", "maxSetReformulationNbSet",
// "maxSetReformulationSetDomainsSum" and "minlpSizeLimit"), a list decision's domain
// exceeds "maxRoutingReformulationSize" values or its square exceeds
// "maxSchedulingReformulationSize", or when the graph holds a black-box
// node or an interval decision that may be absent.
bool canLinearizeForMinlp(const PDag& dag, const BParameters& parameters);

// Refuses, in this order and with the logged reason: no objective ("abort
// due to no objectives"), the size limit ("abort due to problem size"), a
// first objective whose non-empty bounds lie at or beyond 1e32 in
// magnitude on the wrong side ("abort due to extreme optimal value"), a
// non-finite coefficient on a float node ("abort due to nan coefficients"),
// an integer constant no double holds ("abort due to an integer constant
// past 2^53").
bool admitMinlpModel(const PDag& dag, const BParameters& parameters);
// The same checks and lines; the refusal as a phrase for the solve's log,
// empty when the model is admitted.
std::string minlpModelRefusal(const PDag& dag, const BParameters& parameters);

// Silent; refuses a model with a black-box evaluation, without exactly one
// objective, beyond the size limit, with a node whose value is neither a
// scalar nor a function, with a boolean or integer decision that is not
// fixed, with a non-finite coefficient on a float node, or with an integer
// constant no double holds.
bool admitNlpModel(const PDag& dag, const BParameters& parameters);
// The same checks; the refusal as a phrase, empty when admitted.
std::string nlpModelRefusal(const PDag& dag, const BParameters& parameters);

// The limit is "minlpSizeLimit", or for a linear model "minlpMILPSizeLimit"
// when it holds a boolean, integer, list, set or interval decision and
// "minlpLPSizeLimit" otherwise; "minlp" above 1 skips the test.
bool withinMinlpSizeLimit(const PDag& dag, const BParameters& parameters);
// "nlpSizeLimit"; "nlp" above 1 skips the test.
bool withinNlpSizeLimit(const PDag& dag, const BParameters& parameters);

// Every node has polynomial degree at most 1 in the boolean, integer and
// float decisions: decisions, constants, sums, products whose operands'
// degrees add up to at most 1, divisions by a constant, and any constant
// expression; constraints only as eq, geq or leq comparisons (of either
// number type) that no other node reads.
bool isLinearModel(const PDag& dag);

// No coefficient of a node of float sub value type is NaN or infinite.
bool hasFiniteCoefficients(const PDag& dag);
// Some integer constant lies past 2^53 where its double is not the integer
// itself (its bounds then are the doubles either side): the engine, which
// reads constants as doubles, would solve another model.
bool holdsInexactInteger(const PDag& dag);

// The admission, then the single-shot creation in the engine's mode; null
// when the model is refused or creation fails.
std::unique_ptr<LightDff> createMinlpDff(PDag& dag, const BParameters& parameters);
std::unique_ptr<LightDff> createNlpDff(PDag& dag, const BParameters& parameters);

// The size of a DFF: its nodes plus the entries of its operand list.
std::uint64_t dffSize(const LightDff& dff) noexcept;

// Whether the mixed-integer engine applies to `dff`: never without a DFF
// or with "minlp" 0; always with "minlp" above 1; otherwise when the size
// is within "minlpLPSizeLimit" for an LP, within "minlpMILPSizeLimit" for
// a MIP-representable DFF, or within "minlpSizeLimit".
bool minlpDffApplicable(const LightDff* dff, const BParameters& parameters);
// Why minlpDffApplicable answers false, as a phrase; empty when it answers
// true.
std::string minlpDffRefusal(const LightDff* dff, const BParameters& parameters);

// Whether the continuous engine applies to `dff`: never without a DFF or
// with "nlp" 0; otherwise when the size is within "nlpSizeLimit" or "nlp"
// is above 1.
bool nlpDffApplicable(const LightDff* dff, const BParameters& parameters);
// Why nlpDffApplicable answers false, as a phrase; empty when it answers
// true.
std::string nlpDffRefusal(const LightDff* dff, const BParameters& parameters);

}  // namespace vorlan
