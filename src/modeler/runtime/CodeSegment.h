// Compiled code and the objects that refer to it.
//
// A CodeSegment (class "CodeSegment") holds what the machine reads of one
// compiled function: its instruction words, its exception handler records,
// the nested segments that OP_CREATE_LAMBDA instantiates, its upvalue, local
// and parameter counts, and the patch list of an execution listener. A
// UserFunction (class "UserFunction") is a callable function object over a
// segment, bound to its module, with its captured values. A
// StackTraceElement (class "StackTraceElement") records one frame that an
// exception passed through and finds its source line. Beside the fields the
// machine uses, the compiler writes the source position table (encoded by
// compiler/PositionTable.h, decoded here), the debug tables of locals and
// upvalue names and the file name.
#pragma once

#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan {

class VModule;

// One protected region: the words [tryStart, tryEnd) are covered; a caught
// exception goes into local `exceptionLocal`, the operand stack is cut to
// `stackSize` loop iterators and execution continues at tryEnd (where the
// handler code starts). Records are kept in the compiler's order.
struct HandlerRecord {
  std::uint32_t tryStart;
  std::uint32_t tryEnd;
  std::uint32_t exceptionLocal;
  std::uint32_t stackSize;
};

// A named local of a compiled function, live over the words
// [startPc, endPc) of its block (name counted).
struct LocalVariableRecord {
  VString* name;
  std::uint32_t slot;
  std::uint32_t startPc;
  std::uint32_t endPc;
};

// The name of a captured variable and its upvalue index (name counted).
struct UpvalueNameRecord {
  VString* name;
  std::uint32_t index;
};

// An instruction whose opcode byte a listener replaced with the patch
// opcode: its position and the opcode it replaced.
struct PatchRecord {
  std::uint32_t position;
  std::uint8_t replacedOpcode;
};

class CodeSegment : public Reference {
public:
  // An empty segment of the modeler's class "CodeSegment". Count 0.
  static CodeSegment* create(VModeler& modeler);

  std::vector<std::uint32_t> words;     // instruction and extension words
  std::vector<HandlerRecord> handlers;  // in the compiler's order
  std::vector<CodeSegment*> nested;     // counted; OP_CREATE_LAMBDA operands index it
  std::uint32_t upvalueCount = 0;
  std::uint32_t localCount = 0;         // L: receiver and parameters included
  std::uint32_t parameterCount = 0;     // p
  std::vector<PatchRecord> patches;
  std::vector<LocalVariableRecord> localVariables;  // debug table, names counted
  std::vector<UpvalueNameRecord> upvalueNames;      // debug table, names counted
  // One position-table entry per word, in word order (compiler/PositionTable.h).
  std::vector<std::uint8_t> sourcePositions;
  SourceLocation lastSpan;           // span of the last word; 1, 1, 1, 1 while empty
  // The span of the word before the last while known: taking back the last
  // word then restores lastSpan without decoding the table.
  std::optional<SourceLocation> spanBeforeLast;
  VString* fileName = nullptr;       // counted, or null
  std::uint32_t index = 0;           // position in the modeler's codeSegments()
  bool finished = false;             // set when its compilation ended

  // Appends a counted nested segment; returns its index.
  std::uint32_t addNested(CodeSegment* segment);
  // The patch record of the instruction at `position`, or null.
  const PatchRecord* findPatch(std::uint32_t position) const noexcept;
  // The opcode override of the word at `instruction` (a pointer into
  // `words`), found by its index from the first word, or null.
  const PatchRecord* findOpcodeOverride(const std::uint32_t* instruction) const noexcept;

private:
  explicit CodeSegment(VClass* cls) noexcept : Reference(cls) {}
  ~CodeSegment();
  friend void destroyCodeSegment(Reference*);
  // Teardown, in order: leave the modeler's table, then release the file
  // name, the overrides, the nested segments, the positions, the upvalue and
  // local names, the words and handlers, and the class.
  void destroy() noexcept;
};

class UserFunction : public Reference {
public:
  // A function of `module` named `name` (counted; null gives
  // "<anonymous>") over `segment` (counted), with segment->upvalueCount nil
  // captured values. Count 0.
  static UserFunction* create(VModule& module, VString* name, CodeSegment& segment);
  // The closure of a lambda: named "<anonymous>", its upvalues counted
  // copies of the `count` values at `captured` (nil beyond them up to
  // segment.upvalueCount). Count 0.
  static UserFunction* createAnonymous(VModule& module, CodeSegment& segment,
                                       const Value* captured, std::size_t count);

  VModeler& modeler() const noexcept { return *modeler_; }
  VModule& module() const noexcept { return *module_; }
  VString* name() const noexcept { return name_; }
  CodeSegment& segment() const noexcept { return *segment_; }
  // Captured values (counted), one per upvalue of the segment.
  std::vector<Value>& upvalues() noexcept { return upvalues_; }
  // Declared parameters (the argument-count message uses it).
  std::uint32_t argumentCount() const noexcept { return segment_->parameterCount; }

private:
  UserFunction(VClass* cls, VModule& module, VString* name, CodeSegment& segment);
  ~UserFunction();
  friend void destroyUserFunction(Reference*);

  VModeler* modeler_;
  VModule* module_;  // not counted: the module's globals hold its functions
  VString* name_;    // counted
  CodeSegment* segment_;  // counted
  std::vector<Value> upvalues_;
};

class StackTraceElement : public Reference {
public:
  // An element for `function` (counted; null for native code) at instruction
  // index `position`, line -1 (not computed yet). Count 0.
  static StackTraceElement* create(VModeler& modeler, Reference* function, std::int64_t position);

  Reference* function() const noexcept { return function_; }
  std::int64_t position() const noexcept { return position_; }
  // The cached line: -1 until lineNumber() computed it.
  std::int64_t line() const noexcept { return line_; }

  // The source line of the element's position: -1 (not cached) when its
  // function is not a UserFunction; otherwise the last line of the span of
  // word `position` (the table decoded from its start, a negative position
  // giving the initial span), computed once and cached.
  std::int64_t lineNumber();
  // The file name of the user function's code segment, else the interned
  // "(unknown)". Borrowed.
  VString* fileName() const;
  // The name of the function (a builtin's qualified name), else the
  // interned "(native code)". Borrowed.
  VString* functionName() const;
  // The class's toString operation: "(native code)" without a function,
  // "function NAME (native function)" for a builtin or external function,
  // "function NAME (file: FILE, line: LINE)" for a user function.
  static VString* toString(Reference* self);

private:
  StackTraceElement(VClass* cls, Reference* function, std::int64_t position) noexcept;
  ~StackTraceElement();
  friend void destroyStackTraceElement(Reference*);

  Reference* function_;  // counted, or null
  std::int64_t position_;
  std::int64_t line_ = -1;
};

// --- Source position table ---------------------------------------------------
//
// One entry per instruction word, in word order, each giving the word's span
// relative to the span of the word before (1, 1, 1, 1 before the first).
// With L the last line of the previous span and b the entry's first byte:
//
//   0xFF                   the previous span
//   0x00-0xBF d            line L, first column (b & 0x3F) | (d & 0x40),
//                          last column first + (d & 0x3F)
//   0xC0-0xDF c1 c2        line L + s, columns c1, c2
//   0xE0-0xFE n c1 c2      lines L + s to L + s + n, columns c1, c2
//   0xD0 / 0xF0 A B C D    first line L + A / L - A, last line first + B,
//                          columns C, D
//
// where s is the low four bits of b, negated when 0x10 is set (0xD0 and 0xF0
// being the long forms), and A to D are written in 6-bit groups, least
// significant first, a byte of 0x40 or more saying that another follows
// (at most six of them).
// Line arithmetic wraps modulo 2^32.

// The lead bytes and the group flag of the format above, shared by the
// compiler's encoder and the decoder here.
namespace position_bytes {
inline constexpr std::uint8_t kSameSpan = 0xFF;
inline constexpr std::uint8_t kSameLine = 0x80;
inline constexpr std::uint8_t kOneLine = 0xC0;
inline constexpr std::uint8_t kLines = 0xE0;
inline constexpr std::uint8_t kLongForward = 0xD0;
inline constexpr std::uint8_t kLongBackward = 0xF0;
inline constexpr std::uint8_t kMoreGroups = 0x40;
}  // namespace position_bytes

// Decodes the entry at `entry` relative to `previous` into `out`; returns the
// start of the next entry. The entry must be a whole one of a table.
const std::uint8_t* decodeSourcePosition(const SourceLocation& previous,
                                         const std::uint8_t* entry, SourceLocation& out);

// The long-form branch of decodeSourcePosition: `entry` points at its 0xD0
// or 0xF0 byte.
const std::uint8_t* decodeLongPosition(const SourceLocation& previous,
                                       const std::uint8_t* entry, SourceLocation& out);

// The end of the entry at `entry` when all of it lies before `end`, else
// null: a reader of a table it did not write checks each entry with it
// before decoding.
const std::uint8_t* sourcePositionEntryEnd(const std::uint8_t* entry,
                                           const std::uint8_t* end) noexcept;

// The span of word `word` (below the number of entries), decoding the table
// from its start.
SourceLocation sourcePositionOf(const CodeSegment& segment, std::size_t word);

}  // namespace vorlan
