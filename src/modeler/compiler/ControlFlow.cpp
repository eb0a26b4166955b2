// Control flow: loops, conditionals, try/catch, with statements, break,
// continue and rethrow.
//
// Every jump whose target lies ahead is emitted with distance 0 and its pc
// kept as an event of one of the emitter's three logs; the code that closes
// the construct walks the construct's events and patches them:
//
//   for [i in A][j in B : f] body
//       A  ITERATOR  FOR exit1, i         <- ITERABLE
//       B  ITERATOR  FOR exit2, j         <- ITERABLE
//       f  BRANCH_TRUE_BWD (to FOR j)     <- ITERABLE_CONDITION
//       body                              (break: POP_N_GOTO_FWD end, 2)
//       GOTO_BWD (to FOR j)               exit2 lands after it
//       GOTO_BWD (to FOR i)               exit1 lands after it
//
//   while (c) body:  c  BRANCH_TRUE_FWD end  body  GOTO_BWD c
//   do body while (c);  body  c  BRANCH_FALSE_BWD body
//
// A try statement and a with statement each append one handler record to
// the segment when they close; records of inner statements come first, so
// the machine's first covering record is the innermost one.
#include "modeler/compiler/ControlFlow.h"

#include <algorithm>
#include <string>

#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/runtime/CodeSegment.h"

namespace vorlan {

// --- Event logs --------------------------------------------------------------

template <class Type>
void ControlFlow<Type>::push(Type type, std::uint32_t argument) {
  const FlowEvent event{static_cast<std::uint32_t>(type),
                        static_cast<std::uint32_t>(segment_->words.size()), argument,
                        compiler_->nextSerial()};
  if (isOpening(type)) {
    open_.push_back(static_cast<std::uint32_t>(events_.size()));
    events_.push_back(event);
  } else if (isClosing(type)) {
    events_.resize(open_.back());
    open_.pop_back();
  } else {
    events_.push_back(event);
  }
}

template <class Type>
const FlowEvent* ControlFlow<Type>::last(Type type) const noexcept {
  const auto wanted = static_cast<std::uint32_t>(type);
  const auto it = std::find_if(events_.rbegin(), events_.rend(),
                               [wanted](const FlowEvent& e) { return e.type == wanted; });
  return it == events_.rend() ? nullptr : &*it;
}

template <class Type>
std::uint32_t ControlFlow<Type>::count(Type type) const noexcept {
  const auto wanted = static_cast<std::uint32_t>(type);
  return static_cast<std::uint32_t>(std::count_if(
      events_.begin(), events_.end(), [wanted](const FlowEvent& e) { return e.type == wanted; }));
}

template class ControlFlow<LoopFlowType>;
template class ControlFlow<ConditionalFlowType>;
template class ControlFlow<ExceptionFlowType>;

namespace {

template <std::size_t N>
const char* eventName(const char* const (&names)[N], std::uint32_t type) noexcept {
  return type < N ? names[type] : "UNKNOWN";
}

}  // namespace

bool LoopFlow::isOpening(LoopFlowType type) const noexcept {
  return type == LoopFlowType::START_LOOP;
}
bool LoopFlow::isClosing(LoopFlowType type) const noexcept {
  return type == LoopFlowType::END_LOOP;
}
const char* LoopFlow::name(LoopFlowType type) const noexcept {
  static const char* const kNames[] = {"START_LOOP", "END_LOOP",         "WHILE_CONDITION",
                                       "DOWHILE_CONDITION", "BREAK", "CONTINUE",
                                       "ITERABLE",   "ITERABLE_CONDITION"};
  return eventName(kNames, static_cast<std::uint32_t>(type));
}

void LoopFlow::requireOpenLoop(const char* keyword) const {
  // Every opening event of this log is a START_LOOP.
  if (!hasOpenEvent()) {
    compiler().fail(std::string("Cannot use '") + keyword +
                    "' keyword outside of a loop (for, while, do-while).");
  }
}

void LoopFlow::addContinue() {
  requireOpenLoop("continue");
  push(LoopFlowType::CONTINUE);
}

bool ConditionalFlow::isOpening(ConditionalFlowType type) const noexcept {
  return type == ConditionalFlowType::START_IF;
}
bool ConditionalFlow::isClosing(ConditionalFlowType type) const noexcept {
  return type == ConditionalFlowType::END_IF;
}
const char* ConditionalFlow::name(ConditionalFlowType type) const noexcept {
  static const char* const kNames[] = {"START_IF", "END_IF", "ELSE"};
  return eventName(kNames, static_cast<std::uint32_t>(type));
}

bool ExceptionFlow::isOpening(ExceptionFlowType type) const noexcept {
  return type == ExceptionFlowType::START_TRY || type == ExceptionFlowType::START_WITH;
}
bool ExceptionFlow::isClosing(ExceptionFlowType type) const noexcept {
  return type == ExceptionFlowType::END_TRY || type == ExceptionFlowType::END_WITH;
}
const char* ExceptionFlow::name(ExceptionFlowType type) const noexcept {
  static const char* const kNames[] = {"START_TRY", "END_TRY",    "CATCH",    "THROW",
                                       "RETHROW",   "START_WITH", "END_WITH", "WITH_RESOURCE"};
  return eventName(kNames, static_cast<std::uint32_t>(type));
}

// --- Loops -------------------------------------------------------------------

namespace {

constexpr auto kIterable = static_cast<std::uint32_t>(LoopFlowType::ITERABLE);

}  // namespace

void CodeEmitter::openIteration(Opcode op, std::uint32_t recordedSlot, std::uint32_t operandSlot) {
  loopFlow_->push(LoopFlowType::ITERABLE, recordedSlot);
  emit(op, 0);
  emitOperandWord(operandSlot);
}

void CodeEmitter::beginIteration(VString* name) {
  emit(Opcode::OP_ITERATOR);
  const std::uint32_t slot = scopes_->declareLocal(name).index;
  openIteration(Opcode::OP_FOR, slot, slot);
}

void CodeEmitter::beginIteration2(VString* key, VString* value) {
  emit(Opcode::OP_ITERATOR);
  const std::uint32_t keySlot = scopes_->declareLocal(key).index;
  const std::uint32_t valueSlot = scopes_->declareLocal(value).index;
  openIteration(Opcode::OP_FOR_EX, valueSlot, keySlot);
}

void CodeEmitter::rangeIterator() {
  emit(Opcode::OP_ITERATOR);
  const std::uint32_t slot = scopes_->allocateTemporary().index;
  openIteration(Opcode::OP_FOR, slot, slot);
}

void CodeEmitter::endLoop(Opcode fill) {
  const std::size_t start = loopFlow_->innermostOpenPosition();
  const std::vector<FlowEvent>& events = loopFlow_->events();  // emitting adds no event
  std::uint32_t resume = events[start].pc;  // innermost OP_FOR, else the loop's start
  std::uint32_t iterators = 0;
  for (std::size_t i = events.size(); i-- > start + 1;) {
    const FlowEvent& e = events[i];
    if (e.type != kIterable) continue;
    const std::uint32_t back = emit(Opcode::OP_GOTO_BWD);
    patchOperand(back, back - e.pc);
    patchOperand(e.pc, pc() - e.pc);  // the OP_FOR exits to the next word
    ++iterators;
    resume = std::max(resume, e.pc);
    if (fill != Opcode::OP_NOOP) emit(fill);
  }
  std::uint32_t compositor = 0;  // pc of the OP_FOR of the current compositor
  for (std::size_t i = start + 1; i < events.size(); ++i) {
    const std::uint32_t p = events[i].pc;
    switch (static_cast<LoopFlowType>(events[i].type)) {
      case LoopFlowType::WHILE_CONDITION:
        patchOperand(p, pc() - p);
        break;
      case LoopFlowType::BREAK:
        patchOperand(p, pc() - p);
        patchOperand(p + 1, iterators);
        break;
      case LoopFlowType::ITERABLE:
        compositor = p;
        break;
      case LoopFlowType::ITERABLE_CONDITION:
        patchOperand(p, p - compositor);  // a failed filter takes the next element
        break;
      case LoopFlowType::DOWHILE_CONDITION:
      case LoopFlowType::CONTINUE:
        patchOperand(p, p - resume);
        break;
      default:
        break;
    }
  }
  loopFlow_->push(LoopFlowType::END_LOOP);
  closeBlock();
}

void CodeEmitter::endWhile() {
  loopFlow_->addContinue();
  emit(Opcode::OP_GOTO_BWD);
  endLoop(Opcode::OP_NOOP);
}

void CodeEmitter::endDoWhile() {
  loopFlow_->push(LoopFlowType::DOWHILE_CONDITION);
  emit(Opcode::OP_BRANCH_FALSE_BWD);
  endLoop(Opcode::OP_NOOP);
}

// The jump's event is recorded after the resource exits, at the jump's own
// pc, which is the word the loop's end patches.
void CodeEmitter::breakStatement() {
  loopFlow_->requireOpenLoop("break");
  exitResourcesOfLoop();
  loopFlow_->push(LoopFlowType::BREAK);
  emit(Opcode::OP_POP_N_GOTO_FWD);
  emitOperandWord(0);  // iterators to pop, known at the loop's end
}

void CodeEmitter::continueStatement() {
  loopFlow_->requireOpenLoop("continue");
  exitResourcesOfLoop();
  loopFlow_->addContinue();
  emit(Opcode::OP_GOTO_BWD);
}

void CodeEmitter::exitResourcesOfLoop() {
  // Serials increase along a log, so the resources entered after the loop
  // opened are a suffix of the exception log.
  const std::uint32_t loopSerial = loopFlow_->innermostOpen().serial;
  const std::vector<FlowEvent>& events = exceptionFlow_->events();
  for (std::size_t i = events.size(); i-- > 0 && events[i].serial >= loopSerial;) {
    if (events[i].type == static_cast<std::uint32_t>(ExceptionFlowType::WITH_RESOURCE)) {
      emit(Opcode::OP_EXIT, events[i].argument);
    }
  }
}

void CodeEmitter::exitAllResources() {
  const std::vector<FlowEvent>& events = exceptionFlow_->events();
  for (std::size_t i = events.size(); i-- > 0;) {
    if (events[i].type == static_cast<std::uint32_t>(ExceptionFlowType::WITH_RESOURCE)) {
      emit(Opcode::OP_EXIT, events[i].argument);
    }
  }
}

// --- Conditionals ------------------------------------------------------------

void CodeEmitter::ifCondition() {
  scopes_->openBlock();
  conditionalFlow_->push(ConditionalFlowType::START_IF);
  emit(Opcode::OP_BRANCH_TRUE_FWD);
}

void CodeEmitter::endIf() {
  closeBlock();
  const std::uint32_t branch = conditionalFlow_->innermostOpen().pc;
  patchOperand(branch, pc() - branch);
  conditionalFlow_->push(ConditionalFlowType::END_IF);
}

void CodeEmitter::beginElse() {
  closeBlock();
  emit(Opcode::OP_GOTO_FWD);
  scopes_->openBlock();
  const std::uint32_t branch = conditionalFlow_->innermostOpen().pc;
  patchOperand(branch, pc() - branch);  // a false condition enters the else branch
  conditionalFlow_->push(ConditionalFlowType::ELSE);
}

void CodeEmitter::endIfElse() {
  closeBlock();
  const std::uint32_t branch = conditionalFlow_->innermostOpen().pc;
  const std::uint32_t over = branch + wordOperand(segment_->words[branch]) - 1;
  patchOperand(over, pc() - over);
  conditionalFlow_->push(ConditionalFlowType::END_IF);
}

// --- try/catch, throw; -------------------------------------------------------

void CodeEmitter::beginCatch(VString* name) {
  const std::uint32_t highWater = scopes_->highWaterMark();
  const std::uint32_t first = scopes_->innermostFirstSlot();
  closeBlock();
  emit(Opcode::OP_GOTO_FWD);  // the normal path skips the handler
  scopes_->openBlock();
  const std::uint32_t slot = scopes_->declareLocal(name).index;
  exceptionFlow_->push(ExceptionFlowType::CATCH, slot);
  if (highWater >= first + 2) {
    // The protected statement may have left its slots set when it threw.
    emit(Opcode::OP_FILL_LOCAL_NIL, first + 1);
    emitOperandWord(highWater - first - 1);
  }
}

void CodeEmitter::endTryCatch() {
  closeBlock();
  const FlowEvent start = exceptionFlow_->innermostOpen();
  const FlowEvent handler = *exceptionFlow_->last(ExceptionFlowType::CATCH);
  const std::uint32_t over = handler.pc - 1;
  patchOperand(over, pc() - over);
  exceptionFlow_->push(ExceptionFlowType::END_TRY);
  segment_->handlers.push_back(
      {start.pc, handler.pc, handler.argument, loopFlow_->count(LoopFlowType::ITERABLE)});
}

void CodeEmitter::rethrow() {
  const FlowEvent* handler = exceptionFlow_->last(ExceptionFlowType::CATCH);
  if (handler == nullptr) {
    fail("Cannot use rethrow statement outside of a try/catch block. Please specify an "
         "expression to associate with the throw statement.");
  }
  const std::uint32_t slot = handler->argument;
  exceptionFlow_->push(ExceptionFlowType::RETHROW);
  emit(Opcode::OP_LOCAL_PUSH, slot);
  emit(Opcode::OP_RETHROW);
}

// --- with --------------------------------------------------------------------

// The end of the function must be able to exit the resource: its word is
// reserved before OP_ENTER goes in.
void CodeEmitter::enterResource(std::uint32_t slot) {
  addReservedWords(1);
  try {
    emit(Opcode::OP_ENTER, slot);
  } catch (...) {
    addReservedWords(-1);
    throw;
  }
  exceptionFlow_->push(ExceptionFlowType::WITH_RESOURCE, slot);
}

void CodeEmitter::withResource() { enterResource(scopes_->allocateTemporary().index); }

void CodeEmitter::withResourceNamed(VString* name) {
  enterResource(scopes_->declareLocal(name).index);
}

void CodeEmitter::endWith() {
  const FlowEvent resource = *exceptionFlow_->last(ExceptionFlowType::WITH_RESOURCE);
  const std::uint32_t over = emit(Opcode::OP_GOTO_FWD);
  const std::uint32_t handler = pc();
  const std::uint32_t caught = scopes_->allocateTemporary().index;
  emit(Opcode::OP_EXIT, resource.argument);  // exceptional path: exit, throw again
  emit(Opcode::OP_LOCAL_PUSH, caught);
  emit(Opcode::OP_RETHROW);
  patchOperand(over, pc() - over);
  emit(Opcode::OP_EXIT, resource.argument);  // normal path
  exceptionFlow_->push(ExceptionFlowType::END_WITH);
  addReservedWords(-1);
  segment_->handlers.push_back(
      {resource.pc, handler, caught, loopFlow_->count(LoopFlowType::ITERABLE)});
  closeBlock();
}

}  // namespace vorlan
