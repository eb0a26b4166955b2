// The translation of external calls: an external_eval node over integer,
// float and interval arguments becomes one external expression whose result
// is present within the function's declared bounds and whose evaluator calls
// the host once the arguments are fixed; a call without arguments is
// evaluated once, at closing; an array argument, or a function without data,
// leaves the call untranslated.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/BArguments.h"
#include "model/BNativeFunctionData.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExternalExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_external_test {

// The host: records its calls' arguments and answers their integer sum
// (the double ones and the interval starts counted too).
struct Host {
  // One entry is added per evaluation, so the size of this vector is the number of times the host
  // ran.
  std::vector<std::string> calls;
};

// The user pointer must be the Host given to the function data, since it is cast back without a
// check. Each argument is logged as a type letter followed by its value, and the entries are
// separated by spaces.
std::int64_t sumHost(BSolver*, const BArguments* arguments, void* user) {
  std::string text;
  std::int64_t sum = 0;
  for (std::uint32_t i = 0; i < arguments->count(); ++i) {
    if (i > 0) text += " ";
    switch (arguments->type(i)) {
      case PublicType::Bool:
        text += "b" + std::to_string(arguments->getInt(i));
        sum += arguments->getInt(i);
        break;
      case PublicType::Int:
        text += "i" + std::to_string(arguments->getInt(i));
        sum += arguments->getInt(i);
        break;
      case PublicType::Double:
        text += "d" + std::to_string(arguments->getDouble(i));
        // The cast drops the fraction, so 2.5 adds 2 to the sum.
        sum += static_cast<std::int64_t>(arguments->getDouble(i));
        break;
      case PublicType::Interval:
        text += "a" + arguments->getInterval(i).toString();
        // Only the start counts towards the sum: [3, 5) adds 3.
        sum += arguments->getInterval(i).start;
        break;
      default: text += "?"; break;
    }
  }
  static_cast<Host*>(user)->calls.push_back(text);
  return sum;
}

// The translator takes the slot by reference and is declared after the condenser and the model, so
// it is destroyed before them.
struct Harness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;
  Host host;
  BExternalFunctionData<std::int64_t> data{nullptr, &host, 0};

  Harness() {
    translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, STranslatorSettings{});
    data.setFunction(sumHost);
  }
  SModel& m() { return *slot; }

  // Without data the node still carries its bounds, and only the function pointer is null, which
  // isolates that one cause of refusal.
  PNode function(bool withData, std::int64_t lo, std::int64_t hi) {
    const PNode f = dag.addNode(kind::kExternal, subvalue::kInt);
    auto* set = dynamic_cast<NativeDataSet<std::int64_t>*>(f.dataSet());
    EXPECT_NE(set, nullptr);
    // EXPECT_NE records a failure but does not return, so the null case still has to be guarded
    // before the writes.
    if (set != nullptr) {
      set->function = withData ? &data : nullptr;
      set->bounds = {lo, hi};
      set->failable = false;
    }
    return f;
  }
  // The function is operand 0 and the arguments follow in call order.
  PNode call(PNode f, const std::vector<PNode>& arguments) {
    const PNode n = dag.addNode(kind::kExternalEval, subvalue::kInt);
    n.addOperand(f);
    for (const PNode a : arguments) n.addOperand(a);
    return n;
  }
  // Recording the engine variable on the node lets a call use it directly as an argument, without
  // the decision node being built first.
  template <class V>
  PNode decision(NodeKind k, SubValueType s, V* v) {
    const PNode n = dag.addNode(k, s);
    translator->recordNodeObject(n, v);
    return n;
  }
};

}  // namespace stranslator_external_test

TEST(STranslatorExternalTest, ACallBecomesAnExternalExpressionOverItsArguments) {
  stranslator_external_test::Harness h;
  SIntegerVar* x = h.m().createIntegerVar(false, 0, 5);
  SFloatVar* y = h.m().createFloatVar(false, 0, 4);
  SIntervalVar* a = h.m().createIntervalVar(false, 0, 10, 2, 12, 2, 2);
  const PNode call = h.call(h.function(true, 0, 100), {h.decision(kind::kInteger, subvalue::kInt, x),
                                                       h.decision(kind::kFloat, subvalue::kFloat, y),
                                                       h.decision(kind::kInterval, subvalue::kInt, a)});
  EXPECT_TRUE(h.translator->scheduleOperands(call));
  ASSERT_TRUE(h.translator->buildNode(call));
  auto* r = dynamic_cast<SIntegerVar*>(h.translator->engineObjectOf(call));
  ASSERT_NE(r, nullptr);
  auto* e = dynamic_cast<SExternalIntegerExprImpl*>(r->definingExpression());
  ASSERT_NE(e, nullptr);
  // The function operand is not among the arguments, and their order is that of the call.
  EXPECT_EQ(e->arguments, (std::vector<SVar*>{x, y, a}));
  EXPECT_TRUE(r->isPresent());
  // These are the bounds declared on the function. The arguments' own domains would give a sum of
  // at most 5 + 4 + 10 = 19.
  EXPECT_EQ(r->getMin(), 0);
  EXPECT_EQ(r->getMax(), 100);
  h.m().close();
  ASSERT_EQ(h.m().rootFlags & SModel::kRootInconsistent, 0);
  EXPECT_TRUE(h.host.calls.empty());
  // The arguments are fixed one at a time, and the host must stay silent while the interval is
  // still open.
  x->setRange(1, 1);
  y->setRange(2.5, 2.5);
  EXPECT_TRUE(h.host.calls.empty());
  // The length is fixed at 2, so a start of 3 also fixes the end at 5, which completes the
  // arguments and triggers the call.
  a->setStartRange(3, 3);
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_EQ(h.host.calls, (std::vector<std::string>{"b1 d2.500000 a[3, 5)"}));
  // The host's answer fixes the result: 1 + 2 + 3 = 6.
  EXPECT_EQ(r->getMin(), 6);
  EXPECT_EQ(r->getMax(), 6);
}

TEST(STranslatorExternalTest, ACallWithoutArgumentsIsEvaluatedOnceAtClosing) {
  stranslator_external_test::Harness h;
  const PNode call = h.call(h.function(true, -10, 10), {});
  EXPECT_TRUE(h.translator->scheduleOperands(call));
  ASSERT_TRUE(h.translator->buildNode(call));
  auto* r = dynamic_cast<SIntegerVar*>(h.translator->engineObjectOf(call));
  ASSERT_NE(r, nullptr);
  h.m().close();
  EXPECT_EQ(h.host.calls, (std::vector<std::string>{""}));
  // With no arguments the host's loop never runs and the sum stays 0, which lies within the
  // declared -10 to 10.
  EXPECT_EQ(r->getMin(), 0);
  EXPECT_EQ(r->getMax(), 0);
  // Propagating again from scratch must keep the result without asking the host a second time.
  ASSERT_TRUE(h.m().propagateFromScratch(false));
  EXPECT_EQ(h.host.calls.size(), 1u);
}

TEST(STranslatorExternalTest, AnArrayArgumentOrAFunctionWithoutDataLeavesTheCallUntranslated) {
  {
    stranslator_external_test::Harness h;
    const PNode array = h.dag.addNode(kind::kConstArray, subvalue::kInt);
    const PNode call = h.call(h.function(true, 0, 10), {array});
    // Both steps refuse the array, and the refused call ends up with no engine object recorded.
    EXPECT_FALSE(h.translator->scheduleOperands(call));
    EXPECT_FALSE(h.translator->buildNode(call));
    EXPECT_FALSE(h.translator->hasNodeObject(call));
  }
  {
    stranslator_external_test::Harness h;
    SIntegerVar* x = h.m().createIntegerVar(false, 0, 5);
    // Counted after x is created, so any growth could only come from the refused call.
    const std::size_t before = h.m().objects.size();
    const PNode call = h.call(h.function(false, 0, 10), {h.decision(kind::kInteger, subvalue::kInt, x)});
    EXPECT_FALSE(h.translator->buildNode(call));
    EXPECT_EQ(h.m().objects.size(), before);
  }
}

}  // namespace vorlan
