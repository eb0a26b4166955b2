// The rules attached to one node through the current content of collection
// decisions: an indexed set whose iteration is a plain vector walk.
//
// Iteration follows insertion order, except that erasing a rule moves the
// last rule into its place. Inserting a present rule or erasing an absent
// one changes nothing.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vorlan {

class Rule;

class AttachedRuleSet {
public:
  void insert(const Rule* rule) {
    const auto [it, inserted] = positions_.try_emplace(rule, static_cast<std::uint32_t>(rules_.size()));
    if (inserted) rules_.push_back(rule);
  }

  void erase(const Rule* rule) {
    const auto it = positions_.find(rule);
    if (it == positions_.end()) return;
    const std::uint32_t position = it->second;
    const Rule* last = rules_.back();
    rules_[position] = last;
    positions_[last] = position;
    rules_.pop_back();
    positions_.erase(rule);
  }

  bool contains(const Rule* rule) const { return positions_.contains(rule); }
  bool empty() const noexcept { return rules_.empty(); }
  std::size_t size() const noexcept { return rules_.size(); }
  std::vector<const Rule*>::const_iterator begin() const noexcept { return rules_.begin(); }
  std::vector<const Rule*>::const_iterator end() const noexcept { return rules_.end(); }

private:
  std::unordered_map<const Rule*, std::uint32_t> positions_;
  std::vector<const Rule*> rules_;  // in position order
};

}  // namespace vorlan
