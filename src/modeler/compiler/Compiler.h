// The state of one compilation, on which the parser's rule actions work.
//
// The Compiler holds the stacks of modules, functions and classes under
// compilation (the top of each is the current one; the current function's
// emitter is the current emitter), the parameter names gathered for the next
// function, the span of the rule being reduced, and the list of compile
// errors. Compile errors never stop the compilation: an operation raises
// yy::parser::syntax_error, the parser records it with recordError and
// recovers, and the entry point reports the first one.
//
// Sections: the core (this file's first part, Compiler.cpp) and one section
// per compiler part, each defined in that part's .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class ClassCompiler;
class CodeEmitter;
class CodeSegment;
class LexerContext;
class ModuleCompiler;
class VClass;
class VInputStream;
class VModeler;
class VModule;
class VString;

// One recorded compile error: where, in which file, what.
struct CompileError {
  SourceLocation location;
  RefPtr<VString> fileName;
  RefPtr<VString> message;
};

class Compiler {
public:
  // A compilation of `module` (counted) read from `fileName`; current span
  // 1, 1, 1, 1; every stack and list empty.
  Compiler(VModeler& modeler, VModule& module, std::string_view fileName);
  // Destroys what is left on the stacks (innermost first) and releases
  // every String held.
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  VModeler& modeler() const noexcept { return *modeler_; }
  VModule& module() const noexcept { return *module_; }
  VString* fileName() const noexcept { return fileName_.get(); }

  // The span of the rule being reduced; every emitted word and every
  // compile error carries it.
  const SourceLocation& location() const noexcept { return location_; }
  void setLocation(const SourceLocation& location) noexcept { location_ = location; }

  // --- Errors ------------------------------------------------------------------

  // Appends an error with the current file name; never throws a compile
  // error itself.
  void recordError(const SourceLocation& location, std::string_view message);
  const std::vector<CompileError>& errors() const noexcept { return errors_; }
  // Raises yy::parser::syntax_error at the current span.
  [[noreturn]] void fail(std::string_view message) const;

  // --- Functions ---------------------------------------------------------------

  // The pushed function becomes current and its emitter the current one.
  void pushFunction(std::unique_ptr<FunctionCompiler> function);
  // Hands the top function to the caller; the one below becomes current.
  std::unique_ptr<FunctionCompiler> popFunction();
  FunctionCompiler* currentFunction() const noexcept;
  CodeEmitter* currentEmitter() const noexcept;
  std::size_t functionDepth() const noexcept { return functions_.size(); }

  // A parameter name (counted) for the next function begun.
  void addParameterName(VString* name);
  // Declares the pending names as arguments of the current function, in
  // order, and empties the list.
  void declarePendingArguments();

  // Begin a lambda (kind 1 or 2) inside the current function: pushed,
  // parameters declared; returns it.
  FunctionCompiler& beginArrowFunction();
  FunctionCompiler& beginFunctionExpression();
  // Ends the current lambda and emits OP_CREATE_LAMBDA i, u in the
  // enclosing function (i: its place among the enclosing segment's nested
  // segments, u: its upvalue count).
  void endLambda();

  // Adds 1 to the serial counter and returns it (labels of the flows).
  std::uint32_t nextSerial() noexcept { return ++serial_; }

  // The module registered in the modeler under `name`, or null.
  VModule* findModule(std::string_view name) const;

  // --- Modules and classes ---------------------------------------------------

  void pushModule(std::unique_ptr<ModuleCompiler> module);
  std::unique_ptr<ModuleCompiler> popModule();
  ModuleCompiler* currentModule() const noexcept;
  void pushClass(std::unique_ptr<ClassCompiler> cls);
  std::unique_ptr<ClassCompiler> popClass();
  ClassCompiler* currentClass() const noexcept;

  // --- Entry points (CompileEntry.cpp) -----------------------------------------

  // The input whose tokens the parser reads (set before compiling).
  void setLexer(LexerContext& lexer) noexcept { lexer_ = &lexer; }
  LexerContext* lexer() const noexcept { return lexer_; }
  // Parses the whole input as a module under a new ModuleCompiler, which
  // is finished also when errors were recorded. Throws ModelerError "At
  // line <last line>, file '<file>': <message>" with the first recorded
  // error; a ModelerError raised during the parse passes unchanged.
  void compileModule();
  // Parses the whole input as one expression and returns the code of a
  // function ("<eval>") that evaluates and returns it. Throws ModelerError
  // with the first recorded error's bare message.
  RefPtr<CodeSegment> compileExpression();

private:
  LexerContext* lexer_ = nullptr;

  FunctionCompiler& beginLambda(FunctionKind kind);

  VModeler* modeler_;
  RefPtr<VModule> module_;
  RefPtr<VString> fileName_;
  SourceLocation location_;
  std::vector<CompileError> errors_;
  std::vector<RefPtr<VString>> pendingParameters_;
  std::vector<std::unique_ptr<ModuleCompiler>> modules_;      // current last
  std::vector<std::unique_ptr<FunctionCompiler>> functions_;  // current last
  std::vector<std::unique_ptr<ClassCompiler>> classes_;       // current last
  std::uint32_t serial_ = 0;
};

// --- Entry points (CompileEntry.cpp) -------------------------------------------

// Compiles the source file read from `stream` into `module` (created and
// registered by the caller): settles the file's encoding, then parses and
// compiles it under the file name `fileName`, reading through byte buffers
// of class `bufferClass`. Throws as Compiler::compileModule does, and the
// source decoder's and the charset lookup's ModelerErrors unchanged.
void compileModuleSource(VModeler& modeler, VModule& module, VInputStream& stream,
                         VClass& bufferClass, std::string_view fileName);
// Compiles `text` (UTF-8, undecoded) as one expression evaluated in
// `module`, under the file name "<eval>"; returns the code of the function
// "<anonymous>" that evaluates and returns it. Throws the first error's bare
// message.
RefPtr<CodeSegment> compileExpressionSource(VModeler& modeler, VModule& module,
                                            std::string_view text);

}  // namespace vorlan
