/*
 * Checks the views through which array, list, set and interval nodes reach code outside the
 * solver. Some tests go the whole way: CallModel builds a model with one external call, and its
 * host function records in Seen what it was handed. The others skip the call and read a node
 * through addFromNode or the ValueSource factories. In each, node values are set on the Dag first,
 * and the checks then tell views that read in place from views that are filled on first use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/scalar/ExternalArguments.h"
#include "localsearch/kernel/ExternalModel.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDynamicArray.h"

namespace vorlan {
namespace value_source_views_test {

using namespace testing_external;

// What the host saw of its one argument.
struct Seen {
  PublicType type = PublicType::None;
  std::string text;
  bool lazy = false;
  bool filledOnEntry = false;
};

// Rows, then f (an integer external function) and the call f(argument),
// then the objective. The host reads the argument unless `read` is false.
struct CallModel {
  // The host lambda captures `this`, so a CallModel has to stay at the address where it was built.
  // `rows` and `structures` are taken by value because the body appends to them.
  CallModel(std::vector<ModelRow> rows, NodeIndex argument, std::vector<Structured> structures, bool read = true)
      : host([this, read](const BArguments& a) -> std::int64_t {
          seen.type = a.type(0);
          if (a.type(0) == PublicType::Collection && a.getCollection(0) != nullptr) {
            const auto* lazyView = dynamic_cast<const BLazyCollection*>(a.getCollection(0));
            seen.lazy = lazyView != nullptr;
            // Sampled before describeArgument below, because reading the collection is what fills
            // a lazy view.
            seen.filledOnEntry = lazyView != nullptr && lazyView->filled();
          }
          if (read) seen.text = describeArgument(a, 0);
          // The && guards the dereference: `lazy` is true just when the same cast succeeded above.
          // For other arguments the flag ends up false.
          lastLazyFilled = seen.lazy && dynamic_cast<const BLazyCollection*>(a.getCollection(0))->filled();
          return 0;
        }) {
    // f is the index of the row about to be appended. With one row given, f is 1, the call is 2
    // and the objective is 3.
    f = static_cast<NodeIndex>(rows.size());
    rows.push_back({kind::kExternal, kInt, -kInf, kInf});
    call = f + 1;
    rows.push_back({kind::kExternalEval, kInt, -kInf, kInf, {f, argument}});
    rows.push_back({kind::kInteger, kInt, 0, 1});
    // The lower bound kIntMin + 1 leaves kIntMin out of the function's range; that value is what
    // an undefined integer element reads as.
    structures.push_back({f, scalarFunction<std::int64_t>(host.data(), kIntMin + 1, kIntMax, false)});
    model = std::make_unique<Model>(rows, std::move(structures));
  }

  Dag& dag() const { return *model->dag; }
  // Evaluates the call again in a move of its own (committed).
  void reevaluate() {
    // What the host records lives in `seen`, outside the Dag, so it is still there to check after
    // the handler's rollback.
    dag().handler(call).evaluate(dag(), call);
    dag().handler(call).rollback(dag(), call);
  }

  Seen seen;
  bool lastLazyFilled = false;
  // Declared before `model`, so it is destroyed after it: the function structure in the model was
  // given host.data().
  ScalarHost<std::int64_t> host;
  NodeIndex f = 0;
  NodeIndex call = 0;
  std::unique_ptr<Model> model;
};

TEST(ValueSourceViewsTest, AListArrivesAsAGetterCollectionOfItsCountAndValuesInListOrder) {
  CallModel m({{kind::kList, kInt, 0, 0}}, 0, structuresOf(Structured{0, collectionDecision<NodeListStructure>(0, 5)}));
  Dag& dag = m.dag();
  const std::vector<double> list = {3, 1, 2};
  // The count is set to 3 before the three positions are written. The commit comes before the call
  // is evaluated again, so the host reads the committed list.
  dag.truncateList(0, 3);
  for (std::uint32_t i = 0; i < 3; ++i) dag.setListElement(0, i, list[i]);
  dag.commit();
  m.reevaluate();
  EXPECT_EQ(m.seen.type, PublicType::Collection);
  EXPECT_FALSE(m.seen.lazy);
  EXPECT_EQ(m.seen.text, "16:{ 3, 1, 2 }");
  // The view reads the list in place: a getter, no copy.
  const std::unique_ptr<BCollection> view = ValueSource::makeCollectionView(dag, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->count(), 3u);
  EXPECT_EQ(dynamic_cast<const BLazyCollection*>(view.get()), nullptr);
  EXPECT_EQ(dynamic_cast<const BDynamicCollection*>(view.get()), nullptr);
  // The same view object shows the tentative 4 at position 0 and, after the rollback, the
  // committed 3 again. A copy taken at creation would have stayed at 3 and failed the first check.
  dag.setListElement(0, 0, 4);
  EXPECT_EQ(view->get(0), 4);
  dag.rollback();
  EXPECT_EQ(view->get(0), 3);
}

TEST(ValueSourceViewsTest, ASetArrivesAsALazyCollectionThatIsNeverEnumeratedWhenUnread) {
  for (const bool read : {false, true}) {
    CallModel m({{kind::kSet, kInt, 0, 0}}, 0, structuresOf(Structured{0, collectionDecision<NodeSetStructure>(0, 6)}), read);
    Dag& dag = m.dag();
    dag.addSetElement(0, 1);
    dag.addSetElement(0, 4);
    dag.commit();
    m.reevaluate();
    EXPECT_EQ(m.seen.type, PublicType::Collection);
    EXPECT_TRUE(m.seen.lazy);
    // Holds in both runs: finding the type and casting the pointer do not enumerate the set. The
    // elements are gathered when the host describes the argument, so the state afterwards equals
    // `read`.
    EXPECT_FALSE(m.seen.filledOnEntry);
    EXPECT_EQ(m.lastLazyFilled, read);
    if (read) {
      EXPECT_EQ(m.seen.text, "16:{ 1, 4 }");
    }
  }
}

TEST(ValueSourceViewsTest, ANumberArrayShowsNanElementsAsNanWhenFloatAndAsTheUndefinedIntegerWhenInteger) {
  for (const std::uint8_t type : {kFloat, kInt}) {
    const std::vector<ModelRow> rows = {
        {kind::kConstant, type, -kInf, kInf, {}, {}, 7},     // 0
        {kind::kConstant, type, -kInf, kInf, {}, {}, -2},    // 1
        {kind::kConstant, type, -kInf, kInf, {}, {}, kNaN},  // 2
        {kind::kArray, type, -kInf, kInf, {0, 1, 2}},        // 3
        {kind::kInteger, kInt, 0, 1},
    };
    Model m(rows, {});
    BDynamicArguments a;
    // No external call is needed here: the view of node 3 is put straight into the argument list
    // and read back.
    addFromNode(a, *m.dag, 3);
    ASSERT_EQ(a.type(0), PublicType::Array);
    const BArray* array = a.getArray(0);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->count(), 3u);
    // isUndefined gives the same answer for both element types, although the stored value that
    // marks the gap differs: NaN for floats, kIntMin for integers.
    EXPECT_TRUE(array->isUndefined(2));
    EXPECT_FALSE(array->isUndefined(1));
    if (type == kFloat) {
      ASSERT_NE(array->asDoubleArray(), nullptr);
      EXPECT_EQ(array->asDoubleArray()->get(0), 7);
      EXPECT_EQ(array->asDoubleArray()->get(1), -2);
      EXPECT_TRUE(std::isnan(array->asDoubleArray()->get(2)));
    } else {
      ASSERT_NE(array->asIntArray(), nullptr);
      EXPECT_EQ(array->asIntArray()->get(0), 7);
      EXPECT_EQ(array->asIntArray()->get(1), -2);
      EXPECT_EQ(array->asIntArray()->get(2), kIntMin);
    }
  }
}

TEST(ValueSourceViewsTest, ANumberArrayViewFollowsTheTentativeValueOfItsChildren) {
  const std::vector<ModelRow> rows = {
      {kind::kInteger, kInt, 0, 10},     // 0
      {kind::kInteger, kInt, 0, 10},     // 1
      {kind::kArray, kInt, -kInf, kInf, {0, 1}},  // 2
      {kind::kInteger, kInt, 0, 1},
  };
  Model m(rows, {});
  // Set without a commit, so both values are still tentative when the view is made.
  m.dag->setScalarValue(0, 4);
  m.dag->setScalarValue(1, 9);
  const std::unique_ptr<BArray> view = ValueSource::makeArrayView(*m.dag, 2);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->toString(), "{ 4, 9 }");
  m.dag->rollback();
  // The view made before the rollback is read again and gives the starting values 0 and 0, which
  // shows that it keeps no numbers of its own.
  EXPECT_EQ(view->toString(), "{ 0, 0 }");
}

TEST(ValueSourceViewsTest, AnIntervalArrayShowsAnAbsentIntervalAsZeroMinusOne) {
  const std::vector<ModelRow> rows = {
      {kind::kConstant, kInt, -kInf, kInf, {}, {}, 1},  // 0
      {kind::kConstant, kInt, -kInf, kInf, {}, {}, 4},  // 1
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},        // 2 [1, 4)
      {kind::kRange, kInt, -kInf, kInf, {1, 0}},        // 3 absent
      {kind::kRange, kInt, -kInf, kInf, {1, 1}},        // 4 [4, 4)
      {kind::kIntervalArray, kInt, -kInf, kInf, {2, 3, 4}},  // 5
      {kind::kInteger, kInt, 0, 1},
  };
  Model m(rows, {});
  BDynamicArguments a;
  addFromNode(a, *m.dag, 5);
  ASSERT_EQ(a.type(0), PublicType::Array);
  const BArray* array = a.getArray(0);
  ASSERT_NE(array, nullptr);
  ASSERT_NE(array->asIntervalArray(), nullptr);
  ASSERT_EQ(array->count(), 3u);
  // The three ranges separate empty from absent. Bounds (1, 4) give {1, 4}; (4, 1) run backwards,
  // so the interval is absent and reads {0, -1}; (4, 4) is present but empty and keeps its
  // position as {4, 4}.
  EXPECT_EQ(array->asIntervalArray()->get(0), (BInterval{1, 4}));
  EXPECT_EQ(array->asIntervalArray()->get(1), (BInterval{0, -1}));
  EXPECT_EQ(array->asIntervalArray()->get(2), (BInterval{4, 4}));
}

TEST(ValueSourceViewsTest, AnArrayOfArraysIsMaterialisedOnItsFirstReadOnly) {
  const std::vector<ModelRow> rows = {
      {kind::kConstArray, kInt, -kInf, kInf, {}, {5, 6}},     // 0
      {kind::kConstArray, kInt, -kInf, kInf, {}, {7}},        // 1
      {kind::kArrayOfArrays, kInt, -kInf, kInf, {0, 1}},      // 2
      {kind::kInteger, kInt, 0, 1},
  };
  Model m(rows, {});
  BDynamicArguments a;
  addFromNode(a, *m.dag, 2);
  ASSERT_EQ(a.type(0), PublicType::Array);
  const auto* lazyArray = dynamic_cast<const BArrayLazyArray*>(a.getArray(0));
  ASSERT_NE(lazyArray, nullptr);
  // This check has to come before count(): asking for the size is already a first read and fills
  // the array, as the next two lines show.
  EXPECT_FALSE(lazyArray->filled());
  EXPECT_EQ(lazyArray->count(), 2u);
  EXPECT_TRUE(lazyArray->filled());
  EXPECT_EQ(lazyArray->get(0)->toString(), "{ 5, 6 }");
  EXPECT_EQ(lazyArray->get(1)->toString(), "{ 7 }");
}

// A family node's stand-in: its view is not read by the family's array
// view, which reads each member's own.
class FamilyStandIn final : public NodeIndexable<NodeId> {
public:
  // The overrides are empty because the family has nothing of its own to compute here: its
  // contents are those of the three child lists.
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }
};

TEST(ValueSourceViewsTest, ACollectionFamilyOfThreeListsArrivesAsALazyArrayOfThreeCollections) {
  const std::vector<ModelRow> rows = {
      {kind::kList, kInt, 0, 0},
      {kind::kList, kInt, 0, 0},
      {kind::kList, kInt, 0, 0},
      {kind::kCollectionFamily, kInt, -kInf, kInf, {0, 1, 2}},
      {kind::kInteger, kInt, 0, 1},
  };
  const auto kernel = kernelOf(rows, structuresOf(Structured{0, collectionDecision<NodeListStructure>(0, 4)},
                                                  Structured{1, collectionDecision<NodeListStructure>(1, 4)},
                                                  Structured{2, collectionDecision<NodeListStructure>(2, 4)}));
  Dag dag(*kernel);
  for (NodeIndex n = 0; n < kernel->nbNodes; ++n) {
    if (n == 3) {
      dag.emplaceHandler<FamilyStandIn>(n);
    } else {
      createNode(dag, n);
    }
  }
  // Comes after the loop, when each node has its handler.
  dag.commitEngine().initialize(dag);
  // Lists 0 and 2 get one and two elements; list 1 is left alone so that the family also has an
  // empty member, printed as "{  }" with two spaces.
  dag.truncateList(0, 1);
  dag.setListElement(0, 0, 1);
  dag.truncateList(2, 2);
  dag.setListElement(2, 0, 2);
  dag.setListElement(2, 1, 0);
  dag.commit();
  BDynamicArguments a;
  addFromNode(a, dag, 3);
  ASSERT_EQ(a.type(0), PublicType::Array);
  const auto* family = dynamic_cast<const BCollectionLazyArray*>(a.getArray(0));
  ASSERT_NE(family, nullptr);
  // Checked before count(), which is the first read of the array.
  EXPECT_FALSE(family->filled());
  ASSERT_EQ(family->count(), 3u);
  EXPECT_EQ(family->get(0)->toString(), "{ 1 }");
  EXPECT_EQ(family->get(1)->toString(), "{  }");
  EXPECT_EQ(family->get(2)->toString(), "{ 2, 0 }");
}

TEST(ValueSourceViewsTest, ScalarsAndOtherNodesHaveNoArrayOrCollectionView) {
  const std::vector<ModelRow> rows = {
      {kind::kInteger, kInt, 0, 10},
      {kind::kInteger, kInt, 0, 1},
  };
  Model m(rows, {});
  // A scalar node gives a null pointer, not an empty view, so callers can tell "no such view" from
  // "no elements".
  EXPECT_EQ(ValueSource::makeArrayView(*m.dag, 0), nullptr);
  EXPECT_EQ(ValueSource::makeCollectionView(*m.dag, 0), nullptr);
}

}  // namespace value_source_views_test
}  // namespace vorlan
