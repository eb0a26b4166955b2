// The time-window lateness rules. A generator writes the visit end-time
// chain of a list in one of its forms (ready times, service times and the
// first leg each given by an array, a constant or not at all, operands in
// either order, and a few forms no rule may take), wraps it in a customer
// lateness sum or a return lateness, and knows the record the rules must
// give; the named cases and a random oracle compare the records with it.
#include "presolve/routing/LatenessRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"

namespace vorlan {
namespace lateness_rules_test {

using rewrite_test::Builder;
using rewrite_test::numberText;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
// Shared by the list, the arrays, the matrix side and the constant range end, so that
// RangeEnd::Size means the whole list.
constexpr std::int64_t kN = 5;

// Where the ready time enters the max: an array element on either side, a constant held by the max
// itself, or an element plus a constant.
enum class Ready { None, Array, ArraySwapped, Common, ArrayPlus, ArrayPlusSwapped };
enum class Service { None, Array, ArraySwapped, Constant };
// ArrayAtI and ArrayAt0 must give the same record, because the first leg is used only where i is
// 0.
enum class FromDepot { ArrayAtI, ArrayAt0, Constant, SumOfArray };
// The list's count, the constant 5 or the constant 4. The last one matches neither the count nor
// the full size, so no record is expected for it.
enum class RangeEnd { Count, Size, SizeMinusOne };
enum class Guard { CountPositive, ZeroLessThanCount, CountAtLeastTwo, None };

// One form drives both the graph and the expected text. The defaults describe a plain chain that
// the rules accept, and a constant counts only when its enumerator is chosen: readyConstant has no
// effect under Ready::Array.
struct ChainForm {
  Ready ready = Ready::None;
  Service service = Service::None;
  FromDepot fromDepot = FromDepot::ArrayAtI;
  RangeEnd end = RangeEnd::Count;
  bool zeroFirst = false;       // 0 == i rather than i == 0
  bool previousSecond = false;  // M[L[i - 1]][L[i]] + p rather than p + ...
  bool reversedTravel = false;  // M[L[i]][L[i - 1]]: not a chain
  double initial = 0;           // not a chain unless 0
  double readyConstant = 0;
  double serviceConstant = 0;
  double fromDepotConstant = 0;
  // Return lateness only.
  Guard guard = Guard::CountPositive;
  bool backLeg = true;
  bool backFirst = false;
  double depotDue = 480;
  bool sameRange = true;  // the customer sum reuses the chain's range node
};

// Enumerators are printed by position, so Ready::Common shows as 3. The text appears in the trace
// of a failing check.
std::string formText(const ChainForm& f) {
  return "ready " + std::to_string(int(f.ready)) + ", service " + std::to_string(int(f.service)) + ", from depot " +
         std::to_string(int(f.fromDepot)) + ", end " + std::to_string(int(f.end)) + ", zero first " +
         std::to_string(f.zeroFirst) + ", previous second " + std::to_string(f.previousSecond) + ", reversed " +
         std::to_string(f.reversedTravel) + ", initial " + numberText(f.initial) + ", constants " +
         numberText(f.readyConstant) + " " + numberText(f.serviceConstant) + " " + numberText(f.fromDepotConstant) +
         ", guard " + std::to_string(int(f.guard)) + ", back " + std::to_string(f.backLeg) + " first " +
         std::to_string(f.backFirst) + ", due " + numberText(f.depotDue) + ", same range " + std::to_string(f.sameRange);
}

// The two conditions both rules share; the range end and the guard are judged separately by the
// expected-record functions.
bool isChain(const ChainForm& f) {
  return !f.reversedTravel && f.initial == 0;
}

// Member order matters: the builder is bound to dag, and the initializers after it add nodes
// through it. The range stays unset until chain() runs.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode list = rewrite_test::namedList(b, "L", kN);
  PNode out = array("out");
  PNode back = array("back");
  PNode ready = array("ready");
  PNode service = array("service");
  PNode due = array("due");
  // All entries are 2, so a reversed travel leg differs from a forward one only in the order of
  // its indices, not in its values.
  PNode matrix = rewrite_test::namedMatrix(b, "M", std::vector<std::vector<double>>(kN, std::vector<double>(kN, 2)), kI);
  PNode range;

  // Each array holds 3, 13, 23, 33, 43. With equal contents, the name given here is what tells one
  // array from another in the record texts.
  PNode array(const std::string& name) {
    std::vector<double> values;
    for (std::int64_t i = 0; i < kN; ++i) values.push_back(double(10 * i + 3));
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return b.named(a, name);
  }
  PNode c(double v) { return b.constant(v); }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, kI, operands); }
  PNode sum(const std::vector<PNode>& operands, double constant) { return b.op(kind::kSum, kI, operands, constant, {}); }
  PNode at(PNode x, PNode i) { return op(kind::kAt, {x, i}); }
  PNode count() { return op(kind::kCount, {list}); }
  // Each call adds a new argument node, so a caller must keep the result and use that one node in
  // both the argument list and the body.
  PNode funArg() { return dag.addNode(kind::kFunArg, kI); }

  PNode rangeOf(const ChainForm& f) {
    const PNode end = f.end == RangeEnd::Count ? count() : c(f.end == RangeEnd::Size ? kN : kN - 1);
    return op(kind::kRange, {c(0), end});
  }

  // The fun_array of the visit end times.
  PNode chain(const ChainForm& f) {
    // i is the position in the list and p the end time of the previous visit. With ready and
    // service arrays and visits 1, 2: the first leg is 13, start max(13, 13) = 13, end 13 + 13 =
    // 26; then arrival 26 + 2 = 28, start max(23, 28) = 28, end 28 + 23 = 51.
    const PNode i = funArg();
    const PNode p = funArg();
    const auto atI = [&]() { return at(list, i); };
    const PNode first = f.zeroFirst ? b.op(kind::kEq, kB, {c(0), i}) : b.op(kind::kEq, kB, {i, c(0)});
    PNode leg;
    switch (f.fromDepot) {
      case FromDepot::ArrayAtI: leg = at(out, atI()); break;
      // Only the branch for i == 0 reads this leg, so L[0] and L[i] name the same visit there.
      case FromDepot::ArrayAt0: leg = at(out, at(list, c(0))); break;
      case FromDepot::Constant: leg = c(f.fromDepotConstant); break;
      case FromDepot::SumOfArray: leg = sum({at(out, atI())}, f.fromDepotConstant); break;
    }
    // i - 1 is written as a sum with constant -1. It is used only in the branch where i is not 0,
    // so position -1 is never asked for.
    const PNode previous = at(list, sum({i}, -1));
    const PNode travel = f.reversedTravel ? op(kind::kAt, {matrix, atI(), previous}) : op(kind::kAt, {matrix, previous, atI()});
    const PNode next = f.previousSecond ? sum({travel, p}, 0) : sum({p, travel}, 0);
    const PNode arrival = op(kind::kIf, {first, leg, next});
    PNode start = arrival;
    switch (f.ready) {
      case Ready::None: break;
      case Ready::Array: start = op(kind::kMax, {at(ready, atI()), arrival}); break;
      case Ready::ArraySwapped: start = op(kind::kMax, {arrival, at(ready, atI())}); break;
      // The max has one operand and carries the ready time as its own constant, instead of taking
      // a constant node as a second operand.
      case Ready::Common: start = b.op(kind::kMax, kI, {arrival}, f.readyConstant, {}); break;
      case Ready::ArrayPlus: start = op(kind::kMax, {sum({at(ready, atI())}, f.readyConstant), arrival}); break;
      case Ready::ArrayPlusSwapped: start = op(kind::kMax, {arrival, sum({at(ready, atI())}, f.readyConstant)}); break;
    }
    // Service is added to the start, after the max, so waiting for the ready time comes before
    // service and the end includes both.
    PNode end = start;
    switch (f.service) {
      case Service::None: break;
      case Service::Array: end = sum({start, at(service, atI())}, 0); break;
      case Service::ArraySwapped: end = sum({at(service, atI()), start}, 0); break;
      case Service::Constant: end = sum({start}, f.serviceConstant); break;
    }
    // The arguments come first, in the order i, p, and the body last.
    const PNode function = dag.addNode(kind::kFunction, kI);
    function.addOperand(i);
    function.addOperand(p);
    function.addOperand(end);
    // Kept in a member so that the customer sum can reuse this very node when sameRange is set.
    range = rangeOf(f);
    // The third operand is the value p has before the first visit.
    return op(kind::kFunArray, {range, function, c(f.initial)});
  }

  // sum over the range of max(0, T[j] - due[L[j]]).
  PNode customerLateness(const ChainForm& f) {
    // The chain must be built first, because it sets the range read at the end of this method.
    const PNode t = chain(f);
    const PNode j = funArg();
    // The coefficients 1 and -1 make this T[j] - due[L[j]]. An end of 51 against a due time of 23
    // is 28 late; an end of 20 gives -3, which the max below turns into 0.
    const PNode late = b.op(kind::kScalarSum, kI, {at(t, j), at(due, at(list, j))}, 0, {1.0, -1.0});
    const PNode positive = b.op(kind::kMax, kI, {late}, 0, {});
    const PNode function = dag.addNode(kind::kFunction, kI);
    function.addOperand(j);
    function.addOperand(positive);
    return op(kind::kFunSum, {f.sameRange ? range : rangeOf(f), function});
  }

  // if(used(L), max(0, T[count(L) - 1] + back[L[count(L) - 1]] - due), 0).
  PNode returnLateness(const ChainForm& f) {
    const PNode t = chain(f);
    // The last visit is at position count - 1, both in the chain and in the list.
    const PNode endAtLast = at(t, sum({count()}, -1));
    const PNode backLeg = at(back, at(list, sum({count()}, -1)));
    // The due time enters as a negative constant, -480 by default, and the record must give it
    // back as a positive 480.
    const PNode w = !f.backLeg ? sum({endAtLast}, -f.depotDue)
                               : (f.backFirst ? sum({backLeg, endAtLast}, -f.depotDue) : sum({endAtLast, backLeg}, -f.depotDue));
    const PNode positive = b.op(kind::kMax, kI, {w}, 0, {});
    PNode guard;
    // The first two guards say the same thing, that the list is not empty. Guard::None returns the
    // bare max, with no condition around it.
    switch (f.guard) {
      case Guard::CountPositive: guard = b.op(kind::kGt, kB, {count(), c(0)}); break;
      case Guard::ZeroLessThanCount: guard = b.op(kind::kLt, kB, {c(0), count()}); break;
      case Guard::CountAtLeastTwo: guard = b.op(kind::kGeq, kB, {count(), c(2)}); break;
      case Guard::None: return positive;
    }
    return op(kind::kIf, {guard, positive, c(0)});
  }

  // An absent node prints as a dash, so a term without an array reads "0+-" or, with a constant of
  // 7, "7+-".
  std::string name(PNode n) const { return n.isEmpty() ? "-" : rewrite_test::describe(n, b.names); }
  std::string term(const ItemValueTerm& t) const { return numberText(t.constant) + "+" + name(t.array); }
};

// The texts of the records the generator expects.
std::string serviceText(const ChainForm& f) {
  if (f.service == Service::Constant) return numberText(f.serviceConstant) + "+-";
  return f.service == Service::None ? "0+-" : "0+service";
}
// Operand order leaves no trace in the record, so swapped forms share a text with their
// counterparts. A constant of 0 also merges forms: ArrayPlus then reads like Array, and Common
// like None.
std::string readyText(const ChainForm& f) {
  switch (f.ready) {
    case Ready::None: return "0+-";
    case Ready::Common: return numberText(f.readyConstant) + "+-";
    case Ready::ArrayPlus: case Ready::ArrayPlusSwapped: return numberText(f.readyConstant) + "+ready";
    default: return "0+ready";
  }
}
// The default covers both array forms, read at L[i] or at L[0].
std::string fromDepotText(const ChainForm& f) {
  switch (f.fromDepot) {
    case FromDepot::Constant: return numberText(f.fromDepotConstant) + "+-";
    case FromDepot::SumOfArray: return numberText(f.fromDepotConstant) + "+out";
    default: return "0+out";
  }
}

// Entry 0 takes the sums over the whole list size, entry 1 those over the list's count.
struct Records {
  std::vector<CustomerLatenessMatch> customers[2];
  std::vector<ReturnLatenessMatch> returns;
};

// Both rules run in one matcher, so each check also shows that the other rule stays silent. The
// records are declared before the matcher that fills them and so outlive it.
Records runRules(PDag& dag) {
  Records r;
  PMatcher m(dag);
  addCustomerLatenessRule(m, r.customers);
  addReturnLatenessRule(m, r.returns);
  m.matchAll();
  return r;
}

// The customer records as texts, prefixed by the vector they went to.
std::vector<std::string> customerTexts(const Graph& g, const Records& r) {
  // The prefix names the vector, so a record that lands in the wrong one fails the comparison even
  // when its fields are right.
  std::vector<std::string> texts;
  for (int k = 0; k < 2; ++k) {
    for (const CustomerLatenessMatch& m : r.customers[k]) {
      texts.push_back(std::string(k == 0 ? "all" : "count") + " " + g.name(m.listNode) + " " + g.name(m.travelMatrix) +
                      " start " + numberText(m.routeStart) + " service " + g.term(m.serviceTerm) + " ready " +
                      g.term(m.readyTerm) + " from " + g.term(m.fromDepotTerm) + " due " + g.term(m.dueTerm));
    }
  }
  return texts;
}

// The depot due is printed as a plain number, while the leg back to the depot is a term and may
// lack its array.
std::vector<std::string> returnTexts(const Graph& g, const Records& r) {
  std::vector<std::string> texts;
  for (const ReturnLatenessMatch& m : r.returns) {
    texts.push_back(g.name(m.listNode) + " " + g.name(m.travelMatrix) + " start " + numberText(m.routeStart) +
                    " service " + g.term(m.serviceTerm) + " ready " + g.term(m.readyTerm) + " from " +
                    g.term(m.fromDepotTerm) + " depot due " + numberText(m.depotDue) + " back " + g.term(m.toDepotTerm));
  }
  return texts;
}

std::vector<std::string> expectedCustomer(const ChainForm& f) {
  // An empty result means that no record may appear at all, not that the form goes unchecked.
  if (!isChain(f) || f.end == RangeEnd::SizeMinusOne) return {};
  // The sum and the chain read one range, shared or written twice.
  return {std::string(f.end == RangeEnd::Size ? "all" : "count") + " L M start 0 service " + serviceText(f) + " ready " +
          readyText(f) + " from " + fromDepotText(f) + " due 0+due"};
}

std::vector<std::string> expectedReturn(const ChainForm& f) {
  // Stricter than the customer case: the chain must run to the count, since the formula reads its
  // end at count - 1, and the guard must be one of the two tests for a non-empty list.
  if (!isChain(f) || f.end != RangeEnd::Count || f.guard == Guard::CountAtLeastTwo || f.guard == Guard::None) return {};
  return {"L M start 0 service " + serviceText(f) + " ready " + readyText(f) + " from " + fromDepotText(f) +
          " depot due " + numberText(f.depotDue) + " back " + (f.backLeg ? "0+back" : "0+-")};
}

void checkCustomer(const ChainForm& f) {
  SCOPED_TRACE("customer lateness: " + formText(f));
  Graph g;
  const PNode root = g.customerLateness(f);
  const Records r = runRules(g.dag);
  // Whole vectors are compared, so a second record for the same sum fails as well as a missing
  // one.
  EXPECT_EQ(customerTexts(g, r), expectedCustomer(f));
  for (int k = 0; k < 2; ++k) {
    // The record must point at the outer sum, not at the chain or the max inside it.
    for (const CustomerLatenessMatch& m : r.customers[k]) EXPECT_EQ(m.rootNode, root);
  }
  EXPECT_TRUE(r.returns.empty());
}

void checkReturn(const ChainForm& f) {
  SCOPED_TRACE("return lateness: " + formText(f));
  Graph g;
  const PNode root = g.returnLateness(f);
  const Records r = runRules(g.dag);
  EXPECT_EQ(returnTexts(g, r), expectedReturn(f));
  for (const ReturnLatenessMatch& m : r.returns) EXPECT_EQ(m.rootNode, root);
  // The return formula contains the same kind of chain but no sum over the visits, so no customer
  // record may come of it.
  EXPECT_TRUE(r.customers[0].empty() && r.customers[1].empty());
}

TEST(LatenessRulesTest, TheRangeEndChoosesTheVectorOrDropsTheSum) {
  for (const RangeEnd end : {RangeEnd::Count, RangeEnd::Size, RangeEnd::SizeMinusOne}) {
    ChainForm f;
    f.end = end;
    f.ready = Ready::Array;
    f.service = Service::Array;
    checkCustomer(f);
  }
}

TEST(LatenessRulesTest, NamedForms) {
  // Fields left alone keep their defaults, so each entry departs from the plain chain only where
  // it is set below. Entry 9 combines three changes that must leave the record of the plain chain.
  std::vector<ChainForm> forms(10);
  forms[0].ready = Ready::Array;              // max(ready[L[i]], arrival)
  forms[1].ready = Ready::ArraySwapped;       // max(arrival, ready[L[i]])
  forms[2].ready = Ready::ArrayPlusSwapped;   // max(arrival, ready[L[i]] + 3)
  forms[2].readyConstant = 3;
  forms[3].service = Service::Constant;       // end = start + 7
  forms[3].serviceConstant = 7;
  forms[4].fromDepot = FromDepot::Constant;   // first leg 12
  forms[4].fromDepotConstant = 12;
  forms[5].initial = 5;                       // chain starting at 5: nothing
  forms[6].reversedTravel = true;             // M[L[i]][L[i - 1]]: nothing
  forms[7].ready = Ready::Common;             // a ready time common to all
  forms[7].readyConstant = 60;
  forms[8].fromDepot = FromDepot::SumOfArray;  // out[L[i]] + 4
  forms[8].fromDepotConstant = 4;
  forms[9].zeroFirst = true;
  forms[9].previousSecond = true;
  forms[9].fromDepot = FromDepot::ArrayAt0;
  for (const ChainForm& f : forms) {
    checkCustomer(f);
    checkReturn(f);
  }
}

TEST(LatenessRulesTest, ReturnLatenessNeedsTheCountTestAndReadsTheDepotDue) {
  ChainForm f;
  // The form is changed step by step from here on, so each check keeps the settings made before
  // it.
  f.depotDue = 480;
  checkReturn(f);  // max(0, end(last) + back[L[last]] - 480): due 480
  f.backLeg = false;
  checkReturn(f);  // max(0, end(last) - 480): no return leg
  f.backLeg = true;
  f.backFirst = true;
  f.guard = Guard::ZeroLessThanCount;
  checkReturn(f);
  f.guard = Guard::CountAtLeastTwo;
  checkReturn(f);  // nothing
  f.guard = Guard::None;
  checkReturn(f);  // nothing
}

// Random forms, written both ways; the records must be what the generator
// put in.
TEST(LatenessRulesTest, RandomChainsGiveTheRecordsPutIn) {
  std::mt19937 rng(7131);
  // Taking the remainder of the raw generator output, rather than using a distribution, gives the
  // same forms with any standard library. The result lies between 0 and n - 1.
  const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  // Either a whole number from 0 to 49 or a multiple of one half up to 19.5; both are exact in
  // binary and so survive the comparison as text.
  const auto constant = [&](bool integral) { return integral ? double(pick(50)) : 0.5 * double(pick(40)); };
  for (int round = 0; round < 300; ++round) {
    ChainForm f;
    // Each bound equals the number of enumerators in its type. A new enumerator is not drawn until
    // the bound here is raised.
    f.ready = Ready(pick(6));
    f.service = Service(pick(4));
    f.fromDepot = FromDepot(pick(4));
    f.end = RangeEnd(pick(3));
    f.zeroFirst = pick(2) == 1;
    f.previousSecond = pick(2) == 1;
    // Reversal and a nonzero start are drawn one time in eight each, so about 49 in 64 forms
    // remain chains and the rounds do not mostly test for silence.
    f.reversedTravel = pick(8) == 0;
    f.initial = pick(8) == 0 ? 5 : 0;
    f.readyConstant = constant(pick(2) == 0);
    f.serviceConstant = constant(true);
    f.fromDepotConstant = constant(pick(2) == 0);
    f.guard = Guard(pick(4));
    f.backLeg = pick(3) != 0;
    f.backFirst = pick(2) == 1;
    f.depotDue = double(100 + pick(400));
    f.sameRange = pick(3) != 0;
    // Both checks build their own graph from the same form. The guard, return leg and depot due do
    // not affect the customer sum, and sameRange does not affect the return formula.
    checkCustomer(f);
    checkReturn(f);
  }
}

}  // namespace lateness_rules_test
}  // namespace vorlan
