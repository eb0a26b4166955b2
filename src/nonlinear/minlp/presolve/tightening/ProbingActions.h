// Presolve actions that run the branch and bound's probing engine on the
// presolve model: "BPRB" (BooleanProbing), "OBJP" (ObjectiveProbing),
// "IPRB" (IntegerProbing) and "FPRB" (FloatProbing). The engine proves
// tightenings by trial (ProbingStructure); the actions decide when it runs
// and count its proven tightenings as their reductions.
//
// A model is large when its size (nonzeros) exceeds 10000. On small models
// every kind probes in full at every run; on large ones boolean and
// integer probing run at most once after a run that found nothing, and
// float probing at most once at all, unless "abbtFixPoint" is set. Integer
// probing also stops on large models once its work passes 100000000.
//
// Boolean probing also uses the implications it finds: a variable y fixed
// to d when the binary-like x is at its lower value c and to e at c + 1
// satisfies y = d + (e - d)(x - c). The implication fixes y (or x) when x
// (or y) is fixed already; otherwise, with
// "minlpPresolveProbingBooleanRelations", the equality is added (where the
// doubles hold its coefficients exactly and its terms do not cancel: over x
// of [c, c + 1] far from 0 the row's activity of about 2 |e - d| |c| may
// round by more than 1e-9, 1% of the LP library's primal tolerance, at the
// points the solvers put it at), unless the pair already has a two-term
// equality: then the two are solved together
// (both variables fixed when regular, the model inconsistent when they
// contradict each other). Each added equality or solved pair counts in
// "minlp.presolve.nboolrel".
//
// Objective probing counts a run only when it raised the objective lower
// bound by more than about 5% of |lower bound| + 1 or at least halved the
// volume of the variable box.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

struct ProbingImplication;

class BooleanProbing final : public PresolveAction {
public:
  BooleanProbing() : PresolveAction("BPRB") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<BooleanProbing>(*this); }
  void apply(Presolver& presolver, int unused) override;
  // Step 3 of a run: the implications put to use (see the file comment).
  void useImplications(Presolver& presolver, const std::vector<ProbingImplication>& implications);

  bool fruitless = false;
};

class ObjectiveProbing final : public PresolveAction {
public:
  ObjectiveProbing() : PresolveAction("OBJP") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ObjectiveProbing>(*this); }
  void apply(Presolver& presolver, int unused) override;
};

class IntegerProbing final : public PresolveAction {
public:
  IntegerProbing() : PresolveAction("IPRB") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<IntegerProbing>(*this); }
  void apply(Presolver& presolver, int unused) override;

  bool exhausted = false;
  std::uint64_t cumulativeWork = 0;
};

class FloatProbing final : public PresolveAction {
public:
  FloatProbing() : PresolveAction("FPRB") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<FloatProbing>(*this); }
  void apply(Presolver& presolver, int unused) override;

  bool ranOnce = false;
};

// The model's size above which probing is rationed.
inline constexpr std::uint64_t kLargeProbingModel = 10000;

}  // namespace vorlan
