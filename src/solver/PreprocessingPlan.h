// Which preprocessing actions run, in which order and with which settings.
//
// The solver decides the lists from its parameters; the presolve owns the
// actions. A plan is plain data handed from one to the other: each entry
// names an action class and carries the settings that action takes, and
// the one group entry (the bounds calculators, which share one state per
// run) carries its members in order. The presolve instantiates each entry
// as an action of its group and runs them in plan order.
//
// Three plans exist: the common plan of every close (and every probe of the
// inconsistency search), the shorter plan of the warnings pass, which looks
// for constraints and objectives that may become undefined, and the plan
// the local search runs on the graph the common plan left.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "model/NodeKinds.h"

namespace vorlan {

class BParameters;

// The action classes a plan may name. BoundsCalculator is the group whose
// members are the calculators listed after it.
enum class PreprocessingAction : std::uint8_t {
  DuplicatesRemover,
  LambdaDuplicatesRemover,
  UnaryFinder,
  AtArraySimplifier,
  Array2DSimplifier,
  InequalityCoupleSimplifier,
  AtCollectionFamilySimplifier,
  CumulativeFinder,
  CompactArrayAggregateFinder,
  InOutValueFinder,
  ContainsFinder,
  BooleanProductFinder,
  VariadicOperatorUnroller,
  AggregateFunArraySimplifier,
  BoundsCalculator,
  CompactArrayAggregateSimplifier,
  PiecewiseFinder,
  ConstantSimplifier,
  NArySimplifier,
  FullRangeFinder,
  MishMashSimplifier,
  IntervalOperatorSimplifier,
  TwinFinder,
  CollectionCountSumSimplifier,
  NodeRemover,
  ListSetifier,
  MinMaxBoundsCalculator,
  MaxPrecedencesFinder,
  // Members of the BoundsCalculator group.
  RefineBoundsCalculator,
  InferBoundsCalculator,
  RefineFailableCalculator,
  StnCalculator,
  OptionalBoundsCalculator,
  LogFiniteBoundsTightener,
  FixPointCalculator,
  // Actions of the engines' own lists.
  PivotDetector,
  PureFunArrayFinder,
  ListAdjSumExtractor,
  ListAdjSumFinder,
  ListAdjSumBoundCalculator,
  StockFinder,
  VariableTypeSimplifier,
  NaturallyDefinedCalculator,
  DomainConverter,
  RangeParentsSimplifier,
  Constraintifier,
  Reorderer,
  LightDffSimplifier,
  IndicatorFinder,
  IntervalConverter,
  StateFinder,
  NormalFormRewriter,
};

// The class name of an action ("DuplicatesRemover"); the group's name for
// BoundsCalculator.
std::string_view actionName(PreprocessingAction action) noexcept;

// Settings, one record per action class that takes any.
struct DuplicatesRemoverSettings {
  std::uint32_t nbThreads = 0;  // threads of its parallel loops
  bool operator==(const DuplicatesRemoverSettings&) const = default;
};
struct LambdaDuplicatesRemoverSettings {
  std::int32_t maxDepth = 0;
  bool operator==(const LambdaDuplicatesRemoverSettings&) const = default;
};
// Every field is at least 0 and the level at most 2.
struct VariadicOperatorUnrollerSettings {
  std::int32_t level = 0;
  std::int32_t maxRange = 0;
  std::int32_t maxSubDagFunctionSize = 0;
  std::int32_t maxNbPasses = 0;
  bool operator==(const VariadicOperatorUnrollerSettings&) const = default;
};
struct InferBoundsCalculatorSettings {
  bool inferFailable = false;
  bool operator==(const InferBoundsCalculatorSettings&) const = default;
};
struct RefineFailableCalculatorSettings {
  std::int32_t maxNbFailableSubIfs = 0;
  std::int64_t ifEngineCreditMultiplier = 0;
  std::int64_t atEngineCreditMultiplier = 0;
  std::int64_t atEngineMaxCredit = 0;
  bool operator==(const RefineFailableCalculatorSettings&) const = default;
};
struct FixPointCalculatorSettings {
  std::int64_t minCredit = 0;
  std::int64_t creditMultiplier = 0;
  std::int64_t atEngineCreditMultiplier = 0;
  std::int64_t atEngineMaxCredit = 0;
  bool operator==(const FixPointCalculatorSettings&) const = default;
};
struct MaxPrecedencesFinderSettings {
  std::int64_t constraintLimit = 0;
  bool operator==(const MaxPrecedencesFinderSettings&) const = default;
};
struct TwinFinderSettings {
  std::int32_t flag = 1;
  bool operator==(const TwinFinderSettings&) const = default;
};
struct PivotDetectorSettings {
  std::int32_t level = 1;
  bool operator==(const PivotDetectorSettings&) const = default;
};
// true: every boolean decision becomes an integer one; false: integer
// decisions bounded [0, 1] become booleans.
struct VariableTypeSimplifierSettings {
  bool boolToInt = false;
  bool operator==(const VariableTypeSimplifierSettings&) const = default;
};
// The node kinds whose domain facts the converter leaves in their domains
// (marking the node kept) instead of stating them as nodes, one list per
// kind of fact.
struct DomainConverterSettings {
  std::vector<NodeKind> contains;
  std::vector<NodeKind> intervalStart;
  std::vector<NodeKind> intervalEnd;
  std::vector<NodeKind> intervalLength;
  std::vector<NodeKind> intervalPresence;
  bool operator==(const DomainConverterSettings&) const = default;
};

using ActionSettings =
    std::variant<std::monostate, DuplicatesRemoverSettings, LambdaDuplicatesRemoverSettings,
                 VariadicOperatorUnrollerSettings, InferBoundsCalculatorSettings, RefineFailableCalculatorSettings,
                 FixPointCalculatorSettings, MaxPrecedencesFinderSettings, TwinFinderSettings,
                 PivotDetectorSettings, VariableTypeSimplifierSettings, DomainConverterSettings>;

// One entry of a plan. Invariant: `settings` holds the record of `action`
// (std::monostate for an action without settings); `members` is empty
// except for the BoundsCalculator group.
struct PlannedAction {
  PreprocessingAction action;
  ActionSettings settings;
  std::vector<PlannedAction> members;

  bool operator==(const PlannedAction&) const = default;
};

using PreprocessingPlan = std::vector<PlannedAction>;

// The common plan: nothing when "preprocessingEnabled" is false; otherwise
// the pass sequence, each entry under its switch, repeated
// "nbPreprocessingPasses" times.
PreprocessingPlan commonPreprocessingPlan(const BParameters& parameters);
// The plan of the warnings pass: one pass regardless of
// "preprocessingEnabled", ending with every bounds calculator that infers
// failability.
PreprocessingPlan warningsPreprocessingPlan(const BParameters& parameters);
// The local search's plan: nothing when "preprocessingEnabled" is false;
// otherwise the interval block (only when `intervalNodes`, the graph holding
// an interval node), the pass sequence repeated "nbPreprocessingPasses"
// times, then the closing actions.
PreprocessingPlan localSearchPreprocessingPlan(const BParameters& parameters, bool intervalNodes);

}  // namespace vorlan
