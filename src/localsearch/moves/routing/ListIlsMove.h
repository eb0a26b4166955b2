// The iterated local search as a move of the pool, on a capacitated
// vehicle routing model that the recognition accepted (IlsFixedFields):
// each application runs one engine iteration (ruin, recreate, improvement
// passes) on the move's own copy of the routes and writes the routes it
// changed into the list decisions; the search loop then judges the result
// like any other move's.
//
// The copy follows the committed lists: a commit listener records the list
// decisions each commit modified, and the next application reads those
// lists back before it runs. After an application the copy is restored
// to the committed lists (the routes the iteration changed are rebuilt
// from the lists as last read), so a rolled-back application leaves
// nothing to undo and a committed one is read back through the listener.
// Every list is read at the first application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"
#include "localsearch/routing/IlsEngine.h"
#include "localsearch/routing/IlsFixedFields.h"
#include "localsearch/routing/IlsSolution.h"

namespace vorlan {

class DistanceFixedFields;
class HeuristicPulsar;
class ListMoveStructure;

class MoveListIls final : public Move {
public:
  // Enters the pool with weight 0; `maxPasses` is "moveListIlsMaxLsCalls".
  MoveListIls(std::string name, ListMoveStructure& structure, const IlsFixedFields& ils, std::int32_t maxPasses);
  ~MoveListIls() override;
  MoveListIls(const MoveListIls&) = delete;
  MoveListIls& operator=(const MoveListIls&) = delete;

  // False, with nothing changed, while a constraint is violated or when
  // the iteration could not reinsert a customer; true when routes were
  // written into the lists.
  bool apply(HeuristicPulsar* pulsar) override;

  // The move's copy of the routes (equal to the committed lists between
  // applications, once each list was read).
  const IlsSolution& solution() const noexcept { return solution_; }
  // The list decision of each route, by ordinal.
  const std::vector<NodeIndex>& routeLists() const noexcept { return routeLists_; }

private:
  class CommitRecorder final : public CommitListener {
  public:
    explicit CommitRecorder(Dag& dag);
    ~CommitRecorder() override;
    CommitRecorder(const CommitRecorder&) = delete;
    CommitRecorder& operator=(const CommitRecorder&) = delete;
    void beforeCommit(Dag& dag) override;
    void afterCommit(Dag& /*dag*/) override {}

    std::vector<NodeIndex> changedLists;

  private:
    Dag* dag_;
  };

  class CallbackDistance final : public IlsDistance {
  public:
    CallbackDistance(const DistanceFixedFields& structure, Dag& dag, std::uint32_t depot)
        : structure_(&structure), dag_(&dag), depot_(depot) {}
    double distance(std::uint32_t from, std::uint32_t to) const override;

  private:
    const DistanceFixedFields* structure_;
    Dag* dag_;
    std::uint32_t depot_;
  };

  class CallbackPulsar final : public IlsTicker {
  public:
    explicit CallbackPulsar(HeuristicPulsar* pulsar) : pulsar_(pulsar) {}
    void tick() override;

  private:
    HeuristicPulsar* pulsar_;
  };

  // Reads the recorded lists into their routes; false when a list holds a
  // value that is no customer.
  bool synchronise();
  void restoreChangedRoutes();
  void refreshAllowedRoutes();

  ListMoveStructure* structure_;
  const IlsFixedFields* ils_;
  CommitRecorder commitListener_;
  CallbackDistance distance_;
  NodeIndex family_ = ~NodeIndex{0};
  std::vector<bool> allowedRoutes_;
  std::uint32_t familySize_ = 0;
  IlsSolution solution_;
  IlsEngine engine_;
  std::vector<std::vector<std::int64_t>> savedLists_;
  std::vector<bool> changedRoutes_;
  std::vector<NodeIndex> routeLists_;
  std::vector<std::int32_t> ordinalOfNode_;  // by node, -1 for a node that is no list
  std::vector<std::uint32_t> values_;
};

}  // namespace vorlan
