/*
 * Turns the solver's parameters into ordered lists of preprocessing actions, each with the
 * settings it takes, for the common preprocessing, the warnings and the local search. Two constant
 * tables pair actions with the parameters that switch them on, and the plan builders walk them
 * from top to bottom, so the order of the rows is the order of the plan. The bounds calculators
 * are different: they are gathered as members of one group action, which is chosen by its own
 * rules. Nothing is run here and the parameters are only read.
 */
#include "solver/PreprocessingPlan.h"

#include <algorithm>
#include <array>

#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

using A = PreprocessingAction;

// Indexed by the enumerator's value, so the names must stand in the order in which
// PreprocessingAction declares its enumerators.
constexpr std::array<std::string_view, 52> kActionNames = {
    "DuplicatesRemover",
    "LambdaDuplicatesRemover",
    "UnaryFinder",
    "AtArraySimplifier",
    "Array2DSimplifier",
    "InequalityCoupleSimplifier",
    "AtCollectionFamilySimplifier",
    "CumulativeFinder",
    "CompactArrayAggregateFinder",
    "InOutValueFinder",
    "ContainsFinder",
    "BooleanProductFinder",
    "VariadicOperatorUnroller",
    "AggregateFunArraySimplifier",
    "BoundsCalculator",
    "CompactArrayAggregateSimplifier",
    "PiecewiseFinder",
    "ConstantSimplifier",
    "NArySimplifier",
    "FullRangeFinder",
    "MishMashSimplifier",
    "IntervalOperatorSimplifier",
    "TwinFinder",
    "CollectionCountSumSimplifier",
    "NodeRemover",
    "ListSetifier",
    "MinMaxBoundsCalculator",
    "MaxPrecedencesFinder",
    "RefineBoundsCalculator",
    "InferBoundsCalculator",
    "RefineFailableCalculator",
    "StnCalculator",
    "OptionalBoundsCalculator",
    "LogFiniteBoundsTightener",
    "FixPointCalculator",
    "PivotDetector",
    "PureFunArrayFinder",
    "ListAdjSumExtractor",
    "ListAdjSumFinder",
    "ListAdjSumBoundCalculator",
    "StockFinder",
    "VariableTypeSimplifier",
    "NaturallyDefinedCalculator",
    "DomainConverter",
    "RangeParentsSimplifier",
    "Constraintifier",
    "Reorderer",
    "LightDffSimplifier",
    "IndicatorFinder",
    "IntervalConverter",
    "StateFinder",
    "NormalFormRewriter",
};
// Stops the build when a name is missing or left over, provided NormalFormRewriter stays the last
// enumerator. Two names in the wrong order pass unnoticed.
static_assert(kActionNames.size() == static_cast<std::size_t>(A::NormalFormRewriter) + 1);

// One entry of a pass: the action, appended when its switch is on. The
// bounds-calculator group has no single switch (null): it decides itself.
struct Switched {
  // The address of the handle, not a value: the switch is read each time a plan is built, so one
  // table serves every set of parameters.
  const ParamHandle<bool>* parameter;
  PreprocessingAction action;
};

// One pass of the common plan. The warnings plan runs the entries before
// the bounds-calculator group, all but the boolean-product finder. The
// normal form opens the pass and is written again before the closing
// duplicates removal, so that the merges and the pairs of opposite
// inequalities read it whatever the pass did in between.
constexpr std::array<Switched, 35> kCommonPass = {{
    {&param::normalFormEnabled, A::NormalFormRewriter},
    {&param::duplicatesRemoverEnabled, A::DuplicatesRemover},
    {&param::lambdaDuplicatesRemoverEnabled, A::LambdaDuplicatesRemover},
    {&param::findUnariesEnabled, A::UnaryFinder},
    {&param::atArraySimplifierEnabled, A::AtArraySimplifier},
    {&param::array2DSimplifierEnabled, A::Array2DSimplifier},
    {&param::inequalityCoupleSimplifierEnabled, A::InequalityCoupleSimplifier},
    {&param::atCollectionFamilySimplifierEnabled, A::AtCollectionFamilySimplifier},
    {&param::findCumulativesEnabled, A::CumulativeFinder},
    {&param::findCompactArrayAggregateEnabled, A::CompactArrayAggregateFinder},
    {&param::inOutValueFinderEnabled, A::InOutValueFinder},
    {&param::findContainsEnabled, A::ContainsFinder},
    {&param::booleanProductFinderEnabled, A::BooleanProductFinder},
    {&param::variadicOperatorUnrollerEnabled, A::VariadicOperatorUnroller},
    {&param::aggregateFunArraySimplifierEnabled, A::AggregateFunArraySimplifier},
    {nullptr, A::BoundsCalculator},
    {&param::compactArrayAggregateSimplifierEnabled, A::CompactArrayAggregateSimplifier},
    {&param::piecewiseFinderEnabled, A::PiecewiseFinder},
    {&param::constantSimplifierEnabled, A::ConstantSimplifier},
    {&param::findUnariesEnabled, A::UnaryFinder},
    {&param::narySimplifierEnabled, A::NArySimplifier},
    {&param::findUnariesEnabled, A::UnaryFinder},
    {&param::findFullRangeEnabled, A::FullRangeFinder},
    {&param::mishMashSimplifierEnabled, A::MishMashSimplifier},
    {&param::intervalOperatorSimplifierEnabled, A::IntervalOperatorSimplifier},
    {&param::findTwinsEnabled, A::TwinFinder},
    {&param::collectionCountSumSimplifierEnabled, A::CollectionCountSumSimplifier},
    {&param::nodeRemoverEnabled, A::NodeRemover},
    {&param::listSetifierEnabled, A::ListSetifier},
    {&param::normalFormEnabled, A::NormalFormRewriter},
    {&param::duplicatesRemoverEnabled, A::DuplicatesRemover},
    {&param::inequalityCoupleSimplifierEnabled, A::InequalityCoupleSimplifier},
    {&param::nodeRemoverEnabled, A::NodeRemover},
    {&param::minMaxBoundsEnabled, A::MinMaxBoundsCalculator},
    {&param::maxPrecedencesEnabled, A::MaxPrecedencesFinder},
}};

// Settings that count something: values below 1 become 0.
std::int32_t countSetting(std::int32_t value) noexcept { return std::max(value, 0); }

// The settings record `action` takes, read from the parameters (std::monostate
// for an action without settings). The inference flag of
// InferBoundsCalculator depends on the plan and is set by its caller.
ActionSettings settingsOf(PreprocessingAction action, const BParameters& p, std::uint32_t nbThreads) {
  // A new action with a settings record needs its own case here, since the default quietly answers
  // std::monostate.
  switch (action) {
    case A::DuplicatesRemover:
      return DuplicatesRemoverSettings{nbThreads};
    case A::LambdaDuplicatesRemover:
      return LambdaDuplicatesRemoverSettings{p.get(param::lambdaDuplicatesRemoverMaxDepth)};
    case A::VariadicOperatorUnroller:
      // Values out of range are pulled in rather than refused: a level of 5 becomes 2, a level of
      // -1 becomes 0, and a maximum range of -3 becomes 0.
      return VariadicOperatorUnrollerSettings{
          std::clamp(p.get(param::variadicOperatorUnrollerLevel), 0, 2),
          countSetting(p.get(param::variadicOperatorUnrollerMaxRange)),
          countSetting(p.get(param::variadicOperatorUnrollerMaxSubDagFunctionSize)),
          countSetting(p.get(param::variadicOperatorUnrollerMaxNbPasses)),
      };
    case A::InferBoundsCalculator:
      return InferBoundsCalculatorSettings{};
    case A::RefineFailableCalculator:
      // The record is filled by position, so the values must keep the order of its fields; two of
      // the same type swapped by mistake would still compile.
      return RefineFailableCalculatorSettings{
          p.get(param::maxNbFailableSubIfs),
          p.get(param::ifFailableEngineCreditMultiplier),
          p.get(param::atFailableEngineCreditMultiplier),
          p.get(param::atFailableEngineMaxCredit),
      };
    case A::FixPointCalculator:
      // The last two values come from the same parameters as those of RefineFailableCalculator, so
      // changing either parameter affects both actions.
      return FixPointCalculatorSettings{
          p.get(param::fixPointMinCredit),
          p.get(param::fixPointCreditMultiplier),
          p.get(param::atFailableEngineCreditMultiplier),
          p.get(param::atFailableEngineMaxCredit),
      };
    case A::MaxPrecedencesFinder:
      return MaxPrecedencesFinderSettings{p.get(param::maxPrecedenceConstraintLimit)};
    case A::TwinFinder:
      return TwinFinderSettings{};
    case A::PivotDetector:
      return PivotDetectorSettings{p.get(param::pivotingLevel)};
    case A::VariableTypeSimplifier:
      return VariableTypeSimplifierSettings{p.get(param::preprocessBoolToInt)};
    default:
      return std::monostate{};
  }
}

// Leaves the member list empty; only the bounds-calculator groups fill theirs.
PlannedAction planned(PreprocessingAction action, const BParameters& p, std::uint32_t nbThreads) {
  return PlannedAction{action, settingsOf(action, p, nbThreads), {}};
}

// Sets the inference flag that settingsOf leaves at its default: the common plan passes a
// parameter's value, the warnings plan passes true.
PlannedAction inferBounds(bool inferFailable) {
  return PlannedAction{A::InferBoundsCalculator, InferBoundsCalculatorSettings{inferFailable}, {}};
}

// The bounds-calculator group of a common pass, or nothing (an empty group)
// when neither bound refinement nor bound inference is on.
PlannedAction commonBoundsGroup(const BParameters& p) {
  PlannedAction group{A::BoundsCalculator, std::monostate{}, {}};
  const bool refine = p.get(param::refineBoundsEnabled);
  const bool infer = p.get(param::inferBoundsEnabled);
  // The other calculators come only along with refinement or inference: with stnBoundsEnabled on
  // and both of these off, the group stays empty and appendEntry drops it.
  if (!refine && !infer) return group;
  std::vector<PlannedAction>& m = group.members;
  // The thread count can be 0 for the members of the group, because settingsOf uses it for
  // DuplicatesRemover alone.
  if (refine) m.push_back(planned(A::RefineBoundsCalculator, p, 0));
  if (infer) m.push_back(inferBounds(p.get(param::inferFailableEnabled)));
  if (refine) m.push_back(planned(A::RefineFailableCalculator, p, 0));
  if (p.get(param::stnBoundsEnabled)) m.push_back(planned(A::StnCalculator, p, 0));
  if (p.get(param::optionalBoundsCalculatorEnabled)) m.push_back(planned(A::OptionalBoundsCalculator, p, 0));
  if (p.get(param::logFiniteBoundsTightenerEnabled)) m.push_back(planned(A::LogFiniteBoundsTightener, p, 0));
  // Planned only when both calculators are in the group. With refinement on and inference off, the
  // group opens with RefineBoundsCalculator and RefineFailableCalculator and gets no fix point,
  // whatever fixPointEnabled says.
  if (refine && infer && p.get(param::fixPointEnabled)) m.push_back(planned(A::FixPointCalculator, p, 0));
  return group;
}

// The bounds-calculator group of the warnings plan: every calculator that
// takes part in the failability inference, inference on.
PlannedAction warningsBoundsGroup(const BParameters& p) {
  PlannedAction group{A::BoundsCalculator, std::monostate{}, {}};
  // The switches of the common group are not asked, so these six are planned even with refinement,
  // inference or the fix point turned off; the parameters still supply the credits and limits. The
  // order differs too: OptionalBoundsCalculator comes before StnCalculator here and after it in
  // the common group.
  group.members = {
      planned(A::RefineBoundsCalculator, p, 0), inferBounds(true),
      planned(A::RefineFailableCalculator, p, 0), planned(A::OptionalBoundsCalculator, p, 0),
      planned(A::StnCalculator, p, 0), planned(A::FixPointCalculator, p, 0),
  };
  return group;
}

// Appends one entry of a pass when its switch is on.
void appendEntry(const Switched& entry, const BParameters& p, std::uint32_t nbThreads, PreprocessingPlan& plan) {
  // This test must come first, since the code below dereferences the parameter. An empty group is
  // not appended, so the plan never holds a group without members.
  if (entry.parameter == nullptr) {
    PlannedAction group = commonBoundsGroup(p);
    if (!group.members.empty()) plan.push_back(std::move(group));
    return;
  }
  if (!p.get(*entry.parameter)) return;
  plan.push_back(planned(entry.action, p, nbThreads));
  // The unroller leaves unary expressions behind it.
  if (entry.action == A::VariadicOperatorUnroller && p.get(param::findUnariesEnabled)) {
    // Comes on top of the UnaryFinder rows of the table: with both switches on, one common pass
    // holds four of them, three from the table and this one.
    plan.push_back(planned(A::UnaryFinder, p, nbThreads));
  }
}

// The cast needs a value of at least 0, as a negative one would wrap to a huge count; the
// parameter table gives nbThreads the range 0 to 1024.
std::uint32_t threadsOf(const BParameters& p) { return static_cast<std::uint32_t>(p.get(param::nbThreads)); }

// The converter's skip lists of the local search: a fact the search is not
// asked to convert stays in the domain of its node.
DomainConverterSettings localSearchDomainConversions(const BParameters& p) {
  // The tests are inverted because the lists name what to skip: a parameter that is on leaves its
  // list untouched, and one that is off fills it. With lsConvertContains off, for example, both
  // sets and lists are skipped for the contains facts.
  DomainConverterSettings settings;
  if (!p.get(param::lsConvertContains)) settings.contains = {kind::kSet, kind::kList};
  if (!p.get(param::lsConvertIntervalStart)) settings.intervalStart = {kind::kInterval};
  if (!p.get(param::lsConvertIntervalEnd)) settings.intervalEnd = {kind::kInterval};
  if (!p.get(param::lsConvertIntervalLength)) settings.intervalLength = {kind::kInterval};
  if (!p.get(param::lsConvertIntervalPresence)) settings.intervalPresence = {kind::kInterval};
  return settings;
}

// One pass of the local-search plan.
constexpr std::array<Switched, 9> kLocalSearchPass = {{
    {&param::pivotPatternEnabled, A::PivotDetector},
    {&param::findPureFunArrayEnabled, A::PureFunArrayFinder},
    {&param::findAdjSumEnabled, A::ListAdjSumExtractor},
    {&param::findAdjSumEnabled, A::ListAdjSumFinder},
    {&param::findAdjSumEnabled, A::ListAdjSumBoundCalculator},
    {&param::findStocksEnabled, A::StockFinder},
    {&param::duplicatesRemoverEnabled, A::DuplicatesRemover},
    {&param::lambdaDuplicatesRemoverEnabled, A::LambdaDuplicatesRemover},
    {&param::nodeRemoverEnabled, A::NodeRemover},
}};

}  // namespace

// The action must be a declared enumerator, because the index is not checked. The view refers to a
// string literal and stays valid for the whole program.
std::string_view actionName(PreprocessingAction action) noexcept {
  return kActionNames[static_cast<std::size_t>(action)];
}

PreprocessingPlan commonPreprocessingPlan(const BParameters& parameters) {
  PreprocessingPlan plan;
  if (!parameters.get(param::preprocessingEnabled)) return plan;
  // A count of 0 or less skips the loop and leaves the plan empty. With 2, the whole sequence is
  // appended twice, so the normal form that opens the second pass reads what the first one left.
  const std::int32_t passes = parameters.get(param::nbPreprocessingPasses);
  const std::uint32_t nbThreads = threadsOf(parameters);
  for (std::int32_t i = 0; i < passes; ++i) {
    for (const Switched& entry : kCommonPass) appendEntry(entry, parameters, nbThreads, plan);
  }
  return plan;
}

// Asks neither preprocessingEnabled nor the number of passes, so the warnings get their plan even
// when the common one is empty. It is never empty itself, since its bounds group is appended
// unconditionally.
PreprocessingPlan warningsPreprocessingPlan(const BParameters& parameters) {
  PreprocessingPlan plan;
  const std::uint32_t nbThreads = threadsOf(parameters);
  // The entries of a common pass before its bounds-calculator group, without
  // the boolean-product finder; then a group of its own.
  for (const Switched& entry : kCommonPass) {
    // Moving a row of the table across the bounds-calculator entry therefore changes this plan as
    // well as the common one.
    if (entry.action == A::BoundsCalculator) break;
    if (entry.action != A::BooleanProductFinder) appendEntry(entry, parameters, nbThreads, plan);
  }
  plan.push_back(warningsBoundsGroup(parameters));
  return plan;
}

// Builds three stretches: steps for interval nodes, planned once; the table's pass, repeated; and
// a tail, planned once. A pass count of 0 removes only the middle one, while preprocessingEnabled
// turned off empties the plan.
PreprocessingPlan localSearchPreprocessingPlan(const BParameters& parameters, bool intervalNodes) {
  PreprocessingPlan plan;
  const BParameters& p = parameters;
  if (!p.get(param::preprocessingEnabled)) return plan;
  if (intervalNodes) {
    // The 2 is fixed here rather than read from a parameter; the common pass gives the same action
    // its default settings through settingsOf.
    if (p.get(param::findTwinsEnabled)) plan.push_back(PlannedAction{A::TwinFinder, TwinFinderSettings{2}, {}});
    if (p.get(param::rangeParentsSimplifierEnabled)) {
      plan.push_back(planned(A::RangeParentsSimplifier, p, 0));
      // Depends on the range-parents switch alone: unlike in the common pass,
      // findCumulativesEnabled is not asked.
      plan.push_back(planned(A::CumulativeFinder, p, 0));
      if (p.get(param::narySimplifierEnabled)) plan.push_back(planned(A::NArySimplifier, p, 0));
      if (p.get(param::findUnariesEnabled)) plan.push_back(planned(A::UnaryFinder, p, 0));
    }
    if (p.get(param::findStatesEnabled)) plan.push_back(planned(A::StateFinder, p, 0));
  }
  const std::int32_t passes = p.get(param::nbPreprocessingPasses);
  const std::uint32_t nbThreads = threadsOf(p);
  for (std::int32_t i = 0; i < passes; ++i) {
    for (const Switched& entry : kLocalSearchPass) {
      // Dereferences the switch without a null test, so every row of this table must name a
      // parameter. The three ListAdjSum rows share one and are therefore planned together or not
      // at all.
      if (p.get(*entry.parameter)) plan.push_back(planned(entry.action, p, nbThreads));
    }
  }
  // This action and the next two have no switch, so the plan holds at least these three once
  // preprocessing is enabled. The parameter preprocessBoolToInt does not remove this one; it
  // reaches it as a setting.
  plan.push_back(planned(A::VariableTypeSimplifier, p, nbThreads));
  plan.push_back(planned(A::NaturallyDefinedCalculator, p, nbThreads));
  // Built directly because settingsOf has no case for DomainConverter, so planned would give it no
  // settings and lose the skip lists.
  plan.push_back(PlannedAction{A::DomainConverter, localSearchDomainConversions(p), {}});
  // With interval nodes the same switch has already planned this action before the passes, so it
  // then appears twice in the plan.
  if (p.get(param::rangeParentsSimplifierEnabled)) plan.push_back(planned(A::RangeParentsSimplifier, p, 0));
  if (p.get(param::constraintifierEnabled)) plan.push_back(planned(A::Constraintifier, p, 0));
  // The rule detection reads the normal form of what the tail produced.
  if (p.get(param::normalFormEnabled)) plan.push_back(planned(A::NormalFormRewriter, p, 0));
  if (p.get(param::duplicatesRemoverEnabled)) plan.push_back(planned(A::DuplicatesRemover, p, nbThreads));
  // The pairing of inequalities reads the normal form, so it is planned here only if the rewriter
  // above was. In the common pass its own switch is enough.
  if (p.get(param::normalFormEnabled) && p.get(param::inequalityCoupleSimplifierEnabled)) {
    plan.push_back(planned(A::InequalityCoupleSimplifier, p, 0));
  }
  // Closes the plan, so the reorderer works on what all the other actions left.
  if (p.get(param::reordererEnabled)) plan.push_back(planned(A::Reorderer, p, 0));
  return plan;
}

}  // namespace vorlan
