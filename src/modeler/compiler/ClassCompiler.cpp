/*
 * Turns the members of one class declaration into slots of a class object and compiled functions.
 * Member bodies follow a begin/end pair: begin checks the name, takes a slot and pushes a function
 * compiler, and end pops it. Methods and static functions are stored at once, while the
 * constructor and the shared field initializer stay open until endClass, which patches and stores
 * them. Static field initializers go to a function shared through the module compiler. The emitter
 * operations at the end generate super calls and reserve the words that endClass later fills in.
 */
#include "modeler/compiler/ClassCompiler.h"

#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/compiler/ControlFlow.h"
#include "modeler/compiler/ModuleCompiler.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <string>
#include <utility>

namespace vorlan {

namespace {

// Words reserved at the start of a constructor (or after its super call)
// for the call of the field initializer method on this.
constexpr int kInitializerCallWords = 4;

std::string quoted(const VString* name) { return "'" + std::string(name->view()) + "'"; }

}  // namespace

// globalIndex is the global that holds the class; generated code pushes it wherever it needs the
// class itself, for static initializers and for super.
ClassCompiler::ClassCompiler(Compiler& compiler, VClass& cls, std::uint32_t globalIndex)
    : compiler_(&compiler), class_(&cls), globalIndex_(globalIndex) {
  class_->retain();
}

// Functions still unfinished are destroyed while the class is still retained. pendingMember_ is
// non-null here only when a field initializer was begun and not ended.
ClassCompiler::~ClassCompiler() {
  constructor_.reset();
  fieldInitializer_.reset();
  if (pendingMember_) pendingMember_->release();
  class_->release();
}

// For example, member length of class Point gives the interned name "Point.length".
VString* ClassCompiler::qualifiedName(std::string_view memberName) const {
  std::string text = class_->name();
  text += '.';
  text += memberName;
  return class_->modeler().intern(text);
}

ModuleCompiler& ClassCompiler::moduleCompiler() const { return *compiler_->currentModule(); }

// Consumes the function compiler and puts the finished function in the slot reserved when the
// member was begun: among the static values for a static function, else among the member
// functions.
void ClassCompiler::storeMember(std::unique_ptr<FunctionCompiler> function, bool isStatic) {
  // Segment, slot and name are taken first because the reset destroys the compiler they are read
  // from; the reference keeps the code alive until the UserFunction is created.
  RefPtr<CodeSegment> segment(&function->segment());
  const std::uint32_t slot = function->slot();
  VString* name = qualifiedName(function->name()->view());
  function.reset();  // ends its code
  RefPtr<UserFunction> compiled(UserFunction::create(moduleCompiler().module(), name, *segment));
  if (isStatic) {
    class_->setStaticValue(slot, Value::fromReference(compiled.get()));
  } else {
    class_->setMemberFunction(slot, compiled.get());
  }
}

// --- Methods --------------------------------------------------------------

void ClassCompiler::beginMethod(VString* name, bool isOverride) {
  std::size_t slot = 0;
  // The lookup also finds inherited members. An inherited one may be replaced only with 'override'
  // and only if it is a method; a member of this class is refused whatever its kind.
  if (class_->findMember(name, slot)) {
    const Member& member = class_->member(slot);
    if (!member.inherited) {
      compiler_->fail("Member " + quoted(name) + " was already defined for this class.");
    }
    if (!isOverride) {
      compiler_->fail("Member " + quoted(name) + " must have an 'override' modifier because " +
                      "it overrides a member in the super class");
    }
    if (member.kind != MemberKind::Method) {
      compiler_->fail("Cannot override the member " + quoted(name) +
                      ". It was previously declared as " +
                      "a field and cannot be replaced by a method in this class.");
    }
    // The override keeps the parent's slot. Clearing the inherited mark makes a second definition
    // of the same name in this class fail the first check above.
    class_->setMemberInherited(slot, false);
  } else {
    if (isOverride) {
      compiler_->fail("Member " + quoted(name) + " is declared 'override' " +
                      "but no member with the same name exists in parent classes.");
    }
    slot = class_->addMethod(name);
  }
  compiler_->pushFunction(std::make_unique<FunctionCompiler>(
      FunctionKind::Method, *compiler_, nullptr, name, static_cast<std::uint32_t>(slot)));
  compiler_->declarePendingArguments();
}

void ClassCompiler::endMethod() { storeMember(compiler_->popFunction(), false); }

// --- Fields ---------------------------------------------------------------

void ClassCompiler::declareField(VString* name) {
  std::size_t index = 0;
  if (class_->findMember(name, index)) {
    // Fields have no override form, so an inherited name is refused as well; only the message
    // differs.
    if (class_->member(index).inherited) {
      compiler_->fail("Cannot declare the field " + quoted(name) + ". " +
                      "A member with a similar name already exists in the parent class.");
    }
    compiler_->fail("Member " + quoted(name) + " was already defined for this class.");
  }
  class_->addField(name);
}

// Finds a name that neither this class nor its ancestors use. If a parent already has
// <initializer0>, the child gets <initializer1>; with a shared name the child's method would take
// the place of the parent's, and the parent's fields would lose their initialization.
VString* ClassCompiler::freshInitializerName() const {
  VModeler& modeler = class_->modeler();
  for (std::uint32_t n = 0;; ++n) {
    VString* name = modeler.intern("<initializer" + std::to_string(n) + ">");
    std::size_t index = 0;
    if (!class_->findMember(name, index)) return name;
  }
}

// All initialized fields of the class share one method, created at the first of them, so their
// values are computed in declaration order. The method moves onto the compiler's function stack
// while the expression is compiled, and endFieldInitializer takes it back for the next field.
void ClassCompiler::beginFieldInitializer(VString* name) {
  declareField(name);
  if (!fieldInitializer_) {
    VString* initializerName = freshInitializerName();
    const std::size_t slot = class_->addMethod(initializerName);
    fieldInitializer_ =
        std::make_unique<FunctionCompiler>(FunctionKind::Method, *compiler_, nullptr,
                                           initializerName, static_cast<std::uint32_t>(slot));
  }
  // Retained before the old name is released, as both may be the same string.
  name->retain();
  if (pendingMember_) pendingMember_->release();
  pendingMember_ = name;
  compiler_->pushFunction(std::move(fieldInitializer_));
  compiler_->currentEmitter()->pushThis();
}

void ClassCompiler::endFieldInitializer() {
  CodeEmitter& emitter = *compiler_->currentEmitter();
  // Stores the expression's value in the field of the object pushed by beginFieldInitializer. The
  // symbol is looked up before the name is released.
  emitter.emit(Opcode::OP_MEMBER_SET_ASSG, emitter.symbolId(pendingMember_));
  std::exchange(pendingMember_, nullptr)->release();
  fieldInitializer_ = compiler_->popFunction();
}

// --- Static members -------------------------------------------------------

void ClassCompiler::checkStaticName(VString* name) {
  std::size_t index = 0;
  // Only static members are searched, so an instance member of the same name is not reported here.
  if (class_->findStaticMember(name, index)) {
    compiler_->fail("Static member " + quoted(name) + " was already defined for this class.");
  }
}

void ClassCompiler::declareStaticField(VString* name) {
  checkStaticName(name);
  class_->addStaticMember(name);
}

void ClassCompiler::beginStaticFunction(VString* name) {
  checkStaticName(name);
  const std::size_t slot = class_->addStaticMember(name);
  // The kind is Function, not Method, so superMember refuses `super` in the body.
  compiler_->pushFunction(std::make_unique<FunctionCompiler>(
      FunctionKind::Function, *compiler_, nullptr, name, static_cast<std::uint32_t>(slot)));
  compiler_->declarePendingArguments();
}

void ClassCompiler::endStaticFunction() { storeMember(compiler_->popFunction(), true); }

void ClassCompiler::beginStaticFieldInitializer(VString* name) {
  checkStaticName(name);
  class_->addStaticMember(name);
  name->retain();
  if (pendingMember_) pendingMember_->release();
  pendingMember_ = name;
  // This initializer belongs to the module compiler, so classes of the same module append to one
  // function, in source order.
  std::unique_ptr<FunctionCompiler>& initializer = moduleCompiler().staticInitializer();
  if (!initializer) {
    initializer = std::make_unique<FunctionCompiler>(FunctionKind::Function, *compiler_, nullptr,
                                                     class_->modeler().intern("<initializer>"), 0);
  }
  compiler_->pushFunction(std::move(initializer));
  CodeEmitter& emitter = *compiler_->currentEmitter();
  // A static initializer has no `this`; the class, loaded from its global, is the object whose
  // member is set.
  emitter.emit(Opcode::OP_GLOBAL_PUSH, globalIndex_);
}

void ClassCompiler::endStaticFieldInitializer() {
  CodeEmitter& emitter = *compiler_->currentEmitter();
  emitter.emit(Opcode::OP_MEMBER_SET_ASSG, emitter.symbolId(pendingMember_));
  std::exchange(pendingMember_, nullptr)->release();
  moduleCompiler().staticInitializer() = compiler_->popFunction();
}

// --- Constructor ----------------------------------------------------------

FunctionCompiler& ClassCompiler::constructorCompiler() {
  if (!constructor_) {
    // A negative index means no constructor exists, not even an inherited one. Otherwise the
    // inherited slot is reused and marked as this class's own.
    std::int64_t index = class_->constructorIndex();
    if (index < 0) {
      index = static_cast<std::int64_t>(class_->addConstructor());
    } else {
      class_->setMemberInherited(static_cast<std::size_t>(index), false);
    }
    constructor_ = std::make_unique<FunctionCompiler>(
        FunctionKind::Constructor, *compiler_, nullptr, class_->modeler().intern("<constructor>"),
        static_cast<std::uint32_t>(index));
  }
  return *constructor_;
}

void ClassCompiler::beginConstructor() {
  if (constructorDefined_) compiler_->fail("A constructor was already defined for this class.");
  constructorCompiler();
  compiler_->pushFunction(std::move(constructor_));
  compiler_->declarePendingArguments();
  constructorDefined_ = true;
  // Without a parent, the fields are initialized right after the parameters, before the body. A
  // derived class reserves these words in endSuperConstructorCall instead.
  if (!class_->superClass()) compiler_->currentEmitter()->reserveInitializerCall();
}

void ClassCompiler::endConstructor() {
  // Taken back before the check, so that finishConstructor still finds the constructor when the
  // check fails.
  constructor_ = compiler_->popFunction();
  if (class_->superClass() && !superCalled_) {
    compiler_->fail("Super constructor must be called in the derived class constructor.");
  }
}

// The implicit constructor of a derived class takes as many parameters as
// its parent's constructor and passes them on.
void ClassCompiler::implicitSuperCall() {
  const VClass* parent = class_->superClass();
  Reference* parentConstructor = parent ? parent->constructorFunction() : nullptr;
  // A class without a parent leaves here with nothing emitted, so endClass can call this for base
  // classes too.
  if (!parentConstructor) return;
  // A native constructor declares no parameter count: it is passed none.
  const bool compiled =
      parentConstructor->vclass() == &class_->modeler().coreClass(CoreClass::UserFunction);
  const std::uint32_t count =
      compiled ? static_cast<UserFunction*>(parentConstructor)->argumentCount() : 0;
  CodeEmitter& emitter = *compiler_->currentEmitter();
  // Declares the parameters by hand, since no source text names them. For a parent constructor
  // with two parameters, this one gets two, and both are passed on as the call's arguments.
  for (std::uint32_t i = 0; i < count; ++i) {
    emitter.scopes().allocateTemporary();
    emitter.segment().parameterCount += 1;
  }
  emitter.beginSuperConstructorCall();
  emitter.beginArguments();
  // No argument expressions are compiled, so the count is set directly.
  emitter.innermostCall().argumentCount = count;
  emitter.emit(Opcode::OP_DUP_N_M, count);
  emitter.emitOperandWord(2);
  emitter.endSuperConstructorCall();
}

void ClassCompiler::endClass() {
  if (!constructorDefined_) {
    beginConstructor();
    implicitSuperCall();
    endConstructor();
  }
  // The constructor goes first: its patch reads the name of fieldInitializer_, which the next step
  // moves away.
  finishConstructor();
  finishFieldInitializer();
}

void ClassCompiler::finishConstructor() {
  if (!constructor_) return;
  // No reserved words when a faulty derived constructor never called super.
  if (fieldInitializer_ && initializerCallPc_ >= 0) {
    // Only now is it known whether any field has an initializer, as fields may follow the
    // constructor in the source. Without one the reserved words remain no-ops.
    CodeEmitter& emitter = constructor_->emitter();
    std::uint32_t* words = &emitter.segment().words[static_cast<std::size_t>(initializerCallPc_)];
    // Pushes `this`, fetches the initializer method by its symbol, calls it without arguments and
    // drops the result.
    words[0] = makeWord(Opcode::OP_LOCAL_PUSH, 0);
    words[1] =
        makeWord(Opcode::OP_MEMBER_GET_KEEP_SWAP, emitter.symbolId(fieldInitializer_->name()));
    words[2] = makeWord(Opcode::OP_CALL, 0);
    words[3] = makeWord(Opcode::OP_POP, 0);
  }
  storeMember(std::move(constructor_), false);
}

void ClassCompiler::finishFieldInitializer() {
  if (fieldInitializer_) storeMember(std::move(fieldInitializer_), false);
}

// --- Emitter operations of class members and super ------------------------

void CodeEmitter::reserveInitializerCall() {
  ClassCompiler* cls = compiler().currentClass();
  // Records where the reserved words start, for finishConstructor to overwrite.
  cls->setInitializerCallPc(pc());
  for (int i = 0; i < kInitializerCallWords; ++i) emit(Opcode::OP_NOOP, 0);
}

void CodeEmitter::beginSuperConstructorCall() {
  ClassCompiler* cls = compiler().currentClass();
  if (!cls) fail("Cannot call the super constructor outside of a class.");
  // The current function itself must be the constructor; unlike superMember, an arrow function
  // inside one is not accepted.
  if (function().kind() != FunctionKind::Constructor) {
    fail("Cannot call the super constructor outside a constructor");
  }
  const VClass* parent = cls->classObject().superClass();
  if (!parent) fail("The super constructor can only be called in a derived class.");
  if (parent->constructorIndex() < 0) {
    fail("The parent class does not define any constructor.");
  }
  // superCalled is a compile-time flag, so the call must lie on the straight path: in a branch it
  // might not run, in a loop it might run twice.
  if (loopFlow().hasOpenEvent() || conditionalFlow().hasOpenEvent() ||
      exceptionFlow().hasOpenEvent()) {
    fail(std::string("Cannot call the super constructor inside an if statement, ") +
         "a try-block statement, a with statement or a loop.");
  }
  if (cls->superCalled()) fail("Cannot call the super constructor twice.");
  // Set before the arguments are compiled, so a super constructor call nested in them is refused
  // as a second call.
  cls->setSuperCalled();
  emit(Opcode::OP_GLOBAL_PUSH, cls->globalIndex());
  emit(Opcode::OP_SUPER_TYPE_MEMBER_ID, static_cast<std::uint32_t>(parent->constructorIndex()));
}

void CodeEmitter::endSuperConstructorCall() {
  // Tested after the arguments, so `this` is refused both before the call and inside its
  // arguments; the object's own fields are not initialized until the words reserved below run.
  if (scopes().usesThis()) {
    fail("Cannot call super constructor after using `this` in derived class constructor.");
  }
  endCall();
  reserveInitializerCall();
}

void CodeEmitter::superMember(VString* name) {
  ClassCompiler* cls = compiler().currentClass();
  if (!cls) fail("Cannot use the `super` keyword outside of a class.");
  const VClass* parent = cls->classObject().superClass();
  if (!parent) fail("The `super` keyword can only be used in a derived class.");
  std::size_t index = 0;
  if (!parent->findMember(name, index)) {
    fail("The member " + quoted(name) + " does not exist in the parent class.");
  }
  if (parent->member(index).kind != MemberKind::Method) {
    fail("The member " + quoted(name) + " is not a method in the parent class.");
  }
  // Arrow functions are looked through to the function around them: an arrow inside an arrow
  // inside a method is accepted, one inside a static function is not.
  const FunctionCompiler* outer = &function();
  while (outer && outer->kind() == FunctionKind::ArrowFunction) {
    const CodeEmitter* enclosing = outer->enclosing();
    outer = enclosing ? &enclosing->function() : nullptr;
  }
  if (!outer ||
      (outer->kind() != FunctionKind::Constructor && outer->kind() != FunctionKind::Method)) {
    fail("Cannot use the `super` keyword outside of an instance method or a constructor.");
  }
  emit(Opcode::OP_GLOBAL_PUSH, cls->globalIndex());
  // The operand is the member's slot in the parent, not a symbol as in ordinary member access.
  emit(Opcode::OP_SUPER_TYPE_MEMBER_ID, static_cast<std::uint32_t>(index));
}

}  // namespace vorlan
