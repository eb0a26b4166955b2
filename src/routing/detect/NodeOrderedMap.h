// Insertion-ordered maps and sets keyed by nodes of one presolve graph.
//
// The detector's records are read back in the order they were written (the
// order of the routes, of the totals, of the matches), so iteration follows
// first insertion; a lookup goes through a hash index on the node index.
// Writing a key that is present replaces its value in place; erasing keeps
// the order of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

template <class V>
class NodeOrderedMap {
public:
  using Entry = std::pair<PNode, V>;

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool contains(PNode key) const { return position_.contains(key.index); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  auto begin() noexcept { return entries_.begin(); }
  auto end() noexcept { return entries_.end(); }
  const Entry& front() const { return entries_.front(); }

  // The value of `key`, or null.
  const V* find(PNode key) const {
    const auto it = position_.find(key.index);
    return it == position_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(PNode key) {
    const auto it = position_.find(key.index);
    return it == position_.end() ? nullptr : &entries_[it->second].second;
  }
  // The value of `key`, inserted default-constructed at the end when absent.
  V& operator[](PNode key) {
    const auto [it, inserted] = position_.try_emplace(key.index, entries_.size());
    if (inserted) entries_.emplace_back(key, V{});
    return entries_[it->second].second;
  }
  // Writes value under key (replacing, in place, a present value).
  void set(PNode key, V value) { (*this)[key] = std::move(value); }
  // Removes the key; the others keep their order.
  void erase(PNode key) {
    const auto it = position_.find(key.index);
    if (it == position_.end()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
  }
  void clear() noexcept {
    entries_.clear();
    position_.clear();
  }

private:
  void reindex() {
    position_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) position_.emplace(entries_[i].first.index, i);
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::uint32_t, std::size_t> position_;  // node index -> place in entries_
};

class NodeOrderedSet {
public:
  bool empty() const noexcept { return nodes_.empty(); }
  std::size_t size() const noexcept { return nodes_.size(); }
  bool contains(PNode node) const { return position_.contains(node.index); }
  auto begin() const noexcept { return nodes_.begin(); }
  auto end() const noexcept { return nodes_.end(); }
  PNode front() const { return nodes_.front(); }
  PNode operator[](std::size_t i) const { return nodes_[i]; }
  // False when the node was present already.
  bool insert(PNode node) {
    if (!position_.try_emplace(node.index, nodes_.size()).second) return false;
    nodes_.push_back(node);
    return true;
  }
  void erase(PNode node) {
    const auto it = position_.find(node.index);
    if (it == position_.end()) return;
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(it->second));
    position_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) position_.emplace(nodes_[i].index, i);
  }
  void clear() noexcept {
    nodes_.clear();
    position_.clear();
  }

private:
  std::vector<PNode> nodes_;
  std::unordered_map<std::uint32_t, std::size_t> position_;
};

}  // namespace vorlan
