// Presolve action "PERM": the model renumbered at random.
//
// The variables get a random permutation and the constraints of every kind
// a random order, so that runs with different seeds explore differently
// ordered but equivalent models. The driver runs it once before the first
// sequence when "minlpSeed" is not 0, seeding the generator with it; a
// VariablesPermuter record maps solutions back.
//
// The generator is the 32-bit linear congruence state = state * 1664525 +
// 1013904223; a draw below `count` is (count * state) >> 32 of the new
// state (0 without advancing the state when count <= 1). A shuffle of n
// elements swaps, for i = 0 .. n - 2, element i with element i + draw(n -
// i). Clones share the generator state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class PermutationGenerator {
public:
  explicit PermutationGenerator(std::uint32_t& state) noexcept : state_(&state) {}
  // A draw in [0, count).
  std::uint32_t draw(std::uint32_t count) noexcept;
  template <class Sequence>
  void shuffle(Sequence& elements) {
    const auto n = static_cast<std::uint32_t>(elements.size());
    if (n < 2) return;
    std::uint32_t count = n;
    for (std::uint32_t i = 0; i + 1 < n; ++i, --count) {
      const std::uint32_t j = i + draw(count);
      if (j != i) std::swap(elements[i], elements[j]);
    }
  }

private:
  std::uint32_t* state_;
};

class ModelPermuter final : public PresolveAction {
public:
  explicit ModelPermuter(std::uint32_t seed) : PresolveAction("PERM"), state(std::make_shared<std::uint32_t>(seed)) {}
  explicit ModelPermuter(std::shared_ptr<std::uint32_t> state) : PresolveAction("PERM"), state(std::move(state)) {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ModelPermuter>(*this); }
  void apply(Presolver& presolver, int unused) override;

  std::shared_ptr<std::uint32_t> state;
  bool applied = false;
};

}  // namespace vorlan
