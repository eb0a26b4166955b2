// Rule factories: what the constraint scan builds for the rules that
// several constraints describe together (several bounds on one sum, several
// bounds on the elements of one interval array).
//
// A factory detection function returns a factory per constraint. The scan
// files it in the detection function's group map under its key, unless it
// merges into an equal factory already filed there; after the scan every
// kept factory creates its rules. The fixed fields keep the factories for
// the whole solve, as the rules they create may read them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class RuleFactory;
class RulesNetworkFixedFields;

// The factories one detection function kept, by key, each list in the order
// of filing. Ordered by key, so that the rules come out in the same order
// on every run.
using RuleFactoryGroup = std::map<std::int32_t, std::vector<RuleFactory*>>;

class RuleFactory {
public:
  virtual ~RuleFactory() = default;
  RuleFactory(const RuleFactory&) = delete;
  RuleFactory& operator=(const RuleFactory&) = delete;

  // The rules of the factory, made once after the scan; they may refer to
  // the factory, which must outlive them. Reads only the kernel model of
  // `fixedFields`.
  virtual std::vector<std::unique_ptr<Rule>> createRules(const RulesNetworkFixedFields& fixedFields) const = 0;
  // Folds this factory into an equal one already in `group` and returns
  // true (the caller then drops this one); false when there is none.
  virtual bool mergeInto(RuleFactoryGroup& group, const KernelDag& kernel) const = 0;
  // The key the factory is filed under.
  virtual std::int32_t key() const = 0;

protected:
  RuleFactory() = default;
};

// The factories of rules that keep a sum node within its bounds: one per
// sum node, bounding it on every side some constraint bounds it.
class RuleSumFactory : public RuleFactory {
public:
  // Widens the first factory filed under the same sum node by this one's
  // sides.
  bool mergeInto(RuleFactoryGroup& group, const KernelDag& kernel) const override;
  std::int32_t key() const override { return static_cast<std::int32_t>(sumNode); }

  NodeIndex sumNode = Rule::kNoNode;
  bool hasLowerBound = false;
  bool hasUpperBound = false;

protected:
  RuleSumFactory(NodeIndex sum, bool lower, bool upper) noexcept
      : sumNode(sum), hasLowerBound(lower), hasUpperBound(upper) {}
};

// sum(C, i => A[i]) against a constant, C a list or set decision.
class RuleVariadicCollectionSumFactory final : public RuleSumFactory {
public:
  RuleVariadicCollectionSumFactory(NodeIndex sum, NodeIndex collection, NodeIndex array, bool lower,
                                   bool upper) noexcept
      : RuleSumFactory(sum, lower, upper), collectionNode(collection), arrayNode(array) {}

  std::vector<std::unique_ptr<Rule>> createRules(const RulesNetworkFixedFields& fixedFields) const override;

  NodeIndex collectionNode;
  NodeIndex arrayNode;
};

// A sum of contains(C, v) * x terms against a constant.
class RuleMixedContainsSumFactory final : public RuleSumFactory {
public:
  RuleMixedContainsSumFactory(NodeIndex sum, bool lower, bool upper) noexcept : RuleSumFactory(sum, lower, upper) {}

  std::vector<std::unique_ptr<Rule>> createRules(const RulesNetworkFixedFields& fixedFields) const override;
};

// The factories of rules that bound the start, end or length of the
// intervals found from the elements of an interval array, one rule per
// collection decision of a family. The bounds per element are shared by
// every rule of the factory.
class RuleAtFactoryBase : public RuleFactory {
public:
  // The comparison codes of `comparisonType`.
  static constexpr std::int32_t kGeq = 0;
  static constexpr std::int32_t kLeq = 1;
  static constexpr std::int32_t kEq = 2;

  // Folds the bounds into the first factory under the same interval array
  // with the same end point, comparison, family and index path: a geq keeps
  // the larger bound of an element, a leq the smaller; an eq keeps the
  // filed factory's bound for an element whose bounds differ (or either is
  // NaN) and folds the newcomer's other elements all the same.
  bool mergeInto(RuleFactoryGroup& group, const KernelDag& kernel) const override;
  std::int32_t key() const override { return static_cast<std::int32_t>(intervalArray); }

  // One (interval, collection) pair per operand of `family`, in order: the
  // interval reached from the same operand of `intervalArray` through
  // `indexPath`. An operand that the interval array lacks, or a path value
  // that is not an operand position at its level, gives no pair.
  struct Target {
    NodeIndex interval;
    NodeIndex collection;
  };
  std::vector<Target> targets(const KernelDag& kernel) const;

  std::uint8_t endPointKind = 0;  // the kernel kind of the measured end point
  NodeIndex intervalArray = Rule::kNoNode;
  NodeIndex family = Rule::kNoNode;
  std::map<std::int32_t, double> values;
  std::int32_t comparisonType = kGeq;
  std::vector<std::int64_t> indexPath;

protected:
  RuleAtFactoryBase() = default;
};

class RuleEndPointAt;
class RuleLengthAt;

// The factory of the at-rules of class `AtRule` (RuleEndPointAt or
// RuleLengthAt): one rule per (interval, collection) target whose path
// reaches an interval decision and whose collection is a list or set
// decision, each reading `values`. A target the model does not give (an
// operand or a path step that does not exist) makes no rule.
template <class AtRule>
class RuleAtFactory final : public RuleAtFactoryBase {
public:
  std::vector<std::unique_ptr<Rule>> createRules(const RulesNetworkFixedFields& fixedFields) const override;
};

extern template class RuleAtFactory<RuleEndPointAt>;
extern template class RuleAtFactory<RuleLengthAt>;

}  // namespace vorlan
