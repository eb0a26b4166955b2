// The compiled steps of function arrays, arrays of arrays and array calls
// against the Dag's evaluation: random functions and random inputs (fixed
// seed). The same function array, array of arrays and array call built in
// the model over decisions and inside function bodies over parameters must
// hold the same values, element by element and NaN for NaN, and the same
// undefined flag. A failure prints the seed, the function and the inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/FunArrayModel.h"
#include "localsearch/kernel/arrays/NodeArrayFunction.h"
#include "localsearch/kernel/functions/NodeFunArray.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace node_fun_array_step_oracle_test {

using namespace testing_fun_array;

constexpr std::uint32_t kSeed = 1219;
constexpr std::uint32_t kListDomain = 7;

// The position of a text here is the family number used by the switch in instanceOf, so the two
// orders must agree. The test draws a family below the size of this list; a new text without its
// own case would be built as x mod 3 and logged under the wrong name.
const char* const kFamilies[] = {"10x + 1", "x + p", "max(x, p)", "(x + p) mod 4", "x mod 3"};

// The rows of one instance and the nodes the test compares.
struct Instance {
  std::vector<ModelRow> rows;
  // Positions in rows, filled in while instanceOf appends; the test uses them unchanged as node
  // numbers in the Dag.
  NodeIndex a = 0, b = 0, v = 0, list = 0;
  NodeIndex funArray = 0, pureFunArray = 0, call = 0, arrayFunArray = 0, chainedArrayFunArray = 0;
  NodeIndex g = 0, h = 0, c = 0;        // array functions: g(a, b, v), h(v), c(a, b, v)
  NodeIndex extend = 0;                 // the ExtendByElement row
  std::vector<NodeIndex> defParameters;  // da, db
  NodeIndex defRange = 0, defArrayFunArray = 0, defChained = 0;
};

Instance instanceOf(std::size_t family) {
  Instance in;
  std::vector<ModelRow>& rows = in.rows;
  // Returns the position of the new row. Children are given as such positions, so a row has to be
  // added before the rows that read it.
  const auto add = [&rows](ModelRow row) {
    rows.push_back(std::move(row));
    return static_cast<NodeIndex>(rows.size() - 1);
  };
  const auto constant = [&add](double c) { return add({kind::kConstant, kInt, c, c, {}, {}, c}); };
  const auto argument = [&add] { return add({kind::kFunArg, kInt, -kInf, kInf}); };
  in.a = add({kind::kInteger, kInt, -5, 10});
  in.b = add({kind::kInteger, kInt, -5, 10});
  in.v = add({kind::kInteger, kInt, -5, 5});
  in.list = add({kind::kList, kInt, 0, 0});
  // f
  const NodeIndex x = argument();
  const NodeIndex p = argument();
  NodeIndex body = 0;
  // Families 0 and 4 clear this flag because their bodies read x alone. The row of p is still
  // created, but f then does not list it as a parameter.
  bool two = true;
  switch (family) {
    case 0: body = add({kind::kScalarSum, kInt, -kInf, kInf, {x}, {10}, 1}); two = false; break;
    case 1: body = add({kind::kSum, kInt, -kInf, kInf, {x, p}}); break;
    case 2: body = add({kind::kMax, kInt, -kInf, kInf, {x, p}}); break;
    case 3: {
      const NodeIndex sum = add({kind::kSum, kInt, -kInf, kInf, {x, p}});
      body = add({kind::kModulo, kInt, -kInf, kInf, {sum, constant(4)}});
      break;
    }
    default: body = add({kind::kModulo, kInt, -kInf, kInf, {x, constant(3)}}); two = false; break;
  }
  // The last child of a function row is the body and those before it are the parameters. With one
  // parameter the arrays below still get v as third child, which f has no way to read.
  const NodeIndex f = two ? add({kind::kFunction, kInt, -kInf, kInf, {x, p, body}})
                          : add({kind::kFunction, kInt, -kInf, kInf, {x, body}});
  // In the model.
  const NodeIndex range = add({kind::kRange, kInt, -kInf, kInf, {in.a, in.b}});
  in.funArray = add({kind::kFunArray, kInt, -kInf, kInf, {range, f, in.v}});
  in.pureFunArray = add({kind::kPureFunArray, kInt, -kInf, kInf, {in.list, f, in.v}});
  // g(ga, gb, gv) = fun_array(range(ga, gb), f, gv)
  const NodeIndex ga = argument(), gb = argument(), gv = argument();
  const NodeIndex gRange = add({kind::kRange, kInt, -kInf, kInf, {ga, gb}});
  const NodeIndex gFunArray = add({kind::kFunArray, kInt, -kInf, kInf, {gRange, f, gv}});
  in.g = add({kind::kArrayFunction, kInt, -kInf, kInf, {ga, gb, gv, gFunArray}});
  // h(hv) = pure_fun_array(L, f, hv)
  const NodeIndex hv = argument();
  // The list is a decision of the model and not a parameter of h. Evaluating h must therefore pick
  // up the list of the current inputs although hv is its sole argument.
  const NodeIndex hPure = add({kind::kPureFunArray, kInt, -kInf, kInf, {in.list, f, hv}});
  in.h = add({kind::kArrayFunction, kInt, -kInf, kInf, {hv, hPure}});
  // call(g, a, b, v) in the model; c(ca, cb, cv) = call(g, ca, cb, cv)
  in.call = add({kind::kArrayFunCall, kInt, -kInf, kInf, {in.g, in.a, in.b, in.v}});
  const NodeIndex ca = argument(), cb = argument(), cv = argument();
  // c passes its parameters straight on to g, so for equal arguments it has to give the same array
  // as g, and as the array built directly in the model.
  const NodeIndex cCall = add({kind::kArrayFunCall, kInt, -kInf, kInf, {in.g, ca, cb, cv}});
  in.c = add({kind::kArrayFunction, kInt, -kInf, kInf, {ca, cb, cv, cCall}});
  // g2(y) = [y, f(y, y)]; g3(z, q) = extend(q, f(z, z)) from [7]
  const NodeIndex y = argument();
  // y stands for both the element and the previous value. For y = 3 the pair below is [3, 6] with
  // x + p and [3, 31] with 10x + 1.
  const NodeIndex fy = two ? add({kind::kScalarFunCall, kInt, -kInf, kInf, {f, y, y}})
                           : add({kind::kScalarFunCall, kInt, -kInf, kInf, {f, y}});
  const NodeIndex pair = add({kind::kArray, kInt, -kInf, kInf, {y, fy}});
  const NodeIndex g2 = add({kind::kArrayFunction, kInt, -kInf, kInf, {y, pair}});
  const NodeIndex z = argument();
  const NodeIndex q = add({kind::kArrayFunArg, kInt, -kInf, kInf});
  const NodeIndex fz = two ? add({kind::kScalarFunCall, kInt, -kInf, kInf, {f, z, z}})
                           : add({kind::kScalarFunCall, kInt, -kInf, kInf, {f, z}});
  // The kSort kind just fills the row. The test installs an ExtendByElement handler on this node
  // while the Dag is built, which is why the index is kept in the instance.
  in.extend = add({kind::kSort, kInt, -kInf, kInf, {q, fz}});
  const NodeIndex g3 = add({kind::kArrayFunction, kInt, -kInf, kInf, {z, q, in.extend}});
  const NodeIndex initial = add({kind::kConstArray, kInt, -kInf, kInf, {}, {7}});
  in.arrayFunArray = add({kind::kArrayFunArray, kInt, -kInf, kInf, {range, g2}});
  // g3 takes the previous array as q and so needs a starting array as third child; g2 has no such
  // parameter and gets two children.
  in.chainedArrayFunArray = add({kind::kArrayFunArray, kInt, -kInf, kInf, {range, g3, initial}});
  // The same two over range(da, db), compiled from definitions.
  const NodeIndex da = argument(), db = argument();
  in.defParameters = {da, db};
  in.defRange = add({kind::kRange, kInt, -kInf, kInf, {da, db}});
  // Both definitions share g2, g3 and the starting array with the model's nodes and differ in the
  // range alone, so a difference in the results points at the compiled steps.
  in.defArrayFunArray = add({kind::kArrayFunArray, kInt, -kInf, kInf, {in.defRange, g2}});
  in.defChained = add({kind::kArrayFunArray, kInt, -kInf, kInf, {in.defRange, g3, initial}});
  return in;
}

// The compiled function of a definition over (da, db) with one root.
CompiledSubDagFunction* compiledRoot(Dag& dag, const Instance& in, NodeIndex root) {
  SubDagFunctionDefinition definition;
  definition.parameters = in.defParameters;
  definition.roots = {root};
  // The range precedes the root because the root reads it, and rootEnds closes the root after
  // these two entries. The hash is taken from the parameters and roots, so those must be filled in
  // first.
  definition.order = {in.defRange, root};
  definition.rootEnds = {2};
  definition.outputs = {root};
  definition.hash = SubDagFunctionDefinition::hashOf(definition.parameters, definition.roots);
  return dag.subDagContext().getOrCompileSubDagFunction(definition);
}

// The arrays a compiled array-of-arrays root left in its output.
const UndefinableVector<UndefinableVector<double>>& arraysOf(CompiledSubDagFunction& f, const double* args) {
  // args must hold two values, in the order da, db of the definition.
  f.bindArguments(args, 2);
  UndefinableVector<double> numbers;
  f.evaluateArray(numbers, nullptr);  // runs the steps; the output holds arrays, not numbers
  const auto* view = static_cast<const CollectionData<UndefinableVector<double>>*>(f.outputSlot(0).collection());
  // This is a reference to the vector behind the output slot and not a copy, so the caller
  // compares it before it runs the same function again.
  return *view->vectorFields().vector;
}

bool sameVector(const UndefinableVector<double>& a, const std::vector<double>& values, bool undefined) {
  // When both sides are undefined the values are not compared: what an undefined array still holds
  // does not matter.
  return a.undefined == undefined && (undefined || sameArrays(a.values, values));
}

std::string arraysText(const std::vector<UndefinableVector<double>>& arrays) {
  std::ostringstream os;
  os << "[";
  for (const auto& a : arrays) os << (a.undefined ? "undefined" : testing_fun_array::textOf(a.values)) << " ";
  os << "]";
  return os.str();
}

// The size is compared first so that the index stays valid in both lists. An undefined inner array
// matches another undefined one whatever its values.
bool sameArrayLists(const std::vector<UndefinableVector<double>>& a, const std::vector<UndefinableVector<double>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].undefined != b[i].undefined) return false;
    if (!a[i].undefined && !testing_fun_array::sameArrays(a[i].values, b[i].values)) return false;
  }
  return true;
}

TEST(NodeFunArrayStepOracleTest, CompiledStepsEqualTheDagEvaluationOnRandomInputs) {
  // The standard fixes the sequence of mt19937, and the draws below use plain remainders, so they
  // repeat from run to run. The order made by std::shuffle may still differ between standard
  // libraries.
  std::mt19937 random(kSeed);
  std::uint32_t definedChecks = 0;
  for (int r = 0; r < 40; ++r) {
    const std::size_t family = random() % std::size(kFamilies);
    const Instance in = instanceOf(family);
    const NodeIndex extend = in.extend;
    // The callback returns true for the one node it has given a handler and false for the others.
    // It captures a copy of the index.
    Context ctx = contextOf(in.rows, kListDomain, {}, [extend](Dag& dag, NodeIndex node) {
      if (node != extend) return false;
      dag.emplaceHandler<ExtendByElement>(node);
      return true;
    });
    Dag& dag = *ctx.dag;
    SubDagEvaluationContext& context = dag.subDagContext();
    // Compiled once per round and then run on 25 pairs of bounds, so values left over from an
    // earlier pair would show up as a difference.
    CompiledSubDagFunction* defArrays = compiledRoot(dag, in, in.defArrayFunArray);
    CompiledSubDagFunction* defChained = compiledRoot(dag, in, in.defChained);
    for (int k = 0; k < 25; ++k) {
      const auto bound = [&random] {
        // One bound in ten is NaN, which makes the range undefined; the others lie in -2 .. 7. The
        // inner cast comes before the subtraction because the draw is unsigned and 0 - 2 would
        // wrap around.
        return random() % 10 == 0 ? kNaN : static_cast<double>(static_cast<int>(random() % 10) - 2);
      };
      const double a = bound();
      const double b = bound();
      const double v = static_cast<double>(static_cast<int>(random() % 7) - 3);
      std::vector<std::int64_t> list;
      // Keeps each of 0 .. 6 with even odds. After the shuffle the list has no duplicates, is in
      // arbitrary order and is sometimes empty.
      for (std::int64_t e = 0; e < kListDomain; ++e) {
        if (random() % 2 == 0) list.push_back(e);
      }
      std::shuffle(list.begin(), list.end(), random);
      std::ostringstream log;
      log << "seed " << kSeed << " round " << r << " f = " << kFamilies[family] << " a = " << a << " b = " << b
          << " v = " << v << " list [" << textOf(std::vector<double>(list.begin(), list.end())) << "]";
      // The three scalars are set before commitList, and no other commit follows: the committed
      // values read below must already reflect a, b and v as well as the list.
      dag.setScalarValue(in.a, a);
      dag.setScalarValue(in.b, b);
      dag.setScalarValue(in.v, v);
      testing_adj_sum::commitList(dag, in.list, list);

      const auto& funArray = static_cast<const NodeFunArray&>(dag.handler(in.funArray));
      // The order is that of the parameters of g, which c shares, so one argument array serves
      // both.
      const double args[] = {a, b, v};
      UndefinableVector<double> compiled;
      context.bindArguments(in.g, args, 3)->evaluateArray(compiled, nullptr);
      ASSERT_TRUE(sameVector(compiled, funArray.committedValues(), funArray.committedUndefined()))
          << log.str() << "\ncompiled " << textOf(compiled.values) << ", Dag "
          << textOf(funArray.committedValues());
      context.bindArguments(in.c, args, 3)->evaluateArray(compiled, nullptr);
      ASSERT_TRUE(sameVector(compiled, funArray.committedValues(), funArray.committedUndefined())) << log.str();
      const auto& call = static_cast<const NodeArrayFunCall&>(dag.handler(in.call));
      ASSERT_TRUE(sameVector(compiled, call.committedValues(), call.committedUndefined())) << log.str();

      const auto& pure = static_cast<const NodePureFunArray&>(dag.handler(in.pureFunArray));
      context.bindArguments(in.h, &v, 1)->evaluateArray(compiled, nullptr);
      ASSERT_TRUE(sameVector(compiled, pure.committedValues(), pure.committedUndefined()))
          << log.str() << "\ncompiled " << textOf(compiled.values) << ", Dag " << textOf(pure.committedValues());

      const double bounds[] = {a, b};
      // Pairs the model's node with the function compiled for the same g2 or g3, so one loop body
      // checks the plain and the chained array of arrays.
      for (const auto& [model, function] :
           {std::pair{in.arrayFunArray, defArrays}, std::pair{in.chainedArrayFunArray, defChained}}) {
        const auto& arrays = static_cast<const NodeArrayFunArray&>(dag.handler(model));
        const auto& result = arraysOf(*function, bounds);
        ASSERT_EQ(result.undefined, arrays.committedUndefined()) << log.str();
        ASSERT_TRUE(sameArrayLists(result.values, arrays.committedValues()))
            << log.str() << "\ncompiled " << arraysText(result.values) << ", Dag "
            << arraysText(arrays.committedValues());
      }
      definedChecks += funArray.committedUndefined() || funArray.committedValues().empty() ? 0 : 1;
    }
  }
  // Guards against a test that passes by comparing empty or undefined arrays. Of 1000 inputs about
  // 0.9 * 0.9 * 0.45 = 36 percent should have defined bounds with a < b, roughly 365, so 300
  // leaves room for chance.
  EXPECT_GT(definedChecks, 300u);
}

}  // namespace node_fun_array_step_oracle_test
}  // namespace vorlan
