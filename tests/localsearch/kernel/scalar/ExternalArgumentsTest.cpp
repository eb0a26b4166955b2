/*
 * Checks how node values and raw arrays of doubles become the typed argument list handed to
 * external functions. Scalars and intervals go through argumentsOf, which builds a small model and
 * converts one node with addFromNode; undefined collections need a handler written here, since the
 * state is set by hand. The last tests feed addFromValues directly with values and their type
 * bytes. Across them the tests pin the tag chosen, the integer conversion and the form an
 * undefined value takes.
 */
#include "localsearch/kernel/scalar/ExternalArguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/ExternalModel.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "model/BArguments.h"

namespace vorlan {
namespace external_arguments_test {

using namespace testing_external;

// The argument list of one node of a model whose last row is an integer
// decision (the objective).
BDynamicArguments argumentsOf(const std::vector<ModelRow>& rows, NodeIndex node) {
  // The decision goes last so that the rows passed in keep their indices and `node` still names
  // the intended one. The model is local and gone when the list is read; the callers ask for
  // scalars and intervals and compare them by value.
  std::vector<ModelRow> all = rows;
  all.push_back({kind::kInteger, kInt, 0, 1});
  Model m(all, {});
  BDynamicArguments arguments;
  addFromNode(arguments, *m.dag, node);
  return arguments;
}

struct ScalarCase {
  std::uint8_t valueType;
  double value;
  PublicType tag;
  std::int64_t integer;  // for Bool and Int
  double real;           // for Double
};

TEST(ExternalArgumentsTest, AScalarArrivesWithTheTagOfItsValueTypeAndItsIntegerConversion) {
  // An integer-typed 0 or 1 takes the Bool tag, and other integers take Int. Fractions are cut
  // toward zero, so -2.9 gives -2. NaN maps to kIntMin, and large negative values stop at kIntMin
  // + 1, which keeps them distinct from an undefined value.
  const std::vector<ScalarCase> cases = {
      {kInt, 1, PublicType::Bool, 1, 0},
      {kBool, 0, PublicType::Bool, 0, 0},
      {kInt, 2, PublicType::Int, 2, 0},
      {kInt, -1, PublicType::Int, -1, 0},
      {kInt, 2.9, PublicType::Int, 2, 0},
      {kInt, -2.9, PublicType::Int, -2, 0},
      {kInt, kNaN, PublicType::Int, kIntMin, 0},
      {kInt, 1e300, PublicType::Int, kIntMax, 0},
      {kInt, -1e300, PublicType::Int, kIntMin + 1, 0},
      {kFloat, 0.5, PublicType::Double, 0, 0.5},
      // A float stays a float, also when it is integral, 0 or 1.
      {kFloat, 1, PublicType::Double, 0, 1},
      {kFloat, 2, PublicType::Double, 0, 2},
  };
  for (const ScalarCase& c : cases) {
    const BDynamicArguments a = argumentsOf({{kind::kConstant, c.valueType, -kInf, kInf, {}, {}, c.value}}, 0);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_EQ(a.type(0), c.tag) << c.value;
    // Only the getter that fits the tag is called; Bool entries are read through getInt like Int
    // ones.
    if (c.tag == PublicType::Double) {
      EXPECT_EQ(a.getDouble(0), c.real) << c.value;
    } else {
      EXPECT_EQ(a.getInt(0), c.integer) << c.value;
    }
  }
}

TEST(ExternalArgumentsTest, AnIntervalArrivesAsItsBoundsAndAnAbsentOneAsZeroMinusOne) {
  struct IntervalCase {
    double start;
    double end;
    BInterval expected;
  };
  // Only an end below the start makes the interval absent. NaN is not above 4, so that interval
  // keeps its end and has its start converted to kIntMin, as a scalar NaN is.
  const std::vector<IntervalCase> cases = {
      {3, 5, {3, 5}},
      {3, 3, {3, 3}},      // present and empty
      {5, 3, {0, -1}},     // absent
      {kNaN, 4, {kIntMin, 4}},  // undefined, not absent
  };
  for (const IntervalCase& c : cases) {
    // The bounds are nodes 0 and 1, and the range over them is node 2, the one converted.
    const BDynamicArguments a = argumentsOf({{kind::kConstant, kInt, -kInf, kInf, {}, {}, c.start},
                                             {kind::kConstant, kInt, -kInf, kInf, {}, {}, c.end},
                                             {kind::kRange, kInt, -kInf, kInf, {0, 1}}},
                                            2);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_EQ(a.type(0), PublicType::Interval);
    EXPECT_EQ(a.getInterval(0), c.expected) << c.start << " " << c.end;
  }
}

// A list or set whose value is undefined: an undefinable vector with its
// flag set, shown through a Vector view.
class UndefinedCollection final : public NodeIndexable<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // The view is built from the address of values_, which is a member so that the vector lives as
  // long as the handler showing it.
  void init(Dag&, NodeIndex) override {
    values_.undefined = true;
    view_.copyFrom(CollectionData<double>::ofVector(VectorFields<double>{&values_}));
  }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }

private:
  UndefinableVector<double> values_;
};

TEST(ExternalArgumentsTest, AnUndefinedListOrSetArrivesAsAnArrayEntryWithoutObject) {
  for (const NodeKind k : {kind::kList, kind::kSet}) {
    const auto kernel = kernelOf({{k, kInt, 0, 0}, {kind::kInteger, kInt, 0, 1}}, {});
    Dag dag(*kernel);
    // Node 0 gets its handler by hand in place of the usual one for its kind. Its undefined flag
    // is set in init, so the engine is initialized before the node is converted.
    dag.emplaceHandler<UndefinedCollection>(0);
    createNode(dag, 1);
    dag.commitEngine().initialize(dag);
    BDynamicArguments a;
    addFromNode(a, dag, 0);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_EQ(a.type(0), PublicType::Array) << static_cast<int>(k);
    // The tag still says Array; the null pointer is what tells an undefined collection from an
    // empty one.
    EXPECT_EQ(a.getArray(0), nullptr);
    EXPECT_TRUE(isUndefinedArgument(a, 0));
  }
}

TEST(ExternalArgumentsTest, RawValuesSkipTheEntriesOfOtherTypeBytes) {
  struct ValuesCase {
    std::vector<double> values;
    std::vector<std::uint8_t> types;
    std::vector<std::string> expected;
  };
  // Bytes 0 and 1 lead to the integer conversion, where 1 and 0 print with prefix 1 and -1 with
  // prefix 2; byte 2 keeps the double. Entries with bytes 3 and 5 are dropped: {3, 7, 0.5} with
  // {1, 5, 2} loses the 7 and yields two arguments.
  const std::vector<ValuesCase> cases = {
      {{3, 7, 0.5}, {1, 5, 2}, {"2:3", "4:0.500000"}},
      {{1, 0, -1}, {0, 1, 1}, {"1:1", "1:0", "2:-1"}},
      {{kNaN, 2}, {1, 2}, {"2:" + std::to_string(kIntMin), "4:2.000000"}},
      {{4}, {3}, {}},
      {{}, {}, {}},
  };
  for (const ValuesCase& c : cases) {
    BDynamicArguments a;
    addFromValues(a, c.values.data(), c.values.data() + c.values.size(), c.types.data());
    std::vector<std::string> seen;
    for (std::uint32_t i = 0; i < a.count(); ++i) seen.push_back(describeArgument(a, i));
    EXPECT_EQ(seen, c.expected);
    // Room is reserved for every input value, even when entries are dropped: {4} with byte 3 adds
    // nothing but still leaves a capacity of at least 1.
    EXPECT_GE(a.values().capacity(), c.values.size());
  }
}

TEST(ExternalArgumentsTest, RawValuesAreAppendedAfterTheEntriesAlreadyThere) {
  BDynamicArguments a;
  a.addDouble(1.5);
  const double values[] = {8, 9};
  const std::uint8_t types[] = {1, 2};
  addFromValues(a, values, values + 2, types);
  ASSERT_EQ(a.count(), 3u);
  EXPECT_EQ(describeArgument(a, 0), "4:1.500000");
  EXPECT_EQ(describeArgument(a, 1), "2:8");
  EXPECT_EQ(describeArgument(a, 2), "4:9.000000");
}

}  // namespace external_arguments_test
}  // namespace vorlan
