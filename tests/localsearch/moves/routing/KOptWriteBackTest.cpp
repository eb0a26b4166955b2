// The k-opt move writes only the changed range of each list it rewrites and
// finds an item's list through the family's owners. Both must leave the
// search exactly as it was with the plain write-back, which rewrote every
// touched list in full: two tasks built alike and seeded alike run the same
// sequence of attempts, one through apply, the other through search and a
// reference write-back of whole lists kept here, and must agree after every
// attempt on the outcome, the lists, the order in which decisions were
// marked modified and each list's change records.
#include "localsearch/moves/routing/KOptMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::kopt_write_back_test {

using namespace testing_collections;
using Items = std::vector<std::int64_t>;
using Lists = std::vector<Items>;
using Matrix = std::vector<std::vector<double>>;

using TestDistance = testing_distances::MatrixDistance;

enum class Form { Tour, Path, Partition, SharedFamily };

const char* formName(Form f) {
  switch (f) {
    case Form::Tour: return "cyclic tour";
    case Form::Path: return "path with route ends";
    case Form::Partition: return "routes of a partition";
    case Form::SharedFamily: return "routes of a family sharing items";
  }
  return "?";
}

// A value state: the item must stay in (required) or stay out of the list.
struct State {
  std::uint32_t list;
  std::uint32_t item;
  bool required;
};

struct Instance {
  Form form = Form::Tour;
  std::uint32_t nbItems = 0;
  std::uint32_t nbLists = 1;
  bool withEnds = false;
  Matrix m;
  std::vector<double> start;
  std::vector<double> end;
  Lists contents;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fixed;  // prefix / suffix lengths per list
  std::vector<State> states;

  std::string describe() const {
    std::ostringstream os;
    os << formName(form) << ", " << nbItems << " items, " << nbLists << " lists"
       << (withEnds ? ", with route ends" : "") << "\nmatrix:\n";
    for (const auto& row : m) {
      for (double x : row) os << " " << x;
      os << "\n";
    }
    if (withEnds) {
      os << "start:";
      for (double x : start) os << " " << x;
      os << "\nend:";
      for (double x : end) os << " " << x;
      os << "\n";
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
      os << "list " << i << " " << CollectionModel::listText(contents[i]) << " fixed " << fixed[i].first << "/"
         << fixed[i].second << "\n";
    }
    for (const State& s : states) os << "item " << s.item << (s.required ? " required in" : " excluded from") << " list " << s.list << "\n";
    return os.str();
  }
};

CollectionModel modelOf(const Instance& inst) {
  if (inst.form == Form::Partition) return tiedModel(inst.nbLists, inst.nbItems, Tie::Partition, std::nullopt, true);
  if (inst.form == Form::SharedFamily) return tiedModel(inst.nbLists, inst.nbItems, Tie::None, std::nullopt, true);
  CollectionModel m;
  m.nbValues = inst.nbItems;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// Tours and paths up to 150 items (long enough for ranges well inside the
// list), routes of a family up to 4 lists, symmetric or not, some lists with
// fixed ends, some with value states.
Instance randomInstance(std::mt19937& gen, Form form) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) { return lo + static_cast<std::uint32_t>(gen() % (hi - lo + 1)); };
  Instance inst;
  inst.form = form;
  inst.nbItems = draw(6, 150);
  const bool family = form == Form::Partition || form == Form::SharedFamily;
  inst.nbLists = family ? draw(1, 4) : 1;
  inst.withEnds = form == Form::Path || (family && draw(0, 1) == 1);
  const bool symmetric = draw(0, 1) == 1;
  const std::uint32_t n = inst.nbItems;
  inst.m.assign(n, std::vector<double>(n, 0.0));
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) {
      if (a == b) continue;
      inst.m[a][b] = symmetric && b < a ? inst.m[b][a] : static_cast<double>(draw(1, 100));
    }
  }
  for (std::uint32_t a = 0; a < n; ++a) {
    inst.start.push_back(static_cast<double>(draw(0, 60)));
    inst.end.push_back(static_cast<double>(draw(0, 60)));
  }
  Items order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  for (std::uint32_t i = n - 1; i > 0; --i) std::swap(order[i], order[gen() % (i + 1)]);
  inst.contents.assign(inst.nbLists, {});
  if (!family) {
    inst.contents[0] = order;
  } else {
    for (std::int64_t v : order) inst.contents[gen() % inst.nbLists].push_back(v);
    if (form == Form::SharedFamily) {
      // A few items in a second list as well.
      for (std::uint32_t t = draw(0, 3); t > 0; --t) {
        const std::int64_t v = order[gen() % n];
        Items& other = inst.contents[gen() % inst.nbLists];
        if (std::find(other.begin(), other.end(), v) == other.end()) other.insert(other.begin() + static_cast<std::ptrdiff_t>(gen() % (other.size() + 1)), v);
      }
    }
  }
  inst.fixed.assign(inst.nbLists, {0, 0});
  for (std::uint32_t i = 0; i < inst.nbLists; ++i) {
    if (inst.contents[i].size() >= 4 && draw(0, 3) == 0) inst.fixed[i] = {draw(0, 1), draw(0, 1)};
  }
  if (draw(0, 2) == 0) {
    for (std::uint32_t t = draw(1, 4); t > 0; --t) {
      const std::uint32_t list = draw(0, inst.nbLists - 1);
      const Items& c = inst.contents[list];
      const bool required = draw(0, 1) == 1 && !c.empty();
      const std::uint32_t item = required ? static_cast<std::uint32_t>(c[gen() % c.size()]) : draw(0, n - 1);
      // An excluded item is kept out of lists that hold it.
      if (!required && std::find(c.begin(), c.end(), item) != c.end()) continue;
      inst.states.push_back(State{list, item, required});
    }
  }
  return inst;
}

// The list-move machinery of one task over the instance.
struct Task : testing_lists::ListStructures {
  Task(const Instance& inst, std::uint32_t seed) : ListStructures(modelOf(inst), seed) {
    for (const State& s : inst.states) fields.fixValue(ctx.collection(s.list), s.item, s.required);
    DistanceFixedFields* distance =
        useDistance(std::make_unique<TestDistance>(inst.m, inst.start, inst.end, inst.withEnds));
    candidates = std::make_unique<CandidateLists>(*distance);
    CandidateLists::BuildSettings settings;
    settings.perItemBudget = inst.nbItems;
    settings.nearestLimit = 8;
    RandomGenerator buildRandom(seed + 1);
    candidates->build(ctx.dag(), buildRandom, settings);
    distance->setCandidateLists(candidates.get());
    ctx.assign(inst.contents);
    for (std::uint32_t i = 0; i < inst.nbLists; ++i) {
      const Items& c = inst.contents[i];
      const auto [p, s] = inst.fixed[i];
      std::vector<std::uint32_t> prefix(c.begin(), c.begin() + p);
      std::vector<std::uint32_t> suffix;
      for (std::uint32_t j = 0; j < s; ++j) suffix.push_back(static_cast<std::uint32_t>(c[c.size() - 1 - j]));
      ends.assign(ctx.kernel().category(KernelCategory::ListDecisions).indexOf(ctx.collection(i)), prefix, suffix);
    }
    for (std::uint32_t k = 2; k <= 4; ++k) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool plain = variant % 2 == 0;
        const bool sameList = variant >= 2;
        moves.push_back(std::make_unique<MoveKOpt>("Move" + std::to_string(k) + "Opt", 1, 0, k, 1000, 25,
                                                   plain ? 1 : 0, sameList ? 1 : 0, lists));
      }
    }
    checkSet.resize(routing.valueBound());
  }

  // What the old write-back did with an accepted reconnection: the touched
  // lists left without a route are cleared, then each route's list is
  // rewritten whole, in place when the route permutes the list's own items.
  void referenceWriteBack(MoveKOpt& move) {
    std::vector<NodeIndex> emptied;
    std::vector<std::pair<NodeIndex, std::vector<std::uint32_t>>> routes;
    move.acceptedRoutes(emptied, routes);
    Dag& dag = ctx.dag();
    for (NodeIndex list : emptied) dag.clearList(list);
    for (auto& [list, items] : routes) {
      const auto& node = static_cast<const NodeListVar&>(dag.handler(list));
      ListSegment whole{list, collectionDataOf<double>(dag, list), 0, node.tentativeLength()};
      bool permutation = items.size() == node.tentativeLength();
      for (std::uint32_t v : items) permutation = permutation && node.tentativePositionOf(v) >= 0;
      if (permutation) {
        checkSet.clear();
        for (std::uint32_t v : items) checkSet.add(v);
        lists.editor().arrangeSegment(list, whole, checkSet);
      } else {
        lists.editor().replaceSegment(list, whole, items);
      }
    }
  }

  // Everything the two tasks must agree on after an attempt.
  std::string state() const {
    std::ostringstream os;
    const Dag& dag = ctx.dag();
    os << "lists";
    for (const Items& l : ctx.contents()) os << " " << CollectionModel::listText(l);
    os << "\nmodified";
    for (NodeIndex node : dag.commitEngine().modifiedDecisions()) os << " " << node;
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      const auto& node = static_cast<const NodeListVar&>(dag.handler(ctx.collection(i)));
      os << "\nrecords of list " << i << ":";
      for (const ListChangeEntry& e : node.changes()) os << " " << e.position << "=" << e.value;
      os << " length " << node.tentativeLength();
    }
    return os.str();
  }

  void commit() {
    ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false});
    ctx.dag().commit();
  }

  std::unique_ptr<CandidateLists> candidates;
  std::vector<std::unique_ptr<MoveKOpt>> moves;
  ValueWorkSet checkSet;
};

TEST(KOptWriteBackTest, SeededRunMatchesTheWholeListWriteBack) {
  std::mt19937 gen(8128);
  for (Form form : {Form::Tour, Form::Path, Form::Partition, Form::SharedFamily}) {
    std::uint64_t applied = 0;
    std::uint64_t appliedOnDirtyState = 0;
    std::uint64_t edits = 0;
    for (int instanceIndex = 0; instanceIndex < 6; ++instanceIndex) {
      const Instance inst = randomInstance(gen, form);
      const auto seed = 300 + static_cast<std::uint32_t>(instanceIndex);
      Task fast(inst, seed);
      Task reference(inst, seed);
      // Some applications stay uncommitted while the next attempts run, and
      // now and then an item is copied into another list of a family without
      // a commit, so that the committed owners no longer tell where the
      // items lie.
      std::mt19937 commitChoice(seed);
      std::mt19937 editChoice(seed + 7);
      bool dirty = false;
      for (int round = 0; round < 20; ++round) {
        for (std::size_t m = 0; m < fast.moves.size(); ++m) {
          if ((form == Form::Partition || form == Form::SharedFamily) && inst.nbLists > 1 && editChoice() % 6 == 0) {
            const auto item = static_cast<double>(editChoice() % inst.nbItems);
            const NodeIndex list = fast.ctx.collection(static_cast<std::uint32_t>(editChoice() % inst.nbLists));
            if (fast.ctx.dag().appendListElement(list, item)) {
              ASSERT_TRUE(reference.ctx.dag().appendListElement(list, item));
              dirty = true;
              ++edits;
            }
          }
          MoveKOpt& a = *fast.moves[m];
          MoveKOpt& b = *reference.moves[m];
          const bool appliedA = a.apply(nullptr);
          const bool appliedB = b.search(nullptr);
          if (appliedB) reference.referenceWriteBack(b);
          SCOPED_TRACE(inst.describe() + "round " + std::to_string(round) + ", move " + std::to_string(m) +
                       " (k " + std::to_string(a.k()) + (a.plain() ? ", plain" : ", bridge") +
                       (a.sameListNeighbors() ? ", same list" : "") + ")");
          ASSERT_EQ(appliedA, appliedB);
          ASSERT_EQ(a.lastWork(), b.lastWork());
          ASSERT_EQ(fast.state(), reference.state());
          if (!appliedA) continue;
          ++applied;
          if (dirty) ++appliedOnDirtyState;
          ASSERT_EQ(a.lastGain(), b.lastGain());
          ASSERT_EQ(a.lastPath(), b.lastPath());
          dirty = commitChoice() % 4 == 0;
          if (!dirty) {
            fast.commit();
            reference.commit();
            ASSERT_EQ(fast.state(), reference.state());
          }
        }
      }
    }
    SCOPED_TRACE(formName(form));
    EXPECT_GT(applied, 200u);
    EXPECT_GT(appliedOnDirtyState, 50u);
    if (form == Form::Partition || form == Form::SharedFamily) {
      EXPECT_GT(edits, 50u);
    }
  }
}

// A seeded run of applications, summed up: how many applied, the work they
// spent and a hash of the lists after every application.
struct RunSummary {
  std::uint64_t applied = 0;
  std::uint64_t work = 0;
  std::uint64_t hash = 14695981039346656037ull;
};

RunSummary seededRun(Form form, std::uint32_t seed) {
  std::mt19937 gen(seed);
  RunSummary summary;
  const auto mix = [&summary](std::uint64_t x) {
    for (int b = 0; b < 8; ++b) {
      summary.hash ^= (x >> (8 * b)) & 0xff;
      summary.hash *= 1099511628211ull;
    }
  };
  for (int instanceIndex = 0; instanceIndex < 3; ++instanceIndex) {
    const Instance inst = randomInstance(gen, form);
    Task task(inst, seed + static_cast<std::uint32_t>(instanceIndex));
    std::mt19937 commitChoice(seed);
    for (int round = 0; round < 15; ++round) {
      for (auto& move : task.moves) {
        if (inst.nbLists > 1 && commitChoice() % 8 == 0) {
          // An uncommitted copy of an item in another list.
          task.ctx.dag().appendListElement(task.ctx.collection(static_cast<std::uint32_t>(commitChoice() % inst.nbLists)),
                                           static_cast<double>(commitChoice() % inst.nbItems));
        }
        const bool applied = move->apply(nullptr);
        summary.work += move->lastWork();
        if (!applied) continue;
        ++summary.applied;
        for (const Items& l : task.ctx.contents()) {
          mix(l.size());
          for (std::int64_t v : l) mix(static_cast<std::uint64_t>(v));
        }
        if (commitChoice() % 4 != 0) task.commit();
      }
    }
  }
  return summary;
}

// The figures of these runs were recorded with the whole-list write-back
// and the scans of the family's lists for an item's list: the search goes
// exactly as it went then.
TEST(KOptWriteBackTest, SeededApplicationsMatchARecordedRun) {
  struct Case {
    Form form;
    std::uint64_t applied;
    std::uint64_t work;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {Form::Tour, 180, 120405, 17137788805000571717ull},
      {Form::Path, 200, 136645, 7104474163954628377ull},
      {Form::Partition, 182, 203463, 4660692915862700376ull},
      {Form::SharedFamily, 235, 77625, 11485723961389213272ull},
  };
  for (const Case& c : cases) {
    const RunSummary s = seededRun(c.form, 4242);
    EXPECT_EQ(s.applied, c.applied) << formName(c.form);
    EXPECT_EQ(s.work, c.work) << formName(c.form);
    EXPECT_EQ(s.hash, c.hash) << formName(c.form) << ": " << s.applied << ", " << s.work << ", " << s.hash << "ull";
  }
}

// search alone writes nothing; writeAccepted writes the accepted routes
// once, as listed by acceptedRoutes, and nothing waits afterwards.
TEST(KOptWriteBackTest, SearchWritesNothingUntilTheAcceptedRoutesAreWritten) {
  std::mt19937 gen(17);
  const Instance inst = randomInstance(gen, Form::Partition);
  Task task(inst, 5);
  std::uint64_t accepted = 0;
  for (int round = 0; round < 40; ++round) {
    for (auto& move : task.moves) {
      const Lists before = task.ctx.contents();
      const bool found = move->search(nullptr);
      std::vector<NodeIndex> emptied;
      std::vector<std::pair<NodeIndex, std::vector<std::uint32_t>>> routes;
      move->acceptedRoutes(emptied, routes);
      ASSERT_EQ(task.ctx.contents(), before);
      ASSERT_EQ(found, !routes.empty());
      if (!found) continue;
      ++accepted;
      move->writeAccepted();
      Lists expected = before;
      for (std::uint32_t i = 0; i < task.ctx.nbCollections(); ++i) {
        const NodeIndex list = task.ctx.collection(i);
        if (std::find(emptied.begin(), emptied.end(), list) != emptied.end()) expected[i].clear();
        for (const auto& [l, items] : routes) {
          if (l == list) expected[i].assign(items.begin(), items.end());
        }
      }
      ASSERT_EQ(task.ctx.contents(), expected) << inst.describe();
      move->acceptedRoutes(emptied, routes);
      EXPECT_TRUE(emptied.empty() && routes.empty());
      const Lists written = task.ctx.contents();
      move->writeAccepted();
      ASSERT_EQ(task.ctx.contents(), written);
      task.commit();
    }
  }
  EXPECT_GT(accepted, 20u) << inst.describe();
}

}  // namespace vorlan::kopt_write_back_test
