/*
 * Implements the fixture and the listings that the compiler tests share. Beginning a function
 * finds or declares its global, queues the parameter names, pushes a function compiler and
 * declares the names in it; ending one pops it, keeps the segment and can store a function made
 * from it in that same global.
 */
#include "modeler/compiler/CompileDriver.h"

#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/VString.h"

#include <string>
#include <utility>

namespace vorlan::compile_test {

Lines listing(const CodeSegment& segment) {
  Lines lines;
  for (const std::uint32_t word : segment.words) {
    const std::uint8_t byte = wordOpcodeByte(word);
    // Joins the line of its instruction, so OP_PUSH_INT with two extension words reads
    // "OP_PUSH_INT 0 1 0". With no line to join, the word is treated like any other.
    if (byte == kExtensionByte && !lines.empty()) {
      lines.back() += " " + std::to_string(wordOperand(word));
      continue;
    }
    if (!isOpcodeByte(byte)) {
      lines.push_back("(byte " + std::to_string(byte) + ")");
      continue;
    }
    const OpcodeInfo& info = opcodeInfo(static_cast<Opcode>(byte));
    std::string line(info.name);
    if (info.a != OperandKind::kNone) line += " " + std::to_string(wordOperand(word));
    lines.push_back(std::move(line));
  }
  return lines;
}

Lines nestedListing(const CodeSegment& segment, std::size_t index) {
  return listing(*segment.nested.at(index));
}

CompileFixture::CompileFixture() {
  modeler.registerModule(*module);
  compiler = std::make_unique<Compiler>(modeler, *module, "test.vn");
}

CompileFixture::~CompileFixture() { compiler.reset(); }

FunctionCompiler& CompileFixture::beginFunction(std::string_view functionName,
                                                std::initializer_list<std::string_view> parameters,
                                                FunctionKind kind) {
  // An existing global keeps its slot; a new one starts as nil.
  VString* functionString = name(functionName);
  std::uint32_t slot = 0;
  if (!module->findGlobal(functionString, slot)) {
    slot = module->addGlobal(functionString, kGlobalDeclared, Value::nil());
  }
  for (const std::string_view parameter : parameters) compiler->addParameterName(name(parameter));
  compiler->pushFunction(
      std::make_unique<FunctionCompiler>(kind, *compiler, nullptr, functionString, slot));
  // Must follow the push, as the queued names are declared in the function now current.
  compiler->declarePendingArguments();
  return *compiler->currentFunction();
}

RefPtr<CodeSegment> CompileFixture::endSegment() {
  // Taken before the pop, after which this function is no longer the current one.
  RefPtr<CodeSegment> segment(&compiler->currentFunction()->segment());
  compiler->popFunction().reset();
  return segment;
}

RefPtr<UserFunction> CompileFixture::endFunction() {
  // Slot and name are read before endSegment() ends the function. The name must not be null, as it
  // is for a function expression.
  FunctionCompiler& function = *compiler->currentFunction();
  const std::uint32_t slot = function.slot();
  const std::string qualified = module->name() + "." + std::string(function.name()->view());
  const RefPtr<CodeSegment> segment = endSegment();
  RefPtr<UserFunction> result(UserFunction::create(*module, name(qualified), *segment));
  module->storeGlobal(slot, Value::fromReference(result.get()));
  return result;
}

Value CompileFixture::globalValue(std::string_view globalName) {
  std::uint32_t index = 0;
  // A global that holds nil gives the same result as a missing one.
  if (!module->findGlobal(modeler.intern(globalName), index)) return Value::nil();
  return module->global(index);
}

}  // namespace vorlan::compile_test
