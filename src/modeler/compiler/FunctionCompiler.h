// One function under compilation: its kind, name, destination slot, code
// segment and emitter.
//
// A FunctionCompiler lives from the rule action that begins its function to
// the one that ends it. While current it sits on the Compiler's function
// stack; afterwards whoever popped it owns it. Destroying it ends the code
// (the emitter's implicit return), marks the segment finished and releases
// it; the segment lives on in the functions built over it, in its enclosing
// segment and in the modeler's code-segment table.
#pragma once

#include <cstdint>
#include <memory>

#include "modeler/compiler/CodeEmitter.h"
#include "modeler/runtime/Bytecode.h"

namespace vorlan {

class CodeSegment;
class Compiler;
class VString;

enum class FunctionKind : std::int32_t {
  Function = 0,            // module function, static function, static initializer
  ArrowFunction = 1,       // x => ...; slot 0 is anonymous
  FunctionExpression = 2,  // function (...) { ... } used as a value
  Constructor = 3,         // returns its receiver
  Method = 4,              // methods and the field-initializer method
  ExpressionEvaluation = 5,
};

class FunctionCompiler {
public:
  // Creates the segment (appended to the modeler's code-segment table, the
  // Compiler's file name) and the emitter. `name` (counted) is null for
  // lambdas; `slot` is the global, member or static member index that
  // receives the finished function (0 for lambdas). `wordLimit` bounds the
  // segment's size (tests lower it).
  FunctionCompiler(FunctionKind kind, Compiler& compiler, CodeEmitter* enclosing, VString* name,
                   std::uint32_t slot, std::uint32_t wordLimit = kMaxCodeWords);
  // Ends the code, sets the segment's finished flag, releases the segment
  // and the name.
  ~FunctionCompiler();
  FunctionCompiler(const FunctionCompiler&) = delete;
  FunctionCompiler& operator=(const FunctionCompiler&) = delete;

  FunctionKind kind() const noexcept { return kind_; }
  Compiler& compiler() const noexcept { return *compiler_; }
  CodeEmitter* enclosing() const noexcept { return enclosing_; }
  VString* name() const noexcept { return name_; }
  std::uint32_t slot() const noexcept { return slot_; }
  CodeSegment& segment() const noexcept { return *segment_; }
  CodeEmitter& emitter() const noexcept { return *emitter_; }

private:
  FunctionKind kind_;
  Compiler* compiler_;
  CodeEmitter* enclosing_;  // the enclosing function's emitter (lambdas) or null
  VString* name_;           // counted, or null
  std::uint32_t slot_;
  CodeSegment* segment_;    // counted
  std::unique_ptr<CodeEmitter> emitter_;
};

}  // namespace vorlan
