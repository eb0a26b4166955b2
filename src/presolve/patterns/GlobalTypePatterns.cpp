// The catalogue of global type patterns. All objects live in this one
// translation unit, so they are constructed in the order they are defined
// here and destroyed in reverse at exit; the catalogue table at the end
// holds only addresses and literals and is constant-initialised.
#include "presolve/patterns/GlobalTypePatterns.h"

#include <cstdint>
#include <vector>

#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace {

// Every type key typeKeyOf(type, sub) for a type `type` in ascending order
// and, within it, a sub value type in ascending order, where pred holds.
template <class Pred>
std::vector<std::uint16_t> typeKeysWhere(Pred pred) {
  // The result lists keys kind by kind, bool, int and float within each kind, so a predicate true
  // for two kinds and two sub value types gives four keys. The counter is a plain unsigned
  // integer, not a NodeKind, so the inclusive bound ends the loop even if kMaxNodeKind is the
  // largest value the kind type can hold.
  std::vector<std::uint16_t> keys;
  for (unsigned t = 0; t <= kMaxNodeKind; ++t)
    for (SubValueType s : {subvalue::kBool, subvalue::kInt, subvalue::kFloat})
      if (pred(static_cast<NodeKind>(t), s)) keys.push_back(typeKeyOf(static_cast<NodeKind>(t), s));
  return keys;
}

// Both ends belong to the range. The test rests on the numeric order of the kind codes: a kind
// added between two bounds used below joins that pattern without any edit here, and moving a bound
// changes what the pattern takes.
bool inRange(NodeKind k, NodeKind lo, NodeKind hi) noexcept { return k >= lo && k <= hi; }

// The node has an interval domain whose void range is exactly [0, 0].
bool certainlyPresent(const PNode& node) {
  // The pointer form of dynamic_cast gives null both for a node without a domain and for a domain
  // of another class. Either way presence is not established, so the answer is false and not an
  // error.
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
  if (domain == nullptr) return false;
  const DoubleInterval& v = domain->bounds().void_;
  // Both ends must be exactly 0. A void range of [0, 1] leaves the choice open and fails on hi,
  // [1, 1] fails on lo, and a NaN end fails as well because it compares unequal to everything.
  return v.lo == 0 && v.hi == 0;
}

// The kind comparison comes first, so the domain cast runs just for nodes of kind kInterval.
bool isPresentIntervalDecision(const PNode& node) { return node.type() == kind::kInterval && certainlyPresent(node); }

// Tests the value type derived from the kind in place of one kind, so any node whose kind yields
// an interval qualifies once its domain establishes presence. Every node accepted by the decision
// test above with an interval value type is accepted here too.
bool isPresentIntervalValued(const PNode& node) {
  return nodeValueTypeOf(node.type()) == NodeValueType::Interval && certainlyPresent(node);
}

using NodeTest = bool (*)(const PNode&);

}  // namespace

using namespace kind;

// --- One type each ---
const PTypePattern typeBoolean{{kBoolean}};
const PTypePattern typeInteger{{kInteger}};
// This is the kind kFloat, not the float sub value type. A float constant has kind kConstant and
// does not match; typeFloatConstant is the pattern for it.
const PTypePattern typeFloat{{kFloat}};
const PTypePattern typeAbs{{kAbs}};
const PTypePattern typeAnd{{kAnd}};
// Takes constants of every sub value type. A rule that needs integer arithmetic uses
// typeIntConstant, which leaves the float ones out.
const PTypePattern typeConstant{{kConstant}};
const PTypePattern typeDistance{{kDistance}};
const PTypePattern typeEq{{kEq}};
// The integer and double comparisons are separate kinds, so this does not match kDoubleGeq. A rule
// for both spellings needs typeNonStrictInequality or typeInequality, or two patterns.
const PTypePattern typeGeq{{kGeq}};
const PTypePattern typeGt{{kGt}};
const PTypePattern typeIf{{kIf}};
const PTypePattern typeLeq{{kLeq}};
const PTypePattern typeLt{{kLt}};
const PTypePattern typeMax{{kMax}};
const PTypePattern typeMin{{kMin}};
const PTypePattern typeModulo{{kModulo}};
const PTypePattern typeNeq{{kNeq}};
const PTypePattern typeNot{{kNot}};
const PTypePattern typeOr{{kOr}};
const PTypePattern typeProduct{{kProduct}};
const PTypePattern typeScalarMax{{kScalarMax}};
const PTypePattern typeScalarMin{{kScalarMin}};
const PTypePattern typeScalarSum{{kScalarSum}};
// Selects by kind alone, so float sums match as well. typeIntSum narrows this to the int sub value
// type.
const PTypePattern typeSum{{kSum}};
const PTypePattern typeIntervalEq{{kIntervalEq}};
const PTypePattern typeXor{{kXor}};
const PTypePattern typeArrayOfArrays{{kArrayOfArrays}};
const PTypePattern typeArray{{kArray}};
const PTypePattern typeConstArray{{kConstArray}};
// Takes the general indexing kind alone. Specialised kinds such as kAtInterval or kAtList do not
// match; typeAnyAt covers them together with kAt.
const PTypePattern typeAt{{kAt}};
// Matches exactly the nodes typeAt matches, but is a separate object with its own address and its
// own catalogue entry. Replacing it by a reference to typeAt would make the two indistinguishable
// by address.
const PTypePattern typeAt2{{kAt}};
const PTypePattern typeDoubleDivide{{kDoubleDivide}};
const PTypePattern typeDoubleEq{{kDoubleEq}};
const PTypePattern typeDoubleGeq{{kDoubleGeq}};
const PTypePattern typeDoubleGt{{kDoubleGt}};
const PTypePattern typeDoubleLeq{{kDoubleLeq}};
const PTypePattern typeDoubleLt{{kDoubleLt}};
const PTypePattern typeDoubleNeq{{kDoubleNeq}};
const PTypePattern typeDoubleCeil{{kDoubleCeil}};
const PTypePattern typeDoubleFloor{{kDoubleFloor}};
const PTypePattern typeDoubleRound{{kDoubleRound}};
const PTypePattern typeDoubleSqrt{{kDoubleSqrt}};
const PTypePattern typeDoubleLog{{kDoubleLog}};
const PTypePattern typeDoubleExp{{kDoubleExp}};
const PTypePattern typeDoublePow{{kDoublePow}};
const PTypePattern typeDoubleCos{{kDoubleCos}};
const PTypePattern typeDoubleSin{{kDoubleSin}};
const PTypePattern typeDoubleTan{{kDoubleTan}};
const PTypePattern typeStock{{kStock}};
const PTypePattern typePiecewise{{kPiecewise}};
const PTypePattern typeList{{kList}};
const PTypePattern typeSet{{kSet}};
// One of the two root kinds in addCollectionSizes: a count whose operand is a composite-valued
// group member has its bounds added to the graph.
const PTypePattern typeCount{{kCount}};
const PTypePattern typeIndexOf{{kIndexOf}};
const PTypePattern typePartition{{kPartition}};
const PTypePattern typeDisjoint{{kDisjoint}};
const PTypePattern typeFunction{{kFunction}};
const PTypePattern typeIntervalFunction{{kIntervalFunction}};
const PTypePattern typeFunArg{{kFunArg}};
const PTypePattern typeRange{{kRange}};
const PTypePattern typeFunSum{{kFunSum}};
const PTypePattern typeAggregateSum{{kAggregateSum}};
const PTypePattern typeListAdjSum{{kListAdjSum}};
const PTypePattern typeFunProduct{{kFunProduct}};
const PTypePattern typeFunMin{{kFunMin}};
const PTypePattern typeAggregateMin{{kAggregateMin}};
const PTypePattern typeFunMax{{kFunMax}};
const PTypePattern typeAggregateMax{{kAggregateMax}};
const PTypePattern typeFunAnd{{kFunAnd}};
const PTypePattern typeFunOr{{kFunOr}};
const PTypePattern typeFunXor{{kFunXor}};
// Takes kFunArray and no neighbouring kind. typeAnyFunArray spans a range of codes starting at
// this one, and typeIntFunArray adds kPureFunArray but restricts the sub value type.
const PTypePattern typeFunArray{{kFunArray}};
const PTypePattern typeScalarFunCall{{kScalarFunCall}};
const PTypePattern typeIntervalFunCall{{kIntervalFunCall}};
const PTypePattern typeContains{{kContains}};
const PTypePattern typeFamilyContains{{kFamilyContains}};
const PTypePattern typeIntervalContains{{kIntervalContains}};
const PTypePattern typeExternal{{kExternal}};
const PTypePattern typeExternalEval{{kExternalEval}};
const PTypePattern typeArrayExternal{{kArrayExternal}};
const PTypePattern typeArrayExternalEval{{kArrayExternalEval}};
const PTypePattern typeBlackBox{{kBlackBox}};
const PTypePattern typeBlackBoxEval{{kBlackBoxEval}};
const PTypePattern typeArrayBlackBox{{kArrayBlackBox}};
const PTypePattern typeArrayBlackBoxEval{{kArrayBlackBoxEval}};
const PTypePattern typeCover{{kCover}};
const PTypePattern typeFind{{kFind}};
const PTypePattern typeCollectionFamily{{kCollectionFamily}};
const PTypePattern typeSort{{kSort}};
// kAtScalarArray is also the lower end of the code range in typeSpecialisedAt and typeAnyAt, whose
// upper end is kAtSet. Renumbering either kind changes those two patterns, while this one stays
// the same.
const PTypePattern typeAtScalarArray{{kAtScalarArray}};
const PTypePattern typeAtArrayOfArrays{{kAtArrayOfArrays}};
const PTypePattern typeAtList{{kAtList}};
const PTypePattern typeAtSet{{kAtSet}};
const PTypePattern typeCompactArray{{kCompactArray}};
const PTypePattern typeFunCumulative{{kFunCumulative}};
// Says nothing about presence: an interval decision that may be void matches too.
// nonVoidIntervalDecision adds the test on the void range.
const PTypePattern typeInterval{{kInterval}};
const PTypePattern typeStart{{kStart}};
const PTypePattern typeEnd{{kEnd}};
// The counterpart of typeCount in addCollectionSizes, for a length node whose operand is a
// composite-valued group member.
const PTypePattern typeLength{{kLength}};
const PTypePattern typeBefore{{kBefore}};
const PTypePattern typeAtInterval{{kAtInterval}};
// A second object for the same kind as typeAtInterval, with a distinct address, in the same way as
// typeAt2.
const PTypePattern typeAtInterval2{{kAtInterval}};
const PTypePattern typeIntervalArray{{kIntervalArray}};
const PTypePattern typePresence{{kPresence}};
const PTypePattern typeFunDistinct{{kFunDistinct}};
const PTypePattern typeDistinct{{kDistinct}};
const PTypePattern typeIntersection{{kIntersection}};
// Equivalent to typeIntersection in what it matches, yet a separate object and catalogue entry.
const PTypePattern typeIntersection2{{kIntersection}};
const PTypePattern typeIntervalIntersection{{kIntervalIntersection}};
const PTypePattern typeHull{{kHull}};
const PTypePattern typeFunHull{{kFunHull}};
const PTypePattern typeUnion{{kUnion}};

// --- Several types, selected by a predicate on the type code ---
const PTypePattern typeConstOrCompactArray{
    typesWhere([](NodeKind k) { return k == kConstArray || k == kCompactArray; })};
// Relies on the decision kinds it is to take having the lowest codes, with kFloat the last of
// them. A kind numbered at or below kFloat becomes a decision for every rule using this pattern.
const PTypePattern typeDecision{typesWhere([](NodeKind k) { return k <= kFloat; })};
// The strict comparison is the whole difference from typeDecision: kFloat itself drops out and
// every lower code stays.
const PTypePattern typeIntDecision{typesWhere([](NodeKind k) { return k < kFloat; })};
const PTypePattern typeAnyFunction{typesWhere([](NodeKind k) { return inRange(k, kFunction, kIntervalFunction); })};
// Covers the two operand-list sums. Sums over functions, aggregates and list neighbours have kinds
// of their own and do not match.
const PTypePattern typeAnySum{typesWhere([](NodeKind k) { return k == kScalarSum || k == kSum; })};
// The range from kGeq to kDoubleLt also spans kinds that are not inequalities, so kIf and the
// block from kMax to kDoubleEq are cut out. Two stretches remain: the codes from kGeq up to kMax,
// without kIf, and those after kDoubleEq up to kDoubleLt. A kind inserted in either stretch would
// be taken for an inequality unless it is excluded here.
const PTypePattern typeInequality{
    typesWhere([](NodeKind k) { return inRange(k, kGeq, kDoubleLt) && k != kIf && !inRange(k, kMax, kDoubleEq); })};
// Names its four kinds one by one, so unlike typeInequality it does not depend on the numbering.
// The strict kinds kGt, kLt, kDoubleGt and kDoubleLt are absent.
const PTypePattern typeNonStrictInequality{
    typesWhere([](NodeKind k) { return k == kGeq || k == kLeq || k == kDoubleGeq || k == kDoubleLeq; })};
const PTypePattern typeAtListOrSet{typesWhere([](NodeKind k) { return k == kAtList || k == kAtSet; })};
const PTypePattern typeListOrSet{typesWhere([](NodeKind k) { return k == kList || k == kSet; })};
const PTypePattern typeAnyArrayOfArrays{
    typesWhere([](NodeKind k) { return k == kArrayOfArrays || k == kAtArrayOfArrays; })};
// The same two kinds as the default table pattern of AtDeepPattern, which builds its own object
// for them. A change to one set does not reach the other.
const PTypePattern typeAnyIntervalArray{
    typesWhere([](NodeKind k) { return k == kIntervalArray || k == kAtIntervalArray; })};
// Every kind here is also in typeAnyAt, which adds kAt. The two predicates are written out
// separately, so a new specialised indexing kind outside the range must be added to both.
const PTypePattern typeSpecialisedAt{typesWhere(
    [](NodeKind k) { return inRange(k, kAtScalarArray, kAtSet) || k == kAtInterval || k == kAtIntervalArray; })};
// seedWithAtOperands uses this as its root: the first two operands of each match, the array and
// its first index, seed the node group. An indexing kind left out here seeds nothing, and with no
// seed at all detectAtGraph commits the graph and returns early.
const PTypePattern typeAnyAt{typesWhere([](NodeKind k) {
  return k == kAt || inRange(k, kAtScalarArray, kAtSet) || k == kAtInterval || k == kAtIntervalArray;
})};
const PTypePattern typeAnyFunArray{typesWhere([](NodeKind k) { return inRange(k, kFunArray, kArrayFunArray); })};
// Defined by exclusion, so a value type added later counts as composite unless it is ruled out
// here. In addCollectionSizes it selects both the group members whose size range is recorded and
// the permitted operands of count and length nodes.
const PTypePattern typeCompositeValued{typesWhere([](NodeKind k) {
  const NodeValueType v = nodeValueTypeOf(k);
  return v != NodeValueType::Scalar && v != NodeValueType::Function;
})};
// The seven aggregate kinds are named singly. Their counterparts over functions, such as kFunSum
// and kFunMin, are different kinds and do not match.
const PTypePattern typeAggregate{typesWhere([](NodeKind k) {
  return k == kAggregateSum || k == kAggregateProduct || k == kAggregateMin || k == kAggregateMax ||
         k == kAggregateAnd || k == kAggregateOr || k == kAggregateXor;
})};
// The set is whatever isCollectionScanKind accepts when this object is constructed, so membership
// is changed in that function and not here.
const PTypePattern typeCollectionScan{typesWhere([](NodeKind k) { return isCollectionScanKind(k); })};
// The listed kind is the excluded one. Constant arrays have the kind kConstArray, not kConstant,
// so they still match.
const PNotTypePattern typeNotConstant{{kConstant}};

// --- Type and sub value type ---
const PTypeAndSubValueTypePattern typeIntFunArg{
    {typeKeyOf(kFunArg, subvalue::kBool), typeKeyOf(kFunArg, subvalue::kInt)}};
// Integer here includes bool: both keys are listed, and a rule using this pattern must be ready
// for either. The patterns below that list the int key alone do not accept bool nodes.
const PTypeAndSubValueTypePattern typeIntConstant{
    {typeKeyOf(kConstant, subvalue::kBool), typeKeyOf(kConstant, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntConstArray{
    {typeKeyOf(kConstArray, subvalue::kBool), typeKeyOf(kConstArray, subvalue::kInt)}};
// The comparison with kFloat relies on bool and int being numbered below it. The result is four
// keys: kConstArray and kCompactArray, each with bool and int.
const PTypeAndSubValueTypePattern typeIntConstOrCompactArray{typeKeysWhere(
    [](NodeKind k, SubValueType s) { return (k == kConstArray || k == kCompactArray) && s < subvalue::kFloat; })};
// Tests the kind and sub value type, as isLookedThroughLookup does, but not the table kind or the
// number of operands. A match is therefore not enough to look through the lookup.
const PTypeAndSubValueTypePattern typeIntAt{{typeKeyOf(kAt, subvalue::kBool), typeKeyOf(kAt, subvalue::kInt)}};

// --- Interval values ---
const PValueTypePattern valueTypeInterval{{NodeValueType::Interval}};
// The predicate is passed as a plain function pointer and does the whole selection. A node passes
// when it is an interval decision whose void range is [0, 0], so an optional interval is rejected
// until its domain is narrowed to that.
const PAndPattern nonVoidIntervalDecision{PTrueFilter{},
                                          PLambdaPatternWithoutMatcher<NodeTest>{&isPresentIntervalDecision}};
// Wider than nonVoidIntervalDecision in the kinds it takes, with the same condition on the domain:
// an interval-valued expression without an IntervalDomain fails even if its operands are all
// present.
const PAndPattern nonVoidIntervalValued{PTrueFilter{},
                                        PLambdaPatternWithoutMatcher<NodeTest>{&isPresentIntervalValued}};

// --- More types with sub value types ---
const PTypeAndSubValueTypePattern typeIntCompactArray{
    {typeKeyOf(kCompactArray, subvalue::kInt), typeKeyOf(kCompactArray, subvalue::kBool)}};
const PTypeAndSubValueTypePattern typeIntCompactArraySum{
    {typeKeyOf(kCompactArraySum, subvalue::kInt), typeKeyOf(kCompactArraySum, subvalue::kBool)}};
const PTypeAndSubValueTypePattern typeIntCompactArrayMin{
    {typeKeyOf(kCompactArrayMin, subvalue::kInt), typeKeyOf(kCompactArrayMin, subvalue::kBool)}};
const PTypeAndSubValueTypePattern typeIntCompactArrayMax{
    {typeKeyOf(kCompactArrayMax, subvalue::kInt), typeKeyOf(kCompactArrayMax, subvalue::kBool)}};
// The logical reductions list the bool key alone, whereas the sum, minimum and maximum above take
// int and bool.
const PTypeAndSubValueTypePattern typeBoolCompactArrayAnd{{typeKeyOf(kCompactArrayAnd, subvalue::kBool)}};
const PTypeAndSubValueTypePattern typeBoolCompactArrayOr{{typeKeyOf(kCompactArrayOr, subvalue::kBool)}};
const PTypeAndSubValueTypePattern typeIntArray{{typeKeyOf(kArray, subvalue::kInt), typeKeyOf(kArray, subvalue::kBool)}};
// Just the int key: a sum of sub value type bool or float does not match. The product and scalar
// sum patterns below follow the same rule.
const PTypeAndSubValueTypePattern typeIntSum{{typeKeyOf(kSum, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntProduct{{typeKeyOf(kProduct, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntScalarSum{{typeKeyOf(kScalarSum, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntIf{{typeKeyOf(kIf, subvalue::kBool), typeKeyOf(kIf, subvalue::kInt)}};
// The same two keys as typeIntAt in a separate object, so a pattern can refer to either one by its
// own address.
const PTypeAndSubValueTypePattern typeIntAt2{{typeKeyOf(kAt, subvalue::kBool), typeKeyOf(kAt, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntFunction{
    {typeKeyOf(kFunction, subvalue::kBool), typeKeyOf(kFunction, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntFunSum{{typeKeyOf(kFunSum, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntFunMin{{typeKeyOf(kFunMin, subvalue::kInt)}};
const PTypeAndSubValueTypePattern typeIntFunMax{{typeKeyOf(kFunMax, subvalue::kInt)}};
// Two kinds times two sub value types give four keys. Dropping the kPureFunArray pair would leave
// just the integer part of typeFunArray.
const PTypeAndSubValueTypePattern typeIntFunArray{
    {typeKeyOf(kFunArray, subvalue::kBool), typeKeyOf(kFunArray, subvalue::kInt),
     typeKeyOf(kPureFunArray, subvalue::kBool), typeKeyOf(kPureFunArray, subvalue::kInt)}};
// Disjoint from typeIntConstant: that one holds the bool and int keys of kConstant, this one the
// float key. No constant matches both.
const PTypeAndSubValueTypePattern typeFloatConstant{{typeKeyOf(kConstant, subvalue::kFloat)}};
const PTypeAndSubValueTypePattern typeFloatConstArray{{typeKeyOf(kConstArray, subvalue::kFloat)}};
const PTypeAndSubValueTypePattern typeFloatScalarSum{{typeKeyOf(kScalarSum, subvalue::kFloat)}};
// Complements typeIntAt within the kind kAt. isLookedThroughLookup rejects these nodes because
// their sub value type is float.
const PTypeAndSubValueTypePattern typeFloatAt{{typeKeyOf(kAt, subvalue::kFloat)}};
const PTypeAndSubValueTypePattern typeFloatIf{{typeKeyOf(kIf, subvalue::kFloat)}};
const PTypeAndSubValueTypePattern typeFloatProduct{{typeKeyOf(kProduct, subvalue::kFloat)}};

namespace {

// Entries are written by hand in the order of the definitions, and nothing checks that a string
// agrees with the object beside it or that a new pattern has been listed. The addresses are valid
// from the start, but the objects behind them are not usable until their constructors have run, so
// an initialiser in another translation unit must not match through them.
constexpr GlobalTypePattern kCatalogue[] = {
    {"typeBoolean", &typeBoolean},
    {"typeInteger", &typeInteger},
    {"typeFloat", &typeFloat},
    {"typeAbs", &typeAbs},
    {"typeAnd", &typeAnd},
    {"typeConstant", &typeConstant},
    {"typeDistance", &typeDistance},
    {"typeEq", &typeEq},
    {"typeGeq", &typeGeq},
    {"typeGt", &typeGt},
    {"typeIf", &typeIf},
    {"typeLeq", &typeLeq},
    {"typeLt", &typeLt},
    {"typeMax", &typeMax},
    {"typeMin", &typeMin},
    {"typeModulo", &typeModulo},
    {"typeNeq", &typeNeq},
    {"typeNot", &typeNot},
    {"typeOr", &typeOr},
    {"typeProduct", &typeProduct},
    {"typeScalarMax", &typeScalarMax},
    {"typeScalarMin", &typeScalarMin},
    {"typeScalarSum", &typeScalarSum},
    {"typeSum", &typeSum},
    {"typeIntervalEq", &typeIntervalEq},
    {"typeXor", &typeXor},
    {"typeArrayOfArrays", &typeArrayOfArrays},
    {"typeArray", &typeArray},
    {"typeConstArray", &typeConstArray},
    {"typeAt", &typeAt},
    {"typeAt2", &typeAt2},
    {"typeDoubleDivide", &typeDoubleDivide},
    {"typeDoubleEq", &typeDoubleEq},
    {"typeDoubleGeq", &typeDoubleGeq},
    {"typeDoubleGt", &typeDoubleGt},
    {"typeDoubleLeq", &typeDoubleLeq},
    {"typeDoubleLt", &typeDoubleLt},
    {"typeDoubleNeq", &typeDoubleNeq},
    {"typeDoubleCeil", &typeDoubleCeil},
    {"typeDoubleFloor", &typeDoubleFloor},
    {"typeDoubleRound", &typeDoubleRound},
    {"typeDoubleSqrt", &typeDoubleSqrt},
    {"typeDoubleLog", &typeDoubleLog},
    {"typeDoubleExp", &typeDoubleExp},
    {"typeDoublePow", &typeDoublePow},
    {"typeDoubleCos", &typeDoubleCos},
    {"typeDoubleSin", &typeDoubleSin},
    {"typeDoubleTan", &typeDoubleTan},
    {"typeStock", &typeStock},
    {"typePiecewise", &typePiecewise},
    {"typeList", &typeList},
    {"typeSet", &typeSet},
    {"typeCount", &typeCount},
    {"typeIndexOf", &typeIndexOf},
    {"typePartition", &typePartition},
    {"typeDisjoint", &typeDisjoint},
    {"typeFunction", &typeFunction},
    {"typeIntervalFunction", &typeIntervalFunction},
    {"typeFunArg", &typeFunArg},
    {"typeRange", &typeRange},
    {"typeFunSum", &typeFunSum},
    {"typeAggregateSum", &typeAggregateSum},
    {"typeListAdjSum", &typeListAdjSum},
    {"typeFunProduct", &typeFunProduct},
    {"typeFunMin", &typeFunMin},
    {"typeAggregateMin", &typeAggregateMin},
    {"typeFunMax", &typeFunMax},
    {"typeAggregateMax", &typeAggregateMax},
    {"typeFunAnd", &typeFunAnd},
    {"typeFunOr", &typeFunOr},
    {"typeFunXor", &typeFunXor},
    {"typeFunArray", &typeFunArray},
    {"typeScalarFunCall", &typeScalarFunCall},
    {"typeIntervalFunCall", &typeIntervalFunCall},
    {"typeContains", &typeContains},
    {"typeFamilyContains", &typeFamilyContains},
    {"typeIntervalContains", &typeIntervalContains},
    {"typeExternal", &typeExternal},
    {"typeExternalEval", &typeExternalEval},
    {"typeArrayExternal", &typeArrayExternal},
    {"typeArrayExternalEval", &typeArrayExternalEval},
    {"typeBlackBox", &typeBlackBox},
    {"typeBlackBoxEval", &typeBlackBoxEval},
    {"typeArrayBlackBox", &typeArrayBlackBox},
    {"typeArrayBlackBoxEval", &typeArrayBlackBoxEval},
    {"typeCover", &typeCover},
    {"typeFind", &typeFind},
    {"typeCollectionFamily", &typeCollectionFamily},
    {"typeSort", &typeSort},
    {"typeAtScalarArray", &typeAtScalarArray},
    {"typeAtArrayOfArrays", &typeAtArrayOfArrays},
    {"typeAtList", &typeAtList},
    {"typeAtSet", &typeAtSet},
    {"typeCompactArray", &typeCompactArray},
    {"typeFunCumulative", &typeFunCumulative},
    {"typeInterval", &typeInterval},
    {"typeStart", &typeStart},
    {"typeEnd", &typeEnd},
    {"typeLength", &typeLength},
    {"typeBefore", &typeBefore},
    {"typeAtInterval", &typeAtInterval},
    {"typeAtInterval2", &typeAtInterval2},
    {"typeIntervalArray", &typeIntervalArray},
    {"typePresence", &typePresence},
    {"typeFunDistinct", &typeFunDistinct},
    {"typeDistinct", &typeDistinct},
    {"typeIntersection", &typeIntersection},
    {"typeIntersection2", &typeIntersection2},
    {"typeIntervalIntersection", &typeIntervalIntersection},
    {"typeHull", &typeHull},
    {"typeFunHull", &typeFunHull},
    {"typeUnion", &typeUnion},
    {"typeConstOrCompactArray", &typeConstOrCompactArray},
    {"typeDecision", &typeDecision},
    {"typeIntDecision", &typeIntDecision},
    {"typeAnyFunction", &typeAnyFunction},
    {"typeAnySum", &typeAnySum},
    {"typeInequality", &typeInequality},
    {"typeNonStrictInequality", &typeNonStrictInequality},
    {"typeAtListOrSet", &typeAtListOrSet},
    {"typeListOrSet", &typeListOrSet},
    {"typeAnyArrayOfArrays", &typeAnyArrayOfArrays},
    {"typeAnyIntervalArray", &typeAnyIntervalArray},
    {"typeSpecialisedAt", &typeSpecialisedAt},
    {"typeAnyAt", &typeAnyAt},
    {"typeAnyFunArray", &typeAnyFunArray},
    {"typeCompositeValued", &typeCompositeValued},
    {"typeAggregate", &typeAggregate},
    {"typeCollectionScan", &typeCollectionScan},
    {"typeNotConstant", &typeNotConstant},
    {"typeIntFunArg", &typeIntFunArg},
    {"typeIntConstant", &typeIntConstant},
    {"typeIntConstArray", &typeIntConstArray},
    {"typeIntConstOrCompactArray", &typeIntConstOrCompactArray},
    {"typeIntAt", &typeIntAt},
    {"valueTypeInterval", &valueTypeInterval},
    {"nonVoidIntervalDecision", &nonVoidIntervalDecision},
    {"nonVoidIntervalValued", &nonVoidIntervalValued},
    {"typeIntCompactArray", &typeIntCompactArray},
    {"typeIntCompactArraySum", &typeIntCompactArraySum},
    {"typeIntCompactArrayMin", &typeIntCompactArrayMin},
    {"typeIntCompactArrayMax", &typeIntCompactArrayMax},
    {"typeBoolCompactArrayAnd", &typeBoolCompactArrayAnd},
    {"typeBoolCompactArrayOr", &typeBoolCompactArrayOr},
    {"typeIntArray", &typeIntArray},
    {"typeIntSum", &typeIntSum},
    {"typeIntProduct", &typeIntProduct},
    {"typeIntScalarSum", &typeIntScalarSum},
    {"typeIntIf", &typeIntIf},
    {"typeIntAt2", &typeIntAt2},
    {"typeIntFunction", &typeIntFunction},
    {"typeIntFunSum", &typeIntFunSum},
    {"typeIntFunMin", &typeIntFunMin},
    {"typeIntFunMax", &typeIntFunMax},
    {"typeIntFunArray", &typeIntFunArray},
    {"typeFloatConstant", &typeFloatConstant},
    {"typeFloatConstArray", &typeFloatConstArray},
    {"typeFloatScalarSum", &typeFloatScalarSum},
    {"typeFloatAt", &typeFloatAt},
    {"typeFloatIf", &typeFloatIf},
    {"typeFloatProduct", &typeFloatProduct},
};

}  // namespace

// The span views the static table without copying it, so it stays valid for the whole run and
// callers own nothing. Iteration follows the table order.
std::span<const GlobalTypePattern> globalTypePatterns() noexcept { return kCatalogue; }

}  // namespace vorlan
