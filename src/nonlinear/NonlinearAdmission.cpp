/*
 * Decides whether a presolved model, and later the DFF built from it, may go to the mixed-integer
 * or the continuous nonlinear engine. The model checks walk the presolve graph, and the DFF is
 * created only if they pass. The DFF checks then compare the finished DFF with the engine switches
 * and size limits. Each decision is computed as a refusal phrase, where an empty string means yes,
 * and the boolean forms just test for emptiness. No state is kept between calls.
 */
#include "nonlinear/NonlinearAdmission.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "nonlinear/SingleShotDffCreation.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/SetReformulator.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

// The refusals several checks share.
constexpr const char* kBeyondSizeLimit = "the model exceeds its size limit";
constexpr const char* kInfiniteCoefficient = "a coefficient is not finite";
constexpr const char* kSwitchedOff = "it is switched off";

// A limit read from the registry, sign-extended to 64 bits.
std::uint64_t limitOf(std::int64_t value) noexcept { return static_cast<std::uint64_t>(value); }

bool isScalarDecision(NodeKind k) noexcept { return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat; }

bool isDecision(NodeKind k) noexcept {
  return isScalarDecision(k) || k == kind::kList || k == kind::kSet || k == kind::kInterval;
}

// Nodes plus operand links, and the coefficients, over the whole graph.
struct GraphMeasures {
  std::uint64_t size = 0;
  std::uint64_t coefficients = 0;
};

GraphMeasures measure(const PDag& dag) {
  GraphMeasures m;
  // A sum of two variables measures 5: three nodes plus two operand links. An operand used by
  // several nodes adds a link for each use.
  m.size = dag.nodeCount();
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    m.size += dag.operands(i).size();
    m.coefficients += dag.coefficients(i).size();
  }
  return m;
}

// Size at most the limit, coefficients at most 10 times the limit, all in
// unsigned 64-bit arithmetic: a limit of 1e9 must not wrap.
bool withinLimit(const PDag& dag, std::uint64_t limit) {
  const GraphMeasures m = measure(dag);
  // With a limit of 1000, a size of 1000 passes and 1001 fails, and up to 10000 coefficients are
  // accepted. A limit of -1 arrives here as the largest unsigned value and so refuses nothing.
  if (m.size > limit) return false;
  // 10 * limit wraps only for limits above 2^64 / 10: those bound nothing.
  if (limit > UINT64_MAX / 10) return true;
  return m.coefficients <= 10 * limit;
}

void refuse(const char* reason) {
  if (auto* os = trace(TraceChannel::Minlp, 1)) *os << reason << std::endl;
}

// The nodes in an order that puts every operand before its readers (one
// counter per node, no recursion).
std::vector<std::uint32_t> leavesFirst(const PDag& dag) {
  const std::uint32_t n = dag.nodeCount();
  std::vector<std::uint32_t> pending(n, 0);
  std::vector<std::uint64_t> readerStart(static_cast<std::size_t>(n) + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    pending[i] = dag.operands(i).size();
    // Counts are stored one slot ahead, so the running sum below turns them into start offsets:
    // reader counts 2, 0, 1 give starts 0, 2, 2, 3, and node o's readers fill the range from
    // readerStart[o] to readerStart[o + 1].
    for (std::uint32_t o : dag.operands(i)) ++readerStart[o + 1];
  }
  for (std::uint32_t i = 0; i < n; ++i) readerStart[i + 1] += readerStart[i];
  std::vector<std::uint32_t> readers(readerStart[n]);
  // Separate write cursors, because readerStart itself must stay intact for the traversal.
  std::vector<std::uint64_t> fill(readerStart.begin(), readerStart.end() - 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t o : dag.operands(i)) readers[fill[o]++] = i;
  }
  std::vector<std::uint32_t> order;
  order.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (pending[i] == 0) order.push_back(i);
  }
  // The result vector doubles as the work queue and grows while it is walked. Nodes on a cycle, or
  // depending on one, never reach zero pending operands, so the result is then shorter than the
  // node count; callers must compare the two.
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t node = order[k];
    for (std::uint64_t r = readerStart[node]; r < readerStart[node + 1]; ++r) {
      // A node reading the same operand twice is counted once per slot.
      if (--pending[readers[r]] == 0) order.push_back(readers[r]);
    }
  }
  return order;
}

bool isLinearComparison(NodeKind k) noexcept {
  return k == kind::kEq || k == kind::kGeq || k == kind::kLeq || k == kind::kDoubleEq || k == kind::kDoubleGeq ||
         k == kind::kDoubleLeq;
}

std::unique_ptr<LightDff> createIfAdmitted(PDag& dag, bool admitted, DffCreationMode mode) {
  // A refused graph is returned from before creation touches it, so the caller's graph stays
  // unchanged.
  if (!admitted) return nullptr;
  return createSingleShotDff(dag, mode);
}

}  // namespace

bool canLinearizeForMinlp(const PDag& dag, const BParameters& parameters) {
  if (parameters.get(param::minlp) > 1) return true;
  if (!isSetLinearizationWithinLimits(dag, parameters.get(param::variadicOperatorUnrollerMaxRange),
                                      parameters.get(param::maxSetReformulationNbSet),
                                      parameters.get(param::maxSetReformulationSetDomainsSum),
                                      parameters.get(param::minlpSizeLimit))) {
    return false;
  }
  const auto routing = static_cast<std::int64_t>(parameters.get(param::maxRoutingReformulationSize));
  const auto scheduling = static_cast<std::int64_t>(parameters.get(param::maxSchedulingReformulationSize));
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) != kind::kList) continue;
    const auto* data = dynamic_cast<const DomainSizeDataSet*>(dag.dataSet(i));
    // A list of unknown domain cannot be held to the limits.
    if (data == nullptr) return false;
    const std::int64_t n = data->domainSize;
    if (n > routing) return false;
    // The square must not wrap for a routing limit beyond 32 bits.
    if (n > 0 && n > INT64_MAX / n) return false;
    // With a scheduling limit of 10000, a domain of 100 values passes and one of 101, whose square
    // is 10201, is refused.
    if (n * n > scheduling) return false;
  }
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeKind k = dag.type(i);
    if (k == kind::kBlackBox || k == kind::kArrayBlackBox) return false;
    if (k != kind::kInterval) continue;
    const auto* domain = dynamic_cast<const IntervalDomain*>(dag.domain(i));
    // Without a domain the interval is unconstrained, absence included.
    if (domain == nullptr) return false;
    const DoubleInterval& absent = domain->bounds().void_;
    // The interval may be absent when the non-empty range void_ contains 1: [0, 1] and [1, 1] are
    // refused, while [0, 0] or an empty range passes.
    if (absent.lo <= absent.hi && absent.lo <= 1 && absent.hi >= 1) return false;
  }
  return true;
}

bool withinMinlpSizeLimit(const PDag& dag, const BParameters& parameters) {
  if (parameters.get(param::minlp) > 1) return true;
  std::int64_t limit = parameters.get(param::minlpSizeLimit);
  // For a linear model the LP or MILP limit replaces the general one, whether it is larger or
  // smaller.
  if (isLinearModel(dag)) {
    bool discrete = false;
    for (std::uint32_t i = 0; i < dag.nodeCount() && !discrete; ++i) {
      const NodeKind k = dag.type(i);
      discrete = isDecision(k) && k != kind::kFloat;
    }
    limit = discrete ? parameters.get(param::minlpMILPSizeLimit) : parameters.get(param::minlpLPSizeLimit);
  }
  return withinLimit(dag, limitOf(limit));
}

bool withinNlpSizeLimit(const PDag& dag, const BParameters& parameters) {
  if (parameters.get(param::nlp) > 1) return true;
  return withinLimit(dag, limitOf(parameters.get(param::nlpSizeLimit)));
}

bool hasFiniteCoefficients(const PDag& dag) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    // Only nodes of float sub value type are examined; the coefficients of other nodes are passed
    // over.
    if (dag.subValueType(i) != subvalue::kFloat) continue;
    for (double c : dag.coefficients(i)) {
      if (!std::isfinite(c)) return false;
    }
  }
  return true;
}

bool holdsInexactInteger(const PDag& dag) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) != kind::kConstant || dag.subValueType(i) == subvalue::kFloat) continue;
    const double v = dag.value(i);
    // Below 2^53 in magnitude a double represents each integer exactly, so only larger constants
    // need the bounds test.
    if (!std::isfinite(v) || std::fabs(v) < 0x1p53) continue;
    // The conversion gives such a constant bounds either side of its value
    // when the double is not the integer itself.
    if (!(dag.lower(i) == v && dag.upper(i) == v)) return true;
  }
  return false;
}

bool isLinearModel(const PDag& dag) {
  const std::uint32_t n = dag.nodeCount();
  const std::vector<std::uint32_t> order = leavesFirst(dag);
  // A cycle leaves nodes out of the order: nothing can be said of them.
  if (order.size() != n) return false;
  // Needed below to refuse a constraint whose result another node reads.
  std::vector<std::uint64_t> parentCount(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t o : dag.operands(i)) ++parentCount[o];
  }
  // A node is constant when no scalar decision lies beneath it. The leaves-first order guarantees
  // that the operands' entries are final before a node reads them.
  std::vector<bool> constant(n, true);
  for (std::uint32_t i : order) {
    if (isScalarDecision(dag.type(i))) {
      constant[i] = false;
      continue;
    }
    for (std::uint32_t o : dag.operands(i)) {
      if (!constant[o]) {
        constant[i] = false;
        break;
      }
    }
  }
  // Holds the polynomial degree of each visited node. Anything above 1 ends the function at once,
  // so stored degrees are 0 or 1.
  std::vector<std::uint32_t> degree(n, 0);
  for (std::uint32_t i : order) {
    const NodeKind k = dag.type(i);
    const PNodeList& operands = dag.operands(i);
    std::uint32_t d = 0;
    // The flag is tested before the kind, so a constraint node must be an unread linear comparison
    // whatever its operands are.
    if (dag.testFlag(i, PNodeFlag::Constraint)) {
      if (!isLinearComparison(k) || parentCount[i] != 0) return false;
      for (std::uint32_t o : operands) d = std::max(d, degree[o]);
    } else if (isScalarDecision(k)) {
      d = 1;
    } else if (k == kind::kConstant) {
      d = 0;
    } else if (k == kind::kProduct) {
      // Degrees add up per operand slot: 3 * x has degree 1, while x * y, or x listed twice,
      // reaches 2 and is refused.
      for (std::uint32_t o : operands) d += degree[o];
    } else if (k == kind::kScalarSum || k == kind::kSum) {
      for (std::uint32_t o : operands) d = std::max(d, degree[o]);
    } else if (k == kind::kDoubleDivide) {
      // x / 2 keeps degree 1; 2 / x is refused because its divisor is not constant.
      if (operands.size() != 2 || !constant[operands[1]]) return false;
      d = degree[operands[0]];
    } else if (!constant[i]) {
      return false;
    }
    if (d > 1) return false;
    degree[i] = d;
  }
  return true;
}

std::string minlpModelRefusal(const PDag& dag, const BParameters& parameters) {
  // Must come first: reading the front of an empty objective list further down would be undefined.
  if (dag.objectives().empty()) {
    refuse("abort due to no objectives");
    return "the model has no objective";
  }
  if (!withinMinlpSizeLimit(dag, parameters)) {
    refuse("abort due to problem size");
    return kBeyondSizeLimit;
  }
  const std::uint32_t objective = dag.objectives().front();
  const double lo = dag.lower(objective);
  const double hi = dag.upper(objective);
  // Only bounds lying wholly beyond the threshold are refused: [2e32, 3e32] is, while the wide
  // range [-1e33, 1e33] is not. Empty or NaN bounds fail lo <= hi and pass this check.
  if (lo <= hi && (lo >= 1e32 || hi <= -1e32)) {
    refuse("abort due to extreme optimal value");
    return "the first objective's bounds lie beyond 1e32";
  }
  if (!hasFiniteCoefficients(dag)) {
    refuse("abort due to nan coefficients");
    return kInfiniteCoefficient;
  }
  if (holdsInexactInteger(dag)) {
    refuse("abort due to an integer constant past 2^53");
    return "the model holds an integer constant past 2^53 that no double holds";
  }
  return {};
}

bool admitMinlpModel(const PDag& dag, const BParameters& parameters) {
  // Goes through the refusal function, so a refusal is also written to the trace.
  return minlpModelRefusal(dag, parameters).empty();
}

std::string nlpModelRefusal(const PDag& dag, const BParameters& parameters) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeKind k = dag.type(i);
    if (k == kind::kBlackBoxEval || k == kind::kArrayBlackBoxEval) return "the model calls a black-box function";
  }
  // Stricter than the mixed-integer check, which needs at least one objective and accepts several.
  if (dag.objectives().size() != 1) return "the model does not have exactly one objective";
  if (!withinNlpSizeLimit(dag, parameters)) return kBeyondSizeLimit;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeValueType v = nodeValueTypeOf(dag.type(i));
    if (v != NodeValueType::Scalar && v != NodeValueType::Function) {
      return "the model holds a collection, an interval or an array";
    }
  }
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (!isScalarDecision(dag.type(i)) || dag.subValueType(i) == subvalue::kFloat) continue;
    // A boolean or integer decision is tolerated once presolve has fixed it, for example to [3,
    // 3]. The negated equality also refuses NaN bounds.
    if (!(dag.lower(i) == dag.upper(i))) return "the model has boolean or integer decisions";
  }
  if (!hasFiniteCoefficients(dag)) return kInfiniteCoefficient;
  // Once every integer decision is fixed the engine would read such a
  // constant as its double and bound another model.
  if (holdsInexactInteger(dag)) return "the model holds an integer constant past 2^53 that no double holds";
  return {};
}

bool admitNlpModel(const PDag& dag, const BParameters& parameters) { return nlpModelRefusal(dag, parameters).empty(); }

std::unique_ptr<LightDff> createMinlpDff(PDag& dag, const BParameters& parameters) {
  // The admission is evaluated as an argument, so it has finished reading the graph before
  // creation, which takes it as mutable, can begin.
  return createIfAdmitted(dag, admitMinlpModel(dag, parameters), DffCreationMode::Minlp);
}

std::unique_ptr<LightDff> createNlpDff(PDag& dag, const BParameters& parameters) {
  return createIfAdmitted(dag, admitNlpModel(dag, parameters), DffCreationMode::Nlp);
}

// Coefficients are not counted here, unlike in the graph check, which holds them to a bound of
// their own.
std::uint64_t dffSize(const LightDff& dff) noexcept { return dff.nbNodes + dff.operands.size(); }

std::string minlpDffRefusal(const LightDff* dff, const BParameters& parameters) {
  if (dff == nullptr) return "its model could not be built";
  const std::int64_t minlp = parameters.get(param::minlp);
  if (minlp == 0) return kSwitchedOff;
  if (minlp > 1) return {};
  const std::uint64_t size = dffSize(*dff);
  // The three limits are alternatives. An LP of size 500 with an LP limit of 100 still passes
  // under a general limit of 1000, whereas the graph check would hold it to the LP limit alone.
  if (dff->isLp != 0 && size <= limitOf(parameters.get(param::minlpLPSizeLimit))) return {};
  if (dff->isLinear != 0 && size <= limitOf(parameters.get(param::minlpMILPSizeLimit))) return {};
  if (size <= limitOf(parameters.get(param::minlpSizeLimit))) return {};
  return kBeyondSizeLimit;
}

bool minlpDffApplicable(const LightDff* dff, const BParameters& parameters) {
  return minlpDffRefusal(dff, parameters).empty();
}

std::string nlpDffRefusal(const LightDff* dff, const BParameters& parameters) {
  if (dff == nullptr) return "its model could not be built";
  const std::int64_t nlp = parameters.get(param::nlp);
  if (nlp == 0) return kSwitchedOff;
  // A linear program goes to the mixed-integer engine's simplex, which ends
  // on a vertex; the interior point stops inside the feasible set, near
  // enough to end the solve on a point the user does not expect.
  if (nlp == 1 && dff->isLp != 0 && minlpDffApplicable(dff, parameters)) {
    return "a linear program is left to the mixed-integer engine";
  }
  // The size is waived for "nlp" above 1, but the null and switch tests above still apply.
  if (dffSize(*dff) <= limitOf(parameters.get(param::nlpSizeLimit)) || nlp > 1) return {};
  return kBeyondSizeLimit;
}

bool nlpDffApplicable(const LightDff* dff, const BParameters& parameters) {
  return nlpDffRefusal(dff, parameters).empty();
}

}  // namespace vorlan
