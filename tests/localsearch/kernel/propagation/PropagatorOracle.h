// The shared frame of the propagator oracles: a round holds a random model
// of kernel rows, runs random moves on it (one to a few edits, an
// evaluation to a random level then to the top, a commit or a rollback)
// and checks every state a derived round recomputes, recording the values
// it reads; compareWithSwitchesOff runs each round with a propagator off
// and on and requires both runs to read the same values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/CollectionPropagatorModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan::testing_propagator_oracle {

using testing_collection_propagator::Row;

inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Derived (CRTP) supplies edit() and either check(when, committed, level)
// or both checkTentative(when, level) and checkCommitted(when), and may
// hide onCommit() and onRollback() to keep a plain state of its own in
// step.
template <class Derived>
class OracleRound {
public:
  explicit OracleRound(std::uint32_t seed) : rng_(seed) {}

  const std::string& model() const { return model_; }
  std::string log() const { return log_.str(); }
  const std::vector<double>& trace() const { return trace_; }

protected:
  // Runs `moves` moves of 1 to maxEdits edits; "" or the first difference.
  std::string runMoves(int moves, std::uint32_t maxEdits) {
    Derived& d = static_cast<Derived&>(*this);
    if (std::string e = d.checkCommitted("initial"); !e.empty()) return e;
    for (int m = 0; m < moves; ++m) {
      log_ << "move " << m << ":";
      const std::uint32_t edits = 1 + below(maxEdits);
      for (std::uint32_t e = 0; e < edits; ++e) d.edit();
      const std::uint32_t top = kernel_->nbPriorities;
      if (below(2) == 0) {
        const std::uint32_t level = below(top + 1);
        log_ << " | evaluate to " << level;
        dag_->evaluateUpToLevel({level, false});
        if (std::string e = d.checkTentative("evaluated to " + std::to_string(level), level); !e.empty()) return e;
      }
      dag_->evaluateUpToLevel({top, false});
      if (std::string e = d.checkTentative("evaluated", top); !e.empty()) return e;
      if (below(3) != 0) {
        log_ << " | commit\n";
        dag_->commit();
        d.onCommit();
      } else {
        log_ << " | rollback\n";
        dag_->rollback();
        d.onRollback();
      }
      if (std::string e = d.checkCommitted("after move " + std::to_string(m)); !e.empty()) return e;
    }
    return "";
  }

  std::string checkTentative(const std::string& when, std::uint32_t level) {
    return static_cast<Derived&>(*this).check(when, false, level);
  }
  std::string checkCommitted(const std::string& when) { return static_cast<Derived&>(*this).check(when, true, 0); }
  void onCommit() {}
  void onRollback() {}

  std::uint32_t below(std::uint32_t k) { return static_cast<std::uint32_t>(rng_() % k); }
  NodeIndex add(Row row, const std::string& text) {
    const auto node = static_cast<NodeIndex>(rows_.size());
    rows_.push_back(std::move(row));
    model_ += "  n" + std::to_string(node) + " = " + text + "\n";
    return node;
  }
  static std::string number(double x) {
    std::ostringstream os;
    os << x;
    return os.str();
  }

  // How many nodes of the kernel hold a propagator of type P.
  template <class P>
  std::uint32_t countPropagators() const {
    std::uint32_t n = 0;
    for (NodeIndex i = 0; i < kernel_->nbNodes; ++i) n += dynamic_cast<const P*>(kernel_->propagator(i)) != nullptr;
    return n;
  }

  std::mt19937 rng_;
  std::vector<Row> rows_;
  std::vector<NodeIndex> objectives_;
  std::vector<NodeIndex> decisions_;
  std::string model_;
  std::ostringstream log_;
  std::vector<double> trace_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
};

struct OracleCounts {
  std::uint32_t built = 0;    // propagators built with the switches on
  std::size_t checked = 0;    // values read and compared
};

// Runs `rounds` rounds whose seeds come from `seed`, each once with
// `off` (where it must build no propagator) and once with the default
// switches, and requires the two runs to read the same values.
template <class Round>
void compareWithSwitchesOff(std::uint32_t seed, int rounds, const PropagatorSettings& off, OracleCounts& counts) {
  std::mt19937 seeds(seed);
  for (int round = 0; round < rounds; ++round) {
    const std::uint32_t roundSeed = seeds();
    Round reference(roundSeed, off);
    ASSERT_EQ(reference.run(), "") << "round " << round << " without propagator\nmodel:\n" << reference.model() << "moves:\n" << reference.log();
    ASSERT_EQ(reference.nbPropagators(), 0u);
    Round r(roundSeed, PropagatorSettings{});
    counts.built += r.nbPropagators();
    ASSERT_EQ(r.run(), "") << "round " << round << "\nmodel:\n" << r.model() << "moves:\n" << r.log();
    ASSERT_EQ(r.trace().size(), reference.trace().size()) << "round " << round << "\n" << r.model();
    for (std::size_t i = 0; i < r.trace().size(); ++i) {
      ASSERT_TRUE(same(r.trace()[i], reference.trace()[i]))
          << "round " << round << " reading " << i << "\nmodel:\n" << r.model() << "moves:\n" << r.log();
    }
    counts.checked += r.trace().size();
  }
}

}  // namespace vorlan::testing_propagator_oracle
