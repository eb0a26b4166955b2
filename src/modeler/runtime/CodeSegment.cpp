#include "modeler/runtime/CodeSegment.h"

#include "core/ReserveForAppend.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vorlan {

void destroyCodeSegment(Reference* object) {
  auto* segment = static_cast<CodeSegment*>(object);
  segment->destroy();
  delete segment;
}
void destroyUserFunction(Reference* object) { delete static_cast<UserFunction*>(object); }
void destroyStackTraceElement(Reference* object) { delete static_cast<StackTraceElement*>(object); }

void installCodeClasses(VModeler& modeler) {
  modeler.coreClass(CoreClass::CodeSegment).ops().destroy = &destroyCodeSegment;
  modeler.coreClass(CoreClass::UserFunction).ops().destroy = &destroyUserFunction;
  modeler.coreClass(CoreClass::StackTraceElement).ops().destroy = &destroyStackTraceElement;
}

CodeSegment* CodeSegment::create(VModeler& modeler) {
  std::vector<CodeSegment*>& table = modeler.codeSegments();
  reserveForAppend(table);
  auto* segment = new CodeSegment(&modeler.coreClass(CoreClass::CodeSegment));
  segment->vclass()->retain();
  segment->index = static_cast<std::uint32_t>(table.size());
  table.push_back(segment);
  return segment;
}

CodeSegment::~CodeSegment() = default;

namespace {

template <class T>
void freeVector(std::vector<T>& v) noexcept {
  std::vector<T>().swap(v);
}

}  // namespace

void CodeSegment::destroy() noexcept {
  // The table keeps no order, so the last segment fills the hole.
  std::vector<CodeSegment*>& table = vclass()->modeler().codeSegments();
  if (index < table.size() && table[index] == this) {
    CodeSegment* moved = table.back();
    table[index] = moved;
    moved->index = index;
    table.pop_back();
  }
  if (fileName) std::exchange(fileName, nullptr)->release();
  freeVector(patches);
  for (CodeSegment* s : nested) s->release();
  freeVector(nested);
  freeVector(sourcePositions);
  for (const UpvalueNameRecord& u : upvalueNames) u.name->release();
  freeVector(upvalueNames);
  for (const LocalVariableRecord& l : localVariables) l.name->release();
  freeVector(localVariables);
  freeVector(words);
  freeVector(handlers);
  vclass()->release();
}

std::uint32_t CodeSegment::addNested(CodeSegment* segment) {
  reserveForAppend(nested);
  segment->retain();
  nested.push_back(segment);
  return static_cast<std::uint32_t>(nested.size() - 1);
}

const PatchRecord* CodeSegment::findOpcodeOverride(
    const std::uint32_t* instruction) const noexcept {
  return findPatch(static_cast<std::uint32_t>(instruction - words.data()));
}

const PatchRecord* CodeSegment::findPatch(std::uint32_t position) const noexcept {
  const auto it = std::find_if(patches.begin(), patches.end(),
                               [position](const PatchRecord& p) { return p.position == position; });
  return it == patches.end() ? nullptr : &*it;
}

UserFunction* UserFunction::create(VModule& module, VString* name, CodeSegment& segment) {
  VModeler& modeler = module.modeler();
  if (name == nullptr) name = modeler.intern("<anonymous>");
  return new UserFunction(&modeler.coreClass(CoreClass::UserFunction), module, name, segment);
}

UserFunction* UserFunction::createAnonymous(VModule& module, CodeSegment& segment,
                                            const Value* captured, std::size_t count) {
  UserFunction* f = create(module, nullptr, segment);
  std::vector<Value>& upvalues = f->upvalues_;
  if (upvalues.size() < count) {
    try {
      upvalues.resize(count);
    } catch (...) {
      destroyUserFunction(f);
      throw;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    retainValue(captured[i]);
    upvalues[i] = captured[i];
  }
  return f;
}

UserFunction::UserFunction(VClass* cls, VModule& module, VString* name, CodeSegment& segment)
    : Reference(cls),
      modeler_(&module.modeler()),
      module_(&module),
      name_(name),
      segment_(&segment),
      upvalues_(segment.upvalueCount) {
  cls->retain();
  name->retain();
  segment.retain();
}

UserFunction::~UserFunction() {
  for (std::size_t i = upvalues_.size(); i-- > 0;) releaseValue(upvalues_[i]);
  segment_->release();
  name_->release();
  vclass()->release();
}

StackTraceElement* StackTraceElement::create(VModeler& modeler, Reference* function,
                                             std::int64_t position) {
  return new StackTraceElement(&modeler.coreClass(CoreClass::StackTraceElement), function,
                               position);
}

StackTraceElement::StackTraceElement(VClass* cls, Reference* function,
                                     std::int64_t position) noexcept
    : Reference(cls), function_(function), position_(position) {
  cls->retain();
  if (function_) function_->retain();
}

StackTraceElement::~StackTraceElement() {
  if (function_) function_->release();
  vclass()->release();
}

std::int64_t StackTraceElement::lineNumber() {
  if (function_ == nullptr) return -1;
  VModeler& modeler = vclass()->modeler();
  if (function_->vclass() != &modeler.coreClass(CoreClass::UserFunction)) return -1;
  if (line_ != -1) return line_;
  const std::vector<std::uint8_t>& table =
      static_cast<UserFunction*>(function_)->segment().sourcePositions;
  // Entries 0 to position; a table cut short (code assembled without
  // positions, or ending inside an entry) ends the walk with the span reached.
  SourceLocation span;
  const std::uint8_t* at = table.data();
  const std::uint8_t* end = at + table.size();
  for (std::int64_t k = 0; k <= position_ && sourcePositionEntryEnd(at, end) != nullptr; ++k) {
    at = decodeSourcePosition(span, at, span);
  }
  line_ = span.lastLine;
  return line_;
}

// --- Source position table ---------------------------------------------------

namespace {

using namespace position_bytes;

std::int32_t addWrapped(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

std::int32_t shortDelta(std::uint8_t first) {
  const std::int32_t magnitude = first & 0x0F;
  return (first & 0x10) != 0 ? -magnitude : magnitude;
}

// A byte above 63 says that another group follows (the compiler writes
// bit 0x40 on all groups but the last). A 32-bit number takes at most six
// groups; the sixth ends it whatever it says.
constexpr unsigned kMaxNumberGroups = 6;

bool hasMoreGroups(std::uint8_t byte) { return byte > 63; }

const std::uint8_t* readNumber(const std::uint8_t* at, std::uint32_t& value) {
  std::uint8_t byte = *at++;
  value = byte & 0x3F;
  for (unsigned group = 1; hasMoreGroups(byte) && group < kMaxNumberGroups; ++group) {
    byte = *at++;
    value |= static_cast<std::uint32_t>(byte & 0x3F) << (6 * group);
  }
  return at;
}

// The end of the number at `at`, or null when it runs past `end`.
const std::uint8_t* skipNumber(const std::uint8_t* at, const std::uint8_t* end) noexcept {
  for (unsigned group = 0; group < kMaxNumberGroups; ++group) {
    if (at == end) return nullptr;
    if (!hasMoreGroups(*at++)) return at;
  }
  return at;
}

}  // namespace

const std::uint8_t* decodeLongPosition(const SourceLocation& previous,
                                       const std::uint8_t* entry, SourceLocation& out) {
  const bool backward = *entry++ == kLongBackward;
  std::uint32_t lines = 0, height = 0, first = 0, last = 0;
  entry = readNumber(entry, lines);
  entry = readNumber(entry, height);
  entry = readNumber(entry, first);
  entry = readNumber(entry, last);
  out.firstLine = addWrapped(previous.lastLine, backward ? 0u - lines : lines);
  out.lastLine = addWrapped(out.firstLine, height);
  out.firstColumn = static_cast<std::int32_t>(first);
  out.lastColumn = static_cast<std::int32_t>(last);
  return entry;
}

const std::uint8_t* decodeSourcePosition(const SourceLocation& previous,
                                         const std::uint8_t* entry, SourceLocation& out) {
  const std::uint8_t b1 = entry[0];
  if (b1 == kSameSpan) {
    out = previous;
    return entry + 1;
  }
  if (b1 == kLongForward || b1 == kLongBackward) return decodeLongPosition(previous, entry, out);
  // The compiler writes 0x80-0xBF; the lower first bytes read the same way.
  if (b1 < kOneLine) {
    out.firstLine = out.lastLine = previous.lastLine;
    out.firstColumn = (entry[1] & 0x40) | (b1 & 0x3F);
    out.lastColumn = out.firstColumn + (entry[1] & 0x3F);
    return entry + 2;
  }
  const std::int32_t line = addWrapped(previous.lastLine, static_cast<std::uint32_t>(shortDelta(b1)));
  if (b1 < kLines) {
    out.firstLine = out.lastLine = line;
    out.firstColumn = entry[1];
    out.lastColumn = entry[2];
    return entry + 3;
  }
  out.firstLine = line;
  out.lastLine = addWrapped(line, entry[1]);
  out.firstColumn = entry[2];
  out.lastColumn = entry[3];
  return entry + 4;
}

const std::uint8_t* sourcePositionEntryEnd(const std::uint8_t* entry,
                                           const std::uint8_t* end) noexcept {
  if (entry >= end) return nullptr;
  const std::uint8_t b1 = *entry;
  if (b1 == kSameSpan) return entry + 1;
  if (b1 == kLongForward || b1 == kLongBackward) {
    const std::uint8_t* at = entry + 1;
    for (int k = 0; k < 4 && at != nullptr; ++k) at = skipNumber(at, end);
    return at;
  }
  const std::ptrdiff_t length = b1 < kOneLine ? 2 : b1 < kLines ? 3 : 4;
  return end - entry >= length ? entry + length : nullptr;
}

SourceLocation sourcePositionOf(const CodeSegment& segment, std::size_t word) {
  const std::uint8_t* at = segment.sourcePositions.data();
  SourceLocation span;
  for (std::size_t k = 0; k <= word; ++k) at = decodeSourcePosition(span, at, span);
  return span;
}

}  // namespace vorlan
