// Presolve action "CTGT": bounds of a variable defined by binaries, from
// the cliques of those binaries.
//
// A linear equality with more than two terms whose terms are all binary
// but one, y, and whose binary coefficients all have the sign opposite to
// y's, states y = (s (sum a_k x_k) + s K) / |b| with every s a_k >= 0 (b the
// coefficient of y, s = -sign(b)). When binaries of the row lie in disjoint
// cliques of the model's clique table (at most one, or exactly one, of
// them is 1; a clique is disjoint when no variable of it lies in another
// clique and no entry is complemented), each clique adds at most its
// largest weight, and an exactly-one clique wholly in the row at least its
// smallest: y is restricted to that range. When the row's cliqued binaries
// form one group, a binary whose value 1 alone would put y outside its
// bounds is fixed to 0. Any change is followed by a full propagation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;
class SparseLinearEq;
struct BinaryRow;

class CliqueTightening final : public PresolveAction {
public:
  CliqueTightening() : PresolveAction("CTGT") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<CliqueTightening>(*this); }
  void apply(Presolver& presolver, int unused) override;

  // The binaries of one disjoint clique that occur in a row.
  struct RowGroup {
    const BinaryRow* clique = nullptr;
    std::vector<std::size_t> positions;  // in the row
    bool wholeClique = false;
  };

  // The cliques of the table with no complemented entry and no variable in
  // another clique, and each variable's one; rebuilt by every run.
  void collectDisjointCliques(const FactoredModel& model);
  void scanEqualities(FactoredModel& model);
  void tightenRow(FactoredModel& model, const SparseLinearEq& row, std::size_t p);
  std::vector<RowGroup> groupRowByCliques(const SparseLinearEq& row) const;
  void tightenContinuous(FactoredModel& model, const SparseLinearEq& row, std::size_t p, double s,
                         const std::vector<RowGroup>& groups, const std::vector<std::size_t>& uncovered);
  void fixBinaries(FactoredModel& model, const SparseLinearEq& row, std::size_t p, double s, const RowGroup& group,
                   const std::vector<std::size_t>& uncovered);

  std::vector<const BinaryRow*> disjointCliques;
  std::vector<const BinaryRow*> cliqueOf;  // per variable, null for none
  std::uint64_t coveredCount = 0;
};

}  // namespace vorlan
