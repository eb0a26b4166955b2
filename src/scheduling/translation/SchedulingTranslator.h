// The translator from the condenser's results to an engine model: its
// state and the caches through which every translation step finds or
// creates the engine object that stands for a model node, a condenser
// variable or a condenser constant.
//
// Every engine object is created through the model held by the caller's
// slot and owned by it; the translator owns only its tables. Constant and
// variable tables are complete after construction; interval and integer
// variables that stand for other model nodes are resolved on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

class Preprocessor;
class SModel;
class SObject;
class SVar;
class SConstantFunction;
class SConstantIntervalSet;
class SConstantPiecewise;
class SConstantMatrix;
class ConstantMatrix;
template <class T>
class SConstantArray;
class SIntervalVar;
class SIntegerVar;
class SFloatRangeVar;
class SFloatVar;
class SListVar;
class SSetVar;
class SFunctionVar;
class CPNodeCumulCt;
class SExternalArguments;
struct CumulBound;

// The detection settings the translation reads.
struct STranslatorSettings {
  std::int32_t verbosity = 0;
  std::int32_t liftMode = 1;
  std::int64_t setExprsMaxSize = 0;
  std::int64_t quadraticMaxSize = 0;
  // Posts a no-overlap over the intervals of every lifted capacity
  // constraint that allows one: the engine model becomes a restriction of
  // the user's model there (see restrictLiftedCapacities).
  bool restrictCapacities = false;
};

// How a capacity constraint (a fun_cumulative node) can be restricted to
// no-overlaps: its intervals are split into lanes, each lane with a share
// of the capacity (the height of its highest interval), the shares
// together within the capacity. In a schedule where no two intervals of a
// lane overlap, the load stays within the capacity at every time of the
// constraint's range: each lane loads it with at most its share, and the
// intervals in no lane either add nothing to the load (height at most 0)
// or are `oversized` (their height alone passes the capacity, so that they
// cannot run within the range at all; the restriction leaves them to the
// model's check). `refusal` says why the constraint has no restriction
// (empty when it has one).
struct SCapacityRestriction {
  std::vector<std::vector<PNode>> lanes;
  std::vector<PNode> oversized;
  std::string refusal;
};

class SchedulingTranslator {
 public:
  // Type codes of the exported decisions.
  static constexpr std::int32_t kDecisionList = 1;
  static constexpr std::int32_t kDecisionSet = 2;
  static constexpr std::int32_t kDecisionIntegerRange = 3;
  static constexpr std::int32_t kDecisionEnumerated = 4;
  static constexpr std::int32_t kDecisionBoolean = 5;
  static constexpr std::int32_t kDecisionInterval = 6;
  static constexpr std::int32_t kDecisionFloat = 7;

  struct Decision {
    std::int32_t index = -1;
    std::int32_t type = 0;
  };

  // Binds the absorbed nodes whose bounds fix an integer value, then creates
  // the engine constants and
  // the engine variables. `preprocessor` may be null when no decision map
  // is exported through it.
  SchedulingTranslator(const Preprocessor* preprocessor, SCondenser& condenser, std::unique_ptr<SModel>& modelSlot,
                       const STranslatorSettings& settings);
  SchedulingTranslator(const SchedulingTranslator&) = delete;
  SchedulingTranslator& operator=(const SchedulingTranslator&) = delete;

  SModel& model() const { return *modelSlot_; }
  const STranslatorSettings& settings() const noexcept { return settings_; }

  // --- node lookups; each throws std::out_of_range on a node without entry ---
  SObject* engineObjectOf(PNode node) const;
  // The first entry that is not a float variable, or null.
  SObject* integerVarOf(PNode node) const;
  // The first float variable; else a cast view of the first entry, recorded.
  SFloatVar* floatVarOf(PNode node);
  SListVar* listVarOf(PNode node) const;
  SSetVar* setVarOf(PNode node) const;
  // The node's engine function; else its integer array as a step function,
  // recorded. Null when the node has neither.
  SConstantFunction* constantFunctionOf(PNode node);
  // The node's engine integer array; else its step function expanded,
  // recorded. Null when the node has neither.
  SConstantArray<long long>* constantIntArrayOf(PNode node);
  // The views among the node's entries (float variables skipped), each with
  // the variable it views; without any, the single pair (the last entry that
  // is no view, or null; null).
  std::vector<std::pair<SObject*, SVar*>> proxiedVarsOf(PNode node) const;
  // Appends an engine object to the node's entries (the first is its main one).
  void recordNodeObject(PNode node, SObject* object);
  bool hasNodeObject(PNode node) const { return nodeObjects_.count(node) != 0; }
  const std::vector<SObject*>& nodeObjectsOf(PNode node) const;

  // --- condenser variables by index (the index must be valid) ---
  SIntervalVar* intervalVarOf(std::uint32_t index);
  SObject* condensedIntegerVarOf(std::uint32_t index);

  // --- constants, interned in the condenser's tables ---
  SConstantFunction* constantFunctionFor(const std::vector<std::int64_t>& values);
  SConstantArray<long long>* constantIntArrayFor(const std::vector<std::int64_t>& values);
  SConstantArray<double>* constantDoubleArrayFor(const std::vector<double>& values);
  // The engine piecewise function through the points (xs[i], ys[i]).
  SConstantPiecewise* constantPiecewiseFor(const std::vector<double>& xs, const std::vector<double>& ys);
  // The engine matrix of a condenser matrix: the one-table form without a
  // row map, else the table and its map.
  SConstantMatrix* createConstantMatrix(const ConstantMatrix& matrix);

  // --- cumul functions ---
  // The engine cumul function of condenser cumul expression `index`, built
  // on first use and kept in engineCumuls: the interval form when every
  // term is a pulse, suspended by the terms' constant functions when one
  // has a function, else the steps at time points. Null, with nothing
  // built, when a term that is not a pulse has a constant function (no
  // engine form takes it). Throws SError when the engine refuses a part.
  SFunctionVar* cumulExprOf(std::uint32_t index);
  // The constant function 1 over [0, INT64_MAX - 1), created on first use.
  SConstantFunction* unitFunction();
  // Posts the sides of a cumul constraint node on the engine function of
  // its expression; false, with nothing posted, when that function cannot
  // be built.
  bool buildCumulCt(const CPNodeCumulCt& node);
  const std::vector<SFunctionVar*>& engineCumuls() const noexcept { return engineCumuls_; }

  // --- model nodes an expression condensed node stands for ---
  bool isCapturedNode(PNode node) const { return capturedNodes_.count(node) != 0; }
  SCondenser::CPNode* capturingNodeOf(PNode node) const;
  void captureNode(PNode node, SCondenser::CPNode* by) { capturedNodes_[node] = by; }

  // --- decisions ---
  const std::unordered_map<std::uint32_t, Decision>& nodeDecisions() const noexcept { return nodeDecisions_; }
  // One entry per model expression: the type code in the high 32 bits, the
  // engine decision index in the low 32 bits; {-1, 0} for none.
  void exportDecisionMap(std::vector<std::int64_t>& out) const;
  // The same from a given node map (kNoNode for an expression without node).
  void exportDecisionMap(const std::vector<std::uint32_t>& nodeMap, std::vector<std::int64_t>& out) const;
  static std::int64_t packDecision(Decision d) noexcept;

  // --- tables, one slot per condenser entry, same index ---
  const std::vector<SConstantFunction*>& engineFunctions() const noexcept { return engineFunctions_; }
  const std::vector<SConstantIntervalSet*>& engineIntervalSets() const noexcept { return engineIntervalSets_; }
  const std::vector<SConstantArray<long long>*>& engineIntArrays() const noexcept { return engineIntArrays_; }
  const std::vector<SConstantArray<double>*>& engineFloatArrays() const noexcept { return engineFloatArrays_; }
  const std::vector<SConstantMatrix*>& engineMatrices() const noexcept { return engineMatrices_; }
  const std::vector<SConstantPiecewise*>& enginePiecewises() const noexcept { return enginePiecewises_; }
  const std::vector<SIntervalVar*>& engineIntervals() const noexcept { return engineIntervals_; }
  const std::vector<SObject*>& engineIntegers() const noexcept { return engineIntegers_; }
  const std::vector<SFloatRangeVar*>& engineFloats() const noexcept { return engineFloats_; }
  const std::vector<SListVar*>& engineLists() const noexcept { return engineLists_; }
  const std::vector<SSetVar*>& engineSets() const noexcept { return engineSets_; }

  // --- translation driver ---
  // The three passes: condensed constraints, objectives, remaining nodes;
  // false when an objective cannot be translated.
  bool translate();
  // Translates `root` and everything it needs with an explicit stack;
  // {first engine object, true}, or {null, false} when it can be neither
  // translated nor lifted.
  std::pair<SObject*, bool> translateNode(PNode root);
  // Requests `node` before the current one: true when it already has an
  // entry or was pushed; false (with the stop trace) when it can be neither
  // translated nor lifted.
  bool scheduleNode(PNode node);
  bool isTranslatable(PNode node) const;
  bool canLift(PNode node) const;
  // "Stopping translation because of <node>" at verbosity 1, once per node
  // and translateNode call.
  void traceStop(PNode node);
  void addObjective(PNode node, std::uint32_t objectiveIndex);
  void mapCapturedNodes();
  // Ties the engine interval of a condenser interval standing for
  // range(a, b) to a and b; false when a or b cannot be translated.
  bool bindRangeInterval(std::uint32_t intervalIndex, SIntervalVar* interval);
  // The membership and synchronisation links of the condenser variables.
  void linkVariables();

  // --- lifting and model bounds ---
  void recordTranslation(PNode node, SObject* variable, bool narrow, bool always);
  void restrictToModelBounds(PNode node, SObject* variable);
  // A free engine variable over the node's bounds; counts one lifted node.
  SObject* liftNode(PNode node);
  bool liftOrStop(PNode node);

  // --- operand scheduling ---
  // True when the node's translation can go ahead once the pushed operands
  // are translated; false when its shape is not supported.
  bool scheduleOperands(PNode node);
  bool scheduleAllOperands(PNode node);
  bool scheduleElementInterval(PNode collection, std::int32_t element);
  bool scheduleContainsOperands(PNode node);
  // The nodes requested and not yet translated, oldest first.
  const std::vector<PNode>& pendingNodes() const noexcept { return workStack_; }

  // --- aggregates over collections, conditionals, collection relations ---
  enum class SAggregateKind : std::uint8_t { Sum, Min, Max, Distinct };
  // The engine expression of an aggregate of per-element constants over a
  // list or set node (fun_sum, aggregate_sum, fun_min, ..., fun_distinct):
  // an integer result (min and max made present when `present`, else left
  // absent for an empty collection), or for distinct a set. Null, with
  // nothing created, when the node has none of the accepted shapes or its
  // values cannot be computed.
  SVar* translateCollectionAggregate(PNode node, SAggregateKind aggregate, bool present);
  // Requests the operands an aggregate's translation reads: the collection,
  // and the constant array of a direct lookup. False without a shape.
  bool scheduleAggregateOperands(PNode node);
  // The same for fun_distinct; a direct lookup's array must lie within
  // [0, setExprsMaxSize].
  bool scheduleDistinctOperands(PNode node);
  // An `if` node: a collection minimum or maximum with a default for the
  // empty collection, else a plain conditional. Null when not translated.
  SObject* translateIf(PNode node);
  // The operands of an `if`: those of its conditional aggregate form when
  // one matches and they can be requested, else all of them.
  bool scheduleIfOperands(PNode node);
  // A partition, disjoint or cover node fixed to true over list decisions
  // only or set decisions only: the engine constraint is posted and the
  // answer is the constant 1. Null, with nothing posted, otherwise.
  SObject* translateCollectionRelation(PNode node);

  // --- expression translation ---
  // Builds and records the node's engine object; false when its shape is
  // not supported (nothing recorded).
  bool buildNode(PNode node);
  // piecewise(breakpoints, values, x): the function's value at the engine
  // variable of x (integer for a boolean or integer x, float otherwise),
  // required present. Null when the arrays are not constant.
  SFloatVar* translatePiecewise(PNode node);

  // --- membership, find, index-of and list elements ---
  // Each builder answers null when the node is not translated.
  // The engine boolean that v belongs to a list or set node: the constant 0
  // for a negative v or a value the condenser excludes, 1 for one it
  // requires, the presence of the optional interval standing for the
  // membership when there is one, else the collection's membership
  // expression. Null when the node has no list or set variable.
  SIntegerVar* containsValue(PNode collection, std::int64_t v);
  // contains: a collection and a constant, a constant array and a scalar,
  // an interval (or a range) and a scalar, in this order.
  SIntegerVar* translateContains(PNode node);
  // family_contains(F, v): the disjunction of the members' memberships.
  SIntegerVar* translateFamilyContains(PNode node);
  // find(F, v): the position of the member holding v, -1 for none.
  SIntegerVar* translateFind(PNode node);
  // index_of(L, v), v a constant: v's position in L, -1 when L lacks it.
  SIntegerVar* translateIndexOf(PNode node);
  // interval_contains(A, B); in constraint form decided or posted here.
  SIntegerVar* translateIntervalContains(PNode node);
  // fun_and(range(a, b), f) over constants with a >= b holds (nothing to
  // check): the constant 1. Null for every other fun_and.
  SIntegerVar* translateFunAnd(PNode node);
  // count(x): the size of a list or set (its count variable, or a constant
  // once its content is decided), the length of an interval (0 when it is
  // absent). Null for any other operand.
  SIntegerVar* translateCount(PNode node);
  // at(L, 0), at(L, count(L) - 1) and at(L, i) over a list L: its first
  // element, its last one, the element at position i, required present.
  // `matched` tells whether one of these shapes matched; when it did the
  // answer is final (null: not translated), otherwise the node is left to
  // the other element forms.
  SIntegerVar* translateListAt(PNode node, bool& matched);
  // The operand rule of the same shapes: `matched` false when none applies
  // (the answer is then false).
  bool scheduleListAtOperands(PNode node, bool& matched);
  // containsValue for each member of the family, in order; empty when one
  // of them cannot be built.
  std::vector<SIntegerVar*> familyMemberships(PNode family, std::int64_t v);

  // --- element reads ---
  // at with a boolean or integer value, at with a float value, at_interval:
  // the engine variable of the element by the first shape that matches
  // (integer and float results required present). Null when the node is
  // not translated, also when the first matching shape cannot be built.
  SObject* translateIntegerAt(PNode node);
  SFloatVar* translateFloatAt(PNode node);
  SIntervalVar* translateIntervalAt(PNode node);
  // Their operand rules: the operands the first matching shape reads are
  // requested; false when no shape matches or a request is refused.
  bool canTranslateIntegerAt(PNode node);
  bool canTranslateFloatAt(PNode node);
  bool canTranslateIntervalAt(PNode node);
  // Requests the index and every element node the read designates.
  bool scheduleElementTable(PNode node, PNode index);
  // The element of a constant integer array node at x: the array form for
  // an enumerated or fixed x, the step-function form otherwise.
  SIntegerVar* integerArrayElement(PNode array, SIntegerVar* x);
  // The element of the constant matrix read by `node` through two indexes;
  // null when the matrix is empty, larger than quadraticMaxSize or has an
  // undefined entry.
  SIntegerVar* integerMatrixElement(PNode node, PNode rowIndex, PNode columnIndex);
  // The engine matrix of these entries, interned in the condenser.
  SConstantMatrix* constantMatrixFor(const ConstantMatrix& matrix);
  // A compact integer array node: the engine step function of its data,
  // interned; null for an empty array, which has no step.
  SConstantFunction* translateCompactArray(PNode node);

  // --- external function calls ---
  // The engine variable of an external_eval node: the result of an external
  // expression over its arguments' engine variables, present and within
  // the function's declared bounds (the integer form for a boolean or
  // integer call, the float form for a double one). Null, with nothing
  // created, when an argument has no engine form or the function has no
  // data.
  SVar* translateExternalCall(PNode node);
  // Appends the argument's placeholder and engine variable; false, with
  // nothing appended, for an argument whose value class the engine does not
  // pass (arrays, functions, scalars of another type).
  bool addExternalArgument(PNode argument, SExternalArguments& arguments, std::vector<SVar*>& operands);

  // --- operand lists ---
  // One entry per operand, in operand order. A null entry means that the
  // operand has no engine variable of the wanted type, or (scaled lists) no
  // sound scaled form, such as for a NaN coefficient: the node is then not
  // translatable and nothing may be built from the list.
  std::vector<SIntervalVar*> intervalOperands(PNode node) const;
  std::vector<SIntegerVar*> integerOperands(PNode node) const;
  std::vector<SFloatVar*> floatOperands(PNode node);
  std::vector<SListVar*> listOperands(PNode node) const;
  std::vector<SSetVar*> setOperands(PNode node) const;
  std::vector<SIntegerVar*> scaledIntegerOperands(PNode node);
  std::vector<SFloatVar*> scaledFloatOperands(PNode node);
  std::vector<SIntegerVar*> sumIntegerOperands(PNode node) const;
  // v times the coefficient as a view; null for a NaN coefficient.
  SFloatVar* scaledFloat(SFloatVar* v, double coefficient);
  // min(vars..., c) and max(vars..., c); c = +inf (-inf for max): none.
  SFloatVar* floatMin(const std::vector<SFloatVar*>& vars, double c);
  SFloatVar* floatMax(const std::vector<SFloatVar*>& vars, double c);
  SFloatVar* floatMinConstant(SFloatVar* v, double c);
  SFloatVar* floatMaxConstant(SFloatVar* v, double c);

  bool succeeded = false;
  std::int32_t liftedCount = 0;
  // The constraints left out of the engine model, as the presolve graph
  // writes them; the relaxation's report names them.
  std::vector<std::string> liftedConstraints;
  // The capacity constraints (fun_cumulative nodes) among the lifted nodes.
  std::vector<PNode> liftedCapacities;
  // How many of them restrictLiftedCapacities replaced by a no-overlap.
  std::int32_t restrictedCapacities = 0;

  // --- restriction of lifted capacities ---
  // The restriction of a fun_cumulative node imposed as true, whose
  // comparison bounds the load from above (leq or lt), whose cumuls are all
  // interval cumuls and whose capacity has a finite lower bound (the
  // capacity at any time is at least that bound, so a load within it holds
  // the constraint). The lanes are filled greedily, highest interval first:
  // an interval opens a lane while the capacity has room for its height,
  // else it joins the lane whose intervals are shortest in total, so that
  // the lanes can run side by side for about the same time.
  static SCapacityRestriction capacityRestriction(PNode cumulative);
  // Posts one no-overlap per lane of two or more intervals of every lifted
  // capacity constraint that has a restriction, each interval with an
  // engine interval variable; traces the constraints left as they were and
  // the oversized intervals. Returns the number of capacity constraints
  // that got at least one no-overlap.
  std::int32_t restrictLiftedCapacities();

 private:
  struct NodeHash {
    std::size_t operator()(PNode n) const noexcept;
  };

  void bindFixedNodes();
  void createConstants();
  void createVariables();
  // The engine function of a step-shaped array; null for the empty array,
  // which has no step.
  SConstantFunction* makeFunction(const SCompactArrayEntry& entry);
  SObject* makeIntegerVar(const SCondenser::IntegerVar& var, Decision& decision);
  // The membership constraint between `collection` and the presence of
  // the variables of expr's terms on its elements.
  void linkCumulMembership(const SCondenser::CumulExpr& expr, PNode collection);
  // One side of a cumul constraint: over window w, or everywhere when null.
  void postCumulBound(SIntervalVar* w, SFunctionVar* f, const CumulBound& side, bool upper);

  void recordDecision(PNode node, Decision d);

  const Preprocessor* preprocessor_;
  SCondenser& condenser_;
  std::unique_ptr<SModel>& modelSlot_;
  STranslatorSettings settings_;

  std::vector<SConstantFunction*> engineFunctions_;
  std::vector<SConstantIntervalSet*> engineIntervalSets_;
  std::vector<SConstantArray<long long>*> engineIntArrays_;
  std::vector<SConstantArray<double>*> engineFloatArrays_;
  std::vector<SConstantMatrix*> engineMatrices_;
  std::vector<SConstantPiecewise*> enginePiecewises_;
  std::vector<SIntervalVar*> engineIntervals_;
  std::vector<SObject*> engineIntegers_;
  std::vector<SFloatRangeVar*> engineFloats_;
  std::vector<SListVar*> engineLists_;
  std::vector<SSetVar*> engineSets_;
  // One slot per condenser cumul expression, null until built.
  std::vector<SFunctionVar*> engineCumuls_;
  SConstantFunction* unitFunction_ = nullptr;
  std::unordered_map<PNode, std::vector<SObject*>, NodeHash> nodeObjects_;
  std::unordered_map<std::uint32_t, Decision> nodeDecisions_;
  std::unordered_map<PNode, SCondenser::CPNode*, NodeHash> capturedNodes_;
  // The driver's explicit stack and the nodes already named by a stop
  // trace in the current translateNode call.
  std::vector<PNode> workStack_;
  std::vector<PNode> stoppedNodes_;
};

}  // namespace vorlan
