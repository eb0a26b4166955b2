// One register function per operator family; the registry calls them all,
// once, when the first descriptor is looked up.
#pragma once

namespace vorlan {

class OperatorRegistry;

void registerArithmeticOperators(OperatorRegistry& registry);       // sum sub prod max min abs dist div mod
void registerMathOperators(OperatorRegistry& registry);             // ceil floor round sqrt log exp pow cos sin tan
void registerLogicalOperators(OperatorRegistry& registry);          // eq neq geq leq gt lt iif not and or xor
void registerArrayArithmeticOperators(OperatorRegistry& registry);  // scalar piecewise
void registerCollectionQueryOperators(OperatorRegistry& registry);  // count indexOf contains find partition disjoint cover
void registerSetAlgebraOperators(OperatorRegistry& registry);       // union intersection distinct sort
void registerIntervalOperators(OperatorRegistry& registry);         // start end length presence hull
void registerDecisionOperators(OperatorRegistry& registry);         // bool float int interval optionalInterval list set const constArray
void registerArrayOperators(OperatorRegistry& registry);            // array at stepArray
void registerFunctionOperators(OperatorRegistry& registry);         // externalFunction call lambdaFunction argument range

}  // namespace vorlan
