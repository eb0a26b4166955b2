// Scoped stores with undo.
//
// A snapshot opens scopes labelled with a key (the index of the lambda
// function being typed or evaluated) and undoes, when a scope closes, every
// change made inside it. A composite forwards push and pop to its parts, so
// that several stores open and close their scopes together.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class BSnapshot {
public:
  virtual ~BSnapshot() = default;
  virtual void push(std::uint32_t key) = 0;
  virtual void pop() = 0;
  virtual std::uint32_t depth() const = 0;

  // The same operations under the names the presolve converter uses.
  void save(std::uint32_t key) { push(key); }
  void restore() { pop(); }
};

class BModelSnapshot : public BSnapshot {};

// Forwards push and pop to its parts in order (parts are not owned); its
// depth is the first part's.
class BCompositeSnapshot final : public BSnapshot {
public:
  void addPart(BSnapshot* part) { parts_.push_back(part); }
  void push(std::uint32_t key) override {
    for (BSnapshot* p : parts_) p->push(key);
  }
  void pop() override {
    for (BSnapshot* p : parts_) p->pop();
  }
  std::uint32_t depth() const override { return parts_.empty() ? 0 : parts_.front()->depth(); }

private:
  std::vector<BSnapshot*> parts_;
};

}  // namespace vorlan
