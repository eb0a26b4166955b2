// Storage places of the names a function uses.
//
// Every name that compiled code reads or writes is a local (a slot of the
// function's frame), an upvalue (a value the closure captured from an
// enclosing function when it was created) or a global of the module. Locals
// live in nested blocks whose slots are consecutive; within one function a
// name is only ever added, never shadowed, so an inner block cannot redeclare
// a name that an open outer block holds, while sibling blocks may reuse it.
// A name that is neither local nor capturable becomes a global of the module
// the first time it is used.
//
// Capturing is done level by level: when a nested function first uses a
// variable of an enclosing function, the enclosing function (paused exactly
// where the closure will be created) pushes that variable's value, so the
// captured values stand in upvalue order right before OP_CREATE_LAMBDA.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vorlan {

class CodeEmitter;
class CodeSegment;
class VModule;
class VString;

// The largest value an operand field accepts for a slot, index or id
// (exclusive): the 24-bit field keeps the top values apart.
inline constexpr std::uint32_t kMaxOperandIndex = 16777206;

// Operator codes of the assignment statements; the compound ones apply
// OP_ADD, OP_SUB, OP_DIV, OP_MUL and OP_MOD.
enum class AssignmentOperator : std::int32_t {
  Assign = 0,  // =
  Link = 1,    // <-
  AddAssign = 2,
  SubAssign = 3,
  DivAssign = 4,
  MulAssign = 5,
  ModAssign = 6,
};

enum class VariableKind : std::int32_t { Global = 0, Local = 1, Upvalue = 2 };

// The result of resolving a name. readOnly: a local named "this", every
// upvalue, a global whose flag is 2 (function, class, module, imported name).
struct VariableRef {
  VariableKind kind;
  std::uint32_t index;  // global index, local slot or upvalue index
  bool readOnly;
};

// Orders names by their bytes, so the debug tables come out the same in
// every run.
struct NameOrder {
  bool operator()(const VString* a, const VString* b) const noexcept;
};

class ScopeTable {
public:
  // The scopes of the function that `owner` compiles into `segment`;
  // `enclosing` is the emitter of the lexically enclosing function (lambdas)
  // or null. Takes a reference on the segment and on the module; compile
  // errors are raised through `owner`. No block is open yet.
  ScopeTable(CodeEmitter& owner, CodeSegment& segment, CodeEmitter* enclosing, VModule& module);
  // Records the locals of the block still open (the function's first) and
  // the upvalue names into the segment, then releases what it holds.
  ~ScopeTable();
  ScopeTable(const ScopeTable&) = delete;
  ScopeTable& operator=(const ScopeTable&) = delete;

  // Opens a block after the innermost one's slots (slot 0 for the first).
  void openBlock();
  // Removes the innermost block (its locals must be recorded first).
  void removeBlock();

  // A named local of the innermost block. Fails (compile error) when the
  // slots are exhausted or an open block of this function holds the name.
  VariableRef declareLocal(VString* name);
  // An anonymous slot of the innermost block.
  VariableRef allocateTemporary();

  // The slot of the name in the innermost open block holding it, or -1.
  std::int64_t findLocal(const VString* name) const;
  // The upvalue index of the name, capturing it from the enclosing function
  // (whose code gets the push) when it first appears; -1 when no enclosing
  // function has it as a local or upvalue.
  std::int64_t findUpvalue(VString* name);
  // The module global of the name, declared (flag 0, nil) when new.
  std::uint32_t findGlobal(VString* name);
  // Local, else upvalue, else global.
  VariableRef resolve(VString* name);

  // Appends the innermost block's locals, in name order, to the segment's
  // local-variable table over [block start, current pc); sets the segment's
  // local slot count to the high-water mark.
  void recordBlockLocals();

  std::size_t blockCount() const noexcept { return blocks_.size(); }
  std::uint32_t innermostFirstSlot() const { return blocks_.back().firstSlot; }
  // Named locals plus temporaries of the innermost block.
  std::uint32_t innermostSize() const;
  std::uint32_t highWaterMark() const noexcept { return highWaterMark_; }
  bool usesThis() const noexcept { return usesThis_; }
  std::uint32_t upvalueCount() const noexcept { return static_cast<std::uint32_t>(upvalues_.size()); }
  VModule& module() const noexcept { return *module_; }

private:
  struct Block {
    std::map<VString*, std::uint32_t, NameOrder> names;  // names counted
    std::uint32_t startPc;
    std::uint32_t firstSlot;
    std::uint32_t temporaries = 0;
  };

  std::uint32_t takeSlot();  // limit check, next slot of the innermost block
  std::uint32_t instructionCount() const;

  CodeEmitter* owner_;       // the emitter this table belongs to
  CodeSegment* segment_;     // counted
  CodeEmitter* enclosing_;   // not owned; outlives this table
  VModule* module_;          // counted
  std::vector<Block> blocks_;  // innermost last
  std::map<VString*, std::uint32_t, NameOrder> upvalues_;  // names counted
  std::uint32_t highWaterMark_ = 0;  // one more than the highest slot handed out
  bool usesThis_ = false;
};

}  // namespace vorlan
