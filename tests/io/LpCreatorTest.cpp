// What LpLsCreator builds from what a reader records: the decisions of every
// variable type and bound, the rows of every sense, range and indicator,
// the twenty general constraints, the objective, the names, the sharing of
// constants, and the errors of the build. Every case is read back from the
// model as a text that names each expression by operator and operands.
#include "io/LpCreator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Errors.h"
#include "io/DocumentTestSolver.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace lp_creator_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so the cases that pass it are checked through the text
// "nan" or through an error message, not by comparing doubles.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integral doubles keep a ".0" so that they read apart from integers.
std::string number(double v) {
  // NaN and the infinities are settled before the general formats, because the C library may print
  // a NaN with a sign or extra characters, and the expected texts need one fixed spelling.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char text[64];
  // Below 1e15 an integral value has at most 15 digits, so sign, digits and ".0" fit the buffer
  // and print in full: 1e9 becomes "1000000000.0". From 1e15 on the other branch writes an
  // exponent, as in "1e+15". Negative zero passes this test and prints as "-0.0".
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(text, sizeof text, "%.1f", v);
  } else {
    // Fifteen significant digits hide the binary rounding of decimal literals, so 0.1 reads "0.1".
    // It also means that two doubles differing only in their last bits print alike: the natural
    // logarithm of 10 appears in the expected texts as 2.30258509299405.
    std::snprintf(text, sizeof text, "%.15g", v);
  }
  return text;
}

// Decisions print as x<k>, k their position among the model's decisions;
// constants as their values; other expressions as op(operands).
class ModelText {
public:
  // The positions are taken once, here. Build this object after the decisions exist: a decision
  // added to the model later would not be in the map and would print with its bounds instead of as
  // x<k>.
  explicit ModelText(const BModel& model) : model_(model) {
    for (std::size_t k = 0; k < model.decisions().size(); ++k) {
      position_[model.decisions()[k]] = "x" + std::to_string(k);
    }
  }

  // The short form, also used for operands, so a decision nested at any depth reads as x0 and the
  // recursion stops there. Only a direct call of full shows a decision's own operator and bounds.
  std::string operator()(std::uint32_t e) const {
    auto decision = position_.find(e);
    if (decision != position_.end()) return decision->second;
    return full(e);
  }

  // An expression with its operands, decisions included.
  std::string full(std::uint32_t e) const {
    const std::uint8_t code = model_.op(e);
    if (code == op::kConst) {
      // Integer and double constants must read apart, since many cases differ in nothing else:
      // "leq(x0,3)" is an integer comparison and "leq(x0,3.0)" a float one.
      return model_.type(e) == ExprType::Double ? number(model_.doubleValue(e))
                                                : std::to_string(model_.intValue(e));
    }
    std::string text = operatorName(code);
    if (code == op::kConstArray) {
      // A constant array keeps its values in attached data, not in operands, so the operand loop
      // below would not show them. If the data is of another kind the cast gives null and the text
      // is the operator name with empty brackets.
      const auto* data = dynamic_cast<const BDoubleConstArrayData*>(model_.data(e));
      text += "[";
      for (std::uint32_t i = 0; data != nullptr && i < data->size(); ++i) {
        text += (i > 0 ? "," : "") + number((*data)[i]);
      }
      return text + "]";
    }
    text += "(";
    // An expression without operands still gets its parentheses, which is where texts such as
    // "bool()" and "sum()" come from.
    for (std::uint32_t j = 0; j < model_.operandCount(e); ++j) {
      text += (j > 0 ? "," : "") + (*this)(model_.operandAt(e, j));
    }
    return text + ")";
  }

  std::vector<std::string> decisions() const {
    std::vector<std::string> texts;
    // Calls full, because the short form would give just x0, x1 and so on and hide the type and
    // bounds under test.
    for (const std::uint32_t e : model_.decisions()) texts.push_back(full(e));
    return texts;
  }
  std::vector<std::string> constraints() const {
    std::vector<std::string> texts;
    for (const std::uint32_t e : model_.constraints()) texts.push_back((*this)(e));
    return texts;
  }
  std::vector<std::string> objectives() const {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < model_.objectives().size(); ++i) {
      // The direction is stored beside the objective expression, not in it, so it is put in front
      // of the text; otherwise a maximized and a minimized objective would read the same.
      const bool maximize = model_.objectiveDirection(static_cast<std::uint32_t>(i)) == ObjectiveDirection::Maximize;
      texts.push_back(std::string(maximize ? "maximize " : "minimize ") + (*this)(model_.objectives()[i]));
    }
    return texts;
  }

private:
  // Only a reference is held, so the model, and the solver that owns it, must outlive this object.
  const BModel& model_;
  std::unordered_map<std::uint32_t, std::string> position_;
};

// One build: the records a case makes, the error text of build ("" when it
// succeeds) and the model read back.
struct Built {
  std::string error;
  std::vector<std::string> decisions;
  std::vector<std::string> constraints;
  std::vector<std::string> objectives;
  // Whether the model was closed at the end. The cases expect true after a build that succeeds and
  // false after one that throws.
  bool closed = false;
};

// The caller owns the solver, so a test can go on to look up names or operands in the model after
// the build. The creator itself is gone by then; only what it wrote to the solver's model remains.
Built buildWith(const std::function<void(LpCreator&)>& record, DocumentTestSolver& solver) {
  LpLsCreator creator(solver);
  // Recording runs outside the try block, so an exception thrown there fails the test instead of
  // being taken for an error of the build.
  record(creator);
  Built built;
  try {
    creator.build();
  } catch (const FileError& error) {
    // The prefix keeps the exception class in the text, so a case checks both which class was
    // thrown and its message. An exception of neither class leaves this function and fails the
    // test.
    built.error = std::string("FileError: ") + error.what();
  } catch (const BuilderError& error) {
    built.error = std::string("BuilderError: ") + error.what();
  }
  // The model is read back after a failed build as well. This lets a case check what had been
  // created before the error, for example the "bool()" decision of a binary variable whose bounds
  // are refused.
  const ModelText text(solver.model());
  built.decisions = text.decisions();
  built.constraints = text.constraints();
  built.objectives = text.objectives();
  built.closed = solver.model().closed();
  return built;
}

Built buildWith(const std::function<void(LpCreator&)>& record) {
  DocumentTestSolver solver;
  // The solver ends with this call. That is fine for the result, since Built holds strings and a
  // flag and nothing that points into the model.
  return buildWith(record, solver);
}

std::string join(const std::vector<std::string>& texts) {
  std::string all;
  // The separator is added only once some text is there. No texts at all give "", which is how the
  // tables write "no constraint".
  for (const std::string& text : texts) all += (all.empty() ? "" : " ; ") + text;
  return all;
}

// --- decisions ---

struct VariableCase {
  const char* label;
  // The raw type code, so that codes outside the known ones can be passed too. In the table 0 is
  // continuous, 1 semi-continuous, 2 semi-integer, 3 integer and 4 binary.
  std::int32_t type;
  // When false the setter is not called and the number beside it is ignored, so the case exercises
  // the default bound. "Not given" and "given as 0" are different: a negative upper bound moves a
  // default lower bound to -inf, but not a given one.
  bool lowerGiven;
  double lower;
  bool upperGiven;
  double upper;
  const char* decision;
  const char* constraints;  // the constraints the variable adds, joined by " ; "
  // Empty when the build must succeed; otherwise the exact text of Built::error, and the
  // constraints of the case are not compared.
  const char* error;
};

TEST(LpCreatorTest, DecisionOfEveryTypeAndBound) {
  // Integer bounds round inward, but a value very near an integer counts as that integer:
  // 2.0000001 gives 2, not 3, and 4.9999999 gives 5, not 4, while 0.5 and 7.5 give 1 and 7.
  // Infinite or too large bounds are held at plus or minus 2^63-1. A semi-continuous or
  // semi-integer domain is stretched to reach 0, and a disjunction removes the gap: [2, 10]
  // becomes 0 to 10 with "x0 is 0 or at least 2". No disjunction is needed when 0 already lies
  // within the bounds.
  const VariableCase cases[] = {
      {"continuous, nothing given", 0, false, 0, false, 0, "float(0.0,inf)", "", ""},
      {"continuous, negative upper only", 0, false, 0, true, -5, "float(-inf,-5.0)", "", ""},
      {"continuous, negative upper and lower", 0, true, -10, true, -5, "float(-10.0,-5.0)", "", ""},
      {"continuous, upper zero only", 0, false, 0, true, 0, "float(0.0,0.0)", "", ""},
      {"continuous, fractional bounds", 0, true, -0.25, true, 0.1, "float(-0.25,0.1)", "", ""},
      {"continuous, free", 0, true, -kInf, true, kInf, "float(-inf,inf)", "", ""},
      {"unknown type builds a float", 7, true, 1, true, 2, "float(1.0,2.0)", "", ""},
      {"negative type builds a float", -1, true, 1, true, 2, "float(1.0,2.0)", "", ""},
      {"integer, near-integral bounds", 3, true, 2.0000001, true, 4.9999999, "int(2,5)", "", ""},
      {"integer, infinite bounds", 3, true, -kInf, true, kInf, "int(-9223372036854775807,9223372036854775807)", "",
       ""},
      {"integer, default bounds", 3, false, 0, false, 0, "int(0,9223372036854775807)", "", ""},
      {"integer, fractional bounds rounded inward", 3, true, 0.5, true, 7.5, "int(1,7)", "", ""},
      {"integer, tolerance keeps -1e-7 at zero", 3, true, -1e-7, true, 3.0000009, "int(0,3)", "", ""},
      {"integer, beyond the 64-bit range", 3, true, -1e19, true, 1e19,
       "int(-9223372036854775807,9223372036854775807)", "", ""},
      {"integer, NaN bounds", 3, true, kNaN, true, kNaN, "int(-9223372036854775808,-9223372036854775808)", "", ""},
      {"binary, nothing given", 4, false, 0, false, 0, "bool()", "", ""},
      {"binary, upper 0", 4, false, 0, true, 0, "bool()", "eq(x0,0)", ""},
      {"binary, lower 1", 4, true, 1, false, 0, "bool()", "eq(x0,1)", ""},
      {"binary, fractional bounds", 4, true, 0.5, true, 0.5, "bool()", "eq(x0,0) ; eq(x0,1)", ""},
      {"binary, bounds [0, 1]", 4, true, 0, true, 1, "bool()", "", ""},
      {"binary, bounds [2, 3]", 4, true, 2, true, 3, "bool()", "",
       "FileError: Bounds of binary variable must be in [0, 1] but [2, 3] was found"},
      {"binary, upper -1", 4, false, 0, true, -1, "bool()", "",
       "FileError: Bounds of binary variable must be in [0, 1] but [0, -1] was found"},
      {"binary, lower 1.5 and default upper", 4, true, 1.5, false, 0, "bool()", "",
       "FileError: Bounds of binary variable must be in [0, 1] but [1.5, inf] was found"},
      {"semi-continuous [2, 10]", 1, true, 2, true, 10, "float(0.0,10.0)", "or(eq(x0,0),geq(x0,2.0))", ""},
      {"semi-continuous [0, 10]", 1, true, 0, true, 10, "float(0.0,10.0)", "", ""},
      {"semi-continuous [-10, -2]", 1, true, -10, true, -2, "float(-10.0,0.0)", "or(eq(x0,0),leq(x0,-2.0))", ""},
      {"semi-continuous [-3, 4]", 1, true, -3, true, 4, "float(-3.0,4.0)", "", ""},
      {"semi-integer [2, 10]", 2, true, 2, true, 10, "int(0,10)", "or(eq(x0,0),geq(x0,2.0))", ""},
      {"semi-integer [-7.5, -2.5]", 2, true, -7.5, true, -2.5, "int(-7,0)", "or(eq(x0,0),leq(x0,-2.5))", ""},
  };
  for (const VariableCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The type is set before the bounds. A negative type code does not replace the initial
    // continuous type, which is why type -1 yields a float; type 7 is stored and still yields a
    // float.
    const Built built = buildWith([&](LpCreator& creator) {
      const std::int32_t x = creator.addVariable();
      creator.setVariableType(x, c.type);
      if (c.lowerGiven) creator.setLowerBound(x, c.lower);
      if (c.upperGiven) creator.setUpperBound(x, c.upper);
    });
    EXPECT_EQ(built.error, c.error);
    // An assertion rather than an expectation, because the next line reads element 0. If it fails,
    // the whole test ends and the later cases do not run.
    ASSERT_EQ(built.decisions.size(), 1u);
    EXPECT_EQ(built.decisions[0], c.decision);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(join(built.constraints), c.constraints);
      EXPECT_TRUE(built.closed);
    } else {
      EXPECT_FALSE(built.closed);
    }
  }
}

TEST(LpCreatorTest, DecisionsFollowVariableIndices) {
  const Built built = buildWith([](LpCreator& creator) {
    // Three types in mixed order, with named and unnamed variables, show that decisions are
    // created in index order and not grouped by type or by name. The other tests rely on this when
    // they write variable k as x<k>.
    const std::int32_t a = creator.getOrAddVariable("a");
    const std::int32_t b = creator.addVariable();
    const std::int32_t c = creator.getOrAddVariable("c");
    creator.setVariableType(a, lpvar::kBinary);
    creator.setVariableType(b, lpvar::kInteger);
    creator.setUpperBound(c, 3);
  });
  EXPECT_EQ(built.error, "");
  EXPECT_EQ(join(built.decisions), "bool() ; int(0,9223372036854775807) ; float(0.0,3.0)");
}

// --- recording operations ---

TEST(LpCreatorTest, VariablesAndConstraintsByName) {
  DocumentTestSolver solver;
  LpLsCreator creator(solver);
  // A lookup of an unknown name returns -1 and adds nothing: the next call still hands out index
  // 0. Named and unnamed variables draw from one counter, so "y" gets 2 after the unnamed variable
  // 1.
  EXPECT_EQ(creator.findVariable("x"), -1);
  EXPECT_EQ(creator.getOrAddVariable("x"), 0);
  EXPECT_EQ(creator.getOrAddVariable("x"), 0);
  EXPECT_EQ(creator.addVariable(), 1);
  EXPECT_EQ(creator.getOrAddVariable("y"), 2);
  EXPECT_EQ(creator.findVariable("y"), 2);
  creator.setVariableName(1, "y");  // a later binding replaces the earlier index
  EXPECT_EQ(creator.findVariable("y"), 1);
  EXPECT_EQ(creator.getOrAddVariable("y"), 1);

  EXPECT_EQ(creator.findConstraint("r"), -1);
  EXPECT_EQ(creator.getOrAddConstraint("r", lpsense::kLessEqual), 0);
  // An existing name returns its row even though another sense is passed; no second row is made,
  // as the index 1 of the next one shows.
  EXPECT_EQ(creator.getOrAddConstraint("r", lpsense::kEqual), 0);
  EXPECT_EQ(creator.addConstraint(lpsense::kFree), 1);
  EXPECT_EQ(creator.findConstraint("r"), 0);
  creator.setConstraintName(1, "s");
  EXPECT_EQ(creator.findConstraint("s"), 1);
  // Rebinding works for rows as it does for variables: "r" now leads to row 1, and row 0 can no
  // longer be found under it.
  creator.setConstraintName(1, "r");
  EXPECT_EQ(creator.findConstraint("r"), 1);
  EXPECT_EQ(creator.findVariable("r"), -1);  // separate name spaces
}

TEST(LpCreatorTest, VariableTypeOnlyGrows) {
  struct Step {
    std::int32_t given;
    std::int32_t stored;
  };
  // The steps run on one variable, so each depends on those before it. The stored type is the
  // largest code seen so far: 3 then 1 stays 3, the unknown code 9 is accepted because it is
  // larger, and -2 changes nothing. Reordering the steps changes the expected values.
  const Step steps[] = {{0, 0}, {3, 3}, {1, 3}, {4, 4}, {0, 4}, {9, 9}, {-2, 9}};
  DocumentTestSolver solver;
  LpLsCreator creator(solver);
  const std::int32_t x = creator.addVariable();
  EXPECT_EQ(creator.getVariableType(x), lpvar::kContinuous);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.given);
    // The setter returns the type now in force, which need not be the one passed in.
    EXPECT_EQ(creator.setVariableType(x, step.given), step.stored);
    EXPECT_EQ(creator.getVariableType(x), step.stored);
  }
}

TEST(LpCreatorTest, TheConstructorCreatesTheFixedConstants) {
  DocumentTestSolver solver;
  // Nothing is recorded or built here: constructing the creator alone puts these five constants in
  // the model. Their order is the order of their expression indices, so a constant added to the
  // constructor, or moved, changes this text.
  const LpLsCreator creator(solver);
  const ModelText text(solver.model());
  std::vector<std::string> constants;
  for (std::uint32_t e = 0; e < solver.model().expressionCount(); ++e) constants.push_back(text(e));
  EXPECT_EQ(join(constants), "1 ; 0 ; 0.0 ; inf ; 9223372036854775807");
}

// --- rows ---

struct RowCase {
  const char* label;
  std::function<void(LpCreator&, std::int32_t row)> record;  // over variables x0, x1 and a row of sense `sense`
  // The raw sense code: 0 is equal, 1 greater or equal, 2 less or equal and 3 a free row. Other
  // codes are passed as well, to reach the error for an unknown sense.
  std::int32_t sense;
  const char* constraints;
  const char* error;
};

TEST(LpCreatorTest, RowsOfEverySenseRangeAndIndicator) {
  using C = LpCreator;
  // Records x0 - x1, the shortest activity that needs a scalar product; a single term is written
  // as the variable or as one product.
  const auto terms = [](C& c, std::int32_t r) { c.addLinearTerms(r, {1, -1}, {0, 1}); };
  // An indicator's variable is binary; its rows over x0, binary too, with
  // integral sides are integer comparisons.
  const auto binaries = [](C& c) {
    c.setVariableType(0, lpvar::kBinary);
    c.setVariableType(1, lpvar::kBinary);
  };
  // A range turns the right side into one end of an interval, and that end's comparison comes
  // first. On an equal row the sign picks the direction: side 4 with range 3 gives 4 to 7, with -3
  // it gives 1 to 4. On the other senses only the size counts: "at least 1" with range -2 gives 1
  // to 3, "at most 1" with range 2 gives -1 to 1. A zero range is an equality. NaN is refused on
  // an equal row and passes through as a side on an inequality.
  const RowCase cases[] = {
      {"no term, rhs 5, less or equal", [](C& c, std::int32_t r) { c.setRhs(r, 5); }, 2, "leq(sum(0),5.0)", ""},
      {"no term, rhs 0, equal", [](C&, std::int32_t) {}, 0, "eq(sum(0),0.0)", ""},
      {"one term with coefficient 1", [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 1), c.setRhs(r, 3); }, 1,
       "geq(x1,3.0)", ""},
      {"one term with coefficient 2", [](C& c, std::int32_t r) { c.addLinearTerm(r, 2, 0), c.setRhs(r, -1); }, 0,
       "eq(prod(2.0,x0),-1.0)", ""},
      {"two terms", [&](C& c, std::int32_t r) { terms(c, r), c.setRhs(r, 0.1); }, 2,
       "leq(scalar(array(1.0,-1.0),array(x0,x1)),0.1)", ""},
      {"zero and repeated terms stay",
       [](C& c, std::int32_t r) {
         // Linear terms are neither merged nor dropped: three recorded terms on x0 stay three
         // entries in recording order, even the one with coefficient 0.
         c.addLinearTerm(r, 0, 0);
         c.addLinearTerms(r, {2, 3}, {0, 0});
       },
       1, "geq(scalar(array(0.0,2.0,3.0),array(x0,x0,x0)),0.0)", ""},
      {"equal, range 3", [&](C& c, std::int32_t r) { terms(c, r), c.setRhs(r, 4), c.setRange(r, 3); }, 0,
       "geq(scalar(array(1.0,-1.0),array(x0,x1)),4.0) ; leq(scalar(array(1.0,-1.0),array(x0,x1)),7.0)", ""},
      {"equal, range -3", [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 4), c.setRange(r, -3); },
       0, "leq(x0,4.0) ; geq(x0,1.0)", ""},
      {"equal, range 0", [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 4), c.setRange(r, 0); }, 0,
       "eq(x0,4.0)", ""},
      {"less or equal, range 0 is an equality",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 4), c.setRange(r, 0); }, 2, "eq(x0,4.0)",
       ""},
      {"greater or equal, range -2",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 1), c.setRange(r, -2); }, 1,
       "geq(x0,1.0) ; leq(x0,3.0)", ""},
      {"less or equal, range 2",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 1), c.setRange(r, 2); }, 2,
       "leq(x0,1.0) ; geq(x0,-1.0)", ""},
      {"less or equal, NaN range",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 1), c.setRange(r, kNaN); }, 2,
       "leq(x0,1.0) ; geq(x0,nan)", ""},
      {"equal, NaN range is refused",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 1), c.setRange(r, kNaN); }, 0, "",
       "FileError: The range of constraint 'row' is not a number"},
      {"indicator on value 1",
       [&](C& c, std::int32_t r) {
         // The pair holds the index of the controlling variable and the value that switches the
         // row on. With true the comparison is the first branch and the other branch is the
         // constant 1, so the row holds by itself when x1 is 0. With false the branches swap.
         binaries(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 2), c.setIndicator(r, {1, true});
       },
       2,
       "iif(x1,leq(x0,2),1)", ""},
      {"indicator on value 0",
       [&](C& c, std::int32_t r) {
         binaries(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 2), c.setIndicator(r, {1, false});
       },
       1,
       "iif(x1,1,geq(x0,2))", ""},
      {"indicator replaced",
       [&](C& c, std::int32_t r) {
         binaries(c);
         c.addLinearTerm(r, 1, 0);
         // The second indicator replaces the first as a whole, variable and value, so x1 does not
         // appear in the result.
         c.setIndicator(r, {1, false});
         c.setIndicator(r, {0, true});
       },
       0, "iif(x0,eq(x0,0),1)", ""},
      {"indicator over a ranged row",
       [&](C& c, std::int32_t r) {
         // A row with two ends gives two constraints, and each is wrapped in its own condition;
         // wrapping only one would leave the other end in force when x1 is 0. The ends are 2 and 2
         // + 1 = 3.
         binaries(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 2), c.setRange(r, 1), c.setIndicator(r, {1, true});
       },
       1, "iif(x1,geq(x0,2),1) ; iif(x1,leq(x0,3),1)", ""},
      {"row bounds kept exactly", [&](C& c, std::int32_t r) { terms(c, r), c.setRowBounds(r, 0.1, 0.3); }, 1,
       "geq(scalar(array(1.0,-1.0),array(x0,x1)),0.1) ; leq(scalar(array(1.0,-1.0),array(x0,x1)),0.3)", ""},
      {"row bounds over a right side and a range",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRhs(r, 1), c.setRange(r, 5), c.setRowBounds(r, 2, 3); },
       2, "geq(x0,2.0) ; leq(x0,3.0)", ""},
      {"equal row bounds are an equality", [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRowBounds(r, 4, 4); },
       0, "eq(x0,4.0)", ""},
      {"inverted row bounds stay as given",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.setRowBounds(r, 8, 2); }, 1, "geq(x0,8.0) ; leq(x0,2.0)",
       ""},
      {"indicator over row bounds",
       [&](C& c, std::int32_t r) {
         binaries(c), c.addLinearTerm(r, 1, 0), c.setRowBounds(r, 2, 3), c.setIndicator(r, {1, false});
       },
       1, "iif(x1,1,geq(x0,2)) ; iif(x1,1,leq(x0,3))", ""},
      {"one quadratic term only", [](C& c, std::int32_t r) { c.addQuadraticTerm(r, 3, 0, 1); }, 2,
       "leq(sum(0,prod(x0,x1,3.0)),0.0)", ""},
      {"one quadratic term with coefficient 0", [](C& c, std::int32_t r) { c.addQuadraticTerm(r, 0, 0, 1); }, 2,
       "leq(sum(0,0.0),0.0)", ""},
      {"linear and one quadratic term with coefficient 1",
       [](C& c, std::int32_t r) { c.addLinearTerm(r, 1, 0), c.addQuadraticTerm(r, 1, 0, 0); }, 1,
       "geq(sum(x0,prod(x0,x0)),0.0)", ""},
      {"quadratic terms: zero coefficients left out, NaN kept",
       [&](C& c, std::int32_t r) {
         terms(c, r);
         // Of the four products, the one on x0 and x1 has coefficient 0 and is left out; NaN is
         // not equal to 0 and stays. Terms added as a list stand before the linear part in the
         // sum. A term added alone stands after it and is kept even with coefficient 0, as the
         // cases above show.
         c.addQuadraticTerms(r, {1, 0, kNaN, -2}, {0, 0, 1, 1}, {0, 1, 1, 0});
       },
       0,
       "eq(sum(prod(x0,x0),prod(x1,x1,nan),prod(x1,x0,-2.0),scalar(array(1.0,-1.0),array(x0,x1))),0.0)", ""},
      {"quadratic terms all zero", [](C& c, std::int32_t r) { c.addQuadraticTerms(r, {0, 0}, {0, 1}, {0, 1}); }, 0,
       "eq(sum(0,sum()),0.0)", ""},
      {"free row", [&](C& c, std::int32_t r) { terms(c, r), c.setRhs(r, 3), c.setIndicator(r, {1, true}); }, 3, "",
       ""},
      {"unknown sense", [&](C& c, std::int32_t r) { terms(c, r); }, 4, "", "FileError: Unknown operator type"},
      {"negative sense", [](C&, std::int32_t) {}, -1, "", "FileError: Unknown operator type"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = buildWith([&](LpCreator& creator) {
      // Both variables must exist before the row is recorded, since the cases use the indices 0
      // and 1 directly. The row's name matters only in the NaN range error, which quotes it.
      creator.addVariable();
      creator.addVariable();
      const std::int32_t row = creator.getOrAddConstraint("row", c.sense);
      c.record(creator, row);
    });
    EXPECT_EQ(built.error, c.error);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(join(built.constraints), c.constraints);
      EXPECT_TRUE(built.closed);
    } else {
      // The error cases must leave no constraint behind in the model; any that is found is printed
      // with the failure.
      EXPECT_TRUE(built.constraints.empty()) << join(built.constraints);
      EXPECT_FALSE(built.closed);
    }
  }
}

// Rows over int and bool decisions with integral coefficients and sides
// are int comparisons, held exactly; a fractional coefficient or side, a
// float decision, an unbounded or too wide activity (2^53 and more) or a
// quadratic term leaves the row a float comparison, within the window.
TEST(LpCreatorTest, IntegerRowsAreIntComparisons) {
  using C = LpCreator;
  // Gives both variables the same type and bounds. The bounds matter as much as the type here,
  // because the largest activity of the row is computed from them.
  const auto types = [](C& c, std::int32_t type, double lower, double upper) {
    for (std::int32_t x = 0; x < 2; ++x) {
      c.setVariableType(x, type);
      c.setLowerBound(x, lower);
      c.setUpperBound(x, upper);
    }
  };
  const auto binaries = [&](C& c) { types(c, lpvar::kBinary, 0, 1); };
  // Finite bounds on both sides, so that with small coefficients the activity stays far below 2^53
  // and only the point under test can turn a row into a float comparison.
  const auto integers = [&](C& c) { types(c, lpvar::kInteger, -5, 5); };
  const auto terms = [](C& c, std::int32_t r, double a0, double a1) { c.addLinearTerms(r, {a0, a1}, {0, 1}); };
  // The limit is 2^53 = 9007199254740992. Two terms with coefficient 1e9 and upper bound 4503599
  // reach 9007198000000000, just below it, and the row is an integer comparison; with 4503600 they
  // reach 9007200000000000 and it is a float one. The choice is made for the row as a whole: a
  // side of 1 with range 2.5 has the ends 1 and 3.5, and both comparisons become float.
  const RowCase cases[] = {
      {"binaries under a capacity",
       [&](C& c, std::int32_t r) { binaries(c), terms(c, r, 1e9, 999999999), c.setRhs(r, 999999999); }, 2,
       "leq(scalar(array(1000000000,999999999),array(x0,x1)),999999999)", ""},
      {"negative coefficients and side",
       [&](C& c, std::int32_t r) { integers(c), terms(c, r, -3, 2), c.setRhs(r, -7); }, 1,
       "geq(scalar(array(-3,2),array(x0,x1)),-7)", ""},
      {"equality", [&](C& c, std::int32_t r) { binaries(c), terms(c, r, 1, 1), c.setRhs(r, 1); }, 0,
       "eq(scalar(array(1,1),array(x0,x1)),1)", ""},
      {"one term with coefficient 1", [&](C& c, std::int32_t r) { integers(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 3); },
       2, "leq(x0,3)", ""},
      {"one term with coefficient -2",
       [&](C& c, std::int32_t r) { integers(c), c.addLinearTerm(r, -2, 1), c.setRhs(r, 0); }, 2, "leq(prod(-2,x1),0)",
       ""},
      {"greater or equal, range 5",
       [&](C& c, std::int32_t r) { integers(c), terms(c, r, 2, 3), c.setRhs(r, 2), c.setRange(r, 5); }, 1,
       "geq(scalar(array(2,3),array(x0,x1)),2) ; leq(scalar(array(2,3),array(x0,x1)),7)", ""},
      {"equal, range -3",
       [&](C& c, std::int32_t r) { integers(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 4), c.setRange(r, -3); }, 0,
       "leq(x0,4) ; geq(x0,1)", ""},
      {"row bounds", [&](C& c, std::int32_t r) { integers(c), terms(c, r, 1, -1), c.setRowBounds(r, -2, 8); }, 1,
       "geq(scalar(array(1,-1),array(x0,x1)),-2) ; leq(scalar(array(1,-1),array(x0,x1)),8)", ""},
      {"integers given fractional bounds",
       [&](C& c, std::int32_t r) { types(c, lpvar::kInteger, 0.5, 3.7), terms(c, r, 7, 1), c.setRhs(r, 12); }, 2,
       "leq(scalar(array(7,1),array(x0,x1)),12)", ""},
      {"semi-integer",
       [](C& c, std::int32_t r) {
         // The variable's own disjunction comes before the row and keeps its float bound 2.0,
         // while the row is an integer comparison: the activity is at most 4 * 9 = 36.
         c.setVariableType(0, lpvar::kSemiInteger), c.setLowerBound(0, 2), c.setUpperBound(0, 9);
         c.addLinearTerm(r, 4, 0), c.setRhs(r, 30);
       },
       2, "or(eq(x0,0),geq(x0,2.0)) ; leq(prod(4,x0),30)", ""},
      {"activity just below 2^53",
       [&](C& c, std::int32_t r) { types(c, lpvar::kInteger, 0, 4503599), terms(c, r, 1e9, 1e9), c.setRhs(r, 1e15); },
       2, "leq(scalar(array(1000000000,1000000000),array(x0,x1)),1000000000000000)", ""},
      {"activity past 2^53 stays float",
       [&](C& c, std::int32_t r) { types(c, lpvar::kInteger, 0, 4503600), terms(c, r, 1e9, 1e9), c.setRhs(r, 1e15); },
       2, "leq(scalar(array(1000000000.0,1000000000.0),array(x0,x1)),1e+15)", ""},
      {"a fractional coefficient stays float",
       [&](C& c, std::int32_t r) { integers(c), terms(c, r, 0.5, 1), c.setRhs(r, 3); }, 2,
       "leq(scalar(array(0.5,1.0),array(x0,x1)),3.0)", ""},
      {"a fractional side stays float",
       [&](C& c, std::int32_t r) { binaries(c), terms(c, r, 1e9, 1), c.setRhs(r, 999999999.5); }, 2,
       "leq(scalar(array(1000000000.0,1.0),array(x0,x1)),999999999.5)", ""},
      {"a fractional range end stays float",
       [&](C& c, std::int32_t r) { integers(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 1), c.setRange(r, 2.5); }, 1,
       "geq(x0,1.0) ; leq(x0,3.5)", ""},
      {"a side past 2^53 stays float",
       [&](C& c, std::int32_t r) { integers(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, 1e16); }, 2,
       "leq(x0,1e+16)", ""},
      {"an infinite side stays float",
       [&](C& c, std::int32_t r) { integers(c), c.addLinearTerm(r, 1, 0), c.setRhs(r, kInf); }, 2, "leq(x0,inf)", ""},
      {"a float decision keeps the row float",
       [&](C& c, std::int32_t r) { c.setVariableType(0, lpvar::kBinary), terms(c, r, 2, 3), c.setRhs(r, 4); },
       2, "leq(scalar(array(2.0,3.0),array(x0,x1)),4.0)", ""},
      {"a semi-continuous decision keeps the row float",
       [](C& c, std::int32_t r) {
         // With only an upper bound given the lower one stays 0, so no disjunction is added and
         // the row is the only constraint. The decision is a float, and that alone keeps the row
         // float.
         c.setVariableType(0, lpvar::kSemiContinuous), c.setUpperBound(0, 9);
         c.addLinearTerm(r, 4, 0), c.setRhs(r, 30);
       },
       2, "leq(prod(4.0,x0),30.0)", ""},
      {"a free integer keeps the row float",
       [&](C& c, std::int32_t r) { types(c, lpvar::kInteger, -kInf, kInf), terms(c, r, 2, 3), c.setRhs(r, 4); }, 2,
       "leq(scalar(array(2.0,3.0),array(x0,x1)),4.0)", ""},
      {"an integer without an upper bound keeps the row float",
       [](C& c, std::int32_t r) { c.setVariableType(0, lpvar::kInteger), c.addLinearTerm(r, 2, 0), c.setRhs(r, 7); }, 2,
       "leq(prod(2.0,x0),7.0)", ""},
      {"a quadratic term keeps the row float",
       [&](C& c, std::int32_t r) { integers(c), terms(c, r, 2, 3), c.addQuadraticTerm(r, 1, 0, 1), c.setRhs(r, 4); },
       2, "leq(sum(scalar(array(2.0,3.0),array(x0,x1)),prod(x0,x1)),4.0)", ""},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = buildWith([&](LpCreator& creator) {
      creator.addVariable();
      creator.addVariable();
      const std::int32_t row = creator.getOrAddConstraint("row", c.sense);
      c.record(creator, row);
    });
    // Every case of this table must build, so the error field of the cases is not consulted.
    EXPECT_EQ(built.error, "");
    EXPECT_EQ(join(built.constraints), c.constraints);
    EXPECT_TRUE(built.closed);
  }
}

TEST(LpCreatorTest, RowsInIndexOrderAfterTheVariablesConstraints) {
  const Built built = buildWith([](LpCreator& creator) {
    const std::int32_t z = creator.addVariable();
    creator.setVariableType(z, lpvar::kBinary);
    // Fixes the binary to 1, which adds the constraint "eq(x0,1)" ahead of the rows.
    creator.setLowerBound(z, 1);
    const std::int32_t a = creator.addConstraint(lpsense::kLessEqual);
    const std::int32_t b = creator.addConstraint(lpsense::kFree);
    const std::int32_t c = creator.addConstraint(lpsense::kGreaterEqual);
    creator.setRhs(c, 1);
    // The right sides are set in the reverse order on purpose for the check: the order of the rows
    // follows their indices, not the order of these calls. The free row between them leaves no
    // constraint, so the two others end up next to each other.
    creator.setRhs(a, 2);
    creator.addLinearTerm(b, 1, z);
  });
  EXPECT_EQ(built.error, "");
  EXPECT_EQ(join(built.constraints), "eq(x0,1) ; leq(sum(0),2.0) ; geq(sum(0),1.0)");
}

TEST(LpCreatorTest, NanRangeNamesTheRow) {
  struct Case {
    const char* label;
    // Must create exactly the row with index 0, because the NaN range is then set on that index.
    std::function<void(LpCreator&)> name;
    const char* error;
  };
  const Case cases[] = {
      {"named when created", [](LpCreator& c) { c.getOrAddConstraint("R7", lpsense::kEqual); },
       "FileError: The range of constraint 'R7' is not a number"},
      {"named later, the last name counts",
       [](LpCreator& c) {
         const std::int32_t r = c.addConstraint(lpsense::kEqual);
         c.setConstraintName(r, "first");
         // The message quotes the last name given. A row without a name is reported as "c"
         // followed by its index, here 'c0'.
         c.setConstraintName(r, "second");
       },
       "FileError: The range of constraint 'second' is not a number"},
      {"unnamed", [](LpCreator& c) { c.addConstraint(lpsense::kEqual); },
       "FileError: The range of constraint 'c0' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = buildWith([&](LpCreator& creator) {
      c.name(creator);
      creator.setRange(0, kNaN);
    });
    EXPECT_EQ(built.error, c.error);
    EXPECT_FALSE(built.closed);
  }
}

// --- general constraints ---

struct GeneralCase {
  const char* label;
  std::function<void(LpCreator&)> record;  // over variables x0 (result), x1, x2
  const char* constraint;
};

TEST(LpCreatorTest, EveryGeneralConstraint) {
  using C = LpCreator;
  const std::vector<std::int32_t> both = {1, 2};
  // A default LpName means that the constraint gets no name.
  const LpName none;
  // The operands of or and and are binary.
  const auto binaries = [](C& c) {
    // The result x0 is made binary together with the operands x1 and x2.
    for (std::int32_t x = 0; x < 3; ++x) c.setVariableType(x, lpvar::kBinary);
  };
  // A constant that cannot change the result is left out: +inf for min, -inf for max, 0 for norms
  // 0, 1 and 2. The infinity norm keeps its constant even when it is 0, so its max has an operand
  // with no variables at all. The constant of norm 2 goes under the root as given, 25 and not 25
  // squared. In a polynomial exponent 1 needs no power and exponent 0 leaves the bare coefficient.
  // A logarithm to base 10 is the natural one divided by ln 10.
  const GeneralCase cases[] = {
      {"min without constant", [&](C& c) { c.addMinConstraint(both, 0, kInf, none); }, "eq(x0,min(x1,x2))"},
      {"min with constant", [&](C& c) { c.addMinConstraint(both, 0, 1, none); }, "eq(x0,min(x1,x2,1.0))"},
      {"min with NaN constant", [&](C& c) { c.addMinConstraint(both, 0, kNaN, none); }, "eq(x0,min(x1,x2,nan))"},
      {"max without constant", [&](C& c) { c.addMaxConstraint(both, 0, -kInf, none); }, "eq(x0,max(x1,x2))"},
      {"max with constant", [&](C& c) { c.addMaxConstraint(both, 0, -2.5, none); }, "eq(x0,max(x1,x2,-2.5))"},
      {"max with +inf constant", [&](C& c) { c.addMaxConstraint(both, 0, kInf, none); }, "eq(x0,max(x1,x2,inf))"},
      {"or", [&](C& c) { binaries(c), c.addOrConstraint(both, 0, none); }, "eq(x0,or(x1,x2))"},
      {"and", [&](C& c) { binaries(c), c.addAndConstraint(both, 0, none); }, "eq(x0,and(x1,x2))"},
      {"norm 0", [&](C& c) { c.addNorm0Constraint(both, 0, 0, none); }, "eq(x0,sum(neq(x1,0),neq(x2,0)))"},
      {"norm 0 with constants", [&](C& c) { c.addNorm0Constraint(both, 0, 2, none); },
       "eq(x0,sum(neq(x1,0),neq(x2,0),2.0))"},
      {"norm 1", [&](C& c) { c.addNorm1Constraint(both, 0, 0, none); }, "eq(x0,sum(abs(x1),abs(x2)))"},
      {"norm 1 with constants", [&](C& c) { c.addNorm1Constraint(both, 0, 7, none); },
       "eq(x0,sum(abs(x1),abs(x2),7.0))"},
      {"norm 2", [&](C& c) { c.addNorm2Constraint(both, 0, 0, none); },
       "eq(x0,sqrt(sum(pow(x1,2.0),pow(x2,2.0))))"},
      {"norm 2 with constants", [&](C& c) { c.addNorm2Constraint(both, 0, 25, none); },
       "eq(x0,sqrt(sum(pow(x1,2.0),pow(x2,2.0),25.0)))"},
      {"norm infinity", [&](C& c) { c.addNormInfConstraint(both, 0, 4, none); },
       "eq(x0,max(abs(x1),abs(x2),4.0))"},
      {"norm infinity over no variable", [&](C& c) { c.addNormInfConstraint({}, 0, 0, none); }, "eq(x0,max(0.0))"},
      {"abs", [&](C& c) { c.addAbsConstraint(1, 0, none); }, "eq(x0,abs(x1))"},
      {"piecewise linear", [&](C& c) { c.addPwlConstraint(1, 0, {0, 1, 2}, {0, 2, 3}, none); },
       "eq(x0,piecewise(constArray[0.0,1.0,2.0],constArray[0.0,2.0,3.0],x1))"},
      {"polynomial", [&](C& c) { c.addPolyConstraint(1, 0, {3, -1, 1}, {2, 1, 0}, none); },
       "eq(x0,sum(prod(3.0,pow(x1,2.0)),prod(-1.0,x1),1.0))"},
      {"empty polynomial", [&](C& c) { c.addPolyConstraint(1, 0, {}, {}, none); }, "eq(x0,sum())"},
      {"pow", [&](C& c) { c.addPowConstraint(1, 0, 3, none); }, "eq(x0,pow(x1,3.0))"},
      {"exp", [&](C& c) { c.addExpConstraint(1, 0, none); }, "eq(x0,exp(x1))"},
      {"expa", [&](C& c) { c.addExpaConstraint(1, 0, 2, none); }, "eq(x0,pow(2.0,x1))"},
      {"log", [&](C& c) { c.addLogConstraint(1, 0, none); }, "eq(x0,log(x1))"},
      {"loga", [&](C& c) { c.addLogaConstraint(1, 0, 10, none); },
       "eq(x0,div(log(x1),2.30258509299405))"},
      {"logistic", [&](C& c) { c.addLogisticConstraint(1, 0, none); }, "eq(x0,div(1,sum(1,exp(sub(0,x1)))))"},
      {"sin", [&](C& c) { c.addSinConstraint(1, 0, none); }, "eq(x0,sin(x1))"},
      {"cos", [&](C& c) { c.addCosConstraint(1, 0, none); }, "eq(x0,cos(x1))"},
      {"tan", [&](C& c) { c.addTanConstraint(1, 0, none); }, "eq(x0,tan(x1))"},
  };
  for (const GeneralCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = buildWith([&](LpCreator& creator) {
      // The result is variable 0, so it has to exist before the constraints that refer to it by
      // index are recorded.
      for (int i = 0; i < 3; ++i) creator.addVariable();
      c.record(creator);
    });
    EXPECT_EQ(built.error, "");
    EXPECT_EQ(join(built.constraints), c.constraint);
  }
}

TEST(LpCreatorTest, GeneralConstraintsListByListThenNamed) {
  DocumentTestSolver solver;
  const Built built = buildWith(
      [](LpCreator& creator) {
        for (int i = 0; i < 3; ++i) creator.addVariable();
        // x2 is the operand of the or and and constraints below, whose operands are binary.
        creator.setVariableType(2, lpvar::kBinary);
        // Recorded from the last list to the first; built in list order,
        // each list in entry order.
        creator.addTanConstraint(1, 0, LpName("t"));
        creator.addLogConstraint(2, 0, LpName());
        creator.addPowConstraint(1, 0, 0.5, LpName());
        creator.addPolyConstraint(1, 0, {2}, {1}, LpName("p"));
        creator.addPwlConstraint(1, 0, {0, 1}, {1, 0}, LpName());
        // Two entries in the same list, the later variable first: the expected text has abs(x2)
        // before abs(x1), so entries are not sorted by variable.
        creator.addAbsConstraint(2, 0, LpName());
        creator.addAbsConstraint(1, 0, LpName("a"));
        creator.addNormInfConstraint({1}, 0, 0, LpName());
        creator.addNorm2Constraint({1}, 0, 0, LpName());
        creator.addNorm1Constraint({1}, 0, 0, LpName());
        creator.addNorm0Constraint({1}, 0, 0, LpName());
        creator.addAndConstraint({2}, 0, LpName());
        creator.addOrConstraint({2}, 0, LpName());
        creator.addMaxConstraint({1}, 0, -kInf, LpName());
        creator.addMinConstraint({2}, 0, kInf, LpName("m"));
        // Recorded last but expected first: the linear rows come before the general constraints,
        // which is why the named constraints below are looked up from position 1 on.
        const std::int32_t r = creator.addConstraint(lpsense::kLessEqual);
        creator.addLinearTerm(r, 1, 1);
      },
      solver);
  EXPECT_EQ(built.error, "");
  EXPECT_EQ(join(built.constraints),
            "leq(x1,0.0) ; eq(x0,min(x2)) ; eq(x0,max(x1)) ; eq(x0,or(x2)) ; eq(x0,and(x2)) ; "
            "eq(x0,sum(neq(x1,0))) ; eq(x0,sum(abs(x1))) ; eq(x0,sqrt(sum(pow(x1,2.0)))) ; "
            "eq(x0,max(abs(x1),0.0)) ; eq(x0,abs(x2)) ; eq(x0,abs(x1)) ; "
            "eq(x0,piecewise(constArray[0.0,1.0],constArray[1.0,0.0],x1)) ; eq(x0,sum(prod(2.0,x1))) ; "
            "eq(x0,pow(x1,0.5)) ; eq(x0,log(x2)) ; eq(x0,tan(x1))");
  const BModel& model = solver.model();
  const std::vector<std::uint32_t>& constraints = model.constraints();
  // One row and fifteen general constraints. The check stops the test before the fixed positions
  // up to 15 are read from a shorter list.
  ASSERT_EQ(constraints.size(), 16u);
  EXPECT_EQ(model.expressionWithName("m"), constraints[1]);
  EXPECT_EQ(model.expressionWithName("a"), constraints[10]);
  EXPECT_EQ(model.expressionWithName("p"), constraints[12]);
  EXPECT_EQ(model.expressionWithName("t"), constraints[15]);
  std::size_t named = 0;
  // Counting the names proves the other half: the twelve constraints recorded without a name stay
  // nameless, instead of receiving a generated one.
  for (const std::uint32_t e : constraints) named += model.hasName(e) ? 1 : 0;
  EXPECT_EQ(named, 4u);
}

// --- objective ---

struct ObjectiveCase {
  const char* label;
  std::function<void(LpCreator&)> record;  // over variables x0, x1
  const char* objective;
};

TEST(LpCreatorTest, Objective) {
  using C = LpCreator;
  // Without terms the objective is "sum(0)", so there is an objective even when nothing is
  // recorded. The constants are added up first and one operand is appended only if the total is
  // not 0: 1 and -0.25 give 0.75, while 2 and -2 leave nothing. NaN counts as not 0 and appears. A
  // sense other than the maximize code minimizes.
  const ObjectiveCase cases[] = {
      {"nothing", [](C&) {}, "minimize sum(0)"},
      {"constant only", [](C& c) { c.addObjectiveConstant(3.5); }, "minimize sum(sum(0),3.5)"},
      {"constants accumulate",
       [](C& c) {
         c.addObjectiveConstant(1);
         c.addObjectiveConstant(-0.25);
       },
       "minimize sum(sum(0),0.75)"},
      {"constants cancel",
       [](C& c) {
         c.addObjectiveConstant(2);
         c.addObjectiveConstant(-2);
       },
       "minimize sum(0)"},
      {"NaN constant", [](C& c) { c.addObjectiveConstant(kNaN); }, "minimize sum(sum(0),nan)"},
      {"one term, maximized",
       [](C& c) {
         c.addObjectiveTerm(1, 1);
         c.setObjectiveSense(lpobjective::kMaximize);
       },
       "maximize x1"},
      {"sense other than 1 minimizes",
       [](C& c) {
         c.addObjectiveTerm(2, 1);
         c.setObjectiveSense(5);
       },
       "minimize prod(2.0,x1)"},
      {"terms and constant",
       [](C& c) {
         c.addObjectiveTerms({1, 2}, {0, 1});
         c.addObjectiveConstant(-1);
       },
       "minimize sum(scalar(array(1.0,2.0),array(x0,x1)),-1.0)"},
      {"quadratic terms",
       [](C& c) {
         c.addObjectiveTerm(-1, 0);
         // As in rows, products added as a list stand before the linear part, and one added alone
         // stands after it.
         c.addObjectiveQuadraticTerms({0.5, 2}, {0, 0}, {0, 1});
       },
       "minimize sum(prod(x0,x0,0.5),prod(x0,x1,2.0),prod(-1.0,x0))"},
      {"one quadratic term",
       [](C& c) {
         c.addObjectiveTerm(-1, 0);
         c.addObjectiveQuadraticTerm(1, 1, 1);
       },
       "minimize sum(prod(-1.0,x0),prod(x1,x1))"},
  };
  for (const ObjectiveCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = buildWith([&](LpCreator& creator) {
      creator.addVariable();
      creator.addVariable();
      c.record(creator);
    });
    EXPECT_EQ(built.error, "");
    EXPECT_EQ(join(built.objectives), c.objective);
  }
}

// --- names ---

TEST(LpCreatorTest, Names) {
  DocumentTestSolver solver;
  const Built built = buildWith(
      [](LpCreator& creator) {
        const std::int32_t x = creator.getOrAddVariable("x");
        const std::int32_t y = creator.addVariable();
        creator.setVariableName(y, "old");
        creator.setVariableName(y, "y");  // the later name stays on the expression
        // The creator keeps variable and row names apart, but the model has one set of names. Here
        // the variable keeps "x" and the row is built without a name; the build does not fail.
        const std::int32_t same = creator.getOrAddConstraint("x", lpsense::kLessEqual);
        creator.addLinearTerm(same, 1, x);
        const std::int32_t kept = creator.getOrAddConstraint("limit", lpsense::kGreaterEqual);
        creator.addLinearTerm(kept, 1, y);
        // With sense "greater or equal" and side 0 this gives the interval 0 to 2, hence two
        // constraints at positions 1 and 2.
        creator.setRange(kept, 2);
        // A free row adds no constraint, so the row "cost" that follows is at position 3 and the
        // name "free" leads to no expression.
        creator.getOrAddConstraint("free", lpsense::kFree);
        creator.getOrAddConstraint("cost", lpsense::kEqual);
        // The name is also that of a row, and the row wins: the objective is left unnamed.
        creator.setObjectiveName("cost");
        creator.addObjectiveTerm(3, x);
      },
      solver);
  EXPECT_EQ(built.error, "");
  const BModel& model = solver.model();
  const ModelText text(model);
  // Uses full, because the short form would read "x0" and not show that the name is on the float
  // decision.
  EXPECT_EQ(text.full(model.expressionWithName("x")), "float(0.0,inf)");
  EXPECT_EQ(model.expressionWithName("x"), model.decisions()[0]);
  EXPECT_EQ(model.expressionWithName("y"), model.decisions()[1]);
  EXPECT_EQ(model.expressionWithName("old"), kNoExpression);
  // The row named like a variable stays unnamed; the ranged row's name is
  // on its first comparison.
  EXPECT_EQ(text(model.constraints()[0]), "leq(x0,0.0)");
  EXPECT_FALSE(model.hasName(model.constraints()[0]));
  EXPECT_EQ(model.expressionWithName("limit"), model.constraints()[1]);
  EXPECT_EQ(text(model.constraints()[2]), "leq(x1,2.0)");
  EXPECT_FALSE(model.hasName(model.constraints()[2]));
  EXPECT_EQ(model.expressionWithName("free"), kNoExpression);
  EXPECT_EQ(model.expressionWithName("cost"), model.constraints()[3]);
  EXPECT_FALSE(model.hasName(model.objectives()[0]));
}

TEST(LpCreatorTest, ObjectiveName) {
  struct Case {
    const char* label;
    std::function<void(LpCreator&)> record;
    bool named;
  };
  // A free row has no expression in the model, yet its name still keeps the objective from being
  // named. The check therefore goes by the recorded names and not by what the model contains.
  const Case cases[] = {
      {"own name", [](LpCreator&) {}, true},
      {"named like a variable", [](LpCreator& c) { c.getOrAddVariable("obj"); }, false},
      {"named like a free row", [](LpCreator& c) { c.getOrAddConstraint("obj", lpsense::kFree); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DocumentTestSolver solver;
    const Built built = buildWith(
        [&](LpCreator& creator) {
          // The objective is named before the variable or row that shares the name is recorded.
          // The clash must still be found, so it cannot be decided at the time of this call.
          creator.setObjectiveName("obj");
          c.record(creator);
        },
        solver);
    EXPECT_EQ(built.error, "");
    EXPECT_EQ(solver.model().hasName(solver.model().objectives()[0]), c.named);
  }
}

TEST(LpCreatorTest, DuplicateNamesOfTheModelPassThrough) {
  const Built built = buildWith([](LpCreator& creator) {
    creator.addVariable();
    creator.addVariable();
    // Unlike rows and the objective, a general constraint with a name already in use is not left
    // unnamed: the model refuses the second "r", its BuilderError leaves build unchanged, and the
    // model stays open.
    creator.addAbsConstraint(1, 0, LpName("r"));
    creator.getOrAddConstraint("r", lpsense::kLessEqual);
  });
  EXPECT_EQ(built.error, "BuilderError: An expression with name \"r\" already exists.");
  EXPECT_FALSE(built.closed);
}

// --- constants ---

// How many constant expressions of the model hold `value`.
std::size_t constantsOf(const BModel& model, double value) {
  std::size_t count = 0;
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    // The type is tested before the value is read as a double, so the integer constants 0 and 1
    // are not counted with 0.0 and 1.0. The comparison treats -0.0 as 0.0 and would not find a
    // NaN.
    if (model.op(e) == op::kConst && model.type(e) == ExprType::Double && model.doubleValue(e) == value) ++count;
  }
  return count;
}

TEST(LpCreatorTest, QuarterMultiplesAreSharedOtherConstantsAreNot) {
  struct Case {
    double value;
    std::size_t expressions;  // after three uses
  };
  // Multiples of 0.25 strictly between -256 and 256 are created once: 255.75 is shared, 256 is
  // not, and 0.1 is no multiple. Outside that window +inf is shared because the constructor
  // already made it, while -inf is made anew for each use. The variable's default bounds are 0.0
  // and +inf, so a count of 1 for these shows that bounds and right sides share one expression.
  const Case cases[] = {{0.75, 1},  {-12.5, 1}, {255.75, 1}, {-255.75, 1}, {0.1, 3},
                        {256, 3},   {-256, 3},  {1e300, 3},  {-kInf, 3},   {kInf, 1},
                        {0.0, 1},   {1.0, 1},   {-0.25, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DocumentTestSolver solver;
    const Built built = buildWith(
        [&](LpCreator& creator) {
          const std::int32_t x = creator.addVariable();
          for (int i = 0; i < 3; ++i) {
            const std::int32_t r = creator.addConstraint(lpsense::kLessEqual);
            creator.addLinearTerm(r, 1, x);
            // Each of the three rows uses the value as its right side, so an unshared constant is
            // counted three times.
            creator.setRhs(r, c.value);
          }
        },
        solver);
    EXPECT_EQ(built.error, "");
    EXPECT_EQ(constantsOf(solver.model(), c.value), c.expressions);
  }
}

TEST(LpCreatorTest, MinusZeroIsTheSharedZero) {
  DocumentTestSolver solver;
  const Built built = buildWith(
      [](LpCreator& creator) {
        const std::int32_t x = creator.addVariable();
        // Negative zero as both bounds, so the two operands of the decision can be compared with
        // each other.
        creator.setLowerBound(x, -0.0);
        creator.setUpperBound(x, -0.0);
      },
      solver);
  EXPECT_EQ(built.error, "");
  const BModel& model = solver.model();
  const std::uint32_t x = model.decisions()[0];
  // Compares the expression indices, not the values: both bounds must be one and the same
  // constant.
  EXPECT_EQ(model.operandAt(x, 0), model.operandAt(x, 1));
  // The sign bit is tested because -0.0 == 0.0 is true, so a comparison of values could not tell
  // which zero was stored.
  EXPECT_FALSE(std::signbit(model.doubleValue(model.operandAt(x, 0))));
}

TEST(LpCreatorTest, BuildClosesTheModel) {
  DocumentTestSolver solver;
  const Built built = buildWith(
      [](LpCreator& creator) {
        const std::int32_t x = creator.getOrAddVariable("x");
        // A small complete model with one bounded variable, one row and an objective, so the
        // closed flag is checked together with every kind of content.
        creator.setUpperBound(x, 4);
        const std::int32_t r = creator.getOrAddConstraint("r", lpsense::kGreaterEqual);
        creator.addLinearTerm(r, 2, x);
        creator.setRhs(r, 1);
        creator.addObjectiveTerm(1, x);
      },
      solver);
  EXPECT_EQ(built.error, "");
  EXPECT_TRUE(built.closed);
  EXPECT_EQ(join(built.decisions), "float(0.0,4.0)");
  EXPECT_EQ(join(built.constraints), "geq(prod(2.0,x0),1.0)");
  EXPECT_EQ(join(built.objectives), "minimize x0");
}

}  // namespace lp_creator_test
}  // namespace vorlan
