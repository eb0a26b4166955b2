// The model of the constraint-propagation engine for scheduling problems.
//
// One SModel holds one problem. It owns every engine object (variables,
// views, constants, expressions, constraints, the three propagation
// networks, the objective, the objective cut and the decision graph) and
// every listener; keeps typed lists of them for the search, the dumps and
// the statistics; creates the decision variables; memoises integer and
// float constants; holds the scratch domains a variable writes to while its
// own listeners run; and carries the propagation queue, the five buckets of
// delayed propagations and the settings the scheduling task passes down.
//
// A model belongs to the thread that runs it; only stopRequested is written
// from another thread (an atomic byte the fix-point reads at every step).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SConstraint;
namespace scheduling {
class SDecGraph;
}
class SDisjNet;
class SEnumDomain;
class SConstantFunction;
class SConstantIntervalSet;
class SLogNetNode;
class SConstantMatrix;
class SConstantPiecewise;
class SFloatAbsentVar;
class SFloatConstantVar;
class SFloatRangeVar;
class SFloatVar;
class SIntegerSetSumExpr;
class SListTransition;
class SListTransitionConstant;
struct SStepFunction;
struct SListTransitionTerm;
using STransitionValue = SListTransitionTerm;
template <class T>
class SConstantArray;
template <class T>
struct SExternalResult;
class SFunctionVar;
class SIntegerAbsentVar;
class SIntegerBoolVar;
class SIntegerConstantVar;
class SIntegerEnumVar;
class SIntegerRangeVar;
class SIntegerVar;
class SIntervalVar;
class SListVar;
struct SModelStatistics;
class SLogNet;
class SObjective;
class SObjectiveCut;
class SPrecNetNode;
class SPrecNet;
class SSetVar;
class SSynchronizeCt;

// Scratch state of a notifying integer range variable.
struct SIntegerState {
  std::uint8_t present = 0;
  std::uint8_t absent = 0;
  std::int64_t min = kSMinusInf;
  std::int64_t max = kSPlusInf;
  friend bool operator==(const SIntegerState&, const SIntegerState&) = default;
};

// Scratch state of a notifying boolean: trueFlag means 0 was removed,
// falseFlag that 1 was.
struct SBoolState {
  std::uint8_t present = 0;
  std::uint8_t absent = 0;
  std::uint8_t trueFlag = 0;
  std::uint8_t falseFlag = 0;
  friend bool operator==(const SBoolState&, const SBoolState&) = default;
};

// Scratch state of a notifying float variable.
struct SFloatState {
  std::uint8_t present = 0;
  std::uint8_t absent = 0;
  double min = -kSInf;
  double max = kSInf;
  friend bool operator==(const SFloatState&, const SFloatState&) = default;
};

// 64-bit FNV-1a over the 8 bytes of a value, lowest byte first.
struct SIntegerKeyHash {
  std::size_t operator()(std::int64_t v) const noexcept;
};
// The same over a double, -0.0 read as 0.0.
struct SFloatKeyHash {
  std::size_t operator()(double v) const noexcept;
};

class SModel {
 public:
  // Model flags.
  static constexpr std::uint8_t kPropagatingFromScratch = 0x01;
  static constexpr std::uint8_t kSuspended = 0x02;
  static constexpr std::uint8_t kPropagating = 0x04;
  static constexpr std::uint8_t kClosed = 0x08;
  static constexpr std::uint8_t kLazyMode = 0x10;
  static constexpr std::uint8_t kSearchBit5 = 0x20;
  static constexpr std::uint8_t kSearchBit6 = 0x40;
  // Pull-first mode (set by the search in lazy mode only): every
  // result-to-operand routine first brings its result up to date.
  static constexpr std::uint8_t kPullFirst = kSearchBit6;
  static constexpr std::uint8_t kDisjunctionCheckFailed = 0x80;
  // Root flags.
  static constexpr std::uint8_t kRootInconsistent = 0x01;
  static constexpr std::uint8_t kHasOptionalIntervals = 0x02;
  // Options.
  static constexpr std::uint8_t kStrongPropagation = 0x01;
  static constexpr std::uint8_t kStrongPropagatorsAdded = 0x02;
  static constexpr std::uint8_t kHandleTriangularInequality = 0x04;
  // The complete search runs: propagators that only pay off in a proof may
  // read it.
  static constexpr std::uint8_t kCompleteSearchMode = 0x08;

  static constexpr int kBucketCount = 5;
  // Ticks between two runs of the periodic callbacks.
  static constexpr std::uint32_t kPeriodicTicks = 1024;
  // Deepest nesting of lazy local fix-points.
  static constexpr std::uint32_t kMaxLazyDepth = 100;

  // Creates the fixed objects: the logical, precedence and disjunction
  // networks, the objective, the cut, the decision graph and the absent
  // integer, float and interval variables. The model starts suspended.
  SModel();
  // Destroys the listeners, then the static objects, then the dynamic ones.
  ~SModel();
  SModel(const SModel&) = delete;
  SModel& operator=(const SModel&) = delete;

  // --- registration ---------------------------------------------------------

  // Constructs T(*this, args...) and registers it: an object whose
  // registersLast answers true takes the next id and goes last; any other
  // takes the id of the position noted before its construction and is put
  // there, before whatever its construction registered (which is renumbered,
  // so ids stay unique and equal to positions). When construction throws,
  // nothing is registered.
  template <class T, class... Args>
  T* registerObject(Args&&... args) {
    const std::size_t position = objects.size();
    auto object = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = object.get();
    placeObject(std::move(object), position);
    return raw;
  }

  // Constructs T(*this, args...) and registers it as registerObject does.
  // The model owns it; no list other than the object list receives it.
  template <class T, class... Args>
  T* create(Args&&... args) {
    return registerObject<T>(std::forward<Args>(args)...);
  }
  // Constructs T(*this, args...) without registering it; the caller hands
  // it to appendObject once it has set what construction leaves to it.
  template <class T, class... Args>
  std::unique_ptr<T> make(Args&&... args) {
    return std::make_unique<T>(*this, std::forward<Args>(args)...);
  }
  // Appends an object built by make: it takes the next id.
  template <class T>
  T* appendObject(std::unique_ptr<T> object) {
    T* raw = object.get();
    placeObject(std::move(object), objects.size());
    return raw;
  }

  // --- creators (decision variables; each listed in its typed list) --------

  // An interval (SIntervalVar's constructor), listed in intervalVars.
  SIntervalVar* createIntervalVar(bool optional, std::int64_t startMin, std::int64_t startMax, std::int64_t endMin,
                                  std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax);
  // The same, registered only: no listed flag, no typed position.
  SIntervalVar* createIntervalVarUnlisted(bool optional, std::int64_t startMin, std::int64_t startMax,
                                          std::int64_t endMin, std::int64_t endMax, std::int64_t lengthMin,
                                          std::int64_t lengthMax);
  SIntegerRangeVar* createIntegerVar(bool optional, std::int64_t min, std::int64_t max);
  SIntegerBoolVar* createBoolVar(bool optional, std::int64_t min, std::int64_t max);
  SIntegerEnumVar* createEnumVar(bool optional, std::int64_t min, std::int64_t max);
  // Always optional.
  SIntegerEnumVar* createEnumVarFromValues(const SEnumDomain& values);
  SFloatRangeVar* createFloatVar(bool optional, double min, double max);
  // A set over the elements 0 .. n-1, all undecided, listed in setVars.
  SSetVar* createSetVar(std::uint32_t n);
  // The same, registered only: no listed flag, no typed position.
  SSetVar* createSetVarUnlisted(std::uint32_t n);
  // A list over the elements 0 .. n-1, every element a candidate, listed in
  // listVars.
  SListVar* createListVar(std::uint32_t n);
  // A function variable between the constants lo and hi, its profiles
  // pooling expectedSteps steps, listed in functionVars.
  SFunctionVar* createFunctionVar(std::int64_t lo, std::int64_t hi, std::size_t expectedSteps);

  // The one constant of that value, made on first request.
  SIntegerConstantVar* getIntegerConstant(std::int64_t value);
  // The same for doubles: 0.0 and -0.0 share one; NaN never finds its entry.
  SFloatConstantVar* getFloatConstant(double value);

  // The synchronisation of an interval with the intervals that must run
  // with it, made empty on first request (registered, appended to
  // constraints and synchronizes) and the same constraint afterwards.
  SSynchronizeCt* getSynchronize(SIntervalVar* interval);

  // True when every listed variable is fixed (function variables aside).
  bool allVariablesFixed() const;
  // Snapshot of the objective into the cut's reference; pending when the
  // snapshot is fixed and better than the reference (or the reference was
  // not fixed).
  void updateObjectiveCut();
  // Moves the listener into the model and returns it.
  template <class L>
  L* addListener(std::unique_ptr<L> listener) {
    L* raw = listener.get();
    listeners.push_back(std::move(listener));
    return raw;
  }
  // Appends the expression to constraints and returns its result.
  SVar* addExpression(SExpr* expression);

  // --- factories: views -----------------------------------------------------
  // Each factory answers a variable of the model that stands for the value:
  // an existing variable, a memoised constant, an absent singleton, a view
  // or the result of a new expression (registered, and appended to
  // constraints).

  SIntegerVar* createCstPlusView(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createConstantMinusView(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createPosTimesView(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createOptionalConstant(SIntegerVar* x, std::int64_t v);
  SIntegerVar* createOptionalConstantOfInterval(SIntervalVar* a, std::int64_t v);
  SIntegerVar* createOptionalConstantOfFloat(SFloatVar* x, std::int64_t v);
  SFloatVar* createFloatMinusView(SFloatVar* x);
  SFloatVar* createFloatPosTimesView(SFloatVar* x, double c);
  SFloatVar* createOptionalFloatConstant(SIntegerVar* x, double v);
  SFloatVar* createOptionalFloatConstantOfFloat(SFloatVar* x, double v);
  SIntegerVar* createPlusConstantView(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createConstantMinus(SIntegerVar* x, std::int64_t c);
  // x + y as a view when an identity applies, else null.
  SIntegerVar* tryPlusView(SIntegerVar* x, SIntegerVar* y);

  // --- factories: conversions and arithmetic ---------------------------------

  SIntegerVar* createPresence(SIntegerVar* x);
  SIntegerVar* createIntervalStart(SIntervalVar* a);
  SIntegerVar* createIntervalEnd(SIntervalVar* a);
  SIntegerVar* createIntervalLength(SIntervalVar* a);
  SIntegerVar* createEnumValueExpr(SIntegerVar* x, std::int64_t d);
  SFloatVar* createIntegerToFloat(SIntegerVar* x);
  SIntegerVar* createMinus(SIntegerVar* x);
  SIntegerVar* createAbs(SIntegerVar* x);
  SFloatVar* createFloatAbs(SFloatVar* x);
  SIntegerVar* createSquare(SIntegerVar* x);
  SFloatVar* createFloatSquare(SFloatVar* x);
  SFloatVar* createCos(SFloatVar* x);
  // sin(x) and tan(x) (tan's result absent where x sits on a pole).
  SFloatVar* createSin(SFloatVar* x);
  SFloatVar* createTan(SFloatVar* x);
  SFloatVar* createExp(SFloatVar* x);
  SFloatVar* createLog(SFloatVar* x);
  SFloatVar* createPow(SFloatVar* x, double c);
  SIntegerVar* createPlusConstant(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createPlus(SIntegerVar* x, SIntegerVar* y);
  SFloatVar* createFloatPlusConstant(SFloatVar* x, double c);
  SFloatVar* createFloatPlus(SFloatVar* x, SFloatVar* y);
  SIntegerVar* createTimesConstant(SIntegerVar* x, std::int64_t c);
  SFloatVar* createFloatTimesConstant(SFloatVar* x, double c);
  SIntegerVar* createTimes(SIntegerVar* x, SIntegerVar* y);
  SFloatVar* createFloatTimes(SFloatVar* x, SFloatVar* y);
  SFloatVar* createConstantDivide(double c, SFloatVar* x);
  // c^x for a constant c >= 0.
  SFloatVar* createConstantPow(double c, SFloatVar* x);
  SFloatVar* createFloatDivide(SFloatVar* x, SFloatVar* y);
  SIntegerVar* createMinConstant(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createMaxConstant(SIntegerVar* x, std::int64_t c);
  // The enumerated forms of x + c, min(x, c) and max(x, c), reached through
  // createPlusConstant, createMinConstant and createMaxConstant once their
  // trivial cases are settled.
  SIntegerVar* createEnumPlusConstant(SIntegerEnumVar* x, std::int64_t c);
  SIntegerVar* createEnumMinConstant(SIntegerEnumVar* x, std::int64_t c);
  SIntegerVar* createEnumMaxConstant(SIntegerEnumVar* x, std::int64_t c);
  SFloatVar* createFloatMinConstant(SFloatVar* x, double c);
  SFloatVar* createFloatMaxConstant(SFloatVar* x, double c);
  // min(x, y) and max(x, y) of floats: a surely present fixed operand goes
  // to the constant forms; otherwise the two-operand expression.
  SFloatVar* createFloatMin(SFloatVar* x, SFloatVar* y);
  SFloatVar* createFloatMax(SFloatVar* x, SFloatVar* y);
  // b ? t : e over a 0/1 b: the branch itself when b is present and fixed.
  SFloatVar* createFloatIf(SIntegerVar* b, SFloatVar* t, SFloatVar* e);
  SIntegerVar* createMin(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createMax(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createModuloConstant(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createModulo(SIntegerVar* x, SIntegerVar* y);

  // --- factories: aggregates and elements -------------------------------------

  SIntegerVar* createMinPresent(const std::vector<SIntegerVar*>& vars);
  SIntegerVar* createMaxPresent(const std::vector<SIntegerVar*>& vars);
  SIntegerVar* createSum(const std::vector<SIntegerVar*>& vars);
  // Appends a sum to constraints (and to lengthSums when every member is a
  // scaled interval length) and its result to integerSumResults.
  SIntegerVar* addSetSum(SIntegerSetSumExpr* sum);
  SFloatVar* createFloatSum(const std::vector<SFloatVar*>& vars);
  // The minimum and the maximum of floats over the present members: the
  // absent float without members, the member itself alone, the two-operand
  // form for two, the set expression for more.
  SFloatVar* createFloatMinPresent(const std::vector<SFloatVar*>& vars);
  SFloatVar* createFloatMaxPresent(const std::vector<SFloatVar*>& vars);
  SIntegerVar* createFind(const std::vector<SIntegerVar*>& booleans, const std::vector<std::int64_t>& values,
                          bool oneTrue);
  // The position of e in l, absent exactly when e is not in the list; the
  // absent integer for an e outside l's elements.
  SIntegerVar* createIndexOf(SListVar* l, std::int64_t e);
  SIntegerVar* createAtConstantArray(SConstantArray<long long>* a, SIntegerVar* i);
  SFloatVar* createAtFloatConstantArray(SConstantArray<double>* a, SIntegerVar* i);
  SIntegerVar* createAtConstantMatrix(SConstantMatrix* m, SIntegerVar* i, SIntegerVar* j);
  SIntegerVar* createAtConstantFunction(SConstantFunction* f, SIntegerVar* x);
  SFloatVar* createAtConstantPiecewise(SConstantPiecewise* p, SIntegerVar* x);
  SFloatVar* createFloatAtConstantPiecewise(SConstantPiecewise* p, SFloatVar* x);

  // --- factories: comparisons --------------------------------------------------

  SIntegerVar* createEqualConstant(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createLessOrEqualConstant(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createGreaterOrEqualConstant(SIntegerVar* x, std::int64_t c);
  SIntegerVar* createFloatLessOrEqualConstant(SFloatVar* x, double c);
  SIntegerVar* createFloatGreaterOrEqualConstant(SFloatVar* x, double c);
  SIntegerVar* createEqual(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createLessOrEqual(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createLess(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createFloatEqual(SFloatVar* x, SFloatVar* y);
  SIntegerVar* createFloatLessOrEqual(SFloatVar* x, SFloatVar* y);
  SIntegerVar* createIntervalEqual(SIntervalVar* a, SIntervalVar* b);

  // --- factories: logical ------------------------------------------------------
  // The connectives check every operand with requireBooleanVar first.

  SIntegerVar* createNot(SIntegerVar* x);
  SIntegerVar* createOr(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createXor(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createAnd(SIntegerVar* x, SIntegerVar* y);
  SIntegerVar* createSetOr(const std::vector<SIntegerVar*>& xs);
  SIntegerVar* createSetAnd(const std::vector<SIntegerVar*>& xs);

  // --- factories: intervals ----------------------------------------------------
  // Windows [s, e] stand for the span [s, e); a reversed window is refused.

  SIntegerVar* createIntervalContainsConstant(SIntervalVar* a, std::int64_t t);
  SIntegerVar* createIntervalContainsInteger(SIntervalVar* a, SIntegerVar* y);
  SIntegerVar* createIntervalContainsInterval(SIntervalVar* a, SIntervalVar* b);
  SIntegerVar* createDisjointPair(SIntervalVar* a, SIntervalVar* b, std::int64_t da, std::int64_t db);
  SIntegerVar* createOverlap(SIntervalVar* a, SIntervalVar* b);
  SIntegerVar* createOverlapConstant(SIntervalVar* a, std::int64_t s, std::int64_t e);
  SIntervalVar* createIntersectionConstant(SIntervalVar* a, std::int64_t s, std::int64_t e);
  SIntervalVar* createIntersection(const std::vector<SIntervalVar*>& as);
  SIntervalVar* createHull(const std::vector<SIntervalVar*>& as);
  // The coupling of the candidate intervals as with their slot sets ss (one
  // set per candidate, all over one universe of n slots): answers the n
  // result intervals, one per slot. SError without candidates, with a set
  // count differing from the candidate count or with sets over different
  // universes.
  std::vector<SIntervalVar*> createCoupling(const std::vector<SIntervalVar*>& as, const std::vector<SSetVar*>& ss);
  // Aggregates of a constant step function f over an interval's span: its
  // sum, minimum and maximum, and for a 0/1 function its and and or; the
  // result is present exactly when the interval is.
  SIntegerVar* createIntervalSum(SIntervalVar* a, SConstantFunction* f);
  SIntegerVar* createIntervalMin(SIntervalVar* a, SConstantFunction* f);
  SIntegerVar* createIntervalMax(SIntervalVar* a, SConstantFunction* f);
  SIntegerVar* createIntervalAnd(SIntervalVar* a, SConstantFunction* f);
  SIntegerVar* createIntervalOr(SIntervalVar* a, SConstantFunction* f);

  // --- constants, list transitions and constraint registration ----------------

  SConstantArray<long long>* createConstantArray(const std::vector<std::int64_t>& values);
  SConstantArray<double>* createConstantArrayDouble(const std::vector<double>& values);
  SConstantFunction* createConstantFunction(const SStepFunction& function);
  SConstantPiecewise* createConstantPiecewise(const std::vector<double>& xs, const std::vector<double>& ys);
  SListTransition* createListTransitionConstant(const STransitionValue& value);
  SListTransition* createListTransitionIif(SListTransitionConstant* condition, SListTransition* thenRule,
                                           SListTransition* elseRule);
  SListTransition* createListTransitionAnd(const std::vector<SListTransition*>& children);
  SListTransition* createListTransitionOr(const std::vector<SListTransition*>& children);
  // operand <comparator> term, and to - from <comparator> term, over the
  // operand and comparator codes of SListTransition.h.
  SListTransition* createListTransitionUnary(std::uint8_t operand, std::uint8_t comparator,
                                             const SListTransitionTerm& term);
  SListTransition* createListTransitionBinary(std::uint8_t from, std::uint8_t to, std::uint8_t comparator,
                                              const SListTransitionTerm& term);
  // The same with the work of an intensity function in place of the time
  // between the bounds.
  SListTransition* createListTransitionUnarySuspended(std::uint8_t operand, SConstantFunction* function,
                                                      std::uint8_t comparator, const SListTransitionTerm& term);
  SListTransition* createListTransitionBinarySuspended(std::uint8_t from, std::uint8_t to,
                                                       SConstantFunction* function, std::uint8_t comparator,
                                                       const SListTransitionTerm& term);
  void addConstraint(SConstraint* ct);
  void addAlternative(SConstraint* ct);
  void addListTransitionConstraint(SConstraint* ct);
  void addStateConstraint(SConstraint* ct);

  // --- closing ----------------------------------------------------------------

  // Turns the built model into a propagating one: root constraint, networks
  // checked, objects finished, constraints attached and first-propagated in
  // their order, root state saved, disjunctions checked. rootInconsistent
  // tells whether the root is infeasible.
  void close();
  void finishDisjunctions();
  bool checkDisjunctions();
  // Adds the resource propagators within the budgets, smallest first.
  void addStrongPropagators();
  // Switches the complete-search propagation mode on; the first switch also
  // prepares it: the strong propagators are added (once per model, marked
  // by kStrongPropagatorsAdded) and strong propagation is turned on.
  void enterCompleteSearchMode();
  bool isCompleteSearchMode() const noexcept { return (options & kCompleteSearchMode) != 0; }

  // --- posting (constraints of the translation) --------------------------------
  // Declared by the posting code's owner below this line.
  // Each post operation settles the relation on the operands' domains when
  // it can, else records it in the logical or the precedence network, and
  // only otherwise builds a constraint object. Families whose constraint
  // classes this engine does not provide yet are refused with SError.

  // x <= y.
  void postLessOrEqual(SIntegerVar* x, SIntegerVar* y);
  // x == y.
  void postEqual(SIntegerVar* x, SIntegerVar* y);
  // (x == px) <=> (y == py) when equivalent, else (x == px) => (y == py).
  void postLiteralRelation(bool equivalent, bool px, SIntegerVar* x, bool py, SIntegerVar* y);
  // x <= y (x == y when equivalent) between two presences, as implications
  // of the logical network; false when x or y is not a presence view.
  bool tryPostLogical(SIntegerVar* x, SIntegerVar* y, bool equivalent);
  // The same as an arc of the precedence network; false when a side is not
  // a time point (plus a constant, plus a present variable).
  bool tryPostPrecedence(SIntegerVar* x, SIntegerVar* y, bool equivalent);
  // The logical-network node whose positive literal states b == 1: a fixed
  // node for a decided b, the viewed variable's node for a presence view,
  // null otherwise.
  SLogNetNode* logNetLiteral(SIntegerVar* b) const;
  // x split as node + other + constant: node has a precedence-network node
  // (or is null), other is what remains (or null).
  struct SPrecedenceTerm {
    SIntegerVar* node = nullptr;
    SIntegerVar* other = nullptr;
    std::int64_t constant = 0;
  };
  SPrecedenceTerm splitPrecedenceTerm(SIntegerVar* x) const;

  void postIntervalEqual(SIntervalVar* a, SIntervalVar* b);
  void postAlternative(SIntervalVar* a, const std::vector<SIntervalVar*>& bs);
  void postAlternativeCount(SIntervalVar* a, const std::vector<SIntervalVar*>& bs, std::int64_t k);
  void postAlternativeCountVar(SIntervalVar* a, const std::vector<SIntervalVar*>& bs, SIntegerVar* y);
  // No two present intervals overlap; m (transition delays), intensity
  // (the step function time is measured over) and list may each be null.
  void postDisjoint(const std::vector<SIntervalVar*>& as, SConstantMatrix* m, SConstantFunction* intensity,
                    SListVar* list);
  // The same between groups (groups[i] the group of as[i], or null).
  void postDisjointGroup(const std::vector<SIntervalVar*>& as, SConstantMatrix* m, SConstantArray<long long>* groups,
                         SConstantFunction* intensity, SListVar* list);
  // The calendar (or null) measures the transitions as its work.
  void postState(const std::vector<SIntervalVar*>& as, const std::vector<SIntegerVar*>& vs, SConstantMatrix* m,
                 SConstantFunction* calendar);
  void postWithin(SIntegerVar* x, SConstantIntervalSet* set);
  // A present a lies inside one interval of the set.
  void postIntervalWithin(SIntervalVar* a, SConstantIntervalSet* set);
  // The transition holds between every element of the list and the element
  // ranked directly after it: intervals[e] is element e's interval (the
  // previous side), nextIntervals empty or element e's interval on the
  // next side.
  void postListTransition(SListVar* list, const std::vector<SIntervalVar*>& intervals,
                          const std::vector<SIntervalVar*>& nextIntervals, SListTransition* transition);
  SConstraint* postArrayContains(SConstantArray<long long>* a, SIntegerVar* x);

  void postFunctionLeqValue(SFunctionVar* f, std::int64_t v);
  void postFunctionLeqInt(SFunctionVar* f, SIntegerVar* y);
  void postFunctionLeqValueOver(SIntervalVar* a, SFunctionVar* f, std::int64_t v);
  void postFunctionLeqIntOver(SIntervalVar* a, SFunctionVar* f, SIntegerVar* y);
  void postFunctionLeqFunctionOver(SIntervalVar* a, SFunctionVar* f, SConstantFunction* g);
  void postFunctionGeqValue(SFunctionVar* f, std::int64_t v);
  void postFunctionGeqInt(SFunctionVar* f, SIntegerVar* y);
  void postFunctionGeqValueOver(SIntervalVar* a, SFunctionVar* f, std::int64_t v);
  void postFunctionGeqIntOver(SIntervalVar* a, SFunctionVar* f, SIntegerVar* y);
  void postFunctionGeqFunctionOver(SIntervalVar* a, SFunctionVar* f, SConstantFunction* g);

  // e in c exactly when v is present.
  void postContainsPresence(SSetVar* c, std::uint32_t e, SIntervalVar* v);
  void postContainsPresence(SListVar* c, std::uint32_t e, SIntervalVar* v);
  void postContainsPresence(SSetVar* c, std::uint32_t e, SIntegerVar* v);
  void postContainsPresence(SListVar* c, std::uint32_t e, SIntegerVar* v);
  // Cover, partition and disjointness of sets or lists over the same
  // elements (at least one collection); C is SSetVar or SListVar.
  // Collections over different elements are refused (SError).
  template <class C>
  SConstraint* postCollectionCover(const std::vector<C*>& collections);
  template <class C>
  SConstraint* postCollectionPartition(const std::vector<C*>& collections);
  template <class C>
  SConstraint* postCollectionDisjoint(const std::vector<C*>& collections);
  // i in c exactly when bs[i] == 1.
  void postContainsBooleans(SSetVar* c, const std::vector<SIntegerVar*>& bs);
  void postContainsBooleans(SListVar* c, const std::vector<SIntegerVar*>& bs);
  // i in c exactly when as[i] is present.
  void postContainsIntervals(SSetVar* c, const std::vector<SIntervalVar*>& as);
  void postContainsIntervals(SListVar* c, const std::vector<SIntervalVar*>& as);

  // --- factories: collections ---------------------------------------------------
  // Decided elements are answered with constants (the position booleans
  // excepted: their results are optional); the expression classes over
  // collections that this engine does not provide yet are refused.

  SIntegerVar* createListContains(SListVar* l, std::int64_t e);
  SIntegerVar* createSetContains(SSetVar* s, std::int64_t e);
  // x takes one of the values of a (present exactly when x is).
  SIntegerVar* createArrayContains(SConstantArray<long long>* a, SIntegerVar* x);
  // An element outside the universe is never first or last: constant 0.
  SIntegerVar* createIsFirst(SListVar* l, std::int64_t e);
  SIntegerVar* createIsLast(SListVar* l, std::int64_t e);
  // b directly after a in l; constant 0 when a or b lies outside the universe.
  SIntegerVar* createIsNext(SListVar* l, std::int64_t a, std::int64_t b);
  SIntegerVar* createListAt(SListVar* l, SIntegerVar* i);
  SIntegerVar* createListFirst(SListVar* l);
  SIntegerVar* createListLast(SListVar* l);
  SSetVar* createCollectionIntersection(SListVar* l, SSetVar* s);
  SSetVar* createCollectionUnion(SListVar* l, SSetVar* s);
  SSetVar* createSetIntersectionWithArray(SSetVar* s, SConstantArray<long long>* a);
  SSetVar* createListIntersectionWithArray(SListVar* l, SConstantArray<long long>* a);
  SSetVar* createSetUnionWithArray(SSetVar* s, SConstantArray<long long>* a);
  SSetVar* createListUnionWithArray(SListVar* l, SConstantArray<long long>* a);
  // The set of the values a takes over the collection's elements; refused
  // (SError) when a holds a negative value.
  SSetVar* createSetDistinct(SSetVar* s, SConstantArray<long long>* a);
  SSetVar* createListDistinct(SListVar* l, SConstantArray<long long>* a);
  SIntegerVar* createSetSum(SSetVar* s, SConstantArray<long long>* a);
  SIntegerVar* createListSum(SListVar* l, SConstantArray<long long>* a);
  SIntegerVar* createSetMin(SSetVar* s, SConstantArray<long long>* a);
  SIntegerVar* createListMin(SListVar* l, SConstantArray<long long>* a);
  SIntegerVar* createSetMax(SSetVar* s, SConstantArray<long long>* a);
  SIntegerVar* createListMax(SListVar* l, SConstantArray<long long>* a);

  // --- factories: external functions --------------------------------------------
  // An external expression over the operands (copied), computed by the
  // evaluator (moved in) once every operand is fixed; its result is
  // optional over the full range until then. Registered and appended to
  // constraints; the answer is the result.

  SIntegerVar* createExternalIntegerExpr(
      std::function<SExternalResult<long long>(const std::vector<SVar*>&)>&& evaluator,
      const std::vector<SVar*>& operands);
  SFloatVar* createExternalFloatExpr(std::function<SExternalResult<double>(const std::vector<SVar*>&)>&& evaluator,
                                     const std::vector<SVar*>& operands);

  // --- factories: cumul functions ------------------------------------------------
  // Each drops the contributions that cannot count (absent operands, empty
  // pulses, heights fixed at 0), builds the expression over the others and
  // answers its result function; with nothing left, a function fixed to 0.
  // The pulse factories throw SError "Currently, only positive cumul
  // functions are supported." for a kept height (or intensity) that may be
  // negative, before building anything.

  // Pulses: as[i] adds hs[i] while it runs.
  SFunctionVar* createIntervalCumul(const std::vector<SIntervalVar*>& as, const std::vector<SIntegerVar*>& hs);
  // Pulses modulated by the constant functions fs.
  SFunctionVar* createSuspendedIntervalCumul(const std::vector<SIntervalVar*>& as,
                                             const std::vector<SIntegerVar*>& hs,
                                             const std::vector<SConstantFunction*>& fs);
  // Steps: hs[i] is added from time ts[i] on; steps at the same time
  // variable are merged into one whose height is the sum of theirs.
  // Heights of any sign are accepted.
  SFunctionVar* createIntegerCumul(const std::vector<SIntegerVar*>& ts, const std::vector<SIntegerVar*>& hs);
  // The energies of weighted intervals per bucket of the set: one integer
  // per interval of the set, in order (the constant 0 for an empty one).
  // Members with an absent interval or height, or a height fixed at 0, are
  // dropped; heights on one interval are summed.
  std::vector<SIntegerVar*> createBucketEnergy(const std::vector<SIntervalVar*>& as,
                                               const std::vector<SIntegerVar*>& hs, SConstantIntervalSet* buckets);

  // --- network posting ------------------------------------------------------

  // Posts v >= u + d, and when equal also u >= v - d (v = u + d).
  void addPrecedenceArc(SPrecNetNode* u, std::int64_t d, SPrecNetNode* v, bool equal);
  // Posts v >= u + d + y, and when equal the opposite direction too.
  void addVariablePrecedenceArc(SPrecNetNode* u, std::int64_t d, SIntegerVar* y, SPrecNetNode* v, bool equal);
  // Posts that x and y do not overlap: x.end + dxy <= y.start or
  // y.end + dyx <= x.start, reified by orderVar when given.
  void addDisjointPair(SIntervalVar* x, SIntervalVar* y, std::int64_t dxy, std::int64_t dyx, SIntegerVar* orderVar);

  // --- propagation ----------------------------------------------------------

  // Puts the constraint in its priority bucket unless it waits already;
  // starts the fix-point when neither suspended nor propagating.
  void scheduleDelayed(SConstraint* constraint);
  // The fix-point over the variable queue and the buckets; the outcome is
  // conflict. An exception thrown from inside leaves both queues empty.
  void propagate();
  // One tick of the periodic check.
  void tick();
  void addPeriodicCallback(std::function<void()> callback);
  void runPeriodicCallbacks();
  // Empties the queue and the buckets, clearing the queued flags.
  void clearQueues() noexcept;
  // Every object saves itself; a conflict makes the root inconsistent.
  void saveAll();
  // Restores every object, propagates and applies the objective cut; true
  // when consistent afterwards.
  bool propagateFromScratch(bool saveAsRoot);

  // --- census and listing ---------------------------------------------------

  // The census of the objects and the model's lists as the statistics record.
  SModelStatistics computeStatistics() const;
  // The model listing, one object per line (each line flushed), the decision
  // graph's text last when withDecisionGraph.
  void printModel(std::ostream& out, bool withDecisionGraph) const;
  // The listing without the decision graph.
  std::string toString() const;

  bool isSuspended() const noexcept { return (flags & kSuspended) != 0; }
  bool isPropagating() const noexcept { return (flags & kPropagating) != 0; }
  bool isLazyMode() const noexcept { return (flags & kLazyMode) != 0; }
  bool isPullFirst() const noexcept { return (flags & kPullFirst) != 0; }
  bool isClosed() const noexcept { return (flags & kClosed) != 0; }
  void setFlag(std::uint8_t f) noexcept { flags = static_cast<std::uint8_t>(flags | f); }
  void clearFlag(std::uint8_t f) noexcept { flags = static_cast<std::uint8_t>(flags & ~f); }

  // --- members --------------------------------------------------------------

  std::vector<std::unique_ptr<SObject>> objects;
  std::vector<std::unique_ptr<SObject>> staticObjects;
  std::vector<std::unique_ptr<SListener>> listeners;

  std::vector<SIntervalVar*> intervalVars;
  std::vector<SIntegerRangeVar*> integerVars;
  std::vector<SIntegerBoolVar*> boolVars;
  std::vector<SIntegerEnumVar*> enumVars;
  std::vector<SFloatRangeVar*> floatVars;
  std::vector<SListVar*> listVars;
  std::vector<SSetVar*> setVars;
  std::vector<SFunctionVar*> functionVars;
  std::vector<SConstraint*> constraints;

  SObjective* objective = nullptr;
  SObjectiveCut* objectiveCut = nullptr;

  // Typed lists of the constraint families, filled by their factories.
  std::vector<SConstraint*> alternatives;
  std::vector<SSynchronizeCt*> synchronizes;
  std::vector<SConstraint*> disjoints;
  std::vector<SConstraint*> disjointGroups;
  std::vector<SConstraint*> listTransitions;
  std::vector<SConstraint*> states;
  std::vector<SConstraint*> intervalCumuls;
  std::vector<SConstraint*> suspendedCumuls;
  std::vector<SConstraint*> integerCumuls;
  std::vector<SConstraint*> couplings;
  std::vector<SConstraint*> lengthSums;
  std::vector<SConstraint*> findExprs;
  std::vector<SConstraint*> bucketEnergies;
  std::vector<SIntegerVar*> integerSumResults;
  std::vector<SVar*> floatSumResults;
  std::vector<SConstraint*> pairConstraints;
  // (variable, second object, key object) records read by the search.
  std::vector<std::array<SObject*, 3>> auxiliaryRecords;
  std::vector<SSynchronizeCt*> synchronizeByInterval;

  std::deque<SVar*> queue;
  int topBucket = -1;
  std::array<std::deque<SConstraint*>, kBucketCount> buckets;
  SObject* conflict = nullptr;

  // The scratch domain of a notifying interval and its changed mark.
  SIntervalDomain scratchInterval;
  std::uint8_t scratchIntervalChanged = 0;
  SIntegerState scratchInteger;
  SBoolState scratchBool;
  std::unique_ptr<SEnumDomain> scratchEnum;
  std::uint8_t scratchEnumChanged = 0;
  SFloatState scratchFloat;

  std::uint64_t propagationSteps = 0;
  std::uint8_t flags = kSuspended;
  std::uint8_t rootFlags = 0;

  SLogNet* logNet = nullptr;
  SPrecNet* precNet = nullptr;
  SDisjNet* disjNet = nullptr;
  scheduling::SDecGraph* decGraph = nullptr;

  std::int32_t precedenceLowerCount = 0;
  std::int32_t precedenceEqualCount = 0;
  std::int32_t logicalImplyCount = 0;
  std::int32_t logicalEquivCount = 0;

  std::uint32_t randomSeed = 1;
  RandomGenerator randomA{1};
  RandomGenerator randomB{1};

  std::unordered_map<std::int64_t, SIntegerConstantVar*, SIntegerKeyHash> integerConstants;
  std::unordered_map<double, SFloatConstantVar*, SFloatKeyHash> floatConstants;

  SIntegerAbsentVar* absentInteger = nullptr;
  SFloatAbsentVar* absentFloat = nullptr;
  SIntervalVar* absentInterval = nullptr;
  // absentInteger as an object: the conflict mark of a stop.
  SObject* stopConflict = nullptr;
  const SListenerList emptyListenerList;

  std::vector<std::function<void()>> popObservers;
  std::vector<std::function<void()>> fixpointObservers;
  SVar* poppedVar = nullptr;
  std::uint32_t lazyDepth = 0;
  std::uint32_t tickCount = 0;
  std::vector<std::function<void()>> periodicCallbacks;
  std::atomic<std::uint8_t> stopRequested{0};

  std::uint8_t options = kHandleTriangularInequality;
  std::int32_t maxSizeTriangleIneqCheck = 1000;
  std::int32_t disjointSPPropagationLimit = 0;
  std::int64_t disjointNFNLBudget = 0;
  std::int64_t disjointEFBudget = 0;
  std::int64_t cumulNFNLBudget = 0;
  std::int64_t cumulEFBudget = 0;
  std::int64_t reservoirBalanceBudget = 0;
  std::int64_t initLengthPropBudget = 0;
  std::int64_t precNetPathLimit = 0;
  std::int64_t rootNonOverlap = 0;

 private:
  void placeObject(std::unique_ptr<SObject> object, std::size_t position);
};

}  // namespace vorlan
