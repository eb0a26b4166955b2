// Event logs of the control-flow constructs of one function under
// compilation.
//
// Code is emitted in one pass, so a jump whose target lies ahead is emitted
// with distance 0 and patched when its construct closes. Each emitter keeps
// three logs, one per family of constructs (loops, conditionals, try/catch
// and with): an opening event (START_LOOP, START_IF, START_TRY, START_WITH)
// nests, the events recorded inside it tell the closing code which words to
// patch, and the closing event removes everything its construct recorded.
// Between statements a log thus holds only the events of the constructs
// that enclose the current statement (the exception log also keeps THROW and
// RETHROW events recorded outside any construct; nothing reads them again).
//
// Every event carries a serial number from the compilation's counter, which
// orders events across the three logs: it tells which with statements were
// entered inside the innermost loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlan {

class CodeSegment;
class Compiler;
class FunctionCompiler;

// One recorded event: its type (the log's enumeration), the instruction
// count of the segment when it was recorded (the pc of the next word), an
// argument (a local slot, or 0) and its serial number.
struct FlowEvent {
  std::uint32_t type;
  std::uint32_t pc;
  std::uint32_t argument;
  std::uint32_t serial;
};

enum class LoopFlowType : std::uint32_t {
  START_LOOP = 0,
  END_LOOP = 1,
  WHILE_CONDITION = 2,
  DOWHILE_CONDITION = 3,
  BREAK = 4,
  CONTINUE = 5,
  ITERABLE = 6,            // argument: the slot of the loop variable
  ITERABLE_CONDITION = 7,  // the branch of a compositor's filter
};

enum class ConditionalFlowType : std::uint32_t { START_IF = 0, END_IF = 1, ELSE = 2 };

enum class ExceptionFlowType : std::uint32_t {
  START_TRY = 0,
  END_TRY = 1,
  CATCH = 2,          // argument: the slot of the exception variable
  THROW = 3,
  RETHROW = 4,
  START_WITH = 5,
  END_WITH = 6,
  WITH_RESOURCE = 7,  // argument: the slot that holds the resource
};

// The log of one family of constructs. Invariants: every position on the
// open stack indexes an opening event of `events_`, in increasing order; no
// closing event is ever stored.
template <class Type>
class ControlFlow {
public:
  ControlFlow(FunctionCompiler& function, Compiler& compiler, CodeSegment& segment) noexcept
      : function_(&function), compiler_(&compiler), segment_(&segment) {}
  virtual ~ControlFlow() = default;
  ControlFlow(const ControlFlow&) = delete;
  ControlFlow& operator=(const ControlFlow&) = delete;

  virtual bool isOpening(Type type) const noexcept = 0;
  virtual bool isClosing(Type type) const noexcept = 0;
  // The event type's name, "UNKNOWN" outside the enumeration.
  virtual const char* name(Type type) const noexcept = 0;

  // Records an event at the current instruction count. An opening event is
  // pushed on the open stack; a closing one drops the innermost open event
  // and every event recorded after it, and is not kept itself.
  void push(Type type, std::uint32_t argument = 0);

  const std::vector<FlowEvent>& events() const noexcept { return events_; }
  bool hasOpenEvent() const noexcept { return !open_.empty(); }
  // Position in events() of the innermost open event. Precondition: one is open.
  std::size_t innermostOpenPosition() const noexcept { return open_.back(); }
  const FlowEvent& innermostOpen() const noexcept { return events_[open_.back()]; }
  // The last recorded event of that type, or null.
  const FlowEvent* last(Type type) const noexcept;
  // The number of recorded events of that type.
  std::uint32_t count(Type type) const noexcept;

protected:
  FunctionCompiler& function() const noexcept { return *function_; }
  Compiler& compiler() const noexcept { return *compiler_; }

private:
  FunctionCompiler* function_;
  Compiler* compiler_;
  CodeSegment* segment_;  // the emitter holds the reference
  std::vector<FlowEvent> events_;
  std::vector<std::uint32_t> open_;  // positions in events_
};

// Loops: for statements, iterated assignment targets and variadic calls
// (START_LOOP ... END_LOOP).
class LoopFlow final : public ControlFlow<LoopFlowType> {
public:
  using ControlFlow::ControlFlow;
  bool isOpening(LoopFlowType type) const noexcept override;
  bool isClosing(LoopFlowType type) const noexcept override;
  const char* name(LoopFlowType type) const noexcept override;

  // Records CONTINUE; a compile error when no loop is open.
  void addContinue();
  // A compile error naming `keyword` ("break", "continue") when no loop is open.
  void requireOpenLoop(const char* keyword) const;
};

// if and if/else statements. Records no arguments.
class ConditionalFlow final : public ControlFlow<ConditionalFlowType> {
public:
  using ControlFlow::ControlFlow;
  bool isOpening(ConditionalFlowType type) const noexcept override;
  bool isClosing(ConditionalFlowType type) const noexcept override;
  const char* name(ConditionalFlowType type) const noexcept override;

  void push(ConditionalFlowType type) { ControlFlow::push(type, 0); }
};

// try/catch and with statements, throw and rethrow.
class ExceptionFlow final : public ControlFlow<ExceptionFlowType> {
public:
  using ControlFlow::ControlFlow;
  bool isOpening(ExceptionFlowType type) const noexcept override;
  bool isClosing(ExceptionFlowType type) const noexcept override;
  const char* name(ExceptionFlowType type) const noexcept override;
};

extern template class ControlFlow<LoopFlowType>;
extern template class ControlFlow<ConditionalFlowType>;
extern template class ControlFlow<ExceptionFlowType>;

}  // namespace vorlan
