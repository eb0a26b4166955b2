// The two ways into the compiler: a module's source file and one expression
// for evaluation. Each pairs a LexerContext (the input and where lexical
// errors go) with a Compiler (the state the grammar's actions work on), runs
// the parser once over the whole input and turns the errors collected on the
// way into one ModelerError: compile errors never stop a compilation, so a
// single run reports the first of them while the later ones are dropped.

#include "modeler/compiler/Compiler.h"

#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/ModuleCompiler.h"
#include "modeler/compiler/SyntaxError.h"
#include "modeler/compiler/Tokens.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <memory>
#include <string>
#include <string_view>

namespace vorlan {

namespace {

// Lexical errors join the compile errors of the Compiler given as user data.
void recordLexicalError(LexerContext&, void* compiler, const SourceLocation& location,
                        std::string_view message) {
  static_cast<Compiler*>(compiler)->recordError(location, message);
}

void connect(LexerContext& lexer, Compiler& compiler) {
  compiler.setLexer(lexer);
  lexer.setErrorCallback(&recordLexicalError, &compiler);
}

std::string stringOf(const VString* s) { return std::string(s->view()); }

}  // namespace

void Compiler::compileModule() {
  lexer_->setPendingStartToken(kTokenStartProgram);
  pushModule(std::make_unique<ModuleCompiler>(*this, *module_));
  // A ModelerError leaves at once: the ModuleCompiler then goes with the
  // Compiler, unfinished.
  static_cast<void>(parseInput(*this));
  popModule()->finishModule();
  if (!errors_.empty()) {
    const CompileError& first = errors_.front();
    throw ModelerError("At line " + std::to_string(first.location.lastLine) + ", file '" +
                       stringOf(first.fileName.get()) + "': " + stringOf(first.message.get()));
  }
}

RefPtr<CodeSegment> Compiler::compileExpression() {
  lexer_->setPendingStartToken(kTokenStartExpression);
  pushFunction(std::make_unique<FunctionCompiler>(FunctionKind::ExpressionEvaluation, *this,
                                                  nullptr, modeler_->intern("<anonymous>"), 0));
  static_cast<void>(parseInput(*this));
  RefPtr<CodeSegment> segment(&currentFunction()->segment());
  popFunction().reset();  // ends its code
  if (!errors_.empty()) throw ModelerError(stringOf(errors_.front().message.get()));
  return segment;
}

void compileModuleSource(VModeler& modeler, VModule& module, VInputStream& stream,
                         VClass& bufferClass, std::string_view fileName) {
  LexerContext lexer(modeler);
  lexer.setInputStream(stream, bufferClass);
  detectSourceEncoding(lexer);
  Compiler compiler(modeler, module, fileName);
  connect(lexer, compiler);
  compiler.compileModule();
}

RefPtr<CodeSegment> compileExpressionSource(VModeler& modeler, VModule& module,
                                            std::string_view text) {
  LexerContext lexer(modeler);
  lexer.setText(text);
  Compiler compiler(modeler, module, "<eval>");
  connect(lexer, compiler);
  return compiler.compileExpression();
}

}  // namespace vorlan
