#include "modeler/modules/DisModule.h"

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "modeler/modules/IoModule.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

constexpr std::string_view kNotListableMessage = "A module or a function is expected";
// Instruction lines are padded to this many characters before "; line=".
constexpr std::int64_t kLineColumn = 68;

// The operand of the word at `at`, or 0 past the end of the code (a
// malformed instruction missing its extension words).
std::uint32_t disOperandAt(const std::vector<std::uint32_t>& words, std::size_t at) {
  return at < words.size() ? wordOperand(words[at]) : 0;
}

// " ptr:<target> (<distance>)" of a jump at `index`; a backward distance
// is written "-<distance>".
void disAppendJump(bool forward, std::uint32_t index, std::uint32_t distance,
                   StringBuilder& builder) {
  builder.appendText(" ptr:");
  if (forward) {
    builder.appendUnsigned(std::uint64_t{index} + distance);
    builder.appendText(" (");
  } else {
    builder.appendInt(std::int64_t{index} - std::int64_t{distance});
    builder.appendText(" (-");
  }
  builder.appendUnsigned(distance);
  builder.appendText(")");
}

void disAppendField(std::string_view label, std::uint64_t value, StringBuilder& builder) {
  builder.appendText(label);
  builder.appendUnsigned(value);
}

void disDisassembleEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  auto& dis = static_cast<DisModule&>(static_cast<BuiltinFunction*>(function)->module());
  dis.disassemble(arguments[0]);
  *out = Value::nil();
}

}  // namespace

DisModule::DisModule(VModeler& modeler) : VModule(modeler, "dis") {
  registerModuleFunction(*this, "disassemble", &disDisassembleEntry);
}

void DisModule::disassemble(const Value& value) {
  VModeler& m = modeler();
  enum class Kind { User, Builtin, External, Module };
  Kind kind;
  if (value.isInstanceOf(&m.coreClass(CoreClass::UserFunction))) {
    kind = Kind::User;
  } else if (value.isInstanceOf(&m.coreClass(CoreClass::BuiltinFunction))) {
    kind = Kind::Builtin;
  } else if (value.isInstanceOf(&m.coreClass(CoreClass::ExternalFunction))) {
    kind = Kind::External;
  } else if (value.isInstanceOf(&m.coreClass(CoreClass::Module))) {
    kind = Kind::Module;
  } else {
    throw ModelerError(std::string(kNotListableMessage));
  }
  // The listed object, the writer and the builder stay alive for the call,
  // whatever the listing runs into.
  const HeldValue listed(value);
  HeldValue writer;
  VWriter& out = getIoModule(m).standardOutput(writer);
  const RefPtr<StringBuilder> builder(m.coreModule().newStringBuilder());
  Reference* object = value.asReference();
  switch (kind) {
    case Kind::User:
      listUserFunction(*static_cast<UserFunction*>(object), *builder, out);
      break;
    case Kind::Builtin: {
      const auto& f = *static_cast<BuiltinFunction*>(object);
      listNativeFunction("Builtin function ", f, *f.name(), f.module(), *builder, out);
      break;
    }
    case Kind::External: {
      const auto& f = *static_cast<ExternalFunction*>(object);
      listNativeFunction("External function ", f, *f.name(), f.module(), *builder, out);
      break;
    }
    case Kind::Module:
      listModule(*static_cast<VModule*>(object), *builder, out);
      break;
  }
}

void DisModule::listModule(VModule& module, StringBuilder& builder, VWriter& out) {
  builder.clear();
  builder.appendText("Module '");
  builder.appendText(module.name());
  builder.appendText("':\n ");
  builder.appendUnsigned(module.globalCount());
  builder.appendText(" global register(s)\n");
  out.writeBuilder(builder);
  for (std::uint32_t i = 0; i < module.globalCount(); ++i) {
    builder.clear();
    builder.appendText("    #");
    builder.appendUnsigned(i);
    builder.appendText(" : ");
    const VString* name = module.globalName(i);
    if (name == nullptr || name->view().empty()) {
      builder.appendText("(no name)");
    } else {
      builder.appendString(*name);
    }
    builder.appendText(", type : ");
    builder.appendText(module.global(i).typeName());
    builder.appendText("\n");
    out.writeBuilder(builder);
  }
}

void DisModule::listNativeFunction(std::string_view title, const Reference& function,
                                   const VString& name, const VModule& module,
                                   StringBuilder& builder, VWriter& out) {
  builder.clear();
  builder.appendText(title);
  builder.appendString(name);
  builder.appendText(" (module '");
  builder.appendText(module.name());
  builder.appendText("'):\n  entry point: ");
  // The address as a standard stream writes a pointer, whatever the host's locale.
  std::ostringstream address;
  address.imbue(std::locale::classic());
  address << static_cast<const void*>(&function);
  builder.appendText(address.str());
  builder.appendText("\n");
  out.writeBuilder(builder);
}

void DisModule::listUserFunction(UserFunction& function, StringBuilder& builder, VWriter& out) {
  const CodeSegment& segment = function.segment();
  builder.clear();
  builder.appendText("Content of ");
  builder.appendString(*function.name());
  builder.appendText(" (module '");
  builder.appendText(function.module().name());
  builder.appendText("'):\n  ");
  builder.appendUnsigned(segment.words.size());
  builder.appendText(" instruction(s), ");
  builder.appendUnsigned(segment.localCount);
  builder.appendText(" local variable(s), ");
  builder.appendUnsigned(segment.upvalueCount);
  builder.appendText(" upvalue(s)\n  file: ");
  if (segment.fileName != nullptr) builder.appendString(*segment.fileName);
  builder.appendText(", instruction size: ");
  builder.appendUnsigned(sizeof(std::uint32_t));
  builder.appendText(" bytes\n");
  out.writeBuilder(builder);
  listInstructions(function, builder, out);
}

void DisModule::listInstructions(UserFunction& function, StringBuilder& builder, VWriter& out) {
  const CodeSegment& segment = function.segment();
  const std::vector<std::uint32_t>& words = segment.words;
  const std::uint8_t* entry = segment.sourcePositions.data();
  const std::uint8_t* entriesEnd = entry + segment.sourcePositions.size();
  SourceLocation position;  // 1, 1, 1, 1 before the first entry
  for (std::size_t at = 0; at < words.size(); ++at) {
    // Every word has its entry, listed or not; a table cut short keeps the
    // last position reached.
    if (sourcePositionEntryEnd(entry, entriesEnd) != nullptr) {
      entry = decodeSourcePosition(position, entry, position);
    } else {
      entry = entriesEnd;
    }
    const std::uint8_t byte = wordOpcodeByte(words[at]);
    if (byte == kExtensionByte) continue;
    const auto index = static_cast<std::uint32_t>(at);
    builder.clear();
    builder.appendText(byte == static_cast<std::uint8_t>(Opcode::OP_PATCHED) ? "B" : " ");
    std::string_view handlerMark = " ";
    for (const HandlerRecord& h : segment.handlers) {
      if (h.tryStart == index || h.tryEnd == index) {
        handlerMark = h.tryStart == index ? "T" : "C";
        break;
      }
    }
    builder.appendText(handlerMark);
    builder.padTo(index < 10 ? 4 : index < 100 ? 3 : index < 1000 ? 2 : 1);
    builder.appendUnsigned(index);
    builder.appendText(": ");
    appendInstruction(function, index, builder);
    builder.padTo(kLineColumn);
    builder.appendText("; line=");
    builder.appendInt(position.lastLine);
    builder.appendText("\n");
    out.writeBuilder(builder);
  }
  builder.clear();
  builder.appendText("\nException handlers: \n");
  if (segment.handlers.empty()) builder.appendText("  (none)\n");
  for (const HandlerRecord& h : segment.handlers) {
    disAppendField("  try: ", h.tryStart, builder);
    disAppendField(", catch: ", h.tryEnd, builder);
    disAppendField(", exceptionIdx: ", h.exceptionLocal, builder);
    disAppendField(", consistant stack size: ", h.stackSize, builder);
    builder.appendText("\n");
  }
  out.writeBuilder(builder);
  out.flush();
}

void DisModule::appendInstruction(UserFunction& function, std::uint32_t index,
                                  StringBuilder& builder) {
  const CodeSegment& segment = function.segment();
  const std::vector<std::uint32_t>& words = segment.words;
  const std::uint8_t byte = wordOpcodeByte(words[index]);
  const std::uint32_t op = wordOperand(words[index]);
  const std::uint32_t op1 = disOperandAt(words, std::size_t{index} + 1);
  const auto unknown = [&builder](std::uint8_t b) {
    builder.appendText("(UNKNOWN OPCODE ");
    builder.appendUnsigned(b);
  };
  if (byte == static_cast<std::uint8_t>(Opcode::OP_PATCHED)) {
    // The name is the replaced opcode's; no operand fields are printed.
    const PatchRecord* patch = segment.findPatch(index);
    if (patch == nullptr || patch->replacedOpcode >= static_cast<std::uint8_t>(Opcode::OP_PATCHED)) {
      unknown(byte);
    } else {
      builder.appendText(opcodeInfo(static_cast<Opcode>(patch->replacedOpcode)).name);
    }
    return;
  }
  if (!isOpcodeByte(byte)) {
    unknown(byte);
    return;
  }
  const auto opcode = static_cast<Opcode>(byte);
  builder.appendText(opcodeInfo(opcode).name);
  const auto local = [&](std::uint32_t slot) {
    disAppendField(" idx:", slot, builder);
    builder.appendText(" ");
    appendLocalName(segment, slot, index, builder);
  };
  const auto global = [&](std::uint32_t slot) {
    disAppendField(" idx:", slot, builder);
    builder.appendText(" ");
    appendGlobalName(function.module(), slot, builder);
  };
  const auto member = [&] {
    builder.appendText(" member:");
    VModeler& m = function.modeler();
    if (op < m.symbols().size()) builder.appendString(*m.symbol(op));
  };
  using O = Opcode;
  switch (opcode) {
    case O::OP_MODIFY: disAppendField(" modifier:", op, builder); break;
    case O::OP_ENTER:
    case O::OP_EXIT:
    case O::OP_LOCAL_ASSG:
    case O::OP_LOCAL_LINK:
    case O::OP_LOCAL_PUSH:
    case O::OP_LOCAL_NIL_PUSH:
    case O::OP_LOCAL_PUSH_MANIP: local(op); break;
    case O::OP_GLOBAL_ASSG:
    case O::OP_GLOBAL_LINK:
    case O::OP_GLOBAL_PUSH:
    case O::OP_GLOBAL_NIL_PUSH:
    case O::OP_GLOBAL_PUSH_MANIP: global(op); break;
    case O::OP_MEMBER_GET:
    case O::OP_MEMBER_GET_DEFAULT:
    case O::OP_MEMBER_GET_KEEP_SWAP:
    case O::OP_MEMBER_SET_ASSG:
    case O::OP_MEMBER_SET_LINK: member(); break;
    case O::OP_SUPER_TYPE_MEMBER_ID: disAppendField(" memberId: ", op, builder); break;
    case O::OP_CREATE_LAMBDA:
      disAppendField(" cs:", op, builder);
      disAppendField(" nb_upvalues:", op1, builder);
      break;
    case O::OP_PUSH_UPVALUE:
      disAppendField(" idx:", op, builder);
      builder.appendText(" ");
      appendUpvalueName(segment, op, builder);
      break;
    case O::OP_NEW:
    case O::OP_CALL: disAppendField(" nb_args:", op, builder); break;
    case O::OP_CALL_VARIADIC:
    case O::OP_INIT_VARIADIC:
    case O::OP_PUSH_VARIADIC: disAppendField(" idx:", op, builder); break;
    case O::OP_DUP_N: disAppendField(" nb:", op, builder); break;
    case O::OP_DUP_N_M:
      disAppendField(" nb:", op, builder);
      disAppendField(" from: ", op1, builder);
      break;
    case O::OP_PUSH_BOOL:
      builder.appendText(" value:");
      builder.appendText(op != 0 ? "true" : "false");
      break;
    case O::OP_PUSH_SMALL_INT: disAppendField(" value:", op, builder); break;
    case O::OP_PUSH_INT:
    case O::OP_PUSH_DOUBLE: {
      Instruction constant;
      constant.constant =
          constantFromOperands(op, op1, disOperandAt(words, std::size_t{index} + 2));
      builder.appendText(" value:");
      if (opcode == O::OP_PUSH_INT) {
        builder.appendInt(constant.intConstant());
      } else {
        builder.appendDouble(constant.doubleConstant());
      }
      break;
    }
    case O::OP_PUSH_STRING:
      disAppendField(" idx:", op, builder);
      builder.appendText(" ");
      appendSymbol(function.modeler(), op, builder);
      break;
    case O::OP_FILL_LOCAL_NIL:
      disAppendField(" from:", op, builder);
      disAppendField(" nb_regs:", op1, builder);
      break;
    case O::OP_FOR:
    case O::OP_FOR_EX:
      disAppendJump(true, index, op, builder);
      local(op1);
      if (opcode == O::OP_FOR_EX) {
        const std::uint64_t second = std::uint64_t{op1} + 1;
        disAppendField(",", second, builder);
        builder.appendText(" ");
        if (second <= kMaxOperand) {
          appendLocalName(segment, static_cast<std::uint32_t>(second), index, builder);
        }
      }
      break;
    case O::OP_POP_N_GOTO_FWD:
      disAppendJump(true, index, op, builder);
      disAppendField(" nb regs:", op1, builder);
      break;
    case O::OP_GOTO_FWD:
    case O::OP_BRANCH_TRUE_FWD:
    case O::OP_JUMP_FWD_IF_TRUE:
    case O::OP_JUMP_FWD_IF_FALSE:
    case O::OP_JUMP_FWD_POP_IF_TRUE:
    case O::OP_JUMP_FWD_POP_IF_FALSE: disAppendJump(true, index, op, builder); break;
    case O::OP_GOTO_BWD:
    case O::OP_BRANCH_TRUE_BWD:
    case O::OP_BRANCH_FALSE_BWD: disAppendJump(false, index, op, builder); break;
    default: break;  // no operand fields
  }
}

void DisModule::appendLocalName(const CodeSegment& segment, std::uint32_t slot,
                                std::uint32_t index, StringBuilder& builder) {
  for (const LocalVariableRecord& record : segment.localVariables) {
    if (record.slot != slot || index < record.startPc || index >= record.endPc) continue;
    if (record.name != nullptr && !record.name->view().empty()) {
      builder.appendText("(");
      builder.appendString(*record.name);
      builder.appendText(")");
    }
    return;
  }
}

void DisModule::appendUpvalueName(const CodeSegment& segment, std::uint32_t slot,
                                  StringBuilder& builder) {
  for (const UpvalueNameRecord& record : segment.upvalueNames) {
    if (record.index != slot) continue;
    if (record.name != nullptr && !record.name->view().empty()) {
      builder.appendText("(");
      builder.appendString(*record.name);
      builder.appendText(")");
    }
    return;
  }
}

void DisModule::appendGlobalName(const VModule& module, std::uint32_t slot,
                                 StringBuilder& builder) {
  if (slot >= module.globalCount()) return;
  const VString* name = module.globalName(slot);
  if (name == nullptr || name->view().empty()) return;
  builder.appendText("(");
  builder.appendString(*name);
  builder.appendText(")");
}

void DisModule::appendSymbol(VModeler& modeler, std::uint32_t id, StringBuilder& builder) {
  if (id >= modeler.symbols().size()) return;
  builder.appendText("(");
  builder.appendString(*modeler.symbol(id));
  builder.appendText(")");
}

DisModule& getDisModule(VModeler& modeler) {
  return static_cast<DisModule&>(modeler.getBuiltinModule("dis"));
}

}  // namespace vorlan
