// The global type patterns: a fixed catalogue of process-wide, read-only
// patterns that recognise a node by its type, by its type together with its
// sub value type, or by the value class of its type. Rules copy them into
// their pattern trees (the composite constructors take them by constant
// reference) instead of assembling kind tests of their own; the comparison
// patterns may also call them directly.
//
// Every object is built during static initialisation, in one translation
// unit and in the order declared here, and is never modified afterwards, so
// any number of threads may read them concurrently once main has started.
// No static initialiser elsewhere may refer to them.
//
// Lists keep the order in which they were built: the order given for the
// literal lists, ascending type code for those selected by a predicate.
// A name with the suffix 2 is a distinct object whose list equals that of
// the name without it.
#pragma once

#include <span>

#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

// --- One type each ---
extern const PTypePattern typeBoolean;
extern const PTypePattern typeInteger;
extern const PTypePattern typeFloat;
extern const PTypePattern typeAbs;
extern const PTypePattern typeAnd;
extern const PTypePattern typeConstant;
extern const PTypePattern typeDistance;
extern const PTypePattern typeEq;
extern const PTypePattern typeGeq;
extern const PTypePattern typeGt;
extern const PTypePattern typeIf;
extern const PTypePattern typeLeq;
extern const PTypePattern typeLt;
extern const PTypePattern typeMax;
extern const PTypePattern typeMin;
extern const PTypePattern typeModulo;
extern const PTypePattern typeNeq;
extern const PTypePattern typeNot;
extern const PTypePattern typeOr;
extern const PTypePattern typeProduct;
extern const PTypePattern typeScalarMax;
extern const PTypePattern typeScalarMin;
extern const PTypePattern typeScalarSum;
extern const PTypePattern typeSum;
extern const PTypePattern typeIntervalEq;
extern const PTypePattern typeXor;
extern const PTypePattern typeArrayOfArrays;
extern const PTypePattern typeArray;
extern const PTypePattern typeConstArray;
extern const PTypePattern typeAt;
extern const PTypePattern typeAt2;
extern const PTypePattern typeDoubleDivide;
extern const PTypePattern typeDoubleEq;
extern const PTypePattern typeDoubleGeq;
extern const PTypePattern typeDoubleGt;
extern const PTypePattern typeDoubleLeq;
extern const PTypePattern typeDoubleLt;
extern const PTypePattern typeDoubleNeq;
extern const PTypePattern typeDoubleCeil;
extern const PTypePattern typeDoubleFloor;
extern const PTypePattern typeDoubleRound;
extern const PTypePattern typeDoubleSqrt;
extern const PTypePattern typeDoubleLog;
extern const PTypePattern typeDoubleExp;
extern const PTypePattern typeDoublePow;
extern const PTypePattern typeDoubleCos;
extern const PTypePattern typeDoubleSin;
extern const PTypePattern typeDoubleTan;
extern const PTypePattern typeStock;
extern const PTypePattern typePiecewise;
extern const PTypePattern typeList;
extern const PTypePattern typeSet;
extern const PTypePattern typeCount;
extern const PTypePattern typeIndexOf;
extern const PTypePattern typePartition;
extern const PTypePattern typeDisjoint;
extern const PTypePattern typeFunction;
extern const PTypePattern typeIntervalFunction;
extern const PTypePattern typeFunArg;
extern const PTypePattern typeRange;
extern const PTypePattern typeFunSum;
extern const PTypePattern typeAggregateSum;
extern const PTypePattern typeListAdjSum;
extern const PTypePattern typeFunProduct;
extern const PTypePattern typeFunMin;
extern const PTypePattern typeAggregateMin;
extern const PTypePattern typeFunMax;
extern const PTypePattern typeAggregateMax;
extern const PTypePattern typeFunAnd;
extern const PTypePattern typeFunOr;
extern const PTypePattern typeFunXor;
extern const PTypePattern typeFunArray;
extern const PTypePattern typeScalarFunCall;
extern const PTypePattern typeIntervalFunCall;
extern const PTypePattern typeContains;
extern const PTypePattern typeFamilyContains;
extern const PTypePattern typeIntervalContains;
extern const PTypePattern typeExternal;
extern const PTypePattern typeExternalEval;
extern const PTypePattern typeArrayExternal;
extern const PTypePattern typeArrayExternalEval;
extern const PTypePattern typeBlackBox;
extern const PTypePattern typeBlackBoxEval;
extern const PTypePattern typeArrayBlackBox;
extern const PTypePattern typeArrayBlackBoxEval;
extern const PTypePattern typeCover;
extern const PTypePattern typeFind;
extern const PTypePattern typeCollectionFamily;
extern const PTypePattern typeSort;
extern const PTypePattern typeAtScalarArray;
extern const PTypePattern typeAtArrayOfArrays;
extern const PTypePattern typeAtList;
extern const PTypePattern typeAtSet;
extern const PTypePattern typeCompactArray;
extern const PTypePattern typeFunCumulative;
extern const PTypePattern typeInterval;
extern const PTypePattern typeStart;
extern const PTypePattern typeEnd;
extern const PTypePattern typeLength;
extern const PTypePattern typeBefore;
extern const PTypePattern typeAtInterval;
extern const PTypePattern typeAtInterval2;
extern const PTypePattern typeIntervalArray;
extern const PTypePattern typePresence;
extern const PTypePattern typeFunDistinct;
extern const PTypePattern typeDistinct;
extern const PTypePattern typeIntersection;
extern const PTypePattern typeIntersection2;
extern const PTypePattern typeIntervalIntersection;
extern const PTypePattern typeHull;
extern const PTypePattern typeFunHull;
extern const PTypePattern typeUnion;

// --- Several types, selected by a predicate on the type code ---
extern const PTypePattern typeConstOrCompactArray;  // const_array, compact_array
extern const PTypePattern typeDecision;             // boolean, integer, float
extern const PTypePattern typeIntDecision;          // boolean, integer
extern const PTypePattern typeAnyFunction;          // function, array_function, interval_function
extern const PTypePattern typeAnySum;               // scalar_sum, sum
extern const PTypePattern typeInequality;           // geq, gt, leq, lt and their double_ forms
extern const PTypePattern typeNonStrictInequality;  // geq, leq, double_geq, double_leq
extern const PTypePattern typeAtListOrSet;          // at_list, at_set
extern const PTypePattern typeListOrSet;            // list, set
extern const PTypePattern typeAnyArrayOfArrays;     // array_of_arrays, at_array_of_arrays
extern const PTypePattern typeAnyIntervalArray;     // interval_array, at_interval_array
extern const PTypePattern typeSpecialisedAt;        // the seven specialised at_ kinds
extern const PTypePattern typeAnyAt;                // at and the seven specialised at_ kinds
extern const PTypePattern typeAnyFunArray;          // fun_array, pure_fun_array, array_fun_array
extern const PTypePattern typeCompositeValued;      // value class array, list, set or interval
extern const PTypePattern typeAggregate;            // the seven aggregate_ reductions
extern const PTypePattern typeCollectionScan;       // every type isCollectionScanKind accepts
extern const PNotTypePattern typeNotConstant;       // every type but constant

// --- Type and sub value type; Int: boolean and integer, or integer alone ---
extern const PTypeAndSubValueTypePattern typeIntFunArg;
extern const PTypeAndSubValueTypePattern typeIntConstant;
extern const PTypeAndSubValueTypePattern typeIntConstArray;
extern const PTypeAndSubValueTypePattern typeIntConstOrCompactArray;
extern const PTypeAndSubValueTypePattern typeIntAt;

// --- Interval values ---
extern const PValueTypePattern valueTypeInterval;
// An interval decision, resp. any interval-valued node, whose domain says it
// is certainly present (void range exactly [0, 0]). Neither matches in a
// graph that holds no domains.
extern const PAndPattern nonVoidIntervalDecision;
extern const PAndPattern nonVoidIntervalValued;

// --- More types with sub value types; Bool: boolean alone, Float: float ---
extern const PTypeAndSubValueTypePattern typeIntCompactArray;
extern const PTypeAndSubValueTypePattern typeIntCompactArraySum;
extern const PTypeAndSubValueTypePattern typeIntCompactArrayMin;
extern const PTypeAndSubValueTypePattern typeIntCompactArrayMax;
extern const PTypeAndSubValueTypePattern typeBoolCompactArrayAnd;
extern const PTypeAndSubValueTypePattern typeBoolCompactArrayOr;
extern const PTypeAndSubValueTypePattern typeIntArray;
extern const PTypeAndSubValueTypePattern typeIntSum;
extern const PTypeAndSubValueTypePattern typeIntProduct;
extern const PTypeAndSubValueTypePattern typeIntScalarSum;
extern const PTypeAndSubValueTypePattern typeIntIf;
extern const PTypeAndSubValueTypePattern typeIntAt2;
extern const PTypeAndSubValueTypePattern typeIntFunction;
extern const PTypeAndSubValueTypePattern typeIntFunSum;
extern const PTypeAndSubValueTypePattern typeIntFunMin;
extern const PTypeAndSubValueTypePattern typeIntFunMax;
extern const PTypeAndSubValueTypePattern typeIntFunArray;
extern const PTypeAndSubValueTypePattern typeFloatConstant;
extern const PTypeAndSubValueTypePattern typeFloatConstArray;
extern const PTypeAndSubValueTypePattern typeFloatScalarSum;
extern const PTypeAndSubValueTypePattern typeFloatAt;
extern const PTypeAndSubValueTypePattern typeFloatIf;
extern const PTypeAndSubValueTypePattern typeFloatProduct;

// One catalogue entry: the object's name and the object.
struct GlobalTypePattern {
  const char* name;
  const PPattern* pattern;
};

// Every object above, in construction order. The table itself is constant
// data, usable at any time; the objects it points to are ready once static
// initialisation is over.
std::span<const GlobalTypePattern> globalTypePatterns() noexcept;

}  // namespace vorlan
