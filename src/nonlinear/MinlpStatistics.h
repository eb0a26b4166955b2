// What the nonlinear engines count while they run, and the writers that
// copy it into a task's statistics attributes under dotted keys
// "minlp.<group>.<name>". Each group of keys is a sub-record named after the
// group, with one field per key of the same name (durations in
// microseconds, reported in milliseconds).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"

namespace vorlan {

class BMapAttributes;
class LightDff;

// What one continuous solver of the engines did: its name, counters of
// iterations, evaluations (functions, gradients, Hessians, Hessian-vector
// products), linear solves and failures, and finite-difference checks of its
// derivatives (-1 until measured).
struct DffSolverStatistics {
  std::string name;
  std::int64_t iters = 0;
  std::int64_t feval = 0;
  std::int64_t geval = 0;
  std::int64_t heval = 0;
  std::int64_t hveval = 0;
  std::int64_t linsolve = 0;
  std::int64_t fails = 0;
  double fdGrad = -1.0;
  double fdGradNorm1 = -1.0;
  double fdJac = -1.0;
  double fdJacNorm1 = -1.0;
  double fdHess = -1.0;
  double fdHessNorm1 = -1.0;
};

struct MinlpStatistics {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  // The solution the mixed-integer task held when it started: 1 held, 0
  // none, 2 until a task sets it; its objective-0 value.
  struct SolInit {
    std::int64_t builderFeas = 2;
    double builderVal = kNaN;
  } solinit;

  // Best objective values found by each primal heuristic (+inf: none) and
  // the status text of the under-cover DFF heuristic.
  struct Primal {
    double zeroPropag = kInf;
    double roundPropag = kInf;
    double diving = kInf;
    double underCover = kInf;
    double underCoverDff = kInf;
    double subDffNlp = kInf;
    double factoredNlp = kInf;
    double feasPump = kInf;
    double zeroObjDff = kInf;
    // The zero propagation's runs and the propagation work (ticks) they
    // spent, over the solve.
    std::int64_t zeroPropagRuns = 0;
    std::int64_t zeroPropagTicks = 0;
    std::string underCoverDffStatus;
  } primal;

  // The solver-side model.
  struct Model {
    std::int64_t nz = 0;
    std::int64_t quad2 = 0;
    std::int64_t quad3 = 0;
    std::int64_t objquadsupp = 0;
    std::int64_t objlinsupp = 0;
    std::int64_t maxctrsupp = 0;
    std::int64_t maxprod = 0;
    std::int64_t patterns = 0;
    double objdens = 0.0;
    double objlmin = kNaN;
  } model;

  struct ModelVar {
    std::int64_t nvar = 0;
    std::int64_t ivar = 0;
    std::int64_t iivar = 0;
    std::int64_t brvar = -1;
    std::int64_t lpvar = -1;
    std::int64_t mipvar = -1;
    std::int64_t lprelvar = -1;
    std::int64_t miprelvar = -1;
    std::int64_t nlpfloatvar = -1;
    std::int64_t nlpintvar = -1;
    std::int64_t maxrel = 0;
    std::int64_t maxintctr = 0;
    double spanL1 = 0.0;
    double intspanLinf = 0.0;
    double quadspanLinf = 0.0;
  } modelvar;

  struct ModelCtr {
    std::int64_t lineq = 0;
    std::int64_t linineq = 0;
    std::int64_t quadeq = 0;
    std::int64_t quadineq = 0;
    std::int64_t minmax = 0;
    std::int64_t exp = 0;
    std::int64_t log = 0;
    std::int64_t abs = 0;
    std::int64_t pow = 0;
    std::int64_t evenpow = 0;
    std::int64_t maxpow = 0;
    std::int64_t sqrt = 0;
    std::int64_t oddpow = 0;
    std::int64_t trigo = 0;
    std::int64_t bilin = 0;
    std::int64_t product = 0;
    std::int64_t comp = 0;
    std::int64_t div = 0;
  } modelctr;

  // The branch and bound. "minlp.bb.cost" is derived (the dual solver's
  // iterations plus the simplex iterations) and "minlp.bb.activecuts" is
  // activeCutsSum / activeCutsSamples.
  struct Bb {
    std::string status;
    std::int64_t nodes = 0;
    std::int64_t relax = 0;
    std::int64_t depth = 0;
    std::int64_t branchings = 0;
    std::int64_t maxdive = 0;
    std::int64_t flatdepth = std::numeric_limits<std::int32_t>::max();
    std::int64_t defaultbr = 0;
    std::int64_t solverfails = 0;
    std::int64_t infeasFbbt = 0;
    std::int64_t infeasSolver = 0;
    std::int64_t infeasBr = 0;
    std::int64_t feasible = 0;
    std::int64_t subopt = 0;
    std::int64_t isolated = 0;
    std::int64_t activeCutsSum = 0;
    std::int64_t activeCutsSamples = 0;
  } bb;

  struct RootNode {
    bool solved = false;
    std::int64_t iters = 0;
    double lb = -1e250;
    double relax = -1e250;
    double activecuts = 0.0;
  } rootnode;

  // Group "mip" reports the LP and MIP wrapper counters of the parameter
  // record.

  // Durations in microseconds.
  struct Time {
    std::int64_t minlp = 0;
    std::int64_t extract = 0;
    std::int64_t presolve = 0;
    std::int64_t fbbt = 0;
    std::int64_t fbbtMaxRoot = 0;
    std::int64_t dbbt = 0;
    std::int64_t abbt = 0;
    std::int64_t abbtObj = 0;
    std::int64_t root = 0;
    std::int64_t conv = 0;
    std::int64_t bb = 0;
    std::int64_t bbbbt = 0;
    std::int64_t relax = 0;
    std::int64_t bbsolver = 0;
    // Also reported as "minlp.primal.time".
    std::int64_t primal = 0;
    std::int64_t undercover = 0;
    std::int64_t undercoverdff = 0;
    std::int64_t subdffnlp = 0;
    std::int64_t factorednlp = 0;
    std::int64_t zeropropag = 0;
    std::int64_t roundpropag = 0;
    std::int64_t basicdiving = 0;
    std::int64_t feaspump = 0;
    std::int64_t maxnode = 0;
  } time;

  struct Errors {
    double kktneggap = 0.0;
    double kktdualgap = 0.0;
    double kktstatio = 0.0;
    double kktfeas = 0.0;
    double kktcompl = 0.0;
    double convexity = 0.0;
    double reinjMax = 0.0;
    double reinjNb = 0.0;
    double reinjWeird = 0.0;
    double reinjObj = 0.0;
    double presolveFix = 0.0;
    double dbbtFix = 0.0;
  } errors;

  struct Presolve {
    std::int64_t nzi = 0;
    std::int64_t nfix = 0;
    std::int64_t nctr = 0;
    std::int64_t nchg = 0;
    std::int64_t npiv2 = 0;
    std::int64_t nmma = 0;
    std::int64_t ndup = 0;
    std::int64_t ndis = 0;
    std::int64_t nslack = 0;
    std::int64_t nslock = 0;
    std::int64_t nagg = 0;
    std::int64_t nlin = 0;
    std::int64_t nimplmm = 0;
    std::int64_t nboolrel = 0;
    // "minlp.presolve.2x2block".
    std::int64_t block2x2 = 0;
    std::int64_t npass = 0;
    std::int64_t objvar = 0;
    double maxpiv = 0.0;
    double bound = -1e250;
  } presolve;

  // "minlp.conv.quadspanLinf" repeats "minlp.modelvar.quadspanLinf".
  struct Conv {
    std::int64_t nconv = 0;
    std::int64_t npen = 0;
  } conv;

  struct Fbbt {
    std::int64_t ticks = 0;
    std::int64_t dbbtTicks = 0;
    std::int64_t dbbtMaxT = 0;
    std::int64_t dbbtFixedRoot = 0;
    std::int64_t dbbtFixed = 0;
  } fbbt;

  struct Abbt {
    std::int64_t ticks = 0;
    std::int64_t nbTight = 0;
    double maxSuccT = 0.0;
    double maxFailT = 0.0;
    double totSuccT = 0.0;
    double totFailT = 0.0;
    double nbSuccP = 0.0;
    double nbFailP = 0.0;
  } abbt;

  struct Obbt {
    std::int64_t nvar = 0;
    std::int64_t nctr = 0;
    std::int64_t nz = 0;
    std::int64_t filterT = 0;
    std::int64_t filterS = 0;
    std::int64_t nbFilteredBnd = 0;
    std::int64_t optT = 0;
    std::int64_t optS = 0;
    std::int64_t nbSuccS = 0;
    std::int64_t nbFailS = 0;
    std::int64_t maxSuccT = 0;
    std::int64_t maxFailT = 0;
    std::int64_t totSuccT = 0;
    std::int64_t totFailT = 0;
  } obbt;

  // The primal factored-model solver, the primal DFF solver (the NLP task's)
  // and the dual solver.
  DffSolverStatistics primalfm;
  DffSolverStatistics primaldff;
  DffSolverStatistics dual;

  // statisticsClockMicroseconds() at the record's construction.
  std::int64_t startTime = 0;

  // Every field at its initial value, startTime now.
  MinlpStatistics();
};

// One object per run of a mixed-integer or continuous nonlinear task: the
// parameter record, then the statistics record.
struct MinlpContext {
  NlpParameters parameters;
  MinlpStatistics statistics;
  // Set by the run's owner on a linear model with integers: the point of
  // the node values given, its integers rounded and fixed, moved to the
  // vertex of the model's own rows (not the engine's rows, widened by the
  // tolerance windows); empty when that LP has no optimum or is stopped.
  // The solution handlers repair the points the model rejects with it.
  std::function<std::optional<std::vector<double>>(const std::vector<double>&)> repairPoint;
};

// The main key set, group by group, in `attributes` (entries created or
// replaced, group name as category, default and value equal). The keys of
// group "mip" read the wrapper counters of context.parameters.
void writeMinlpStatistics(const MinlpContext& context, BMapAttributes& attributes);
// One solver record under "minlp.<prefix>.<key>", in group `prefix`.
void writeDffSolverStatistics(const DffSolverStatistics& record, BMapAttributes& attributes,
                              const std::string& prefix);
// The summary of a DFF in group "dff" ("minlp.dff.*").
void writeDffStatistics(BMapAttributes& attributes, const LightDff& model);
// Group "reformulation": the sub-model counts of the routing
// linearization, added only when "advancedStatsEnabled" is set.
void writeReformulationStatistics(BMapAttributes& attributes, std::int64_t heterogeneous, std::int64_t homogeneous,
                                  std::int64_t permutation);

// The clock of the records' durations: the steady clock's whole
// milliseconds times 1000, so that durations are kept in microseconds.
std::int64_t statisticsClockMicroseconds();
// A duration in microseconds as reported: whole milliseconds, truncated.
constexpr std::int64_t reportedMilliseconds(std::int64_t microseconds) noexcept { return microseconds / 1000; }
// The name of a convexity verdict: 0 "convex", 1 "inconclusive", any other
// "XXXXXXXXXXX".
const char* convexityVerdictName(std::uint32_t verdict) noexcept;

}  // namespace vorlan
