// The energy LP relaxation: its columns, the rows tied to single intervals,
// the precedence and implication rows, the solve and its result.
//
// The program is collected in the object's own arrays while the rows are
// formed (a row may gain a term after its other terms, as the resource-used
// columns do) and handed to the facade in one transfer right before the
// solve. Each run clears the facade's model first.
#include "scheduling/energylp/SEnergyLp.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <exception>
#include <limits>
#include <ostream>
#include <string>

#include "algorithms/mipsolver/MipSolverException.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/energylp/SEnergyLpNumbers.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan {

namespace energy_lp_run {

// Round-to-nearest for the solve (the relaxation context runs relaxations
// rounding downward), the caller's mode restored on every exit.
class RoundToNearest {
 public:
  // Members are initialised before the body runs, so the caller's mode is saved before it is
  // replaced.
  RoundToNearest() noexcept : saved_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
  ~RoundToNearest() { std::fesetround(saved_); }
  // A copy would restore the saved mode a second time, at the end of its own scope, so copying is
  // ruled out.
  RoundToNearest(const RoundToNearest&) = delete;
  RoundToNearest& operator=(const RoundToNearest&) = delete;

 private:
  int saved_;
};

// Keeps the tick callback registered for the scope of a run.
class CallbackScope {
 public:
  // Registration and removal are paired with construction and destruction, so the callback leaves
  // the solver on an early return and on an exception too. The callback is held by pointer and
  // must outlive this object.
  CallbackScope(mipsolver::MipSolver& solver, mipsolver::MipSolverCallback* callback) noexcept
      : solver_(solver), callback_(callback) {
    solver_.addCallback(callback_);
  }
  ~CallbackScope() { solver_.removeCallback(callback_); }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  mipsolver::MipSolver& solver_;
  mipsolver::MipSolverCallback* callback_;
};

// Gives the master a search belongs to, or the search itself when it has none and is a master. The
// answer may be null, which both publishPresenceValues and dumpModel take as a reason to do
// nothing.
scheduling::SSearchMaster* masterOf(scheduling::SSearch* search) {
  if (search == nullptr) return nullptr;
  if (search->master != nullptr) return search->master;
  return dynamic_cast<scheduling::SSearchMaster*>(search);
}

bool isLengthArc(const SPrecNetArc* arc) {
  return dynamic_cast<const SPrecNetLMinArc*>(arc) != nullptr || dynamic_cast<const SPrecNetLMaxArc*>(arc) != nullptr;
}

}  // namespace energy_lp_run

// --- context and callback -----------------------------------------------------------

void SRelaxNRJLPContext::raiseBound(std::int64_t value) noexcept {
  // The bound can only grow, so a weaker result from a later run leaves it as it is. An undefined
  // value is dropped before the comparison, whatever its number.
  if (value != kSUndefined && value > bound) bound = value;
}

void SRelaxNRJLPContext::computeTails() {
  // Clearing comes first so that a model without a precedence network ends up with an empty table,
  // which tailOf reads as a tail of 0.
  tails.clear();
  if (model != nullptr && model->precNet != nullptr) model->precNet->computeTails(tails);
}

void NRJLPMipCallback::tick(mipsolver::MipSolver* solver, std::int32_t where) {
  if (where == mipsolver::kWhereTick) call(solver);
}

void NRJLPMipCallback::call(mipsolver::MipSolver* solver) {
  // The model's callbacks run before the stop flag is read, so a stop that one of them requests
  // interrupts the solver at this same tick rather than at the next.
  model_->runPeriodicCallbacks();
  if (model_->stopRequested.load() != 0 && solver != nullptr) solver->interrupt();
}

// --- construction -----------------------------------------------------------------------

SRelaxNRJLP::SRelaxNRJLP(SRelaxNRJLPContext& owner) : context(&owner) {}

SRelaxNRJLP::~SRelaxNRJLP() = default;

int SRelaxNRJLP::runOnResource(SConstraint* /*resource*/) { return kNoResult; }

// --- building helpers -------------------------------------------------------------------

std::int32_t SRelaxNRJLP::newColumn(double lo, double hi, mipsolver::Integrality integrality) {
  // The three column arrays grow together and share one index. That index is also the column's
  // number in the solver, because transferProgram hands the arrays over in this order.
  columnLowers_.push_back(lo);
  columnUppers_.push_back(hi);
  columnIntegralities_.push_back(integrality);
  return static_cast<std::int32_t>(columnLowers_.size() - 1);
}

// Replaces the integrality as well as the bounds: a column that addColumn first creates as
// continuous becomes integer here when the continuous flag is 0.
void SRelaxNRJLP::setColumn(std::int32_t column, std::int64_t lo, std::int64_t hi) {
  const auto c = static_cast<std::size_t>(column);
  columnLowers_[c] = energy_lp::columnBound(lo);
  columnUppers_[c] = energy_lp::columnBound(hi);
  mipsolver::Integrality integrality = mipsolver::Integrality::Continuous;
  if (continuous == 0) integrality = mipsolver::Integrality::Integer;  // [0, 1] bounds make it binary
  columnIntegralities_[c] = integrality;
}

std::int32_t SRelaxNRJLP::addColumn(std::int64_t lo, std::int64_t hi) {
  const std::int32_t column = newColumn(0.0, 0.0, mipsolver::Integrality::Continuous);
  setColumn(column, lo, hi);
  return column;
}

std::int32_t SRelaxNRJLP::addContinuousColumn(double lo, double hi) {
  // Goes past setColumn on purpose of kind: the column stays continuous even when the program is
  // otherwise an integer one.
  return newColumn(lo, hi, mipsolver::Integrality::Continuous);
}

// A Lower row ignores hi and an Upper row ignores lo, since the unused side is replaced by an
// infinity; that is why callers pass 0.0 there. The result is the row's index, valid until
// clearProgram.
std::int32_t SRelaxNRJLP::addRow(const std::vector<Term>& terms, Kind kind, double lo, double hi) {
  // Terms on one column are merged: the facade takes distinct columns.
  std::vector<Term> merged = terms;
  // Sorting puts equal columns side by side for the merge below. The terms (5, 2), (3, 1), (3, -1)
  // become 3, 3, 5; column 3 sums to 0 and is dropped, and the row keeps just (5, 2).
  std::sort(merged.begin(), merged.end(), [](const Term& a, const Term& b) { return a.first < b.first; });
  // The start is recorded before any term is stored, so a row's terms run from its own start to
  // the next row's start. A row whose terms all cancel still counts as a row, with an empty range.
  rowStarts_.push_back(static_cast<std::int32_t>(rowColumns_.size()));
  for (std::size_t k = 0; k < merged.size();) {
    double value = 0.0;
    const std::int32_t column = merged[k].first;
    for (; k < merged.size() && merged[k].first == column; ++k) value += merged[k].second;
    if (value == 0.0) continue;
    rowColumns_.push_back(column);
    rowValues_.push_back(value);
  }
  rowKinds_.push_back(kind);
  rowLowers_.push_back(kind == Kind::Upper ? -std::numeric_limits<double>::infinity() : lo);
  rowUppers_.push_back(kind == Kind::Lower ? std::numeric_limits<double>::infinity() : hi);
  return static_cast<std::int32_t>(rowKinds_.size() - 1);
}

SRelaxNRJLP::RowView SRelaxNRJLP::row(std::int32_t r) const {
  const auto k = static_cast<std::size_t>(r);
  RowView view{{}, rowKinds_[k], rowLowers_[k], rowUppers_[k]};
  // The last row has no successor to mark its end, so it runs to the end of the term array.
  const auto end = k + 1 < rowStarts_.size() ? static_cast<std::size_t>(rowStarts_[k + 1]) : rowColumns_.size();
  for (auto i = static_cast<std::size_t>(rowStarts_[k]); i < end; ++i)
    view.terms.emplace_back(rowColumns_[i], rowValues_[i]);
  return view;
}

// Ties a column to a presence x with two rows, so that x = 0 forces the absent value and x = 1
// leaves lo to hi. With lo 3, hi 8 and absent value 0 the rows are column - 3x >= 0 and -column +
// 8x >= 0: x = 1 gives 3 to 8, x = 0 gives 0, and a fractional x = 0.5 gives 1.5 to 4.
void SRelaxNRJLP::linkToPresence(std::int32_t column, std::int64_t lo, std::int64_t hi, std::int64_t absentValue,
                                 std::int32_t presenceColumn) {
  // column + (absent - lo) x >= absent: column >= lo when present.
  const energy_lp::Wide a = energy_lp::add(energy_lp::wide(absentValue), -energy_lp::wide(lo));
  // A row whose numbers a double cannot hold exactly is left out. Omitting it merely loosens the
  // relaxation, whereas a rounded coefficient could cut off a real solution. The second row is
  // tested separately, so one may exist without the other.
  if (energy_lp::isExact(energy_lp::wide(absentValue)) && energy_lp::isExact(a)) {
    addRow({{column, 1.0}, {presenceColumn, energy_lp::toDouble(a)}}, Kind::Lower,
           energy_lp::toDouble(energy_lp::wide(absentValue)), 0.0);
  }
  // -column + (hi - absent) x >= -absent: column <= hi when present.
  const energy_lp::Wide b = energy_lp::add(energy_lp::wide(hi), -energy_lp::wide(absentValue));
  if (energy_lp::isExact(energy_lp::wide(absentValue)) && energy_lp::isExact(b)) {
    addRow({{column, -1.0}, {presenceColumn, energy_lp::toDouble(b)}}, Kind::Lower,
           -energy_lp::toDouble(energy_lp::wide(absentValue)), 0.0);
  }
}

std::int32_t SRelaxNRJLP::addUsedColumn(const std::vector<std::int32_t>& presences) {
  const std::int32_t z = addColumn(0, 1);
  // One row z >= x per presence, so z is at least the largest of them. Nothing here pushes z down,
  // and with an empty list it stays free between 0 and 1.
  for (std::int32_t x : presences) addRow({{z, 1.0}, {x, -1.0}}, Kind::Lower, 0.0, 0.0);
  return z;
}

// Answers -1 when the interval has no such column, as for absent intervals, or for starts and ends
// when the program is not time-indexed. Callers have to test for it before using the result as an
// index.
std::int32_t SRelaxNRJLP::mapped(const std::unordered_map<std::uint32_t, std::int32_t>& map, std::uint32_t id) const {
  const auto it = map.find(id);
  return it == map.end() ? -1 : it->second;
}

std::int32_t SRelaxNRJLP::presenceColumn(const SIntervalVar& x) const { return mapped(presenceColumns, x.id); }
std::int32_t SRelaxNRJLP::durationColumn(const SIntervalVar& x) const { return mapped(durationColumns, x.id); }
std::int32_t SRelaxNRJLP::startColumn(const SIntervalVar& x) const { return mapped(startColumns, x.id); }
std::int32_t SRelaxNRJLP::endColumn(const SIntervalVar& x) const { return mapped(endColumns, x.id); }

// The maps must be emptied together with the arrays: a column number kept from an earlier run
// would point at an unrelated column of the new program.
void SRelaxNRJLP::clearProgram() {
  columnLowers_.clear();
  columnUppers_.clear();
  columnIntegralities_.clear();
  rowStarts_.clear();
  rowColumns_.clear();
  rowValues_.clear();
  rowKinds_.clear();
  rowLowers_.clear();
  rowUppers_.clear();
  presenceColumns.clear();
  durationColumns.clear();
  startColumns.clear();
  endColumns.clear();
  integerVarColumns.clear();
  floatVarColumns.clear();
  makespanColumn_ = -1;
  timeIndexed = 0;
  // Stays NaN until a solve ends optimal with an objective value.
  lastObjective_ = std::numeric_limits<double>::quiet_NaN();
}

// --- makespan leads -------------------------------------------------------------------------

bool SRelaxNRJLP::leadsToMakespan(const SIntervalVar& x) const {
  // An interval whose index lies beyond the table counts as not leading, which claims nothing
  // about the makespan.
  return x.intervalIndex < leads_.size() && leads_[x.intervalIndex] != 0;
}

// A missing end node, an index outside the table and a negative tail all give 0, which reduces
// makespan >= end + tail to the weaker makespan >= end.
std::int64_t SRelaxNRJLP::tailOf(const SIntervalVar& x) const {
  if (x.endNode == nullptr) return 0;
  const std::uint32_t k = x.endNode->index();
  if (k >= context->tails.size()) return 0;
  return std::max<std::int64_t>(0, context->tails[k]);
}

void SRelaxNRJLP::computeMakespanLeads() {
  // An interval bounds the makespan when it is marked or when a chain of
  // arcs leads from its end to a marked interval: then makespan >= end +
  // tail. The walk follows the arcs backward from the marked intervals'
  // nodes, over the arcs the network itself may push backward.
  SModel& model = *context->model;
  leads_.assign(model.intervalVars.size(), 0);
  // Without a network there are no chains to follow, so the marks alone decide.
  if (model.precNet == nullptr) {
    for (SIntervalVar* x : model.intervalVars) {
      if (x->intervalIndex < leads_.size() && x->hasFlag(sflag::kMark)) leads_[x->intervalIndex] = 1;
    }
    return;
  }
  const auto& graph = model.precNet->network.nodes();
  std::vector<std::uint8_t> seen(graph.size(), 0);
  std::vector<const Stn<std::int64_t>::Node*> stack;
  for (SIntervalVar* x : model.intervalVars) {
    if (x->isAbsent() || !x->hasFlag(sflag::kMark)) continue;
    // Both ends of a marked interval start the walk, so whatever must precede its start is found
    // as well as whatever must precede its end.
    for (const SPrecNetNode* node :
         {static_cast<const SPrecNetNode*>(x->startNode), static_cast<const SPrecNetNode*>(x->endNode)}) {
      if (node != nullptr && node->index() < seen.size() && seen[node->index()] == 0) {
        seen[node->index()] = 1;
        stack.push_back(node);
      }
    }
  }
  // With an arc from the end of A to the start of a marked B, B's start is popped, A's end is
  // reached through the incoming arc, and A leads. Nodes are flagged when pushed, not when popped,
  // so none enters the stack twice and a cycle cannot keep the loop going.
  while (!stack.empty()) {
    const auto* node = stack.back();
    stack.pop_back();
    for (const auto* arc : node->inArcs()) {
      if (!arc->isBackwardActive()) continue;
      const auto* source = arc->source();
      if (source->isIgnored() || source->index() >= seen.size() || seen[source->index()] != 0) continue;
      seen[source->index()] = 1;
      stack.push_back(source);
    }
  }
  for (SIntervalVar* x : model.intervalVars) {
    if (x->intervalIndex >= leads_.size()) continue;
    // The end node is what counts: a chain that leaves from an interval's start says nothing about
    // its end, and the lead is a statement on the end.
    const bool reached = x->endNode != nullptr && x->endNode->index() < seen.size() && seen[x->endNode->index()] != 0;
    if (x->hasFlag(sflag::kMark) || reached) leads_[x->intervalIndex] = 1;
  }
}

// --- the run --------------------------------------------------------------------------------

bool SRelaxNRJLP::scanIntervals() {
  SModel& model = *context->model;
  bool any = false;
  std::int64_t markedEndMin = kSMinusInf;
  minEndMin = kSPlusInf;
  minStartMin = kSPlusInf;
  maxEndMax = kSMinusInf;
  for (const SIntervalVar* x : model.intervalVars) {
    if (x->isAbsent()) continue;
    any = true;
    minEndMin = std::min(minEndMin, x->domain.endMin);
    minStartMin = std::min(minStartMin, x->domain.startMin);
    maxEndMax = std::max(maxEndMax, x->domain.endMax);
    // An optional marked interval is left out because it may turn out absent, and then its end
    // bounds nothing.
    if (x->isPresent() && x->hasFlag(sflag::kMark)) markedEndMin = std::max(markedEndMin, x->domain.endMin);
  }
  if (!any) return false;
  // With end minima 5, 9 and 12, where the 9 belongs to a present marked interval, the bound is
  // max(5, 9) = 9. With no present marked interval it stays at 5, the smallest end minimum.
  lowerBound = std::max(minEndMin, markedEndMin);
  return true;
}

void SRelaxNRJLP::addIntervalColumns() {
  SModel& model = *context->model;
  zeroColumn =
      newColumn(0.0, 0.0, continuous != 0 ? mipsolver::Integrality::Continuous : mipsolver::Integrality::Integer);
  const mipsolver::Integrality presenceKind =
      continuous != 0 ? mipsolver::Integrality::Continuous : mipsolver::Integrality::Integer;
  for (const SIntervalVar* x : model.intervalVars) {
    if (x->isAbsent()) continue;
    presenceColumns[x->id] = newColumn(0.0, 1.0, presenceKind);
    // The lower bound is 0 rather than the minimum length because an absent interval has duration
    // 0. The loop further down tightens this for present intervals.
    durationColumns[x->id] = addColumn(0, x->domain.lengthMax);
  }
  // The box itself carries both limits: the makespan cannot drop below lowerBound, and rows that
  // push it above maxEndMax make the program infeasible.
  makespanColumn_ = addColumn(lowerBound, maxEndMax);
  for (const SIntervalVar* x : model.intervalVars) {
    if (x->isAbsent()) continue;
    const std::int32_t p = presenceColumns[x->id];
    const std::int32_t d = durationColumns[x->id];
    if (x->isPresent()) {
      // Raising the lower bound to 1 fixes the presence, since the upper bound is already 1. The
      // duration can then take its real range directly and needs no linking rows.
      columnLowers_[static_cast<std::size_t>(p)] = 1.0;
      setColumn(d, x->domain.lengthMin, x->domain.lengthMax);
    } else {
      linkToPresence(d, x->domain.lengthMin, x->domain.lengthMax, 0, p);
    }
  }
}

void SRelaxNRJLP::addTimeIndexedColumns() {
  SModel& model = *context->model;
  const std::int64_t lb = lowerBound;
  for (const SIntervalVar* x : model.intervalVars) {
    if (x->isAbsent()) continue;
    // The zero bounds are placeholders; both branches below set the real ones.
    const std::int32_t s = addColumn(0, 0);
    const std::int32_t e = addColumn(0, 0);
    startColumns[x->id] = s;
    endColumns[x->id] = e;
    const SIntervalDomain& d = x->domain;
    if (x->isPresent()) {
      setColumn(s, d.startMin, d.startMax);
      setColumn(e, d.endMin, d.endMax);
    } else {
      // An absent interval sits at LB.
      const std::int64_t sa = std::min(d.startMin, lb);
      const std::int64_t sb = std::max(d.startMax, lb);
      const std::int64_t ea = std::min(d.endMin, lb);
      const std::int64_t eb = std::max(d.endMax, lb);
      setColumn(s, sa, sb);
      linkToPresence(s, sa, sb, lb, presenceColumns[x->id]);
      setColumn(e, ea, eb);
      linkToPresence(e, ea, eb, lb, presenceColumns[x->id]);
    }
  }
  for (const SIntervalVar* x : model.intervalVars) {
    if (x->isAbsent()) continue;
    const std::int32_t s = startColumns[x->id];
    const std::int32_t e = endColumns[x->id];
    // Equality: end = start + duration. An absent interval satisfies it too, as its start and end
    // sit at LB and its duration is 0.
    addRow({{e, 1.0}, {s, -1.0}, {durationColumns[x->id], -1.0}}, Kind::Ranged, 0.0, 0.0);
    // This needs no condition on presence: an absent interval ends at LB, and the makespan column
    // is already at least LB.
    if (x->hasFlag(sflag::kMark)) addRow({{makespanColumn_, 1.0}, {e, -1.0}}, Kind::Lower, 0.0, 0.0);
  }
}

void SRelaxNRJLP::addPrecedenceRows() {
  SModel& model = *context->model;
  if (model.precNet == nullptr) return;
  for (const auto& owned : model.precNet->arcs) {
    const SPrecNetArc* arc = owned.get();
    if (energy_lp_run::isLengthArc(arc) || arc->source() == nullptr || arc->target() == nullptr) continue;
    const SPrecNetNode* from = arc->sourceNode();
    const SPrecNetNode* to = arc->targetNode();
    if (!from->isInterval() || !to->isInterval() || from->isAbsent() || to->isAbsent()) continue;
    const SIntervalVar* a = static_cast<const SPrecNetIntervalNode*>(from)->var;
    const SIntervalVar* b = static_cast<const SPrecNetIntervalNode*>(to)->var;
    // An arc with an optional end holds only when both ends are present.
    if (!a->isPresent() || !b->isPresent()) continue;
    const std::int64_t delay = arc->length();
    // An infinite delay, or one a double cannot hold exactly, gives no row; the relaxation is just
    // looser without it.
    if (!energy_lp::isFinite(delay) || !energy_lp::isExact(energy_lp::Wide{delay})) continue;
    // An arc from the end of A to the start of B with delay 3 becomes start(B) - end(A) >= 3.
    const std::int32_t source = from->isStart() ? startColumn(*a) : endColumn(*a);
    const std::int32_t target = to->isStart() ? startColumn(*b) : endColumn(*b);
    // With source equal to target, addRow would cancel the two terms and leave the bare condition
    // 0 >= delay. The negative tests cover intervals that have no start or end column.
    if (source < 0 || target < 0 || source == target) continue;
    addRow({{target, 1.0}, {source, -1.0}}, Kind::Lower, static_cast<double>(delay), 0.0);
  }
}

void SRelaxNRJLP::addAlternativeRows() {
  // The alternative constraints of the model (single-choice and counted)
  // get no rows of their own yet: a master's presence is not tied here to
  // the sum of its members' presences, nor its start and end to theirs.
  // What the logical and precedence networks know of them reaches the
  // program through the implication and precedence rows.
}

void SRelaxNRJLP::addImplicationRows() {
  SModel& model = *context->model;
  // Relations are collected from a solved graph alone; otherwise the program goes without these
  // rows.
  if (model.logNet == nullptr || !model.logNet->graph.solved()) return;
  std::vector<Sat2::Lit*> from;
  std::vector<Sat2::Lit*> to;
  std::vector<bool> equivalence;
  model.logNet->graph.collectRelations(from, to, equivalence);
  for (std::size_t k = 0; k < from.size(); ++k) {
    const auto* a = static_cast<const SLogNetNode*>(from[k]->node);
    const auto* b = static_cast<const SLogNetNode*>(to[k]->node);
    if (!a->isInterval() || !b->isInterval()) continue;
    const SIntervalVar* x = static_cast<const SLogNetIntervalNode*>(a)->var;
    const SIntervalVar* y = static_cast<const SLogNetIntervalNode*>(b)->var;
    if (x == y || x->isAbsent() || y->isAbsent()) continue;
    // A literal is x (positive) or 1 - x (negative); a => b reads
    // lit(b) - lit(a) >= 0.
    const bool negA = from[k]->negated;
    const bool negB = to[k]->negated;
    // The constants of the negated literals move to the right-hand side. For x => y the row is y -
    // x >= 0; for not x => y it is x + y >= 1; for x => not y it is -x - y >= -1.
    const double bound = (negA ? 1.0 : 0.0) - (negB ? 1.0 : 0.0);
    const std::vector<Term> terms{{presenceColumn(*x), negA ? 1.0 : -1.0}, {presenceColumn(*y), negB ? -1.0 : 1.0}};
    // An equivalence uses the same number as lower and upper bound, which makes the row an
    // equality.
    addRow(terms, equivalence[k] ? Kind::Ranged : Kind::Lower, bound, bound);
  }
}

int SRelaxNRJLP::run() {
  SModel& model = *context->model;
  // Declared before the scope that registers it, so it is destroyed after it has been
  // unregistered.
  NRJLPMipCallback callback(model);
  energy_lp_run::CallbackScope scope(solver_, &callback);
  try {
    clearProgram();
    if (!scanIntervals()) return kNoResult;
    computeMakespanLeads();
    addIntervalColumns();
    // LB serves as the start and end of absent intervals and so enters the linking rows as a
    // coefficient. Start and end columns are therefore built just when LB lies strictly inside the
    // allowed magnitude, and when there are sums or pair constraints to use them.
    const bool small = lowerBound > -context->maxAbsentValue && lowerBound < context->maxAbsentValue;
    timeIndexed =
        small && (!model.integerSumResults.empty() || !model.floatSumResults.empty() || !model.pairConstraints.empty())
            ? 1
            : 0;
    if (timeIndexed != 0) {
      // Has to come before the precedence rows, which look up the start and end columns created
      // here.
      addTimeIndexedColumns();
      addExpressionRows();
      addPairConstraintRows();
      addPrecedenceRows();
    }
    addAlternativeRows();
    addImplicationRows();
    addDisjointRows();
    addCumulRows();
    addCliqueRow();
    return solveProgram();
  } catch (const mipsolver::MipSolverException& e) {
    if (auto* os = trace(TraceChannel::Scheduling, 5)) {
      *os << "nrjlp: ignored due to a MipSolverException: explanation=" << e.what() << ", code=" << e.code() << "."
          << std::endl;
    }
  } catch (const DependencyFailure&) {
    // Handlers are tried in order, so this one must stay ahead of the general handler below, which
    // turns an exception into kNoResult.
    throw;  // the LP library failed: the task ends
  } catch (const std::exception&) {
    if (auto* os = trace(TraceChannel::Scheduling, 5)) *os << "nrjlp: ignored due to an exception." << std::endl;
  }
  return kNoResult;
}

// --- solve and result ---------------------------------------------------------------------------

void SRelaxNRJLP::transferProgram() {
  // Columns go in before rows, because the rows refer to them by index.
  solver_.clearModel();
  const std::int32_t n = columnCount();
  solver_.addVariables(n);
  if (n > 0) {
    const std::vector<Kind> kinds(static_cast<std::size_t>(n), Kind::Ranged);
    solver_.setVariableKinds(kinds);
    solver_.setVariableLowers(columnLowers_);
    solver_.setVariableUppers(columnUppers_);
    // In continuous mode the integralities are not sent at all.
    if (continuous == 0) solver_.setVariableIntegralities(columnIntegralities_);
    solver_.setObjectiveCoefficient(makespanColumn_, 1.0);
  }
  for (std::int32_t r = 0; r < rowCount(); ++r) {
    const auto k = static_cast<std::size_t>(r);
    const auto begin = static_cast<std::size_t>(rowStarts_[k]);
    const auto end = k + 1 < rowStarts_.size() ? static_cast<std::size_t>(rowStarts_[k + 1]) : rowColumns_.size();
    solver_.addConstraint(static_cast<std::int32_t>(end - begin), rowColumns_.data() + begin, rowValues_.data() + begin,
                          rowKinds_[k], rowLowers_[k], rowUppers_[k]);
  }
}

SNrjLpOutcome SRelaxNRJLP::optimize() {
  // Covers the solve and the reading of its results. The caller's mode is back before solveProgram
  // does its bound arithmetic.
  energy_lp_run::RoundToNearest rounding;
  solver_.Optimize();
  SNrjLpOutcome outcome;
  outcome.status = solver_.getStatus();
  outcome.hasObjective = solver_.hasObjectiveValue();
  outcome.objective = solver_.getObjectiveValue();
  outcome.hasDualBound = solver_.hasDualBound();
  outcome.dualBound = solver_.getDualBound();
  // Column values are read for an optimal solve alone; in other cases the vector stays empty. The
  // objective and the dual bound are copied regardless, so their flags must be checked before use.
  if (outcome.status == mipsolver::SolveStatus::Optimal) {
    outcome.columnValues.resize(static_cast<std::size_t>(columnCount()));
    for (std::int32_t c = 0; c < columnCount(); ++c)
      outcome.columnValues[static_cast<std::size_t>(c)] = solver_.getVariableValue(c);
  }
  return outcome;
}

int SRelaxNRJLP::solveProgram() {
  SModel& model = *context->model;
  // The transfer precedes the dump, so the written file holds the program about to be solved.
  transferProgram();
  dumpModel();
  // Masking to 31 bits keeps the seed non-negative as a 32-bit integer: 0x80000005 becomes 5.
  solver_.setIntParameter(mipsolver::kParamRandomSeed, static_cast<std::int32_t>(model.randomSeed & 0x7FFFFFFFU));
  const SNrjLpOutcome outcome = optimize();
  if (outcome.status == mipsolver::SolveStatus::Optimal && outcome.hasObjective) {
    // The smaller of the primal value and the dual bound, less a tolerance
    // that grows with the value (the solver's errors do), rounded up: a
    // value a hair above the optimum never becomes a bound one too high.
    double value = outcome.objective;
    if (outcome.hasDualBound && outcome.dualBound < value) value = outcome.dualBound;
    lastObjective_ = value;
    // With a tolerance of 1e-6 and a value of 42.0000001 the slack is about 0.000042, and rounding
    // up 41.99996 gives 42; without the slack the bound would be 43. The floor of 1.0 keeps the
    // slack from vanishing for values near 0.
    const double slack = context->tolerance * std::max(1.0, std::fabs(value));
    context->raiseBound(toInt64Saturated(std::ceil(value - slack)));
    publishPresenceValues(outcome);
    return kSolved;
  }
  if (outcome.status == mipsolver::SolveStatus::Infeasible) {
    if (auto* os = trace(TraceChannel::Scheduling, 5)) *os << "nrjlp: primal inconsistent." << std::endl;
    return kInfeasible;
  }
  // Stopped early, unbounded or without a usable point: nothing is proved.
  return kNoResult;
}

void SRelaxNRJLP::publishPresenceValues(const SNrjLpOutcome& outcome) {
  scheduling::SSearchMaster* master = energy_lp_run::masterOf(context->search);
  if (master == nullptr) return;
  scheduling::SGuideTable* table = master->guide(0);
  // An existing table is reused, and the loop below skips absent intervals, so entries they
  // already have are left as they were.
  if (table == nullptr) table = master->resetGuide(0);
  for (const SIntervalVar* x : context->model->intervalVars) {
    if (x->isAbsent()) continue;
    // A missing column, -1, turns into a huge unsigned number here, fails the size test below and
    // is treated as an unknown value.
    const auto column = static_cast<std::size_t>(presenceColumn(*x));
    const double v =
        column < outcome.columnValues.size() ? outcome.columnValues[column] : std::numeric_limits<double>::quiet_NaN();
    // A known value is stored as the range from v to v. An unknown one becomes the reversed pair
    // 1, -1, a range that contains no number.
    table->set(x, 0, std::isnan(v) ? std::pair<double, double>{1.0, -1.0} : std::pair<double, double>{v, v});
  }
}

void SRelaxNRJLP::dumpModel() {
  scheduling::SSearchMaster* master = energy_lp_run::masterOf(context->search);
  // The file name is fixed, so a single task writes it; several tasks would overwrite one another.
  // Each later run of that task replaces the file.
  if (master == nullptr || master->taskIndex() != 0 || master->settings.dumpDir.empty()) return;
  solver_.writeModel((master->settings.dumpDir + "/nrjlp.lp").c_str());
}

}  // namespace vorlan
