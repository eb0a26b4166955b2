// The sub-sum aggregator (code "AXBY"): continuous variables whose columns
// are proportional (every row and the objective that hold one of them hold
// all of them, with coefficients in one fixed ratio) always occur as the
// same weighted sum x_r + q_1 x_1 + ... + q_k x_k. The sum is replaced by
// one new continuous variable y whose bounds are the sum's range; the
// members x_1 ... x_k leave every row, x_r is renamed y, and a
// SubSumDesaggregator record splits the value of y back over them.
//
// Columns are bucketed by a hash of their rows and of their coefficients
// scaled by the column's largest entry; within a bucket a column joins the
// first group whose representative it is proportional to (ratios equal
// within a relative 2.23e-15 on every row), else starts a group, at most 20
// per bucket. Groups are merged in the order of their representatives.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class SubSumAggregator final : public PresolveAction {
public:
  static constexpr std::size_t kMaxGroupsPerHash = 20;
  static constexpr double kRatioTolerance = 10 * 2.23e-16;

  struct Group {
    std::uint64_t representative = 0;
    std::vector<std::pair<std::uint64_t, double>> members;  // (variable, ratio to the representative)
  };

  SubSumAggregator() : PresolveAction("AXBY") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<SubSumAggregator>(*this); }
  // Reductions: the members removed.
  void apply(Presolver& presolver, int unused) override;

  // The 64-bit hash of a column; equal for proportional columns.
  std::uint64_t columnHash(const Presolver& presolver, std::uint64_t j) const;
  // q with column(x) = q column(y), NaN when there is none.
  double columnRatio(const Presolver& presolver, std::uint64_t x, std::uint64_t y) const;
  // The column's entry of largest magnitude (the first among entries within
  // a factor 1.000001), with its sign.
  double columnScale(const Presolver& presolver, std::uint64_t j) const;

  std::unordered_map<std::uint64_t, std::vector<Group>> groups;

private:
  bool isEligible(const Presolver& presolver, std::uint64_t j) const;
  void groupColumns(Presolver& presolver);
  void mergeGroups(Presolver& presolver);
  // The linear coefficient of j in the kind's row of the occurrence.
  template <class Visit>
  void forEachEntry(const Presolver& presolver, std::uint64_t j, Visit&& visit) const;

  std::vector<double> objectiveCoefficient_;
  std::vector<bool> inObjective_;
  std::vector<bool> inObjectiveQuadratic_;
};

}  // namespace vorlan
