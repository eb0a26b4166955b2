// Scopes, variables and assignment.
//
// The scope table hands out storage places (local slots, upvalues, module
// globals); the emitter operations below it read and write variables and
// compile the assignment statements, including composite targets that create
// nested maps on the fly (x[i][j] = v, x[i in 1..n] <- e, x.a.b = v). A
// composite target is compiled as a loop nest: every iterated step opens an
// iteration as a for statement does, the store sits in the innermost body,
// and closing the loop pops the container of each level.
#include "modeler/compiler/ScopeTable.h"

#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/ControlFlow.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <cassert>
#include <string>

namespace vorlan {

namespace {

// Compares the bytes, not the pointer, so a local counts as `this` by its spelling alone; resolve
// uses that to make it read-only.
bool isThis(const VString* name) { return name->view() == "this"; }

std::string quoted(std::string_view before, const VString* name, std::string_view after) {
  std::string text(before);
  text.append(name->view()).append(after);
  return text;
}

}  // namespace

// Equality in the maps follows from this order as well: two VString objects with the same bytes
// are one key.
bool NameOrder::operator()(const VString* a, const VString* b) const noexcept {
  return VString::compare(*a, *b) < 0;
}

ScopeTable::ScopeTable(CodeEmitter& owner, CodeSegment& segment, CodeEmitter* enclosing,
                       VModule& module)
    : owner_(&owner), segment_(&segment), enclosing_(enclosing), module_(&module) {
  // The destructor writes its tables into the segment, so the segment has to stay alive at least
  // as long as this object.
  segment_->retain();
  module_->retain();
}

ScopeTable::~ScopeTable() {
  // Order matters for each block: recordBlockLocals takes a separate reference on every name for
  // the segment, then removeBlock gives up the block's own.
  while (!blocks_.empty()) {  // the first block; more only after error recovery
    recordBlockLocals();
    removeBlock();
  }
  segment_->localCount = highWaterMark_;
  for (const auto& [name, index] : upvalues_) {
    segment_->upvalueNames.push_back({name, index});  // the table takes our reference
  }
  // Cleared without releasing the names, because their references moved to upvalueNames in the
  // loop above.
  upvalues_.clear();
  module_->release();
  segment_->release();
}

std::uint32_t ScopeTable::instructionCount() const {
  return static_cast<std::uint32_t>(segment_->words.size());
}

void ScopeTable::openBlock() {
  // Slots are numbered through nested blocks without gaps: if the innermost block starts at slot 2
  // and holds 3 slots, the new one starts at 5. Once it is removed, a sibling starts at 5 again.
  const std::uint32_t first = blocks_.empty() ? 0 : innermostFirstSlot() + innermostSize();
  blocks_.push_back(Block{{}, instructionCount(), first});
}

void ScopeTable::removeBlock() {
  for (const auto& entry : blocks_.back().names) entry.first->release();
  blocks_.pop_back();
}

std::uint32_t ScopeTable::innermostSize() const {
  const Block& b = blocks_.back();
  return static_cast<std::uint32_t>(b.names.size()) + b.temporaries;
}

// Reserves nothing by itself. The slot is derived from the block's current size, so the caller
// must add a name or count a temporary before the next call, or the same slot comes out twice. The
// high-water mark never goes down, because the frame has to fit the deepest nesting reached.
std::uint32_t ScopeTable::takeSlot() {
  if (highWaterMark_ >= kMaxOperandIndex) owner_->fail(limitMessage("local variables", kMaxOperandIndex));
  const std::uint32_t slot = innermostFirstSlot() + innermostSize();
  if (highWaterMark_ < slot + 1) highWaterMark_ = slot + 1;
  return slot;
}

VariableRef ScopeTable::declareLocal(VString* name) {
  if (highWaterMark_ >= kMaxOperandIndex) owner_->fail(limitMessage("local variables", kMaxOperandIndex));
  // Searches all open blocks, not just the innermost, which is what rules out shadowing within a
  // function.
  if (findLocal(name) >= 0) {
    owner_->fail(quoted("A local variable with name '", name, "' is already declared."));
  }
  const std::uint32_t slot = takeSlot();
  name->retain();
  blocks_.back().names.emplace(name, slot);
  return {VariableKind::Local, slot, false};
}

VariableRef ScopeTable::allocateTemporary() {
  const std::uint32_t slot = takeSlot();
  ++blocks_.back().temporaries;
  return {VariableKind::Local, slot, false};
}

// The wide signed result keeps -1 distinct from every 32-bit slot number.
std::int64_t ScopeTable::findLocal(const VString* name) const {
  for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
    const auto it = b->names.find(const_cast<VString*>(name));
    if (it != b->names.end()) return it->second;
  }
  return -1;
}

// Works recursively through resolve. If h inside g inside f uses x of f, h asks g and g asks f; f
// emits a local push and g records upvalue 0, then g emits a push of its upvalue 0 and h records
// its own.
std::int64_t ScopeTable::findUpvalue(VString* name) {
  if (const auto it = upvalues_.find(name); it != upvalues_.end()) return it->second;
  if (enclosing_ == nullptr) return -1;
  const VariableRef outer = enclosing_->scopes().resolve(name);
  switch (outer.kind) {
    case VariableKind::Local: enclosing_->emit(Opcode::OP_LOCAL_PUSH, outer.index); break;
    case VariableKind::Upvalue: enclosing_->emit(Opcode::OP_PUSH_UPVALUE, outer.index); break;
    // The enclosing resolve ends in findGlobal, so by now the name is a global there; nothing is
    // captured and no push is emitted.
    case VariableKind::Global: return -1;
  }
  // The index is the number of captures so far, which matches the order of the pushes just
  // emitted. The map itself is sorted by name, so the index must be stored with each entry.
  const auto index = static_cast<std::uint32_t>(upvalues_.size());
  name->retain();
  upvalues_.emplace(name, index);
  ++segment_->upvalueCount;
  return index;
}

std::uint32_t ScopeTable::findGlobal(VString* name) {
  std::uint32_t index = 0;
  if (module_->findGlobal(name, index)) return index;
  if (module_->globalCount() >= kMaxOperandIndex) owner_->fail(limitMessage("global variables", kMaxOperandIndex));
  return module_->addGlobal(name, kGlobalDeclared, Value::nil());
}

// The order of the three lookups is the scoping rule, and the call is not a pure query: it may
// emit a push into the enclosing function, add a global to the module, or set usesThis_. That flag
// is set in the table where `this` is a local; a lambda that captures it sets the flag of the
// enclosing table instead.
VariableRef ScopeTable::resolve(VString* name) {
  if (const std::int64_t slot = findLocal(name); slot >= 0) {
    const bool self = isThis(name);
    if (self) usesThis_ = true;
    return {VariableKind::Local, static_cast<std::uint32_t>(slot), self};
  }
  if (const std::int64_t index = findUpvalue(name); index >= 0) {
    return {VariableKind::Upvalue, static_cast<std::uint32_t>(index), true};
  }
  const std::uint32_t index = findGlobal(name);
  return {VariableKind::Global, index, module_->globalFlags(index) == kGlobalReadOnly};
}

void ScopeTable::recordBlockLocals() {
  const Block& b = blocks_.back();
  // Taken after closeBlock has emitted its nil fill, so the recorded range still covers that
  // instruction.
  const std::uint32_t end = instructionCount();
  for (const auto& [name, slot] : b.names) {
    segment_->localVariables.push_back({name, slot, b.startPc, end});
    name->retain();
  }
  segment_->localCount = highWaterMark_;
}

}  // namespace vorlan

// ---- Emitter operations on variables and assignments ----------------------

namespace vorlan {

namespace {

bool isCompound(AssignmentOperator op) {
  return op != AssignmentOperator::Assign && op != AssignmentOperator::Link;
}

Opcode compoundOpcode(AssignmentOperator op) {
  switch (op) {
    case AssignmentOperator::AddAssign: return Opcode::OP_ADD;
    case AssignmentOperator::SubAssign: return Opcode::OP_SUB;
    case AssignmentOperator::DivAssign: return Opcode::OP_DIV;
    case AssignmentOperator::MulAssign: return Opcode::OP_MUL;
    // Callers test isCompound first, so only ModAssign gets here.
    default: return Opcode::OP_MOD;
  }
}

Opcode pushOpcode(VariableKind kind) {
  switch (kind) {
    case VariableKind::Local: return Opcode::OP_LOCAL_PUSH;
    case VariableKind::Upvalue: return Opcode::OP_PUSH_UPVALUE;
    case VariableKind::Global: break;
  }
  return Opcode::OP_GLOBAL_PUSH;
}

std::string readOnlyMessage(const VariableRef& target, const VString* name) {
  switch (target.kind) {
    case VariableKind::Local: return quoted("Cannot modify the local variable '", name, "'.");
    case VariableKind::Upvalue:
      return quoted("The local variable '", name, "' cannot be modified outside of its lexical scope.");
    case VariableKind::Global: break;
  }
  return quoted("Cannot modify the global variable '", name,
                "' : this name is already used by a module, a class or a function.");
}

}  // namespace

void CodeEmitter::closeBlock() {
  ScopeTable& table = scopes();
  const std::uint32_t size = table.innermostSize();
  // The two outermost blocks are left alone. For a deeper block starting at slot 4 with two names
  // and one temporary, the fill gets operand 4 and a second word holding 3.
  if (table.blockCount() >= 3 && size > 0) {  // locals of inner blocks go back to nil
    emit(Opcode::OP_FILL_LOCAL_NIL, table.innermostFirstSlot());
    emitOperandWord(size);
  }
  table.recordBlockLocals();
  table.removeBlock();
}

void CodeEmitter::pushVariable(VString* name) {
  const VariableRef v = scopes().resolve(name);
  emit(pushOpcode(v.kind), v.index);
}

void CodeEmitter::pushThis() {
  // `this` is looked up like any other name, so using it in a lambda captures it from the
  // enclosing function.
  const VariableRef v = scopes().resolve(modeler().intern("this"));
  if (v.kind != VariableKind::Global) emit(pushOpcode(v.kind), v.index);
}

// First half of an assignment; the right-hand side is compiled between this and endAssign, which
// must get the same operator. For a local x, x += 3 becomes push x, push 3, OP_ADD, OP_LOCAL_ASSG.
// A read-only target is not rejected here but in endAssign.
void CodeEmitter::beginAssign(VString* name, AssignmentOperator op) {
  const VariableRef v = scopes().resolve(name);
  if (v.kind == VariableKind::Global && !v.readOnly) {
    scopes().module().setGlobalFlags(v.index, kGlobalAssigned);
  }
  if (isCompound(op)) emit(pushOpcode(v.kind), v.index);
}

void CodeEmitter::endAssign(VString* name, AssignmentOperator op) {
  if (isCompound(op)) emit(compoundOpcode(op), 0);
  const VariableRef v = scopes().resolve(name);
  if (v.readOnly) fail(readOnlyMessage(v, name));
  const bool link = op == AssignmentOperator::Link;
  if (v.kind == VariableKind::Local) {
    emit(link ? Opcode::OP_LOCAL_LINK : Opcode::OP_LOCAL_ASSG, v.index);
  } else {
    emit(link ? Opcode::OP_GLOBAL_LINK : Opcode::OP_GLOBAL_ASSG, v.index);
  }
}

void CodeEmitter::beginCompositeAssign(VString* name) {
  const VariableRef v = scopes().resolve(name);
  switch (v.kind) {
    case VariableKind::Global:
      // A read-only name is no error here, unlike in endAssign: the statement changes an element
      // of the value and leaves the name's own binding alone. Such names, and upvalues, are loaded
      // with the plain push.
      if (v.readOnly) {
        emit(Opcode::OP_GLOBAL_PUSH, v.index);
      } else {
        scopes().module().setGlobalFlags(v.index, kGlobalAssigned);
        emit(Opcode::OP_GLOBAL_PUSH_MANIP, v.index);
      }
      break;
    case VariableKind::Local:
      emit(v.readOnly ? Opcode::OP_LOCAL_PUSH : Opcode::OP_LOCAL_PUSH_MANIP, v.index);
      break;
    case VariableKind::Upvalue: emit(Opcode::OP_PUSH_UPVALUE, v.index); break;
  }
  openCompositeTarget();
}

void CodeEmitter::beginLocalCompositeAssign(VString* name) {
  // Declared before the target opens its own block, so the variable belongs to the surrounding
  // block and stays visible after the statement.
  const VariableRef v = scopes().declareLocal(name);
  emit(Opcode::OP_LOCAL_PUSH_MANIP, v.index);
  openCompositeTarget();
}

// The marker is pushed even when no index is iterated, so endCompositeAssign can call endLoop
// unconditionally.
void CodeEmitter::openCompositeTarget() {
  scopes().openBlock();
  loopFlow().push(LoopFlowType::START_LOOP);
}

void CodeEmitter::iteratedIndex() {
  // The innermost iteration must already be open: its event carries the local slot whose value
  // serves as the key.
  const FlowEvent* iterable = loopFlow().last(LoopFlowType::ITERABLE);
  assert(iterable != nullptr);
  emit(Opcode::OP_DUP_BACK, 0);
  emit(Opcode::OP_LOCAL_PUSH, iterable->argument);
  emit(Opcode::OP_INDEX_GET_DEFAULT, 0);
}

void CodeEmitter::memberStep(VString* name) {
  emit(Opcode::OP_MEMBER_GET_DEFAULT, symbolId(name));
}

// Each step of a target is first emitted as a read, since only the operator shows which step was
// the last. That last read is removed here and turned into a store: in x[i][j] = v the read for
// [i] stays and the one for [j] becomes OP_INDEX_SET_ASSG. The returned word is not emitted yet;
// the caller keeps it until the right-hand side is compiled.
std::uint32_t CodeEmitter::compositeAssignOperator(AssignmentOperator op) {
  // Copied before the instruction is dropped, because its operand is needed again for the store
  // and, with a member, for the compound read.
  const std::uint32_t last = segment().words.back();
  const auto opcode = static_cast<Opcode>(wordOpcodeByte(last));
  assert(opcode == Opcode::OP_INDEX_GET_DEFAULT || opcode == Opcode::OP_MEMBER_GET_DEFAULT);
  dropLastInstruction();
  const bool link = op == AssignmentOperator::Link;
  const bool member = opcode == Opcode::OP_MEMBER_GET_DEFAULT;
  const Opcode store = member ? (link ? Opcode::OP_MEMBER_SET_LINK : Opcode::OP_MEMBER_SET_ASSG)
                              : (link ? Opcode::OP_INDEX_SET_LINK : Opcode::OP_INDEX_SET_ASSG);
  if (isCompound(op)) {  // read the current element again
    if (member) {
      // A member needs only its container duplicated, as the symbol id sits in the operand; an
      // indexed element needs container and key, hence 2 below. The originals stay on the stack
      // for the store.
      emit(Opcode::OP_DUP_N, 1);
      emit(Opcode::OP_MEMBER_GET, wordOperand(last));
    } else {
      emit(Opcode::OP_DUP_N, 2);
      emit(Opcode::OP_INDEX_GET, 0);
    }
  }
  return makeWord(store, wordOperand(last));
}

void CodeEmitter::endCompositeAssign(std::uint32_t storeWord, AssignmentOperator op) {
  // The arithmetic must come before the store, and both before endLoop, so that they run once per
  // iteration.
  if (isCompound(op)) emit(compoundOpcode(op), 0);
  emit(static_cast<Opcode>(wordOpcodeByte(storeWord)), wordOperand(storeWord));
  endLoop(Opcode::OP_POP);
}

}  // namespace vorlan
