// Core of the compilation state: errors, the stacks of modules, functions
// and classes, pending parameters and lambdas.

#include "modeler/compiler/Compiler.h"

#include "modeler/compiler/ClassCompiler.h"
#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/ModuleCompiler.h"
#include "modeler/compiler/SyntaxError.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VModeler.h"

#include <cassert>
#include <string>
#include <utility>

namespace vorlan {

// The name becomes one VString here, and recordError puts that same string in every CompileError
// instead of building it again.
Compiler::Compiler(VModeler& modeler, VModule& module, std::string_view fileName)
    : modeler_(&modeler),
      module_(&module),
      fileName_(modeler.coreModule().newStringFromBytes(fileName.data(),
                                                        fileName.data() + fileName.size())) {}

// Explicit pops fix the order: a vector does not promise to destroy its last element first, and
// implicit member destruction, the reverse of declaration, would drop classes_ before functions_.
Compiler::~Compiler() {
  // Innermost first: a class's functions before the class, classes before
  // their module.
  while (!functions_.empty()) functions_.pop_back();
  while (!classes_.empty()) classes_.pop_back();
  while (!modules_.empty()) modules_.pop_back();
}

void Compiler::recordError(const SourceLocation& location, std::string_view message) {
  RefPtr<VString> text(
      modeler_->coreModule().newStringFromBytes(message.data(), message.data() + message.size()));
  errors_.push_back(CompileError{location, fileName_, std::move(text)});
}

void Compiler::fail(std::string_view message) const {
  // The error takes its position from location_, so setLocation must already have run for the
  // construct being compiled.
  throw yy::parser::syntax_error(location_, std::string(message));
}

void Compiler::pushFunction(std::unique_ptr<FunctionCompiler> function) {
  // A null entry would make currentFunction look as if no function were open, while currentEmitter
  // would dereference it.
  assert(function != nullptr);
  functions_.push_back(std::move(function));
}

std::unique_ptr<FunctionCompiler> Compiler::popFunction() {
  assert(!functions_.empty());
  std::unique_ptr<FunctionCompiler> top = std::move(functions_.back());
  functions_.pop_back();
  return top;
}

FunctionCompiler* Compiler::currentFunction() const noexcept {
  return functions_.empty() ? nullptr : functions_.back().get();
}

// Null when no function is open; declarePendingArguments and endLambda dereference the result
// unchecked, so they need one on the stack.
CodeEmitter* Compiler::currentEmitter() const noexcept {
  return functions_.empty() ? nullptr : &functions_.back()->emitter();
}

void Compiler::addParameterName(VString* name) { pendingParameters_.emplace_back(name); }

void Compiler::declarePendingArguments() {
  // The list is emptied before the first declaration, so an exception in the loop cannot leave
  // names behind for the next function.
  std::vector<RefPtr<VString>> names = std::exchange(pendingParameters_, {});
  CodeEmitter& emitter = *currentEmitter();
  for (const RefPtr<VString>& name : names) emitter.declareArgument(name.get());
}

FunctionCompiler& Compiler::beginLambda(FunctionKind kind) {
  // currentEmitter() is evaluated before the push and so yields the enclosing function's emitter;
  // after it, the same call yields the lambda's, where the pending names are declared.
  pushFunction(std::make_unique<FunctionCompiler>(kind, *this, currentEmitter(), nullptr, 0));
  declarePendingArguments();
  return *currentFunction();
}

FunctionCompiler& Compiler::beginArrowFunction() { return beginLambda(FunctionKind::ArrowFunction); }

FunctionCompiler& Compiler::beginFunctionExpression() {
  return beginLambda(FunctionKind::FunctionExpression);
}

void Compiler::endLambda() {
  // Keeps the segment alive past the destruction of its FunctionCompiler, since its upvalueCount
  // is still read below.
  RefPtr<CodeSegment> nested(&currentFunction()->segment());
  popFunction().reset();  // ends the nested code
  // With the lambda popped, this is the encloser's emitter, so at least two functions must be open
  // on entry: depth 2 becomes 1. Index 0 with 3 upvalues gives OP_CREATE_LAMBDA 0, then the word
  // 3.
  CodeEmitter& enclosing = *currentEmitter();
  const std::uint32_t index = enclosing.segment().addNested(nested.get());
  enclosing.emit(Opcode::OP_CREATE_LAMBDA, index);
  enclosing.emitOperandWord(nested->upvalueCount);
}

VModule* Compiler::findModule(std::string_view name) const { return modeler_->findModule(name); }

void Compiler::pushModule(std::unique_ptr<ModuleCompiler> module) {
  assert(module != nullptr);
  modules_.push_back(std::move(module));
}

std::unique_ptr<ModuleCompiler> Compiler::popModule() {
  assert(!modules_.empty());
  std::unique_ptr<ModuleCompiler> top = std::move(modules_.back());
  modules_.pop_back();
  return top;
}

ModuleCompiler* Compiler::currentModule() const noexcept {
  return modules_.empty() ? nullptr : modules_.back().get();
}

// Classes have their own stack, so opening one leaves the current function and emitter unchanged.
void Compiler::pushClass(std::unique_ptr<ClassCompiler> cls) {
  assert(cls != nullptr);
  classes_.push_back(std::move(cls));
}

std::unique_ptr<ClassCompiler> Compiler::popClass() {
  assert(!classes_.empty());
  std::unique_ptr<ClassCompiler> top = std::move(classes_.back());
  classes_.pop_back();
  return top;
}

// Null outside a class; CodeEmitter::emitCallee tests for this and then falls back to pushThis.
ClassCompiler* Compiler::currentClass() const noexcept {
  return classes_.empty() ? nullptr : classes_.back().get();
}

}  // namespace vorlan
