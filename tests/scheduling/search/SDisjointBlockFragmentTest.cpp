// The block fragment of the large-neighbourhood search on job-shops with
// sequence-dependent setups (a transition matrix on each machine and the
// setup cost as a matrix sum over the machine's list): the search offers
// it; each relax cuts the chosen incumbent sequences where a setup costs
// more than every setup it keeps inside a block, requires each block's
// internal order on the list, and releases whole blocks only, at least one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/integer/SIntegerMatrixSumExpr.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/strategies/SSearchLns.h"

namespace vorlan::scheduling {
namespace sdisjoint_block_fragment_test {

// jobs x machines operations, every job visiting the machines in its own
// order; each operation has a setup type, the setup between two types
// being 2 |t - u| (the triangle inequality holds).
struct SetupShop {
  SetupShop(unsigned seed, int jobs, int machines) : rng(seed), jobs(jobs), machines(machines) {
    std::ostringstream text;
    const std::int64_t horizon = 2000;
    std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(machines));
    for (int j = 0; j < jobs; ++j) {
      std::vector<int> order(static_cast<std::size_t>(machines));
      for (int k = 0; k < machines; ++k) order[static_cast<std::size_t>(k)] = k;
      std::shuffle(order.begin(), order.end(), rng);
      text << "job " << j << ":";
      for (int k = 0; k < machines; ++k) {
        const std::int64_t d = 1 + static_cast<std::int64_t>(rng() % 9);
        SIntervalVar* x = model.createIntervalVar(false, 0, horizon, 0, horizon, d, d);
        if (k > 0) model.addPrecedenceArc(ops.back()->endNode, 0, x->startNode, false);
        const int m = order[static_cast<std::size_t>(k)];
        machineOf.push_back(m);
        positionOnMachine.push_back(static_cast<std::uint32_t>(onMachine[static_cast<std::size_t>(m)].size()));
        onMachine[static_cast<std::size_t>(m)].push_back(static_cast<int>(ops.size()));
        types.push_back(static_cast<int>(rng() % 4));
        text << " (m" << m << ", d" << d << ", t" << types.back() << ")";
        ops.push_back(x);
      }
      text << "\n";
    }
    shown = text.str();
    for (const std::vector<int>& group : onMachine) {
      std::vector<SIntervalVar*> xs;
      std::vector<std::vector<std::int64_t>> rows;
      for (int a : group) {
        xs.push_back(ops[static_cast<std::size_t>(a)]);
        std::vector<std::int64_t> row;
        for (int b : group) row.push_back(2 * std::abs(types[static_cast<std::size_t>(a)] - types[static_cast<std::size_t>(b)]));
        rows.push_back(row);
      }
      SConstantMatrix* matrix = model.create<SConstantMatrix>(rows, std::vector<std::int32_t>{});
      SListVar* list = model.createListVar(static_cast<std::uint32_t>(xs.size()));
      model.postDisjoint(xs, matrix, nullptr, list);
      lists.push_back(list);
      matrices.push_back(matrix);
      auto* sum = model.create<SIntegerMatrixSumExpr>(matrix, list);
      model.addExpression(sum);
      model.objective->addTerm(0, sum->result);
    }
    model.close();
  }

  // An incumbent from a random dive (machine lists ranked in a random
  // order that follows the job chains, then earliest starts), the model
  // back at its root and the network built on it.
  bool solve() {
    if ((model.rootFlags & SModel::kRootInconsistent) != 0 || !model.propagateFromScratch(false)) return false;
    std::vector<int> next(static_cast<std::size_t>(jobs), 0);
    for (int step = 0; step < jobs * machines; ++step) {
      std::vector<int> open;
      for (int j = 0; j < jobs; ++j) {
        if (next[static_cast<std::size_t>(j)] < machines) open.push_back(j);
      }
      const int j = open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)];
      const int op = j * machines + next[static_cast<std::size_t>(j)]++;
      SListVar* list = lists[static_cast<std::size_t>(machineOf[static_cast<std::size_t>(op)])];
      const std::uint32_t e = positionOnMachine[static_cast<std::size_t>(op)];
      if (!list->isRanked(e)) list->appendHead(e);
      model.propagate();
      if (model.conflict != nullptr) return false;
    }
    for (SIntervalVar* x : ops) {
      x->setStartRange(x->domain.startMin, x->domain.startMin);
      model.propagate();
      if (model.conflict != nullptr) return false;
    }
    incumbent = SSolution(model);
    sequences.clear();
    for (SListVar* list : lists) {
      std::vector<std::uint32_t> seq;
      for (std::uint32_t p = 0; p < list->domain.headSize(); ++p) seq.push_back(list->domain.elementAt(p));
      sequences.push_back(seq);
    }
    if (!model.propagateFromScratch(false)) return false;
    net = std::make_unique<SPosNetwork>(model);
    net->build(incumbent);
    return true;
  }

  std::mt19937 rng;
  int jobs;
  int machines;
  SModel model;
  std::vector<SIntervalVar*> ops;
  std::vector<int> machineOf;
  std::vector<std::uint32_t> positionOnMachine;
  std::vector<int> types;
  std::vector<SListVar*> lists;
  std::vector<SConstantMatrix*> matrices;
  std::vector<std::vector<std::uint32_t>> sequences;
  SSolution incumbent;
  std::unique_ptr<SPosNetwork> net;
  std::string shown;
};

TEST(SDisjointBlockFragment, TheSearchOffersItOnASetupJobShop) {
  SetupShop shop(7, 4, 3);
  ASSERT_EQ(shop.model.rootFlags & SModel::kRootInconsistent, 0) << shop.shown;
  SSolution store(shop.model);
  SObjectiveValues bounds(shop.model);
  SSearchLns lns(SSearchArgs{&shop.model, &shop.model.randomB, &store, &bounds, 0});
  std::vector<std::string> tags;
  for (const auto& fragment : lns.fragments) tags.push_back(fragment->tag());
  EXPECT_NE(std::find(tags.begin(), tags.end(), "disjbk"), tags.end());

  // Without the transition cost the fragment has nothing to cut by.
  SModel plain;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(plain.createIntervalVar(false, 0, 50, 0, 50, 2, 2));
  plain.postDisjoint(xs, nullptr, nullptr, nullptr);
  plain.close();
  SSolution plainStore(plain);
  SObjectiveValues plainBounds(plain);
  SSearchLns plainLns(SSearchArgs{&plain, &plain.randomB, &plainStore, &plainBounds, 0});
  for (const auto& fragment : plainLns.fragments) EXPECT_NE(fragment->tag(), "disjbk");
}

TEST(SDisjointBlockFragment, BlocksKeepTheirOrderAndAreReleasedWhole) {
  int relaxations = 0;
  int cutSequences = 0;
  for (unsigned seed = 1; seed <= 10 && !HasFailure(); ++seed) {
    SetupShop shop(seed, 6, 3);
    SCOPED_TRACE(shop.shown);
    ASSERT_TRUE(shop.solve());
    SLearnerList owned;
    SDisjointBlockFragment f(*shop.net, shop.model, owned);
    ASSERT_EQ(owned.size(), 2u);
    ASSERT_EQ(f.disjoints.size(), shop.lists.size());
    for (int iteration = 0; iteration < 6 && !HasFailure(); ++iteration) {
      ASSERT_TRUE(shop.model.propagateFromScratch(false));
      for (const auto& node : shop.net->intervalNodes) node->reset();
      shop.net->build(shop.incumbent);
      f.relax(shop.incumbent);
      ++relaxations;
      ASSERT_EQ(shop.model.conflict, nullptr);
      for (const std::uint32_t j : f.chosen) {
        const SDisjointBaseCt& d = *f.disjoints[j];
        const std::size_t machine = static_cast<std::size_t>(
            std::find(shop.lists.begin(), shop.lists.end(), d.list) - shop.lists.begin());
        ASSERT_LT(machine, shop.lists.size());
        const std::vector<std::uint32_t>& seq = shop.sequences[machine];
        EXPECT_EQ(SDisjointBlockFragment::incumbentSequence(d, shop.incumbent), seq);
        const SListDomain& dom = d.list->domain;
        // Consecutive incumbent elements the list now ties together, and
        // the setups of those it keeps apart.
        std::int64_t keptMax = INT64_MIN;
        std::int64_t cutMin = INT64_MAX;
        std::vector<std::size_t> blockStarts{0};
        for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
          const std::int64_t cost = shop.matrices[machine]->at(static_cast<std::int32_t>(seq[i]),
                                                              static_cast<std::int32_t>(seq[i + 1]));
          const std::int32_t chain = dom.chains.chainOf(seq[i]);
          const bool tied = chain >= 0 && chain == dom.chains.chainOf(seq[i + 1]) &&
                            dom.chains.positionOf(seq[i + 1]) == dom.chains.positionOf(seq[i]) + 1;
          if (tied) {
            keptMax = std::max(keptMax, cost);
          } else {
            cutMin = std::min(cutMin, cost);
            blockStarts.push_back(i + 1);
          }
        }
        // A cut is dearer than every setup kept inside a block.
        if (keptMax != INT64_MIN && cutMin != INT64_MAX) {
          EXPECT_LT(keptMax, cutMin) << "machine " << machine;
        }
        if (blockStarts.size() > 1) ++cutSequences;
        // Whole blocks are released, at least one of them.
        blockStarts.push_back(seq.size());
        bool someReleased = false;
        for (std::size_t b = 0; b + 1 < blockStarts.size(); ++b) {
          const bool first = shop.net->nodeOf(d.intervals[seq[blockStarts[b]]])->released != 0;
          someReleased = someReleased || first;
          for (std::size_t i = blockStarts[b]; i < blockStarts[b + 1]; ++i) {
            EXPECT_EQ(shop.net->nodeOf(d.intervals[seq[i]])->released != 0, first)
                << "machine " << machine << " block " << b << " element " << seq[i];
          }
        }
        EXPECT_TRUE(someReleased) << "machine " << machine;
      }
      // The incumbent still fits once the kept part is fixed again.
      shop.net->fix();
      shop.model.propagate();
      ASSERT_EQ(shop.model.conflict, nullptr);
      for (SIntervalVar* x : shop.ops) {
        const std::int64_t s = shop.incumbent.intervals[x->intervalIndex].startMin;
        EXPECT_LE(x->domain.startMin, s);
        EXPECT_GE(x->domain.startMax, s);
      }
      for (auto& learner : owned) learner->reward(1.0);
    }
  }
  EXPECT_GT(relaxations, 0);
  // Some sequence was cut into several blocks.
  EXPECT_GT(cutSequences, 0);
}

}  // namespace sdisjoint_block_fragment_test
}  // namespace vorlan::scheduling
