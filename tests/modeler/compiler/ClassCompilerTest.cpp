/*
 * Compiles classes by calling the class compiler and the code emitter directly, in the order a
 * parser would for the source shown in the helpers' comments. The results are checked in three
 * ways: by the instruction listing of a constructor or initializer, by the members found on the
 * finished class, and by running a compiled function such as make. Error cases instead compare the
 * message of the call that fails. A class has to be opened before members are added, and closed
 * before its constructor listing is final, because closing it fills in the call to the field
 * initializers.
 */
#include "modeler/compiler/ClassCompiler.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/DeclarationsFixture.h"

namespace vorlan::declarations_test {
namespace class_compiler_test {

// Helpers that each stand for one source construct. They act on the class that is open at the
// moment, so they belong between beginClass or beginDerived and endClass; maker comes after
// endClass. They are public because the functions in kErrorCases call them from outside the class.
class ClassCompilerTest : public DeclarationsFixture {
public:
  ClassCompiler& beginClass(std::string_view n) {
    return declarations().createClass(name(n), false);
  }
  ClassCompiler& beginDerived(std::string_view n, std::string_view parent) {
    return declarations().createDerivedClass(name(n), parent, false);
  }
  void endClass() { declarations().endClass(); }
  void method(std::string_view n, bool isOverride = false) {
    currentClass().beginMethod(name(n), isOverride);
    currentClass().endMethod();
  }
  // constructor (params) { body }
  void constructor(
      std::vector<std::string_view> params, const std::function<void()>& body = [] {}) {
    // The parameters are set first, since beginConstructor takes none itself.
    parameters(std::move(params));
    currentClass().beginConstructor();
    body();
    currentClass().endConstructor();
  }
  // super(arguments...); with integer arguments.
  void superCall(std::vector<std::int64_t> arguments = {}) {
    emitter().beginSuperConstructorCall();
    emitter().beginArguments();
    for (std::int64_t a : arguments) {
      emitter().pushInt(a);
      // Each pushed argument is counted on its own; pushing a value does not make it an argument.
      emitter().countArgument();
    }
    emitter().endSuperConstructorCall();
    // The call is an expression that leaves a value; as a statement it has to drop it.
    emitter().discardValue();
  }
  // this.field = <value pushed by `value`>;
  void setField(std::string_view field, const std::function<void()>& value) {
    // The receiver goes on the stack before the value, and OP_MEMBER_SET_ASSG comes last. Nothing
    // is discarded afterwards, unlike in superCall.
    emitter().pushThis();
    value();
    emitter().emit(Opcode::OP_MEMBER_SET_ASSG, emitter().symbolId(name(field)));
  }
  // field = value; as a field with an initial value.
  void fieldInitializer(std::string_view field, const std::function<void()>& value) {
    currentClass().beginFieldInitializer(name(field));
    // Runs between begin and end, so its code lands in a separate method such as <initializer0>,
    // not in the constructor.
    value();
    currentClass().endFieldInitializer();
  }
  // function make() { return new C(arguments...); }
  void maker(std::string_view cls, std::vector<std::int64_t> arguments = {}) {
    function("make", {}, [&] {
      // The class itself is pushed first, below its arguments; endNew then turns both into the new
      // object.
      emitter().pushVariable(name(cls));
      emitter().beginArguments();
      for (std::int64_t a : arguments) {
        emitter().pushInt(a);
        emitter().countArgument();
      }
      emitter().endNew();
      emitter().returnValue();
    });
  }
  // Also works for a class that declares no constructor, as the implicit one is stored under the
  // same name.
  Lines constructorListing(std::string_view cls) {
    return listing(member(classNamed(cls), "<constructor>").segment());
  }
  // Builds a listing line whose operand is known only at run time, such as a symbol id or a global
  // index: op("OP_CALL", 2) gives "OP_CALL 2".
  std::string op(std::string_view text, std::uint32_t operand) {
    return std::string(text) + " " + std::to_string(operand);
  }
};

TEST_F(ClassCompilerTest, ImplicitConstructorOfAClassWithoutParent) {
  beginClass("A");
  endClass();
  // The four OP_NOOP words are room for the call to the field initializers. Class A has none, so
  // they stay, and the constructor goes on to return its receiver, local 0.
  EXPECT_EQ(constructorListing("A"),
            (Lines{"OP_NOOP", "OP_NOOP", "OP_NOOP", "OP_NOOP", "OP_LOCAL_PUSH 0", "OP_RETURN"}));
  EXPECT_EQ(member(classNamed("A"), "<constructor>").name()->view(), "m.A.<constructor>");
}

TEST_F(ClassCompilerTest, ReturnInAConstructorReturnsTheReceiver) {
  beginClass("A");
  constructor({}, [&] { emitter().returnNothing(); });
  endClass();
  const Lines words = constructorListing("A");
  // Four reserved words, two for the explicit return and two for the return that ends each
  // constructor: 4 + 2 + 2 = 8. The assertion stops the test on a shorter listing, before the
  // iterators below could run past the end.
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(Lines(words.begin() + 4, words.begin() + 6), (Lines{"OP_LOCAL_PUSH 0", "OP_RETURN"}));
}

TEST_F(ClassCompilerTest, FieldInitializerIsCalledFirstInTheConstructor) {
  beginClass("A");
  method("read");
  fieldInitializer("x", [&] { emitter().pushInt(5); });
  endClass();
  // The first four words replace the four OP_NOOP of a class without initializers: push the
  // receiver, fetch the initializer, call it, drop its result.
  EXPECT_EQ(constructorListing("A"),
            (Lines{"OP_LOCAL_PUSH 0", op("OP_MEMBER_GET_KEEP_SWAP", symbol("<initializer0>")),
                   "OP_CALL 0", "OP_POP", "OP_LOCAL_PUSH 0", "OP_RETURN"}));
  EXPECT_EQ(listing(member(classNamed("A"), "<initializer0>").segment()),
            (Lines{"OP_LOCAL_PUSH 0", "OP_PUSH_SMALL_INT 5", op("OP_MEMBER_SET_ASSG", symbol("x")),
                   "OP_PUSH_NIL", "OP_RETURN"}));
  maker("A");
  EXPECT_EQ(field(call("make").get(), "x").asInt(), 5);
}

// Parent and child initializers: the parent's runs inside the parent's
// constructor, the child's right after the super call, so it sees the
// parent's field.
TEST_F(ClassCompilerTest, FieldInitializersOfEachLevelRunInOrder) {
  beginClass("A");
  fieldInitializer("a", [&] { emitter().pushInt(1); });
  constructor({});
  endClass();
  beginDerived("B", "A");
  // this.b = this.a + 1, which gives 2 only if a has already been set to 1.
  fieldInitializer("b", [&] {
    emitter().pushThis();
    emitter().memberGet(name("a"));
    emitter().pushInt(1);
    emitter().emit(Opcode::OP_ADD);
  });
  constructor({}, [&] { superCall(); });
  endClass();
  VClass& b = classNamed("B");
  std::size_t index = 0;
  // The inherited initializer keeps its name and the child's gets another one. The constructor
  // fetches its initializer by symbol from the receiver, so with equal names the parent's
  // constructor would reach the child's.
  EXPECT_TRUE(b.findMember(name("<initializer0>"), index));
  EXPECT_TRUE(b.member(index).inherited);
  EXPECT_EQ(member(b, "<initializer1>").name()->view(), "m.B.<initializer1>");
  maker("B");
  const HeldValue object = call("make");
  EXPECT_EQ(field(object.get(), "a").asInt(), 1);
  EXPECT_EQ(field(object.get(), "b").asInt(), 2);
}

TEST_F(ClassCompilerTest, ImplicitConstructorPassesTheParentsParameters) {
  beginClass("A");
  currentClass().declareField(name("s"));
  constructor({"p", "q"}, [&] {
    // s = p - q. Subtraction shows the argument order: 7 and 2 give 5, while swapped arguments
    // would give -5.
    setField("s", [&] {
      emitter().pushVariable(name("p"));
      emitter().pushVariable(name("q"));
      emitter().emit(Opcode::OP_SUB);
    });
  });
  endClass();
  beginDerived("B", "A");
  endClass();
  const std::uint32_t ctor = static_cast<std::uint32_t>(classNamed("A").constructorIndex());
  std::uint32_t globalB = 0;
  ASSERT_TRUE(module->findGlobal(name("B"), globalB));
  // The super constructor is found through the global B and the constructor's index in A, then
  // called with the two forwarded arguments. The room for field initializers comes after this
  // call, not at the start as in a class without a parent.
  EXPECT_EQ(constructorListing("B"),
            (Lines{op("OP_GLOBAL_PUSH", globalB), op("OP_SUPER_TYPE_MEMBER_ID", ctor),
                   "OP_LOCAL_PUSH 0", "OP_DUP_N_M 2 2", "OP_CALL 2", "OP_NOOP", "OP_NOOP",
                   "OP_NOOP", "OP_NOOP", "OP_LOCAL_PUSH 0", "OP_RETURN"}));
  EXPECT_EQ(member(classNamed("B"), "<constructor>").argumentCount(), 2u);
  maker("B", {7, 2});
  EXPECT_EQ(field(call("make").get(), "s").asInt(), 5);
}

TEST_F(ClassCompilerTest, ParentWithoutConstructorFailsAtTheClosingBrace) {
  RefPtr<VClass> native(new VClass(modeler, module.get(), "m.N"));
  // Adding the class to the module as a global is what lets beginDerived find it by the name N.
  module->addGlobal(name("N"), kGlobalReadOnly, Value::fromReference(native.get()));
  beginDerived("B", "N");
  // B declares no constructor, so its implicit one is due only when the class ends, and that is
  // where the failure shows.
  EXPECT_EQ(compileError([&] { endClass(); }),
            "Super constructor must be called in the derived class constructor.");
  // The failed endClass must still close the class.
  EXPECT_EQ(compiler->currentClass(), nullptr);
}

// A derived constructor without super call reserves no initializer call:
// the end of its class leaves the constructor's words as they are.
TEST_F(ClassCompilerTest, FaultyDerivedConstructorKeepsItsWords) {
  beginClass("A");
  endClass();
  beginDerived("B", "A");
  fieldInitializer("x", [&] { emitter().pushInt(1); });
  // Only the constructor fails; the class stays open, so endClass can be called below.
  EXPECT_EQ(compileError([&] { constructor({}); }),
            "Super constructor must be called in the derived class constructor.");
  endClass();
  EXPECT_EQ(constructorListing("B"), (Lines{"OP_LOCAL_PUSH 0", "OP_RETURN"}));
}

TEST_F(ClassCompilerTest, StaticInitializersOfTwoClassesShareTheModuleInitializer) {
  beginClass("A");
  currentClass().beginStaticFieldInitializer(name("n"));
  emitter().pushInt(1);
  currentClass().endStaticFieldInitializer();
  endClass();
  beginClass("B");
  currentClass().beginStaticFieldInitializer(name("k"));
  emitter().pushInt(2);
  currentClass().endStaticFieldInitializer();
  endClass();
  // Has to come before initFunction is read: the static initializers of both classes collect in
  // one function that ends with the module.
  finishModule();
  auto* init = static_cast<UserFunction*>(module->initFunction());
  // The check works after the cast, as a static_cast of a null pointer stays null.
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->name()->view(), "m.<initializer>");
  std::uint32_t a = 0, b = 0;
  ASSERT_TRUE(module->findGlobal(name("A"), a));
  ASSERT_TRUE(module->findGlobal(name("B"), b));
  // One run of three words per class, in the order the classes were compiled, and a single return
  // at the end.
  EXPECT_EQ(
      listing(init->segment()),
      (Lines{op("OP_GLOBAL_PUSH", a), "OP_PUSH_SMALL_INT 1", op("OP_MEMBER_SET_ASSG", symbol("n")),
             op("OP_GLOBAL_PUSH", b), "OP_PUSH_SMALL_INT 2", op("OP_MEMBER_SET_ASSG", symbol("k")),
             "OP_PUSH_NIL", "OP_RETURN"}));
  // Compiling only emits the assignments; the static members get their values when this function
  // runs, so k is read after it.
  EXPECT_TRUE(call(Value::fromReference(init)).get().isNil());
  std::size_t index = 0;
  ASSERT_TRUE(classNamed("B").findStaticMember(name("k"), index));
  EXPECT_EQ(classNamed("B").staticMember(index).value.asInt(), 2);
}

TEST_F(ClassCompilerTest, StaticFunctionAndMethodMayShareAName) {
  beginClass("A");
  method("m");
  currentClass().beginStaticFunction(name("m"));
  emitter().pushInt(3);
  emitter().returnValue();
  currentClass().endStaticFunction();
  endClass();
  std::size_t index = 0;
  // Instance and static members are looked up separately, so the method m does not hide the static
  // one or clash with it.
  ASSERT_TRUE(classNamed("A").findStaticMember(name("m"), index));
  auto* f = static_cast<UserFunction*>(classNamed("A").staticMember(index).value.asReference());
  EXPECT_EQ(f->name()->view(), "m.A.m");
}

// Adds the common starting point of the error cases: a finished parent and a child still open for
// the member that fails.
class ClassErrors : public ClassCompilerTest {
public:
  // class A { m() {} f; constructor() {} } and class B extends A {, left open.
  void parentAndChild() {
    beginClass("A");
    // The parent offers one method, m, and one field, f, so a case can pick a name that is
    // overridable, one that is not, or one that A lacks.
    method("m");
    currentClass().declareField(name("f"));
    constructor({});
    endClass();
    beginDerived("B", "A");
  }
};

// The label is printed when a case fails, to tell which row it was; the message is compared in
// full.
struct ErrorCase {
  const char* label;
  std::function<void(ClassErrors&)> actions;  // the last one fails
  const char* message;
};

const ErrorCase kErrorCases[] = {
    {"MethodWithoutOverride",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.method("m");
     },
     "Member 'm' must have an 'override' modifier because it overrides a member in the super "
     "class"},
    {"OverrideOfAField",
     [](ClassErrors& c) {
       c.parentAndChild();
       // The override flag is set, so the failure is due to f being a field.
       c.method("f", true);
     },
     "Cannot override the member 'f'. It was previously declared as a field and cannot be replaced "
     "by a method in this class."},
    {"OverrideOfNothing",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.method("g", true);
     },
     "Member 'g' is declared 'override' but no member with the same name exists in parent "
     "classes."},
    {"FieldOverInherited",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.currentClass().declareField(c.name("m"));
     },
     "Cannot declare the field 'm'. A member with a similar name already exists in the parent "
     "class."},
    {"MemberTwice",
     [](ClassErrors& c) {
       c.beginClass("A");
       c.method("x");
       // Methods and fields of a class share one set of names, so a field cannot reuse the name of
       // a method.
       c.currentClass().declareField(c.name("x"));
     },
     "Member 'x' was already defined for this class."},
    {"StaticTwice",
     [](ClassErrors& c) {
       c.beginClass("A");
       c.currentClass().declareStaticField(c.name("s"));
       c.currentClass().beginStaticFunction(c.name("s"));
     },
     "Static member 's' was already defined for this class."},
    {"ConstructorTwice",
     [](ClassErrors& c) {
       c.beginClass("A");
       c.constructor({});
       c.constructor({});
     },
     "A constructor was already defined for this class."},
    {"NoSuperCall",
     [](ClassErrors& c) {
       c.parentAndChild();
       // With an empty body, the lack of a super call can only be noticed when the constructor
       // ends.
       c.constructor({});
     },
     "Super constructor must be called in the derived class constructor."},
    {"ThisBeforeSuper",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.constructor({}, [&] {
         // The value is dropped at once, but using `this` is already enough to forbid a later
         // super call.
         c.emitter().pushThis();
         c.emitter().discardValue();
         c.superCall();
       });
     },
     "Cannot call super constructor after using `this` in derived class constructor."},
    {"SuperInsideIf",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.constructor({}, [&] {
         c.emitter().emit(Opcode::OP_PUSH_BOOL, 1);
         // The if is left open on purpose: the super call inside it already fails.
         c.emitter().ifCondition();
         c.superCall();
       });
     },
     "Cannot call the super constructor inside an if statement, a try-block statement, a with "
     "statement or a loop."},
    {"SuperTwice",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.constructor({}, [&] {
         c.superCall();
         c.superCall();
       });
     },
     "Cannot call the super constructor twice."},
    {"SuperWithoutParent",
     [](ClassErrors& c) {
       c.beginClass("A");
       c.constructor({}, [&] { c.superCall(); });
     },
     "The super constructor can only be called in a derived class."},
    {"ConstructorReturnsValue",
     [](ClassErrors& c) {
       c.beginClass("A");
       c.constructor({}, [&] {
         c.emitter().pushInt(1);
         // Returning a value is the error; returnNothing is allowed and returns the receiver, as
         // checked above.
         c.emitter().returnValue();
       });
     },
     "Constructor cannot return a value."},
    {"SuperMemberMissing",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.currentClass().beginMethod(c.name("n"), false);
       // Fails while the method n is still open, so the case needs no endMethod.
       c.emitter().superMember(c.name("zz"));
     },
     "The member 'zz' does not exist in the parent class."},
    {"SuperMemberNotMethod",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.currentClass().beginMethod(c.name("n"), false);
       c.emitter().superMember(c.name("f"));
     },
     "The member 'f' is not a method in the parent class."},
    {"SuperMemberInStaticFunction",
     [](ClassErrors& c) {
       c.parentAndChild();
       c.currentClass().beginStaticFunction(c.name("s"));
       // The parent does have a method m, so the lookup is not the problem: a static function has
       // no receiver for `super`.
       c.emitter().superMember(c.name("m"));
     },
     "Cannot use the `super` keyword outside of an instance method or a constructor."},
};

TEST(ClassCompilerErrorTest, CompileErrors) {
  for (const ErrorCase& c : kErrorCases) {
    // A new fixture for each case, because many cases leave a class or a method open.
    ClassErrors fixture;
    EXPECT_EQ(fixture.compileError([&] { c.actions(fixture); }), c.message) << c.label;
  }
}

TEST_F(ClassCompilerTest, SuperMethodCallInsideAnArrowFunctionOfAMethod) {
  beginClass("A");
  currentClass().beginMethod(name("m"), false);
  emitter().pushInt(10);
  emitter().returnValue();
  currentClass().endMethod();
  constructor({});
  endClass();
  beginDerived("B", "A");
  currentClass().beginMethod(name("m"), true);
  // The arrow function has no receiver of its own, so `super` inside it has to use the `this` of
  // the surrounding method m.
  compiler->beginArrowFunction();
  emitter().superMember(name("m"));
  emitter().beginArguments();
  emitter().endCall();
  emitter().returnValue();
  compiler->endLambda();
  // The finished arrow function is on the stack and is called right away without arguments; its
  // result becomes the result of B's m.
  emitter().beginArguments();
  emitter().endCall();
  emitter().returnValue();
  currentClass().endMethod();
  constructor({}, [&] { superCall(); });
  endClass();
  // new B().m() passes through B's m, the arrow function and A's m, which returns 10. If `super`
  // led back to B's m, the calls would never end.
  function("run", {}, [&] {
    emitter().pushVariable(name("B"));
    emitter().beginArguments();
    emitter().endNew();
    emitter().memberGet(name("m"));
    emitter().beginArguments();
    emitter().endCall();
    emitter().returnValue();
  });
  EXPECT_EQ(call("run").get().asInt(), 10);
}

}  // namespace
}  // namespace vorlan::declarations_test
