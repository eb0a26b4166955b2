// Conditions between consecutive list elements: the transition program,
// the condensed list-transition node and the builder that compiles a
// quantified condition into a program.
//
// A loop fun_and(range(1, count(L)), i => end(T[L[i - 1]]) + S[L[i - 1]][L[i]]
// <= start(T[L[i]])) (or any term of SListTransitionPatterns.h) states a
// condition between every element of L and the element ranked right after
// it. Its body compiles into a program: tables of leaves (constant-table
// conditions, comparisons of one element's interval with a term,
// comparisons between the two elements' intervals, the work of a constant
// array over one element's interval or between the two compared with a
// term) and of if, and and or
// entries over references to other entries. The node carries the program
// and the intervals the elements stand for; the translation turns it into
// the engine's list-transition constraint over a tree of transition rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

class SListTransition;

// An entry of a program: its index in the table of its kind. A kind above
// 7 is no entry.
struct ListTransitionRef {
  std::uint64_t index = 0;
  std::uint8_t kind = 0xFF;

  bool isEntry() const noexcept { return kind <= 7; }
  friend bool operator==(const ListTransitionRef&, const ListTransitionRef&) = default;
};

// The value a leaf compares with: an interned matrix of the condenser
// indexed by (previous, next) when `table` is set, else the constant.
// The variable indices are kept for terms read from variables (none of the
// recognised forms makes one).
struct ListTransitionTerm {
  std::int64_t constant = 0;
  std::int32_t firstVar = -1;
  std::int32_t secondVar = -1;
  std::uint32_t table = 0xFFFFFFFFu;

  bool hasTable() const noexcept { return table != 0xFFFFFFFFu; }
  friend bool operator==(const ListTransitionTerm&, const ListTransitionTerm&) = default;
};

struct ListTransitionProgram {
  // Attribute codes 0 to 2: start, end, length of the previous element's
  // interval; 3 to 5 the same of the next one's. Comparison codes 0 "<=",
  // 1 "==", 2 ">=".
  struct Unary {
    std::uint8_t attribute = 0;
    std::uint8_t comparison = 0;
    ListTransitionTerm term;
  };
  struct UnarySuspended {
    std::uint8_t attribute = 0;
    std::uint32_t object = 0;
    std::uint8_t comparison = 0;
    ListTransitionTerm term;
  };
  // second attribute - first attribute <comparison> term.
  struct Binary {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t comparison = 0;
    ListTransitionTerm term;
  };
  struct BinarySuspended {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint32_t object = 0;
    std::uint8_t comparison = 0;
    ListTransitionTerm term;
  };
  struct Iif {
    ListTransitionRef condition;
    ListTransitionRef thenRef;
    ListTransitionRef elseRef;
  };

  // The entry the program states; after compiling, the body's.
  ListTransitionRef root;
  std::vector<ListTransitionTerm> constants;          // kind 0
  std::vector<Unary> unaries;                         // kind 1
  std::vector<UnarySuspended> suspendedUnaries;       // kind 2
  std::vector<Binary> binaries;                       // kind 3
  std::vector<BinarySuspended> suspendedBinaries;     // kind 4
  std::vector<Iif> iifs;                              // kind 5
  std::vector<std::vector<ListTransitionRef>> ands;   // kind 6
  std::vector<std::vector<ListTransitionRef>> ors;    // kind 7

  void clear() { *this = ListTransitionProgram(); }
  // The engine rule of an entry, its sub-entries built first (an if builds
  // its else, then, condition). Null when the entry cannot be built: an
  // index out of its table, a term whose matrix has no engine object or
  // that reads a variable, a suspended entry whose function has no engine
  // object, or an if whose condition is not a constant-table entry.
  SListTransition* buildEntry(SchedulingTranslator& translator, ListTransitionRef ref) const;
  // The program as text, for the condenser dump and the tests.
  std::string toString() const;
};

// The bound b of a time A when A + k is compared with c, so that A is
// compared with b: c - k saturated. An undefined c or k gives the undefined
// value; an infinite c stays that infinity unless k is the same infinity
// (then undefined); an infinite k moves any finite c to the opposite
// infinity.
std::int64_t listTransitionBoundOffset(std::int64_t c, std::int64_t k) noexcept;

class CPNodeListTransitionCt final : public SCondenser::CPNode {
 public:
  // Reads the list, then the model node of every interval variable of the
  // first and of the second list (null nodes skipped).
  CPNodeListTransitionCt(const SCondenser& condenser, PNode list, std::vector<std::uint32_t> first,
                         std::vector<std::uint32_t> second, ListTransitionProgram program);

  std::int32_t kind() const override { return kindCode(CPNodeKind::ListTransition); }
  bool skip() const override { return false; }
  // Posts the engine list-transition constraint; false (the node is then
  // lifted) when the program's root cannot be built.
  bool build(SchedulingTranslator& translator) override;
  // "listTransition".
  std::string toString(const SCondenser& condenser) const override;

  PNode list;
  // Per element value: the interval of the previous element (and of the
  // next one when `second` is empty); the interval of the next element.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> second;
  ListTransitionProgram program;
};

// Compiles the body of one matched loop at a time; reset before each.
class ListTransitionBuilder {
 public:
  explicit ListTransitionBuilder(SCondenser& condenser) : condenser_(condenser) {}

  void reset(PNode list, std::int64_t size, PNode previous, PNode next, PNode body);
  // The reference of the compiled sub-expression, nothing when some leaf
  // has none of the three leaf forms.
  std::optional<ListTransitionRef> compile(PNode x);
  // The term of a matched leaf seen through value -> scale * value + offset.
  std::optional<ListTransitionTerm> buildTerm(const PMatcherContext& leaf, std::int64_t offset, std::int64_t scale);
  // Records the interval node of element value e for a role; false when
  // another node was recorded for that value before.
  bool recordElementInterval(bool nextRole, std::int64_t e, PNode interval);
  // The membership copies standing for a role's intervals, one per element
  // value; nothing when an interval is missing or its element's membership
  // does not imply its presence. An empty vector gives an empty result.
  std::optional<std::vector<std::uint32_t>> intervalVarsOf(const std::vector<PNode>& nodes);

  PNode list() const noexcept { return list_; }
  std::int64_t size() const noexcept { return size_; }
  const std::vector<PNode>& previousIntervals() const noexcept { return previousIntervals_; }
  const std::vector<PNode>& nextIntervals() const noexcept { return nextIntervals_; }
  std::vector<PNode>& previousIntervals() noexcept { return previousIntervals_; }
  std::vector<PNode>& nextIntervals() noexcept { return nextIntervals_; }
  const ListTransitionProgram& program() const noexcept { return program_; }
  // The shortest length of the arrays whose work the program reads, -1
  // when it reads none: the model counts work only within an array.
  std::int64_t workHorizon() const noexcept { return workHorizon_; }

 private:
  std::optional<ListTransitionRef> compileLeaf(PNode x);
  std::optional<ListTransitionRef> compileUnary(const PMatcherContext& leaf);
  std::optional<ListTransitionRef> compileBinary(const PMatcherContext& leaf);
  std::optional<ListTransitionRef> compileWork(const PMatcherContext& leaf);
  // interval_contains(range(a, b), I) as the pair a <= start(I) and
  // end(I) <= b, an and of the two entries.
  std::optional<ListTransitionRef> compileContains(PNode x);
  // One end of such a range: `lower` for a <= start(I), else end(I) <= b;
  // I the interval of the next element when `nextRole`.
  std::optional<ListTransitionRef> compileContainsBound(PNode bound, bool lower, bool nextRole);
  // The verbose line naming a sub-expression the recogniser does not read.
  void declined(PNode x, const char* why) const;
  // The interval and attribute kind the element's time reads for every
  // element value, recorded for the role; the attribute kind, 0 on failure.
  NodeKind recordTimeIntervals(bool nextRole, PNode element, PNode time, PNode intervalAccess);
  ListTransitionRef stored(ListTransitionRef ref);
  // Beside a setup measured as work, from a time of the previous element
  // to a time of the next one (work >= S), and the plain precedence
  // between the same two times (difference >= c, c >= 0) in one and: the
  // delay the work implies, difference >= max(c, ceil(S / r)) for r the
  // largest rate of the array, appended to the and's operands. A time
  // delay, transitive, where the work alone is not.
  void addImpliedDelays(std::vector<ListTransitionRef>& operands);

  SCondenser& condenser_;
  PNode list_;
  std::int64_t size_ = 0;
  PNode previous_;
  PNode next_;
  PNode body_;
  std::vector<PNode> previousIntervals_;
  std::vector<PNode> nextIntervals_;
  ListTransitionProgram program_;
  // The largest value of the array of each suspended binary entry.
  std::vector<std::int64_t> suspendedRates_;
  std::int64_t workHorizon_ = -1;
};

}  // namespace vorlan
