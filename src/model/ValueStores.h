// Scoped value stores of the evaluator.
//
// The evaluator keeps every value in the solution's slots; each kind of value
// (evaluated bits, integers, doubles, intervals, collections, arrays) is
// written through one store that can open and close scopes keyed by a lambda
// function. A change to an argument-dependent expression while a scope of
// its owning lambda is open is logged in the outermost such scope, together
// with the replaced value; closing that scope writes the replaced values
// back. Every other change is permanent. So the values computed for one use
// of a lambda disappear when the use ends, while values that do not depend
// on the lambda's argument stay cached.
//
// Accessor stores log plain values; an accessor is a struct with
//   using Value = ...;
//   static Value read(BSolution&, std::uint32_t e);
//   static void write(BSolution&, std::uint32_t e, Value v);
//   static bool same(Value stored, Value incoming);   // no change when true
// Indexer stores log the replaced owned objects; an indexer is a struct with
//   using Object = ...;
//   static std::unique_ptr<Object>& slot(BSolution&, std::uint32_t e);
//
// Invariant of both: the entries of scope k are log_[scopeMarks_[k] ..
// scopeMarks_[k + 1]), the last scope's running to the end of the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/BSnapshot.h"

namespace vorlan {

class BSolution;

// Scope marks and keys, and where a change must be logged.
class ValueScopeMarks {
public:
  static constexpr std::size_t kPermanent = static_cast<std::size_t>(-1);

  // `owners[e]` is the owning lambda of argument-dependent e, or
  // kNoExpression; the vector must outlive the marks.
  explicit ValueScopeMarks(const std::vector<std::uint32_t>& owners) : owners_(&owners) {}

  // The log position for a change to e in a log of `logSize` entries, the
  // marks of later scopes already moved up for the insertion; kPermanent
  // when no scope of e's owner is open.
  std::size_t logPosition(std::uint32_t e, std::size_t logSize) {
    if (keys_.empty()) return kPermanent;
    const std::uint32_t owner = (*owners_)[e];
    std::size_t scope = 0;
    while (scope < keys_.size() && keys_[scope] != owner) ++scope;
    if (scope == keys_.size()) return kPermanent;
    if (scope + 1 == marks_.size()) return logSize;
    const std::size_t at = marks_[scope + 1];
    for (std::size_t later = scope + 1; later < marks_.size(); ++later) ++marks_[later];
    return at;
  }

  void push(std::uint32_t key, std::size_t logSize) {
    marks_.push_back(logSize);
    keys_.push_back(key);
  }
  // Removes the innermost scope and returns where its entries begin.
  std::size_t pop() {
    const std::size_t mark = marks_.back();
    marks_.pop_back();
    keys_.pop_back();
    return mark;
  }
  std::uint32_t depth() const noexcept { return static_cast<std::uint32_t>(marks_.size()); }

private:
  const std::vector<std::uint32_t>* owners_;
  std::vector<std::size_t> marks_;
  std::vector<std::uint32_t> keys_;
};

template <typename Accessor>
class BSharedFunctionalAccessorSnapshot final : public BSnapshot {
public:
  using Value = typename Accessor::Value;

  BSharedFunctionalAccessorSnapshot(BSolution& solution, const std::vector<std::uint32_t>& owners)
      : solution_(solution), marks_(owners) {}

  // Stores v as e's value; logs the old one when the change must be undone.
  void write(std::uint32_t e, Value v) {
    const Value old = Accessor::read(solution_, e);
    if (Accessor::same(old, v)) return;
    const std::size_t at = marks_.logPosition(e, log_.size());
    if (at != ValueScopeMarks::kPermanent) {
      log_.insert(log_.begin() + static_cast<std::ptrdiff_t>(at), Entry{e, old});
    }
    Accessor::write(solution_, e, v);
  }

  void push(std::uint32_t key) override { marks_.push(key, log_.size()); }
  void pop() override {
    const std::size_t mark = marks_.pop();
    for (std::size_t i = log_.size(); i > mark; --i) Accessor::write(solution_, log_[i - 1].expr, log_[i - 1].old);
    log_.resize(mark);
  }
  std::uint32_t depth() const override { return marks_.depth(); }
  std::size_t logSize() const noexcept { return log_.size(); }

private:
  struct Entry {
    std::uint32_t expr;
    Value old;
  };

  BSolution& solution_;
  ValueScopeMarks marks_;
  std::vector<Entry> log_;
};

template <typename Indexer>
class BSharedFunctionalIndexerSnapshot final : public BSnapshot {
public:
  using Object = typename Indexer::Object;

  BSharedFunctionalIndexerSnapshot(BSolution& solution, const std::vector<std::uint32_t>& owners)
      : solution_(solution), marks_(owners) {}

  // Every store is a change: the replaced object is kept by the log when
  // the change must be undone, deleted otherwise.
  void write(std::uint32_t e, std::unique_ptr<Object> object) {
    std::unique_ptr<Object>& slot = Indexer::slot(solution_, e);
    const std::size_t at = marks_.logPosition(e, log_.size());
    if (at != ValueScopeMarks::kPermanent) {
      log_.insert(log_.begin() + static_cast<std::ptrdiff_t>(at), Entry{e, std::move(slot)});
    }
    slot = std::move(object);
  }

  void push(std::uint32_t key) override { marks_.push(key, log_.size()); }
  // Puts the logged objects back; those computed inside the scope go.
  void pop() override {
    const std::size_t mark = marks_.pop();
    for (std::size_t i = log_.size(); i > mark; --i) {
      Indexer::slot(solution_, log_[i - 1].expr) = std::move(log_[i - 1].old);
    }
    log_.resize(mark);
  }
  std::uint32_t depth() const override { return marks_.depth(); }
  std::size_t logSize() const noexcept { return log_.size(); }

private:
  struct Entry {
    std::uint32_t expr;
    std::unique_ptr<Object> old;
  };

  BSolution& solution_;
  ValueScopeMarks marks_;
  std::vector<Entry> log_;
};

}  // namespace vorlan
