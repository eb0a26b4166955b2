// A search context over a kernel model of interval decisions with presence
// chains filed into the fixed fields before the interval move structure is
// built, for the presence-chain move tests. The model is written as in
// IntervalMoveHarness.h; each chain may add its own end-before-start links
// (with the chain's delays), so that a feasible solution has its chains
// ordered.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/intervals/IntervalMoveHarness.h"
#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/intervals/PresenceChainMoves.h"

namespace vorlan::presence_chain_moves_harness {

using interval_move_harness::Domain;
using interval_move_harness::IntervalModelSpec;
using interval_move_harness::IntervalSpec;
using interval_move_harness::kAbsent;
using interval_move_harness::kOptional;
using interval_move_harness::kPresent;
using interval_move_harness::Link;
using interval_move_harness::Window;

struct ChainSpec {
  std::vector<std::uint32_t> intervals;
  std::vector<double> delays;  // one per interval, the last 0
  bool variableLength = true;
  bool equalFixedLengths = false;
  // Whether the model links consecutive elements by end + delay <= start.
  bool linked = true;
};

inline PresenceChain chainOf(const ChainSpec& c) {
  PresenceChain chain;
  chain.intervals = c.intervals;
  chain.delays = c.delays;
  chain.delays.resize(c.intervals.size(), 0);
  if (!chain.delays.empty()) chain.delays.back() = 0;
  chain.hasVariableLength = c.variableLength;
  chain.hasEqualFixedLengths = c.equalFixedLengths;
  return chain;
}

// The model with the links of every linked chain added.
inline IntervalModelSpec withChainLinks(IntervalModelSpec spec, const std::vector<ChainSpec>& chains) {
  for (const ChainSpec& c : chains) {
    if (!c.linked) continue;
    const PresenceChain chain = chainOf(c);
    for (std::uint32_t i = 0; i + 1 < chain.size(); ++i) {
      spec.links.push_back(Link{chain.intervals[i], chain.intervals[i + 1], chain.delays[i]});
    }
  }
  return spec;
}

inline std::string describeChains(const std::vector<ChainSpec>& chains) {
  std::ostringstream os;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const ChainSpec& c = chains[k];
    os << "chain " << k << (c.variableLength ? " (variable)" : (c.equalFixedLengths ? " (uniform)" : " (other)"))
       << (c.linked ? "" : " unlinked") << ":";
    for (std::size_t i = 0; i < c.intervals.size(); ++i) {
      os << " " << c.intervals[i];
      if (i + 1 < c.intervals.size()) os << " -" << (i < c.delays.size() ? c.delays[i] : 0) << "-";
    }
    os << "\n";
  }
  return os.str();
}

inline std::vector<PresenceChain> chainsOf(const std::vector<ChainSpec>& chains) {
  std::vector<PresenceChain> records;
  for (const ChainSpec& c : chains) records.push_back(chainOf(c));
  return records;
}

// The interval harness over the model with the chains' links, the chains
// filed into the fixed fields before the move structure is built.
class ChainHarness : public interval_move_harness::Harness {
public:
  ChainHarness(const IntervalModelSpec& spec, const std::vector<ChainSpec>& chains, std::uint32_t seed)
      : Harness(withChainLinks(spec, chains), seed, chainsOf(chains)), chainSpecs_(chains) {}

  std::string describe() const { return interval_move_harness::describe(spec()) + describeChains(chainSpecs_); }

  // The present windows of a chain spec's elements, in chain order.
  std::vector<Window> presentWindows(const ChainSpec& c) {
    std::vector<Window> out;
    for (std::uint32_t node : c.intervals) {
      if (tentative(node).present) out.push_back(tentative(node));
    }
    return out;
  }

private:
  std::vector<ChainSpec> chainSpecs_;
};

// One of every presence-chain move and variant, in the registration order.
inline std::vector<std::unique_ptr<Move>> allPresenceChainMoves(IntervalMoveStructure& s) {
  std::vector<std::unique_ptr<Move>> moves;
  constexpr int kWeight = 100;
  for (std::int32_t mode = 0; mode < 3; ++mode) moves.push_back(std::make_unique<MovePresenceChainInsert>(kWeight, s, mode));
  moves.push_back(std::make_unique<MovePresenceChainRemove>(kWeight, s));
  for (std::int32_t mode = 0; mode < 2; ++mode) {
    moves.push_back(std::make_unique<MovePresenceChainFlipPresence>(kWeight, s, mode));
  }
  moves.push_back(std::make_unique<MovePresenceChainSwapPresence>(kWeight, s));
  moves.push_back(std::make_unique<MovePresenceChainSplit>(kWeight, s));
  moves.push_back(std::make_unique<MovePresenceChainSlide>(kWeight, s));
  for (std::int32_t mode = 0; mode < 2; ++mode) moves.push_back(std::make_unique<MovePresenceChainChangeStart>(kWeight, s, mode));
  for (std::int32_t mode = 0; mode < 2; ++mode) moves.push_back(std::make_unique<MovePresenceChainSplitSwitch>(kWeight, s, mode));
  for (int side = 0; side < 2; ++side) {
    for (int pop = 0; pop < 2; ++pop) {
      moves.push_back(std::make_unique<MovePresenceChainResourceSpan>(kWeight, s, side == 1, pop == 1));
    }
  }
  for (std::uint32_t n = 3; n <= 6; ++n) moves.push_back(std::make_unique<MovePresenceChainSmallWindowFlip>(kWeight, s, n));
  for (std::int32_t mode = 0; mode < 3; ++mode) moves.push_back(std::make_unique<MovePresenceChainMerge>(kWeight, s, mode));
  for (std::int32_t mode = 0; mode < 2; ++mode) {
    moves.push_back(std::make_unique<MovePresenceChainClearResource>(kWeight, s, mode));
  }
  for (std::int32_t size = 0; size < 2; ++size) {
    for (std::int32_t side = 0; side < 2; ++side) {
      moves.push_back(std::make_unique<MovePresenceChainShift>(kWeight, s, size, side));
    }
  }
  moves.push_back(std::make_unique<MovePresenceChainSwapResource>(kWeight, s));
  for (std::int32_t mode = 0; mode < 3; ++mode) {
    moves.push_back(std::make_unique<MovePresenceChainSwitchResource>(kWeight, s, mode));
  }
  for (std::uint32_t k = 2; k <= 5; ++k) moves.push_back(std::make_unique<MovePresenceChainSwapDuration>(kWeight, s, k));
  return moves;
}

}  // namespace vorlan::presence_chain_moves_harness
