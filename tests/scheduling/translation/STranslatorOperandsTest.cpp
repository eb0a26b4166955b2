/*
 * Checks two steps of translating a presolve node by hand: which operands are requested before the
 * node itself, and which engine variables those operands then supply. The scheduling half builds a
 * node, calls scheduleOperands and compares the return value and the pending list, in order, with
 * what the case expects. The other half first records engine objects for operand nodes, then asks
 * for integer, float, list, set or interval operand lists, scaled views, sums and float minima and
 * maxima. Recording has to come first, because a list over an unrecorded operand throws. Fixture
 * holds the graph, condenser, model and translator shared by these steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_operands_test {

// Besides leaving node bounds open, kInf is the neutral constant of floatMin and -kInf that of
// floatMax: with them the result depends on the operands alone.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty graph, a condenser over it and a translator built while the
// graph is still empty, so that the nodes a test adds afterwards are
// translated only when the test asks.
struct Fixture {
  // Declaration order matters here. The condenser is constructed from dag, and the translator from
  // both the condenser and the model pointer, so dag has to come first; destruction runs the other
  // way and releases the translator before the objects it was given.
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  // The cap matters to the union cases, which pass their own value. Lift mode 1 lets a node that
  // cannot be built be replaced by a free variable, while 0 makes translateNode report failure, as
  // the NaN coefficient test shows.
  explicit Fixture(std::int64_t setExprsMaxSize = 0, std::int32_t liftMode = 1)
      : condenser(dag, SCondenser::RunSettings{}) {
    STranslatorSettings settings;
    settings.setExprsMaxSize = setExprsMaxSize;
    settings.liftMode = liftMode;
    // Built in the body rather than in the initializer list because the settings have to be filled
    // in beforehand.
    translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, model, settings);
  }

  SchedulingTranslator& t() { return *translator; }
  SModel& m() { return *model; }

  // A node that cannot fail, with the given bounds and operands.
  PNode node(NodeKind k, SubValueType s, double lo, double hi, const std::vector<PNode>& operands = {}) {
    // Clearing the failable flag is essential: scheduleOperands returns true for a failable node
    // without looking at its operands, so a case would otherwise request nothing and exercise no
    // kind rule.
    const PNode n = dag.addNode(k, s);
    n.setFailable(false);
    // The bounds are taken as given and not checked against the operands. A lower bound above the
    // upper one, such as 1 and -1, is how a case states empty bounds.
    n.setBounds(makeDoubleInterval(lo, hi));
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // A sum node serves as a generic operand: its kind is one the translation handles, so it can be
  // requested even without operands of its own. Several cases also use it in place of a collection
  // where the rule under test does not depend on the operand's kind.
  PNode integer(double lo, double hi, const std::vector<PNode>& operands = {}) {
    return node(kind::kSum, subvalue::kInt, lo, hi, operands);
  }
  // A failable node of a kind the translation neither handles nor lifts.
  PNode refused() { return dag.addNode(kind::kList, subvalue::kInt); }
  // A list node that already has its engine list.
  PNode list(std::uint32_t n) {
    // Because its engine object is recorded at once, such a list satisfies a rule without showing
    // up among the pending nodes. Cases that use it therefore leave it out of their expected
    // requests.
    const PNode l = node(kind::kList, subvalue::kInt, -kInf, kInf);
    t().recordNodeObject(l, m().createListVar(n));
    return l;
  }
};

// Comparing text keeps both order and repetitions significant and makes a mismatch readable by
// node name. An empty list gives an empty string.
std::string describe(const std::vector<PNode>& nodes) {
  std::string s;
  for (const PNode n : nodes) s += n.refText() + " ";
  return s;
}

// --- scheduleOperands --------------------------------------------------------

struct ScheduleCase {
  const char* name;
  // Cap on the span of values a union may cover; cases that do not involve a union mostly leave it
  // at 0.
  std::int64_t setExprsMaxSize;
  // Builds the node and the nodes the rule must request, in order.
  std::function<PNode(Fixture&, std::vector<PNode>&)> build;
  // The expected return value of scheduleOperands. A refusal does not imply an empty pending list,
  // since requests made before the refused operand stay there.
  bool accepted;
};

// Many cases come in pairs that differ in one bound, constant or kind, so that the difference
// alone accounts for acceptance or refusal. Where an operand must not be examined, the case uses
// refused(), which would turn the result to false if it were requested.
TEST(STranslatorOperandsTest, EachKindRequestsTheOperandsItsTranslationReads) {
  const std::vector<ScheduleCase> cases = {
      {"pow(2, y) with y in [-1, 3] is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The next case has the same base and the range [0, 3], so the possible exponent -1 is
         // what causes the refusal: 2 to the power -1 is 0.5, outside the integer powers.
         return f.node(kind::kDoublePow, subvalue::kFloat, -kInf, kInf, {f.dag.addFloatConstant(2.0), f.integer(-1, 3)});
       },
       false},
      {"pow(2, y) with y in [0, 3] requests y only", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // The constant base is read from its node when the power is built, so it is not a
         // request.
         const PNode y = f.integer(0, 3);
         want = {y};
         return f.node(kind::kDoublePow, subvalue::kFloat, -kInf, kInf, {f.dag.addFloatConstant(2.0), y});
       },
       true},
      {"pow(-2, y) is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The exponent range is the one accepted for base 2, which leaves the sign of the base as
         // the reason.
         return f.node(kind::kDoublePow, subvalue::kFloat, -kInf, kInf, {f.dag.addFloatConstant(-2.0), f.integer(0, 3)});
       },
       false},
      {"pow(x, 3) requests x only", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // With a constant exponent the base may be negative or zero, unlike the case below where
         // both operands vary.
         const PNode x = f.integer(-5, 5);
         want = {x};
         return f.node(kind::kDoublePow, subvalue::kFloat, -kInf, kInf, {x, f.dag.addIntConstant(3)});
       },
       true},
      {"pow(x, y) with x possibly 0 is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Compare with the following case: raising the lower bound of x from 0 to 1 is enough to
         // have the power accepted.
         return f.node(kind::kDoublePow, subvalue::kFloat, -kInf, kInf, {f.integer(0, 5), f.integer(0, 3)});
       },
       false},
      {"pow(x, y) with x surely positive requests both", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         const PNode x = f.integer(1, 5);
         const PNode y = f.integer(0, 3);
         want = {x, y};
         return f.node(kind::kDoublePow, subvalue::kFloat, -kInf, kInf, {x, y});
       },
       true},
      {"family_contains(F, -1) requests nothing", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Elements are numbered from 0, so -1 belongs to no member and the answer is known
         // without them. The untranslatable member proves that it is not looked at.
         const PNode family = f.node(kind::kCollectionFamily, subvalue::kInt, -kInf, kInf, {f.refused()});
         return f.node(kind::kFamilyContains, subvalue::kBool, 0, 1, {family, f.dag.addIntConstant(-1)});
       },
       true},
      {"family_contains(F, 2) needs every member", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The first member already has its engine list and the second is refused, so the call
         // fails with nothing pending.
         const PNode family = f.node(kind::kCollectionFamily, subvalue::kInt, -kInf, kInf, {f.list(4), f.refused()});
         return f.node(kind::kFamilyContains, subvalue::kBool, 0, 1, {family, f.dag.addIntConstant(2)});
       },
       false},
      {"family_contains(F, x) with x not constant is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         const PNode family = f.node(kind::kCollectionFamily, subvalue::kInt, -kInf, kInf, {f.list(4)});
         return f.node(kind::kFamilyContains, subvalue::kBool, 0, 1, {family, f.integer(0, 3)});
       },
       false},
      {"union whose bounds round to [0, 12] over a cap of 10 is refused", 10,
       [](Fixture& f, std::vector<PNode>&) {
         // Fractional bounds round inward, -0.5 up to 0 and 12.5 down to 12. Together with the
         // next case this pins the comparison: the 13 values from 0 to 12 are refused at a cap of
         // 10 and accepted at 12, so the cap is not a count of values.
         return f.node(kind::kUnion, subvalue::kInt, -0.5, 12.5,
                       {f.node(kind::kUnion, subvalue::kInt, 0, 3), f.node(kind::kUnion, subvalue::kInt, 0, 3)});
       },
       false},
      {"union whose bounds round to [0, 12] under a cap of 12 requests both operands", 12,
       [](Fixture& f, std::vector<PNode>& want) {
         want = {f.node(kind::kUnion, subvalue::kInt, 0, 3), f.node(kind::kUnion, subvalue::kInt, 0, 3)};
         return f.node(kind::kUnion, subvalue::kInt, -0.5, 12.5, want);
       },
       true},
      {"union under a negative cap is refused", -1,
       [](Fixture& f, std::vector<PNode>&) {
         // Bounds [0, 0] are the smallest nonempty span and still exceed a cap of -1, so a
         // negative cap rules out such unions.
         return f.node(kind::kUnion, subvalue::kInt, 0, 0,
                       {f.node(kind::kUnion, subvalue::kInt, 0, 3), f.node(kind::kUnion, subvalue::kInt, 0, 3)});
       },
       false},
      {"intersection with empty bounds requests both operands whatever the cap", -1,
       [](Fixture& f, std::vector<PNode>& want) {
         // The same negative cap that refuses the union above has no effect here, and neither do
         // the empty bounds [1, -1].
         want = {f.node(kind::kUnion, subvalue::kInt, 0, 3), f.node(kind::kUnion, subvalue::kInt, 0, 3)};
         return f.node(kind::kIntersection, subvalue::kInt, 1, -1, want);
       },
       true},
      {"union of three operands is refused", 100,
       [](Fixture& f, std::vector<PNode>&) {
         // The cap of 100 is far above the bounds [0, 3], so the number of operands is what
         // refuses this union.
         return f.node(kind::kUnion, subvalue::kInt, 0, 3,
                       {f.node(kind::kUnion, subvalue::kInt, 0, 3), f.node(kind::kUnion, subvalue::kInt, 0, 3),
                        f.node(kind::kUnion, subvalue::kInt, 0, 3)});
       },
       false},
      {"disjoint with bounds [0, 1] is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Bounds [0, 1] leave the truth value open. The translation takes this node as a
         // constraint that holds, which the next case states with bounds [1, 1].
         const PNode array = f.node(kind::kArray, subvalue::kInt, -kInf, kInf, {f.integer(0, 3)});
         return f.node(kind::kDisjoint, subvalue::kBool, 0, 1, {array});
       },
       false},
      {"posted disjoint requests every collection of its array", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // The array node groups the collections and is passed over: its operands are requested in
         // its place.
         want = {f.integer(0, 3), f.integer(0, 4)};
         const PNode array = f.node(kind::kArray, subvalue::kInt, -kInf, kInf, want);
         return f.node(kind::kDisjoint, subvalue::kBool, 1, 1, {array});
       },
       true},
      {"contains(range(3, 7), v) requests v only", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         const PNode range = f.node(kind::kRange, subvalue::kInt, -kInf, kInf,
                                    {f.dag.addIntConstant(3), f.dag.addIntConstant(7)});
         // Both ends of the range are constants that the translation can read directly, so neither
         // they nor the range node become requests.
         const PNode v = f.integer(0, 10);
         want = {v};
         return f.node(kind::kContains, subvalue::kBool, 0, 1, {range, v});
       },
       true},
      {"contains(A, v) over a constant array requests the array and v", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // Unlike the range above, the constant array is itself requested, and ahead of the value.
         const PNode array = f.node(kind::kConstArray, subvalue::kInt, 1, 5);
         const PNode v = f.integer(0, 10);
         want = {array, v};
         return f.node(kind::kContains, subvalue::kBool, 0, 1, {array, v});
       },
       true},
      {"contains(C, -1) over a list requests nothing", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // As with families, element -1 cannot be in the list, so the untranslatable list is not
         // examined. The next case changes the constant to 2 and is refused for that very list.
         return f.node(kind::kContains, subvalue::kBool, 0, 1, {f.refused(), f.dag.addIntConstant(-1)});
       },
       true},
      {"contains(C, 2) over a list that cannot be translated is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         return f.node(kind::kContains, subvalue::kBool, 0, 1, {f.refused(), f.dag.addIntConstant(2)});
       },
       false},
      {"contains(C, 2.5) matches no form", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The list is already translated, so the refusal comes from the value, which is neither
         // an integer constant nor an integer expression.
         return f.node(kind::kContains, subvalue::kBool, 0, 1, {f.list(4), f.dag.addFloatConstant(2.5)});
       },
       false},
      {"if reads all its operands", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         want = {f.node(kind::kLeq, subvalue::kBool, 0, 1), f.integer(0, 3), f.integer(4, 5)};
         return f.node(kind::kIf, subvalue::kInt, 0, 5, want);
       },
       true},
      {"piecewise requests its argument only", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // The argument is the last of three operands. The two constant arrays before it describe
         // the function and are read directly.
         const PNode x = f.integer(0, 9);
         want = {x};
         return f.node(kind::kPiecewise, subvalue::kFloat, -kInf, kInf,
                       {f.node(kind::kConstArray, subvalue::kFloat, 0, 9), f.node(kind::kConstArray, subvalue::kFloat, 0, 9), x});
       },
       true},
      {"index_of with a constant value requests the list", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         const PNode l = f.integer(0, 9);
         want = {l};
         return f.node(kind::kIndexOf, subvalue::kInt, -1, 9, {l, f.dag.addIntConstant(2)});
       },
       true},
      {"index_of with a variable value is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         return f.node(kind::kIndexOf, subvalue::kInt, -1, 9, {f.list(4), f.integer(0, 3)});
       },
       false},
      {"find requests every member of its family", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         want = {f.integer(0, 3), f.integer(0, 4)};
         const PNode family = f.node(kind::kCollectionFamily, subvalue::kInt, -kInf, kInf, want);
         return f.node(kind::kFind, subvalue::kInt, -1, 9, {family, f.dag.addIntConstant(1)});
       },
       true},
      {"external call without arguments goes ahead", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Operand 0 designates the function to call, so this node has no arguments and nothing
         // has to be requested even though it has an operand.
         return f.node(kind::kExternalEval, subvalue::kFloat, -kInf, kInf, {f.integer(0, 3)});
       },
       true},
      {"external call requests its arguments, not its function", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         const PNode argument = f.integer(0, 3);
         want = {argument};
         return f.node(kind::kExternalEval, subvalue::kFloat, -kInf, kInf, {f.integer(0, 3), argument});
       },
       true},
      {"external call with an array argument is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The array stands in the same position as the accepted integer argument of the previous
         // case, so its kind is what refuses the call.
         return f.node(kind::kExternalEval, subvalue::kFloat, -kInf, kInf,
                       {f.integer(0, 3), f.node(kind::kConstArray, subvalue::kInt, 0, 9)});
       },
       false},
      {"element of a constant array requests its index, then the array", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // The expected order is the reverse of the operand order: the node lists the array first,
         // yet the index, want[0], is requested first.
         want = {f.integer(0, 3), f.node(kind::kConstArray, subvalue::kInt, 0, 9)};
         return f.node(kind::kAt, subvalue::kInt, 0, 9, {want[1], want[0]});
       },
       true},
      {"element of nested constant arrays requests its varying index only", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // With the row fixed at 0 the read falls on one constant array. Only the column index
         // varies, and neither the outer array nor the row is requested.
         want = {f.integer(0, 3)};
         const PNode rows = f.node(kind::kArrayOfArrays, subvalue::kInt, -kInf, kInf,
                                   {f.node(kind::kConstArray, subvalue::kInt, 0, 9)});
         return f.node(kind::kAt, subvalue::kInt, 0, 9, {rows, f.dag.addIntConstant(0), want[0]});
       },
       true},
      {"element of a constant matrix requests its row, then its column index", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         want = {f.integer(0, 1), f.integer(0, 2)};
         const PNode rows = f.node(kind::kArrayOfArrays, subvalue::kInt, -kInf, kInf,
                                   {f.node(kind::kConstArray, subvalue::kInt, 0, 9)});
         return f.node(kind::kAt, subvalue::kInt, 0, 9, {rows, want[0], want[1]});
       },
       true},
      {"element of expressions requests its index and every element", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // The index range [0, 1] covers exactly the two elements. Which one is read is not known
         // yet, so both are requested after the index.
         want = {f.integer(0, 1), f.integer(5, 6), f.integer(7, 8)};
         const PNode exprs = f.node(kind::kArray, subvalue::kInt, -kInf, kInf, {want[1], want[2]});
         return f.node(kind::kAt, subvalue::kInt, 0, 9, {exprs, want[0]});
       },
       true},
      {"element of expressions beyond its index range is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Two elements have positions 0 and 1, so the value 2 of the index reaches past the end.
         // The refusal precedes any request, since nothing is expected to be pending.
         const PNode exprs = f.node(kind::kArray, subvalue::kInt, -kInf, kInf, {f.integer(5, 6), f.integer(7, 8)});
         return f.node(kind::kAt, subvalue::kInt, 0, 9, {exprs, f.integer(0, 2)});
       },
       false},
      {"float element of two varying indexes has no engine form", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The integer matrix with two varying indexes is accepted above; here the value type
         // makes the difference.
         const PNode rows = f.node(kind::kArrayOfArrays, subvalue::kFloat, -kInf, kInf,
                                   {f.node(kind::kConstArray, subvalue::kFloat, 0, 9)});
         return f.node(kind::kAt, subvalue::kFloat, 0, 9, {rows, f.integer(0, 1), f.integer(0, 1)});
       },
       false},
      {"interval element at fixed indexes reads the designated interval only", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // The other interval has no engine variable and cannot have one.
         const PNode designated = f.node(kind::kInterval, subvalue::kInt, 0, 1);
         // Recording the engine interval in advance means there is nothing left to request, so an
         // empty pending list shows that the other interval was not asked for.
         f.t().recordNodeObject(designated, f.m().createIntervalVar(false, 0, 9, 0, 9, 0, 9));
         const PNode intervals = f.node(kind::kIntervalArray, subvalue::kInt, -kInf, kInf,
                                        {f.node(kind::kInterval, subvalue::kInt, 0, 1), designated});
         return f.node(kind::kAtInterval, subvalue::kInt, 0, 1, {intervals, f.dag.addIntConstant(1)});
       },
       true},
      {"interval element beyond its array at fixed indexes is refused", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Position 1 in an array of one interval, whose only valid position is 0.
         const PNode intervals =
             f.node(kind::kIntervalArray, subvalue::kInt, -kInf, kInf, {f.node(kind::kInterval, subvalue::kInt, 0, 1)});
         return f.node(kind::kAtInterval, subvalue::kInt, 0, 1, {intervals, f.dag.addIntConstant(1)});
       },
       false},
      {"sum requests every operand in order", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         want = {f.integer(0, 3), f.integer(0, 4), f.integer(0, 5)};
         return f.integer(0, 12, want);
       },
       true},
      {"sum stops at its first refused operand", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         // Requests are not rolled back on refusal: the first operand stays pending, while the
         // third is not reached.
         const PNode a = f.integer(0, 3);
         want = {a};
         return f.integer(0, 12, {a, f.refused(), f.integer(0, 5)});
       },
       false},
      {"an operand already translated is not requested", 0,
       [](Fixture& f, std::vector<PNode>& want) {
         const PNode a = f.integer(0, 3);
         const PNode b = f.integer(0, 4);
         // A recorded engine object is the mark of a translated node, so the sum requests b alone.
         f.t().recordNodeObject(a, f.m().createIntegerVar(false, 0, 3));
         want = {b};
         return f.integer(0, 7, {a, b});
       },
       true},
      {"a node that may fail is not examined", 0,
       [](Fixture& f, std::vector<PNode>&) {
         // Without the flag this sum would request its operand. The result true with nothing
         // pending means that the node may proceed, not that its operands are ready.
         const PNode n = f.integer(0, 7, {f.integer(0, 3)});
         n.setFailable(true);
         return n;
       },
       true},
      {"constant array requests nothing", 0,
       [](Fixture& f, std::vector<PNode>&) { return f.node(kind::kConstArray, subvalue::kInt, 0, 9, {f.integer(0, 3)}); },
       true},
  };
  for (const ScheduleCase& c : cases) {
    // A new fixture for each case starts from an empty pending list and lets the case choose its
    // cap.
    Fixture f(c.setExprsMaxSize);
    std::vector<PNode> want;
    const PNode n = c.build(f, want);
    EXPECT_EQ(f.t().scheduleOperands(n), c.accepted) << c.name;
    // The pending nodes are compared for refused cases too, which fixes where the scan stops.
    EXPECT_EQ(describe(f.t().pendingNodes()), describe(want)) << c.name;
  }
}

// A condensed node that reads two given nodes.
class ReadingNode final : public SCondenser::CPNode {
 public:
  std::int32_t kind() const override { return 1; }
  // The test below stops at scheduling, which works from the list in read, so no engine object has
  // to be produced.
  bool build(SchedulingTranslator&) override { return false; }
  std::string toString(const SCondenser&) const override { return "reading"; }
};

TEST(STranslatorOperandsTest, CapturedNodeRequestsWhatItsCondensedNodeReads) {
  Fixture f;
  const PNode a = f.integer(0, 3);
  const PNode b = f.integer(0, 4);
  const PNode c = f.integer(0, 5);
  // The sum's own operands would be refused: the kind rule does not apply.
  const PNode sum = f.integer(0, 9, {f.refused()});
  ReadingNode reader;
  // The order differs from the order of creation, so the comparison shows that requests follow
  // this list.
  reader.read = {b, a, c};
  f.t().captureNode(sum, &reader);
  EXPECT_TRUE(f.t().scheduleOperands(sum));
  EXPECT_EQ(describe(f.t().pendingNodes()), describe({b, a, c}));

  Fixture g;
  const PNode d = g.integer(0, 3);
  const PNode product = g.node(kind::kProduct, subvalue::kInt, 0, 9);
  ReadingNode refusing;
  // The refusal rule is the one for plain operands: d is requested, the second node fails, and the
  // third is not reached although it could be translated.
  refusing.read = {d, g.refused(), g.integer(0, 1)};
  g.t().captureNode(product, &refusing);
  EXPECT_FALSE(g.t().scheduleOperands(product));
  EXPECT_EQ(describe(g.t().pendingNodes()), describe({d}));
}

TEST(STranslatorOperandsTest, MembershipOfAnElementRequestsTheIntervalTiedToIt) {
  Fixture f;
  const PNode l = f.list(6);
  const PNode task = f.node(kind::kInterval, subvalue::kInt, -kInf, kInf);
  // The domain is reached through its base type, and presence can be stated only on an interval
  // domain, hence the cast and the check before it is used.
  auto* domain = dynamic_cast<IntervalDomain*>(task.domain());
  ASSERT_NE(domain, nullptr);
  domain->requirePresent(task);
  // The interval of `task` made optional by the membership of 4 in l.
  f.condenser.intervalVarOf(SCondenser::VarKey(task, l, 4));
  // A precondition of the check below: with no interval tied to element 4, the membership would
  // request nothing, as element 3 does in the second fixture.
  ASSERT_GE(f.condenser.firstIntervalOfElement(l, 4), 0);

  // The list has its engine object and 4 is a constant, so the single request comes from the tied
  // interval.
  const PNode tied = f.node(kind::kContains, subvalue::kBool, 0, 1, {l, f.dag.addIntConstant(4)});
  EXPECT_TRUE(f.t().scheduleOperands(tied));
  EXPECT_EQ(describe(f.t().pendingNodes()), describe({task}));

  // Element 3 has no interval: the list alone is enough.
  Fixture g;
  const PNode m = g.list(6);
  const PNode free = g.node(kind::kContains, subvalue::kBool, 0, 1, {m, g.dag.addIntConstant(3)});
  EXPECT_TRUE(g.t().scheduleOperands(free));
  EXPECT_TRUE(g.t().pendingNodes().empty());
  // A node that is neither list nor set has no element intervals.
  EXPECT_TRUE(g.t().scheduleElementInterval(g.integer(0, 3), 3));
  EXPECT_TRUE(g.t().pendingNodes().empty());
}

// --- operand lists -----------------------------------------------------------

TEST(STranslatorOperandsTest, OperandListsHoldOneEngineVariablePerOperand) {
  Fixture f;
  SModel& m = f.m();
  const PNode i1 = f.node(kind::kInterval, subvalue::kInt, -kInf, kInf);
  const PNode i2 = f.node(kind::kInterval, subvalue::kInt, -kInf, kInf);
  SIntervalVar* a = m.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = m.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  f.t().recordNodeObject(i1, a);
  f.t().recordNodeObject(i2, b);
  // The operands are given as i2, i1 and the result follows that order, not the order in which the
  // variables were created.
  EXPECT_EQ(f.t().intervalOperands(f.node(kind::kHull, subvalue::kInt, -kInf, kInf, {i2, i1})),
            (std::vector<SIntervalVar*>{b, a}));

  const PNode x = f.integer(0, 4);
  const PNode y = f.integer(2, 6);
  SIntegerRangeVar* vx = m.createIntegerVar(false, 0, 4);
  SIntegerRangeVar* vy = m.createIntegerVar(false, 2, 6);
  f.t().recordNodeObject(x, vx);
  f.t().recordNodeObject(y, vy);
  // The repeated operand x yields its variable twice: entries stay aligned with operands and are
  // not merged.
  const PNode sum = f.integer(2, 10, {x, y, x});
  EXPECT_EQ(f.t().integerOperands(sum), (std::vector<SIntegerVar*>{vx, vy, vx}));

  // A float list gives an integer operand its float view, once.
  const PNode z = f.node(kind::kFloat, subvalue::kFloat, -1.5, 2.5);
  SFloatRangeVar* vz = m.createFloatVar(false, -1.5, 2.5);
  f.t().recordNodeObject(z, vz);
  const std::vector<SFloatVar*> floats = f.t().floatOperands(f.node(kind::kSum, subvalue::kFloat, -kInf, kInf, {z, x}));
  ASSERT_EQ(floats.size(), 2u);
  EXPECT_EQ(floats[0], vz);
  ASSERT_NE(floats[1], nullptr);
  // The float entry for x is a view standing on the integer variable rather than a separate
  // variable, so both keep the same value, here within 0 to 4.
  EXPECT_EQ(SVar::proxiedVar(floats[1]), vx);
  EXPECT_EQ(floats[1]->getMin(), 0.0);
  EXPECT_EQ(floats[1]->getMax(), 4.0);
  // Asking again returns the same view, which shows that it is kept with the node and not created
  // a second time.
  EXPECT_EQ(f.t().floatVarOf(x), floats[1]);

  const PNode l = f.node(kind::kList, subvalue::kInt, -kInf, kInf);
  const PNode s = f.node(kind::kSet, subvalue::kInt, -kInf, kInf);
  SListVar* vl = m.createListVar(3);
  SSetVar* vs = m.createSetVar(3);
  f.t().recordNodeObject(l, vl);
  f.t().recordNodeObject(s, vs);
  // One list and one set under the same node: each accessor keeps two positions and puts null
  // where the operand is of the other type, so callers have to check entries before using them.
  const PNode pair = f.node(kind::kUnion, subvalue::kInt, -kInf, kInf, {l, s});
  EXPECT_EQ(f.t().listOperands(pair), (std::vector<SListVar*>{vl, nullptr}));
  EXPECT_EQ(f.t().setOperands(pair), (std::vector<SSetVar*>{nullptr, vs}));
  // An operand of the wrong type leaves a null entry.
  EXPECT_EQ(f.t().intervalOperands(f.node(kind::kHull, subvalue::kInt, -kInf, kInf, {i1, x})),
            (std::vector<SIntervalVar*>{a, nullptr}));

  // An operand without engine object fails as the lookup does.
  const PNode missing = f.integer(0, 1);
  // The valid first operand does not help: a missing engine object raises an error, whereas an
  // object of the wrong type gives a null entry.
  EXPECT_THROW(f.t().integerOperands(f.integer(0, 5, {x, missing})), std::out_of_range);
}

TEST(STranslatorOperandsTest, ScaledIntegerOperandsMultiplyByTheCoefficients) {
  Fixture f;
  SModel& m = f.m();
  const PNode x = f.integer(1, 4);
  SIntegerRangeVar* vx = m.createIntegerVar(false, 1, 4);
  f.t().recordNodeObject(x, vx);
  struct Case {
    double coefficient;
    bool none;
    std::int64_t lo, hi;
  };
  // A negative coefficient swaps the ends: -2 times [1, 4] gives [-8, -2]. Zero gives the fixed
  // value 0, and NaN gives a null entry, so the two numbers in that row are not read.
  const Case cases[] = {{3, false, 3, 12}, {-2, false, -8, -2}, {1, false, 1, 4}, {0, false, 0, 0}, {kNaN, true, 0, 0}};
  for (const Case& c : cases) {
    const PNode node = f.node(kind::kScalarSum, subvalue::kInt, -kInf, kInf, {x});
    // Coefficients are matched with operands by position, so one is added for the single operand.
    node.addCoefficient(c.coefficient);
    const std::vector<SIntegerVar*> scaled = f.t().scaledIntegerOperands(node);
    ASSERT_EQ(scaled.size(), 1u);
    if (c.none) {
      EXPECT_EQ(scaled[0], nullptr) << c.coefficient;
      continue;
    }
    ASSERT_NE(scaled[0], nullptr) << c.coefficient;
    EXPECT_EQ(scaled[0]->getMin(), c.lo) << c.coefficient;
    EXPECT_EQ(scaled[0]->getMax(), c.hi) << c.coefficient;
  }
}

// The chain of views from v down to the variable it stands on: the proxy
// kind of each view, then the constant of the last one when it has one.
std::string viewChain(SFloatVar* v, const SFloatVar* base) {
  std::string s;
  SVar* current = v;
  // The walk ends at the base, or at null when the chain stands on some other variable. The
  // latter, like a link that is not a float view, is shown as a question mark so that the
  // comparison fails visibly.
  while (current != base && current != nullptr) {
    const auto* proxy = dynamic_cast<const SFloatVarProxy*>(current);
    if (proxy == nullptr) return s + "?";
    s += std::to_string(proxy->proxyKind());
    // std::to_string prints six decimals, which is why the expected text for 2.5 is 2.500000.
    if (const auto* times = dynamic_cast<const SFloatVarProxyPosCstTimes*>(current)) {
      s += "(" + std::to_string(times->constant()) + ")";
    }
    if (const auto* cst = dynamic_cast<const SFloatVarProxyOptionalCst<SFloatVar>*>(current)) {
      s += "(" + std::to_string(cst->constant()) + ")";
    }
    s += " ";
    current = SVar::proxiedVar(current);
  }
  return current == base ? s + "v" : s + "?";
}

TEST(STranslatorOperandsTest, ScaledFloatOperandsAreViewsOfTheOperand) {
  Fixture f;
  SModel& m = f.m();
  const PNode x = f.node(kind::kFloat, subvalue::kFloat, 1, 4);
  // The variable is optional so that the test can also tell whether a view keeps the undecided
  // presence of its operand.
  SFloatRangeVar* v = m.createFloatVar(true, 1.0, 4.0);
  f.t().recordNodeObject(x, v);
  struct Case {
    double coefficient;
    const char* chain;
    double lo, hi;
  };
  // Chains read from the outermost view inward. For -2 the inner view multiplies [1, 4] by 2 to
  // get [2, 8], and the outer one negates it to [-8, -2]; for 1 the operand itself is returned
  // without a view.
  const Case cases[] = {
      {1.0, "v", 1.0, 4.0},
      {-1.0, "2 v", -4.0, -1.0},
      {2.5, "3(2.500000) v", 2.5, 10.0},
      {-2.0, "2 3(2.000000) v", -8.0, -2.0},
      // Zero is a constant present exactly when the operand is.
      {0.0, "5(0.000000) v", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const PNode node = f.node(kind::kScalarSum, subvalue::kFloat, -kInf, kInf, {x});
    node.addCoefficient(c.coefficient);
    const std::vector<SFloatVar*> scaled = f.t().scaledFloatOperands(node);
    ASSERT_EQ(scaled.size(), 1u);
    ASSERT_NE(scaled[0], nullptr) << c.coefficient;
    EXPECT_EQ(viewChain(scaled[0], v), c.chain) << c.coefficient;
    EXPECT_EQ(scaled[0]->getMin(), c.lo) << c.coefficient;
    EXPECT_EQ(scaled[0]->getMax(), c.hi) << c.coefficient;
    // Neither present nor absent means still optional. This matters most for coefficient 0, where
    // a plain constant would be present even if the operand turned out absent.
    EXPECT_FALSE(scaled[0]->isPresent()) << c.coefficient;
    EXPECT_FALSE(scaled[0]->isAbsent()) << c.coefficient;
  }
  // Coefficient 0 of an absent operand is absent, of a present one the
  // plain constant.
  EXPECT_EQ(f.t().scaledFloat(m.absentFloat, 0.0), m.absentFloat);
  SFloatVar* zero = f.t().scaledFloat(m.createFloatVar(false, 1.0, 2.0), 0.0);
  // Pointer equality holds because the model hands out one shared object for the constant 0; a
  // present operand needs no presence link.
  EXPECT_EQ(zero, m.getFloatConstant(0.0));
}

TEST(STranslatorOperandsTest, NaNCoefficientLeavesANullEntryTheNodeCannotBeBuiltFrom) {
  Fixture f;
  SModel& m = f.m();
  const PNode x = f.node(kind::kFloat, subvalue::kFloat, 1, 4);
  const PNode y = f.node(kind::kFloat, subvalue::kFloat, 0, 2);
  SFloatRangeVar* vx = m.createFloatVar(false, 1.0, 4.0);
  SFloatRangeVar* vy = m.createFloatVar(false, 0.0, 2.0);
  f.t().recordNodeObject(x, vx);
  f.t().recordNodeObject(y, vy);
  const PNode node = f.node(kind::kScalarSum, subvalue::kFloat, -kInf, kInf, {x, y});
  // The NaN goes with x and the 1 with y, so the list below has its hole at position 0 and vy
  // itself, not a view, at position 1.
  node.addCoefficient(kNaN);
  node.addCoefficient(1.0);
  const std::vector<SFloatVar*> scaled = f.t().scaledFloatOperands(node);
  EXPECT_EQ(scaled, (std::vector<SFloatVar*>{nullptr, vy}));
  EXPECT_EQ(f.t().scaledFloat(vx, kNaN), nullptr);
  // A min or max over such a list is refused, not built over a hole.
  EXPECT_THROW(f.t().floatMin(scaled, kInf), SError);
  EXPECT_THROW(f.t().floatMax(scaled, -kInf), SError);
}

TEST(STranslatorOperandsTest, NodeWithANaNCoefficientIsLiftedOrStopsTheTranslation) {
  struct Case {
    double coefficient;
    std::int32_t liftMode;
    bool translated;
    std::int32_t lifted;
  };
  // The rows cover an ordinary coefficient, NaN with lifting, which succeeds but counts one lifted
  // node, and NaN without lifting, which fails.
  const Case cases[] = {{2.0, 1, true, 0}, {kNaN, 1, true, 1}, {kNaN, 0, false, 0}};
  for (const Case& c : cases) {
    Fixture f(0, c.liftMode);
    const PNode x = f.node(kind::kFloat, subvalue::kFloat, 1, 4);
    SFloatRangeVar* vx = f.m().createFloatVar(false, 1.0, 4.0);
    f.t().recordNodeObject(x, vx);
    // The bounds [0, 10] differ on purpose from 2 times [1, 4], which is [2, 8], so a lifted
    // variable can be told from a view by its range.
    const PNode node = f.node(kind::kScalarSum, subvalue::kFloat, 0, 10, {x});
    node.addCoefficient(c.coefficient);
    const std::pair<SObject*, bool> result = f.t().translateNode(node);
    const std::string name = std::to_string(c.coefficient) + " lift mode " + std::to_string(c.liftMode);
    EXPECT_EQ(result.second, c.translated) << name;
    EXPECT_EQ(f.t().liftedCount, c.lifted) << name;
    if (!c.translated) {
      // A failed translation must leave no object behind, since a recorded object would mark the
      // node as translated.
      EXPECT_FALSE(f.t().hasNodeObject(node)) << name;
      continue;
    }
    auto* v = dynamic_cast<SFloatVar*>(result.first);
    ASSERT_NE(v, nullptr) << name;
    if (c.lifted == 0) {
      // 2 * x as a view of x.
      EXPECT_EQ(SVar::proxiedVar(v), vx) << name;
    } else {
      // A free variable over the node's bounds, unrelated to x.
      EXPECT_EQ(SVar::proxiedVar(v), nullptr) << name;
      EXPECT_EQ(v->getMin(), 0.0) << name;
      EXPECT_EQ(v->getMax(), 10.0) << name;
    }
  }
}

// --- the operands of a sum and shared variables ------------------------------

struct SumCase {
  const char* name;
  // Each filler adds one variable to the count, on top of the two that operand 0 brings. The
  // number of fillers thus decides whether the scan reaches the repeated w.
  std::size_t fillers;  // operands with one view over a distinct variable
  bool adjusted;        // whether operand 0 gets its view over w
};

TEST(STranslatorOperandsTest, SumOperandsUseTheViewOverASharedVariable) {
  const SumCase cases[] = {
      {"shared variable found", 3, true},
      // 2 + 197 = 199 distinct variables before the repeat: still found.
      {"199 variables before the repeat", 197, true},
      // 2 + 198 = 200 distinct variables: the scan stops before the repeat.
      {"200 variables before the repeat", 198, false},
  };
  for (const SumCase& c : cases) {
    Fixture f;
    SModel& m = f.m();
    SIntegerRangeVar* u = m.createIntegerVar(false, 0, 10);
    SIntegerRangeVar* w = m.createIntegerVar(false, 0, 10);
    std::vector<PNode> operands;
    // Operand 0: a view over u first, then a view over w.
    const PNode first = f.integer(-kInf, kInf);
    // Operand 0 can be expressed over u or over w. The first recorded object is the default
    // choice, so u is recorded first and the switch to w is visible.
    SIntegerVar* overU = m.createCstPlusView(u, 1);
    SIntegerVar* overW = m.createCstPlusView(w, 2);
    f.t().recordNodeObject(first, overU);
    f.t().recordNodeObject(first, overW);
    operands.push_back(first);
    // The expected entry for operand 0 is the only one that depends on the case; the other
    // operands have a single view to choose from.
    std::vector<SIntegerVar*> want = {c.adjusted ? overW : overU};
    for (std::size_t i = 0; i < c.fillers; ++i) {
      const PNode filler = f.integer(-kInf, kInf);
      // A new variable for each filler keeps it from being a repeat itself, which would end the
      // search for a shared variable early.
      SIntegerVar* view = m.createCstPlusView(m.createIntegerVar(false, 0, 10), 3);
      f.t().recordNodeObject(filler, view);
      operands.push_back(filler);
      want.push_back(view);
    }
    // The last operand views w too.
    const PNode last = f.integer(-kInf, kInf);
    // This second view over w is the repeat. When the scan gets this far, operand 0 is changed to
    // its view over w, so that both terms stand on one variable.
    SIntegerVar* alsoW = m.createCstPlusView(w, 4);
    f.t().recordNodeObject(last, alsoW);
    operands.push_back(last);
    want.push_back(alsoW);
    EXPECT_EQ(f.t().sumIntegerOperands(f.integer(-kInf, kInf, operands)), want) << c.name;
  }
}

TEST(STranslatorOperandsTest, SumOperandsPreferViewsOfSettledIntervalsOnceASharedVariableIsFound) {
  Fixture f;
  SModel& m = f.m();
  SIntegerRangeVar* w = m.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* x = m.createIntegerVar(false, 0, 10);
  // The length range tells the two intervals apart: 3 to 3 is fixed, 1 to 5 is still open.
  SIntervalVar* settled = m.createIntervalVar(false, 0, 10, 0, 20, 3, 3);
  SIntervalVar* open = m.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntegerVar* sharedA = m.createCstPlusView(w, 1);
  SIntegerVar* sharedB = m.createCstPlusView(w, 2);
  SIntegerVar* overY = m.createCstPlusView(y, 1);
  SIntegerVar* overX = m.createCstPlusView(x, 1);
  SIntegerVar* startSettled = m.createIntervalStart(settled);
  SIntegerVar* startOpen = m.createIntervalStart(open);
  // Both start views have to stand directly on their interval, or the preference for settled
  // intervals could not be observed.
  ASSERT_EQ(SVar::proxiedVar(startSettled), settled);
  ASSERT_EQ(SVar::proxiedVar(startOpen), open);

  // b's second view stands on an interval of fixed length, c's first on
  // one whose length still varies; w is shared by a and d.
  const PNode a = f.integer(-kInf, kInf);
  f.t().recordNodeObject(a, sharedA);
  const PNode b = f.integer(-kInf, kInf);
  f.t().recordNodeObject(b, overY);
  f.t().recordNodeObject(b, startSettled);
  const PNode c = f.integer(-kInf, kInf);
  f.t().recordNodeObject(c, startOpen);
  f.t().recordNodeObject(c, overX);
  const PNode d = f.integer(-kInf, kInf);
  f.t().recordNodeObject(d, sharedB);
  // The shared w in a and d enables the preference. Operand b then leaves overY for the start of
  // the settled interval, while c keeps its first view, since its interval is open and x is not
  // shared.
  const PNode sum = f.integer(-kInf, kInf, {a, b, c, d});
  EXPECT_EQ(f.t().sumIntegerOperands(sum), (std::vector<SIntegerVar*>{sharedA, startSettled, startOpen, sharedB}));

  // Without a shared variable every operand keeps its first view.
  const PNode alone = f.integer(-kInf, kInf, {b, c});
  EXPECT_EQ(f.t().sumIntegerOperands(alone), (std::vector<SIntegerVar*>{overY, startOpen}));
}

// --- float min and max -------------------------------------------------------

TEST(STranslatorOperandsTest, FloatMinAndMaxFoldFixedOperandsAndConstants) {
  Fixture f;
  SModel& m = f.m();
  // No operand: absent, whatever the constant.
  EXPECT_EQ(f.t().floatMin({}, 2.0), m.absentFloat);
  // The constant does not count as an operand, so a finite value such as 2 does not make the
  // result present.
  EXPECT_EQ(f.t().floatMax({}, 2.0), m.absentFloat);
  EXPECT_EQ(f.t().floatMin({}, kInf), m.absentFloat);

  SFloatVar* fixed = m.getFloatConstant(3.5);
  // The ranges are chosen around 3.5: high lies wholly above it, low wholly below, and wide spans
  // it. The first two are optional, so results that replace them with a constant must still carry
  // their presence.
  SFloatRangeVar* high = m.createFloatVar(true, 5.0, 9.0);
  SFloatRangeVar* low = m.createFloatVar(true, 1.0, 2.0);
  SFloatRangeVar* wide = m.createFloatVar(false, 0.0, 9.0);

  // min(a, 3.5): above 3.5 everywhere, the constant 3.5 present with a.
  SFloatVar* r = f.t().floatMin({high, fixed}, kInf);
  // Values from 5 to 9 all exceed 3.5, so the minimum is 3.5 whenever high is present. The view on
  // high keeps that condition, which the bare constant would lose.
  EXPECT_EQ(viewChain(r, high), "5(3.500000) v");
  EXPECT_EQ(f.t().floatMin({low, fixed}, kInf), low);
  EXPECT_EQ(f.t().floatMin({fixed, low}, kInf), low);
  // max mirrored.
  EXPECT_EQ(f.t().floatMax({high, fixed}, -kInf), high);
  EXPECT_EQ(viewChain(f.t().floatMax({low, fixed}, -kInf), low), "5(3.500000) v");

  // One operand with a constant bound.
  EXPECT_EQ(f.t().floatMin({low}, kInf), low);
  EXPECT_EQ(f.t().floatMin({low}, 7.0), low);
  // The range of high starts at 5, above the bound 4, so the bound decides; in the line before,
  // the bound 7 lies above all of low and changes nothing.
  EXPECT_EQ(viewChain(f.t().floatMin({high}, 4.0), high), "5(4.000000) v");
  EXPECT_EQ(f.t().floatMax({m.absentFloat}, 4.0), m.absentFloat);
  // The range of wide ends at 9, so its maximum with 9 is 9 everywhere. As wide is present, the
  // shared constant is returned and no presence link is needed.
  EXPECT_EQ(f.t().floatMax({wide}, 9.0), m.getFloatConstant(9.0));

  // The other shapes build the constant, two-operand and set forms.
  const auto exprKindOf = [](SFloatVar* v) {
    // A folded result may have no defining expression, and -1 keeps that case apart from the kinds
    // expected below.
    SExpr* e = v->definingExpression();
    return e == nullptr ? -1 : e->exprKind();
  };
  // The bound 4 lies inside [0, 9], so neither side is decided and an expression has to be built.
  EXPECT_EQ(exprKindOf(f.t().floatMin({wide}, 4.0)), 18);
  EXPECT_EQ(exprKindOf(f.t().floatMax({wide}, 4.0)), 19);
  // The ranges [0, 9] and [1, 2] overlap and neither operand is fixed, so the two-operand form is
  // needed.
  EXPECT_EQ(exprKindOf(f.t().floatMin({wide, low}, kInf)), 20);
  EXPECT_EQ(exprKindOf(f.t().floatMax({wide, low}, -kInf)), 21);
  EXPECT_EQ(exprKindOf(f.t().floatMin({wide, low, high}, kInf)), 23);
  SFloatVar* largest = f.t().floatMax({wide, low, high}, -kInf);
  EXPECT_EQ(exprKindOf(largest), 24);
  // The lower end is 0 because low and high may be absent and wide alone guarantees no more; the
  // upper end 9 is reached by wide and by high.
  EXPECT_EQ(largest->getRange(), (SFloatRange{0.0, 9.0}));
  // The constant bound applies last: max(max(wide, low, high), 4).
  EXPECT_EQ(exprKindOf(f.t().floatMax({wide, low, high}, 4.0)), 19);
}

}  // namespace stranslator_operands_test
}  // namespace vorlan
