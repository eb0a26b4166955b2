// Batch families: batches whose interval must follow the tasks placed in
// them.
//
// A batch is an interval decision (its time window) and a set decision (the
// tasks it holds). Bounds per task value, shared by every batch of an
// interval array, tie the two: the batch lasts at least the longest length
// of its tasks, and starts no earlier than their latest release. The rules
// network keeps these bounds in its at-factories (a length factory, a start
// factory); the batch detection pairs the factories over the same interval
// array, collection family and operand path into one description, and each
// description gives one family with a member per batch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BatchFamily;
class Dag;
class RuleAtFactoryBase;
class RuleFactory;
class RulesNetworkFixedFields;

// The batch kinds, in report order.
inline constexpr std::int32_t kBatchLength = 0;      // lengths only
inline constexpr std::int32_t kBatchMaxRelease = 1;  // releases, no lengths
inline constexpr std::int32_t kBatchAll = 2;         // both
inline constexpr std::size_t kNbBatchKinds = 3;

// Task value -> bound (required length or release date).
using BatchTable = std::map<std::int32_t, double>;

// What the factories over one set of batches say. The factory and the
// tables belong to the rules network, which must outlive the description.
struct BatchDescription {
  // The first factory met: it names the interval array, the collection
  // family of the batch sets and the operand path.
  const RuleAtFactoryBase* factory = nullptr;
  const BatchTable* lengthTable = nullptr;
  const BatchTable* releaseTable = nullptr;
};

// Offers a rule factory to the two batch patterns: a length factory whose
// bounds are lower bounds (or equalities) and never negative, or a bound on
// the interval starts. An accepted factory completes the first description
// over the same interval array, collection family and path that lacks its
// table (or lacks a non-empty one), else starts a new description. False
// when neither pattern accepts the factory.
bool addBatchDescription(const RuleFactory& factory, std::vector<BatchDescription>& descriptions);

// Why an at-factory over lengths or end points is no batch bound, as one
// line for the verbose log (without its newline): its length bounds are
// upper bounds or one is negative, or it bounds the ends. Empty for any
// other factory, and for one a batch pattern accepts.
std::string batchFactoryStop(const RuleFactory& factory);

// Whether some factory of `rules` bounds the lengths or end points of
// intervals through the set holding a task value (an at-factory): the
// batch detection reads them, and says why those it refuses are no batch.
bool hasBatchCandidates(const RulesNetworkFixedFields& rules);

class BatchMember {
public:
  BatchMember(const BatchFamily& family, NodeIndex intervalNode, NodeIndex setNode) noexcept
      : family_(&family), intervalNode_(intervalNode), setNode_(setNode) {}

  const BatchFamily& family() const noexcept { return *family_; }
  NodeIndex intervalNode() const noexcept { return intervalNode_; }
  NodeIndex setNode() const noexcept { return setNode_; }

  // x raised to the largest bound of `table` over the task values now in
  // the batch's tentative set (values without a bound are skipped); and
  // the same over the committed set.
  double maxOverContent(const Dag& dag, const BatchTable& table, double x) const;
  double maxOverCommittedContent(const Dag& dag, const BatchTable& table, double x) const;

private:
  const BatchFamily* family_;
  NodeIndex intervalNode_;
  NodeIndex setNode_;
};

class BatchFamily {
public:
  // One member per batch the description's factory reaches, in operand
  // order: the interval found by following the path from the interval
  // array's operand, and the family's set decision at the same position.
  BatchFamily(const BatchDescription& description, const KernelDag& kernel);
  BatchFamily(const BatchFamily&) = delete;
  BatchFamily& operator=(const BatchFamily&) = delete;

  // kBatchLength, kBatchMaxRelease or kBatchAll, from which tables are
  // present and not empty.
  std::int32_t kind() const noexcept { return kind_; }
  const std::vector<std::unique_ptr<BatchMember>>& members() const noexcept { return members_; }
  // Per set decision, the members it is the set of, ascending.
  const std::unordered_map<NodeIndex, std::vector<std::int32_t>>& membersBySet() const noexcept {
    return membersBySet_;
  }
  // Null when absent.
  const BatchTable* lengthTable() const noexcept { return lengthTable_; }
  const BatchTable* releaseTable() const noexcept { return releaseTable_; }

private:
  std::int32_t kind_;
  std::vector<std::unique_ptr<BatchMember>> members_;
  std::unordered_map<NodeIndex, std::vector<std::int32_t>> membersBySet_;
  const BatchTable* lengthTable_;
  const BatchTable* releaseTable_;
};

}  // namespace vorlan
