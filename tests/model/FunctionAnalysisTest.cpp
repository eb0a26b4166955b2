/*
 * Checks how expressions are assigned to the lambda functions of a model. One test runs the
 * analysis by itself and reads the set of free arguments it finds for each expression; the others
 * close a model and read the result there, as flags, owners and slots. The last test goes through
 * malformed functions, for which closing must fail with an exact message and leave the model open.
 */
#include "model/FunctionAnalysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace function_analysis_test {

// f = lambda(x, call(g, x)) with g = lambda(y, x + y) nested in it, applied
// by a top-level call(f, 3).
struct NestedLambdas {
  // Operands are created before the nodes that use them, so the indices grow in the order x, y,
  // sum, g, inner, f, three, outer. The model is left open, so a test can either run the analysis
  // directly or close it.
  explicit NestedLambdas(ModelBuilder& t) {
    x = t.argument();
    y = t.argument();
    sum = t.node(op::kSum, {x, y});
    g = t.node(op::kLambdaFunction, {y, sum});
    inner = t.node(op::kCall, {g, x});
    f = t.node(op::kLambdaFunction, {x, inner});
    three = t.integer(3);
    outer = t.node(op::kCall, {f, three});
  }
  std::uint32_t x, y, sum, g, inner, f, three, outer;
};

// The sets are built from the operands upwards, and a lambda removes the arguments it binds: sum
// needs {x, y}, g binds y and leaves {x}, inner joins g and x into {x}, and f binds x and leaves
// nothing.
TEST(FunctionAnalysisTest, EntriesHoldTheArgumentsNotBoundInside) {
  ModelBuilder t;
  const NestedLambdas n(t);
  FunctionAnalysis analysis(t.model);
  analysis.run();
  const auto& d = analysis.dependencies();
  using Set = FunctionAnalysis::ArgumentSet;
  ASSERT_TRUE(d[n.sum] && d[n.g] && d[n.inner] && d[n.f] && d[n.x]);
  EXPECT_EQ(*d[n.x], Set{n.x});
  EXPECT_EQ(*d[n.sum], (Set{n.x, n.y}));
  EXPECT_EQ(*d[n.g], Set{n.x});  // g binds y
  EXPECT_EQ(*d[n.inner], Set{n.x});
  EXPECT_TRUE(d[n.f]->empty());  // f binds x: empty, but it belongs to a function
  // A missing entry differs from an empty one: the constant and the top-level call depend on no
  // argument and lie in no function body, so they have no entry at all.
  EXPECT_FALSE(d[n.three]);
  EXPECT_FALSE(d[n.outer]);
}

TEST(FunctionAnalysisTest, InnermostFunctionOwnsEachExpression) {
  ModelBuilder t;
  const NestedLambdas n(t);
  t.close();
  EXPECT_EQ(t.model.type(n.outer), ExprType::Int);

  // Slots follow the index order of the argument-dependent expressions.
  const std::map<std::uint32_t, std::uint32_t> owners = {
      {n.x, n.f}, {n.y, n.g}, {n.sum, n.g}, {n.g, n.f}, {n.inner, n.f}, {n.f, n.f}};
  ASSERT_EQ(t.model.functionOf().size(), owners.size());
  std::uint32_t slot = 0;
  // The map iterates by ascending index, so x, y, sum, g, inner and f must get the slots 0 to 5.
  // The size check above rules out further entries.
  for (const auto& [e, owner] : owners) {
    SCOPED_TRACE(t.model.displayName(e));
    EXPECT_TRUE(t.model.isArgumentDependent(e));
    EXPECT_EQ(t.model.functionOf().at(e).slot, slot++);
    EXPECT_EQ(t.model.functionOf().at(e).owner, owner);
  }
  EXPECT_FALSE(t.model.isArgumentDependent(n.three));
  EXPECT_FALSE(t.model.isArgumentDependent(n.outer));
}

TEST(FunctionAnalysisTest, ModelWithoutFunctionsClearsStaleFlags) {
  ModelBuilder t;
  const std::uint32_t sum = t.node(op::kSum, {t.intDecision(), t.integer(4)});
  // Plants a flag and a slot as if an earlier analysis had left them. The sum uses no argument, so
  // closing has to remove both even though the model has no function to analyse.
  t.model.setFlags(sum, exprflags::kArgumentDependent);
  t.model.functionOf()[sum] = FunctionSlot{0, sum};
  t.close();
  EXPECT_FALSE(t.model.isArgumentDependent(sum));
  EXPECT_TRUE(t.model.functionOf().empty());
  EXPECT_EQ(t.model.type(sum), ExprType::Int);
}

// The walk uses no call stack: a lambda body that is a chain far deeper
// than any recursion could follow.
TEST(FunctionAnalysisTest, DeepBodiesNeedNoRecursion) {
  constexpr int kDepth = 300000;
  ModelBuilder t;
  std::uint32_t bottom = 0;
  std::uint32_t top = 0;
  const std::uint32_t f = t.lambda(1, [&](const auto& args) {
    bottom = t.node(op::kSum, {args[0], t.integer(1)});
    top = bottom;
    // Starts at 1 because bottom is already the first of the kDepth sums.
    for (int i = 1; i < kDepth; ++i) top = t.node(op::kSum, {top, t.integer(1)});
    return top;
  });
  const std::uint32_t call = t.node(op::kCall, {f, t.intDecision()});
  t.close();
  EXPECT_EQ(t.model.type(call), ExprType::Int);
  // That is 300000 + 2 = 300002 entries. The constant 1 in each sum depends on no argument and
  // gets none, and neither does the call outside the lambda.
  EXPECT_EQ(t.model.functionOf().size(), static_cast<std::size_t>(kDepth) + 2);  // chain, argument, f
  EXPECT_EQ(t.model.functionOf().at(bottom).owner, f);
  EXPECT_EQ(t.model.functionOf().at(top).owner, f);
}

// Each row builds one faulty model in a fresh builder. The messages are compared in full, so the
// names given to expressions in a row are part of what it expects.
TEST(FunctionAnalysisTest, BadFunctionsFailTheClose) {
  struct Case {
    const char* label;
    std::function<void(ModelBuilder&)> build;
    std::string message;
  };
  const Case cases[] = {
      {"lambda without operands",
       [](ModelBuilder& t) { t.named(t.node(op::kLambdaFunction, {}), "f"); },
       "At least one operand is expected for function f"},
      {"argument listed twice",
       [](ModelBuilder& t) {
         const std::uint32_t y = t.named(t.argument(), "y");
         const std::uint32_t x = t.named(t.argument(), "x");
         // The last operand is the body and those before it are the argument list. Both arguments
         // are repeated, and the message names y, whose repetition comes first.
         const std::uint32_t f = t.node(op::kLambdaFunction, {y, x, y, x, t.node(op::kSum, {x, y})});
         t.named(f, "f");
       },
       "Argument y cannot appear twice in the argument list of function f"},
      {"argument of no function",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.named(t.argument(), "x");
         // This lambda binds a new argument and not x, so x is used in a body although no function
         // lists it.
         t.node(op::kLambdaFunction, {t.argument(), t.node(op::kSum, {x, t.integer(1)})});
       },
       "Argument x must belong to exactly one function."},
      {"argument of two functions",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.named(t.argument(), "x");
         // Not a duplicate: the first x is the argument and the second is the body, which makes an
         // identity function. The error comes from the next lambda, which lists x again.
         t.node(op::kLambdaFunction, {x, x});
         t.node(op::kLambdaFunction, {x, t.node(op::kSum, {x, t.integer(1)})});
       },
       "Argument x must belong to exactly one function."},
      {"constraint inside a body",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.argument();
         const std::uint32_t positive = t.named(t.node(op::kGt, {x, t.integer(0)}), "positive");
         t.node(op::kLambdaFunction, {x, positive});
         // The comparison depends on x, which has a value only while the lambda is applied, so it
         // cannot stand as a constraint of the whole model.
         t.model.addConstraint(positive);
       },
       "Expression positive belongs to a function and cannot be a constraint"},
      {"objective inside a body",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.argument();
         const std::uint32_t cost = t.named(t.node(op::kSum, {x, t.integer(2)}), "cost");
         t.node(op::kLambdaFunction, {x, cost});
         t.model.addObjective(cost, ObjectiveDirection::Maximize);
       },
       "Expression cost belongs to a function and cannot be an objective"},
      // s uses the arguments of f and g but lies in neither body: no
      // function has all of s's arguments in scope.
      {"expression using arguments of unrelated functions",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.argument();
         const std::uint32_t y = t.argument();
         t.named(t.node(op::kLambdaFunction, {x, t.node(op::kSum, {x, t.integer(1)})}), "f");
         t.named(t.node(op::kLambdaFunction, {y, t.node(op::kSum, {y, t.integer(1)})}), "g");
         const std::uint32_t s = t.named(t.node(op::kSum, {x, y}), "s");
         const std::uint32_t z = t.argument();
         // Puts s in the body of a third function, but that one binds only z. The message
         // therefore names f and g, which bind the arguments that s uses.
         t.node(op::kLambdaFunction, {z, t.node(op::kSum, {s, z})});
       },
       "Expression s uses arguments of the functions f and g, but lies in the body of none of them that is "
       "nested inside all the others."},
      // b is the body of both f and g: each function's entry reaches the
      // other's argument, so neither is the innermost.
      {"body shared by two functions",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.argument();
         const std::uint32_t y = t.argument();
         const std::uint32_t b = t.named(t.node(op::kSum, {x, y}), "b");
         t.named(t.node(op::kLambdaFunction, {x, b}), "f");
         t.named(t.node(op::kLambdaFunction, {y, b}), "g");
       },
       "Expression b is shared by the bodies of unrelated functions f and g and cannot belong to one of them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder t;
    c.build(t);
    EXPECT_EQ(t.closeError(), c.message);
    // A failed close must not leave the model marked as closed.
    EXPECT_FALSE(t.model.closed());
  }
}

}  // namespace
}  // namespace vorlan
