// Checked casts and shape recognisers over the engine objects'
// classification codes: which variable is the end of which interval, which
// objective is a maximum, which boolean says that a task is late, which
// term is a tardiness.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {
class SFloatSetSumExpr;
class SFloatVar;
class SFloatVarProxyCastInteger;
class SFloatVarProxyCstPlus;
class SFloatVarProxyMinus;
class SFloatVarProxyPosCstTimes;
class SIntegerBoolVar;
class SIntegerEnumVar;
class SIntegerSetSumExpr;
class SIntegerVar;
class SIntegerVarProxyCstMinus;
class SIntegerVarProxyCstPlus;
class SIntegerVarProxyIntervalEnd;
class SIntegerVarProxyIntervalStart;
class SIntegerVarProxyPosCstTimes;
class SIntervalVar;
class SObject;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

// Each answers its argument when it matches (null in, null out).
SIntegerVar* asIntegerVar(SObject* object);
SFloatVar* asFloatVar(SObject* object);
SIntervalVar* asIntervalVar(SObject* object);
SIntegerBoolVar* asIntegerBoolVar(SObject* object);
SIntegerEnumVar* asIntegerEnumVar(SObject* object);
SIntegerVarProxyPosCstTimes* asIntegerVarProxyPosCstTimes(SObject* object);
SIntegerVarProxyCstMinus* asIntegerVarProxyCstMinus(SObject* object);
SFloatVarProxyPosCstTimes* asFloatVarProxyPosCstTimes(SObject* object);
SFloatVarProxyMinus* asFloatVarProxyMinus(SObject* object);
SIntegerSetSumExpr* asIntegerSetSumExpr(SObject* object);
SFloatSetSumExpr* asFloatSetSumExpr(SObject* object);
// x + c over an integer variable, an integer variable seen as a float, and
// x + c over a float variable.
SIntegerVarProxyCstPlus* asIntegerVarProxyCstPlus(SObject* object);
SFloatVarProxyCastInteger* asFloatVarProxyCastInteger(SObject* object);
SFloatVarProxyCstPlus* asFloatVarProxyCstPlus(SObject* object);
// The start and the end of an interval seen as integers.
SIntegerVarProxyIntervalStart* asIntegerVarProxyIntervalStart(SObject* object);
SIntegerVarProxyIntervalEnd* asIntegerVarProxyIntervalEnd(SObject* object);

// v is the result of an integer maximum over a set: its operands.
bool integerMaxOperands(SVar* v, std::vector<SVar*>& out);
// v is the result of a float maximum over a set: its operands.
bool floatMaxOperands(SVar* v, std::vector<SVar*>& out);
// The interval whose completion v is: its end, or the start of an interval
// of length 0.
bool completionInterval(SVar* v, SIntervalVar*& out);
// The value of an integer or float constant.
bool constantValue(SVar* v, double& out);
// b is true exactly when end(interval) > k.
bool lateIndicator(SVar* b, SIntervalVar*& interval, std::int64_t& k);
// v is max(0, end(interval) - k), or end(interval) - k where that can
// never be negative.
bool tardinessTerm(SVar* v, SIntervalVar*& interval, std::int64_t& k);

}  // namespace vorlan::scheduling
