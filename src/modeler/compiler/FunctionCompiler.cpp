/*
 * Ties a function's code segment and its emitter to one object's lifetime: construction acquires
 * both, and destruction closes the code before letting the segment go.
 */
#include "modeler/compiler/FunctionCompiler.h"

#include "modeler/compiler/Compiler.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

FunctionCompiler::FunctionCompiler(FunctionKind kind, Compiler& compiler, CodeEmitter* enclosing,
                                   VString* name, std::uint32_t slot, std::uint32_t wordLimit)
    : kind_(kind),
      compiler_(&compiler),
      enclosing_(enclosing),
      name_(name),
      slot_(slot),
      segment_(CodeSegment::create(compiler.modeler())) {
  if (name_ != nullptr) name_->retain();
  segment_->retain();
  try {
    emitter_ = std::make_unique<CodeEmitter>(*this, compiler, *segment_, enclosing, wordLimit);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the references taken above have to
    // be given back here.
    segment_->release();
    if (name_ != nullptr) name_->release();
    throw;
  }
}

FunctionCompiler::~FunctionCompiler() {
  emitter_.reset();  // ends the code
  segment_->finished = true;
  segment_->release();
  if (name_ != nullptr) name_->release();
}

}  // namespace vorlan
