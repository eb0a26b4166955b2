#pragma once
// Refinement of a relaxed decision diagram along the paths of a flow
// solution. For every path that still matches the diagram, the exact states
// of the path are replayed from the root until a label breaks a rule of the
// problem (a conflict). The nodes of the path from the position the conflict
// depends on up to the conflicting arc are then split: each gets a copy whose
// state records the conflict, the copy keeps the outgoing arcs still
// admissible under that record, and the path's arc is redirected into the
// copy. The conflicting continuation thereby disappears, while every other
// path through the split nodes is kept, one conflict per path and call.
//
// What a rule is, how a state is made exact and how a conflict is recorded
// in a state belong to the dynamic program (AbstractDynamicProgramRefiner);
// the refiner only rewires the graph. Nothing is recompiled: only the arcs of
// conflicting paths and the outgoing arcs of split nodes are touched.
//
// Splitting relies on the base's state index: a refined state equal to the
// state of a live node reuses that node, so repeated refinements converge on
// shared nodes instead of duplicating them. A reused node keeps the arcs it
// got under other rules, so the path's continuation out of it is checked
// again under the conflict's rule and removed when it breaks it. This, like
// the filtering of a copy's arcs, relies on the program's checks reading
// the state only: an arc refused from a state is refused for every path
// through the node holding it.

#include "diagrams/DecisionDiagram.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorlan {

// The first rule a path breaks. A record with found false stands for "no
// conflict" and has every other field zero.
template <class Label, class ConflictType>
struct Conflict {
  ConflictType type{};  // the program's rule; 0 is a valid rule
  Label label{};        // label of the path arc at which the rule broke
  uint32_t first = 0;   // path position from which the path is refined
  uint32_t last = 0;    // path position of the arc at which the rule broke
  bool found = false;
};

// Which rules a transition check tests: every rule, or only those of type.
template <class ConflictType>
struct ConflictFilter {
  ConflictType type{};
  bool restricted = false;
};

template <class State, class Label, class ConflictType>
class AbstractDynamicProgramRefiner {
 public:
  using Path = DiagramPath<State, Label>;
  using ConflictRecord = Conflict<Label, ConflictType>;
  using Filter = ConflictFilter<ConflictType>;

  virtual ~AbstractDynamicProgramRefiner() = default;

  // Whether taking label from state breaks a rule accepted by the filter.
  // On a conflict the result has found true, the type of the broken rule and
  // the position of path from which it must be refined (the path lets the
  // program locate, say, the earlier arc the conflict is with); label and
  // last are the caller's.
  virtual ConflictRecord checkTransition(const State& state, Label label, const Path& path, const Filter& filter) = 0;

  // The state the target of an arc from `from` with this label must have
  // once the conflict is taken into account, starting from the target's
  // current state `to`. Without a conflict (found false) it is the exact
  // successor of `from`.
  virtual State refinedTransition(const State& from, Label label, const State& to, const ConflictRecord& conflict) = 0;

  // The first conflict of path, replaying its labels from the state behind
  // its first arc with exact states; found false when every arc passes (and
  // for an empty path). Throws std::invalid_argument on an arc without state
  // pointers.
  ConflictRecord findConflict(const Path& path) {
    if (path.empty()) return ConflictRecord{};
    if (path.front().from == nullptr) throw std::invalid_argument("diagram refinement: path arc without a source state");
    State exact = *path.front().from;
    const Filter everyRule{};
    for (size_t i = 0; i < path.size(); ++i) {
      const PathArc<State, Label>& step = path[i];
      ConflictRecord conflict = checkTransition(exact, step.label, path, everyRule);
      if (conflict.found) {
        conflict.label = step.label;
        conflict.last = static_cast<uint32_t>(i);
        return conflict;
      }
      if (step.to == nullptr) throw std::invalid_argument("diagram refinement: path arc without a target state");
      exact = refinedTransition(exact, step.label, *step.to, ConflictRecord{});
    }
    return ConflictRecord{};
  }
};

template <class State, class Hash, class Equal, class Label, class ConflictType>
class DecisionDiagramRefiner : public virtual DecisionDiagramBase<State, Hash, Equal, Label> {
  using Base = DecisionDiagramBase<State, Hash, Equal, Label>;

 public:
  using Path = DiagramPath<State, Label>;
  using RefinerProgram = AbstractDynamicProgramRefiner<State, Label, ConflictType>;
  using ConflictRecord = Conflict<Label, ConflictType>;
  using Filter = ConflictFilter<ConflictType>;

  // refinerProgram is not owned. The virtual base is constructed by the most
  // derived class; the initializer here only satisfies the language.
  explicit DecisionDiagramRefiner(RefinerProgram* refinerProgram) : Base(nullptr), refinerProgram_(refinerProgram) {
    if (refinerProgram_ == nullptr) throw std::invalid_argument("decision diagram refiner: no dynamic program");
  }

  // Refines along every path (in order) that still matches the diagram and
  // has a conflict; true when at least one did. Paths that an earlier
  // refinement of this call made stale are skipped, as are paths without a
  // conflict. The paths may be rewritten. A stop request ends the call
  // before the next path; the diagram keeps what was refined so far.
  bool refine(std::vector<Path>& paths) override {
    bool refined = false;
    const size_t count = paths.size();
    for (size_t p = 0; p < count; ++p) {
      for (auto* listener : this->listeners) listener->tick();
      if (this->stopRequested()) break;
      Path& path = paths[p];
      if (isStale(path)) continue;
      const ConflictRecord conflict = refinerProgram_->findConflict(path);
      if (!conflict.found) continue;
      refineAlongPath(path, conflict);
      refined = true;
    }
    return refined;
  }

  // True when some arc of path no longer matches the diagram: an arc or node
  // that is not live, an arc whose ends or label differ from the record, or
  // a recorded state (also a missing one) that differs from its node's
  // current state. An empty path is not stale.
  bool isStale(const Path& path) const {
    const Equal equal{};
    for (const PathArc<State, Label>& step : path) {
      if (!this->isLiveArc(step.arc) || !this->isLiveNode(step.fromNode) || !this->isLiveNode(step.toNode)) return true;
      if (this->source(step.arc) != step.fromNode || this->target(step.arc) != step.toNode) return true;
      if (!(this->label(step.arc) == step.label)) return true;
      if (step.from == nullptr || step.to == nullptr) return true;
      if (!equal(*step.from, this->state(step.fromNode)) || !equal(*step.to, this->state(step.toNode))) return true;
    }
    return false;
  }

  // Splits the nodes of path from position conflict.first to conflict.last
  // (nothing when first > last) so that the conflicting continuation leaves
  // the diagram. The path must match the diagram (see isStale); its arcs
  // after a split position are rewritten to follow the new nodes. Throws
  // std::invalid_argument when last is not a position of the path.
  void refineAlongPath(Path& path, const ConflictRecord& conflict) {
    if (conflict.first > conflict.last) return;
    if (conflict.last >= path.size()) throw std::invalid_argument("diagram refinement: conflict beyond the path");
    const Filter sameRule{conflict.type, true};
    std::vector<int32_t> outArcs;
    for (size_t i = conflict.first; i <= conflict.last; ++i) {
      const int32_t u = path[i].fromNode;
      const int32_t v = path[i].toNode;
      const int32_t e = path[i].arc;
      const Label stepLabel = path[i].label;
      const bool hasNext = i + 1 < path.size();
      State refinedState = refinerProgram_->refinedTransition(this->state(u), stepLabel, this->state(v), conflict);
      bool created = false;
      const int32_t w = this->findOrCreateNode(std::move(refinedState), created);
      int32_t continuation = -1;
      if (created) {
        // Copy the admissible outgoing arcs of v. The list is taken first:
        // adding arcs must not disturb the iteration.
        outArcs.clear();
        this->forEachOutArc(v, [&outArcs](int32_t arc) {
          outArcs.push_back(arc);
          return false;
        });
        bool kept = false;
        for (const int32_t b : outArcs) {
          const Label copyLabel = this->label(b);
          if (refinerProgram_->checkTransition(this->state(w), copyLabel, path, sameRule).found) continue;
          const int32_t copy = this->addArc(w, this->target(b), copyLabel, this->cost(b));
          kept = true;
          if (hasNext && copyLabel == path[i + 1].label) continuation = copy;
        }
        if (!kept) {
          cutDeadEnd(u, v, w, e);
          return;
        }
      } else if (hasNext) {
        continuation = this->findOutArcByLabel(w, path[i + 1].label);
        // An existing node kept the arcs it was given under other rules: the
        // continuation may break this one from w's state, and then it does
        // for every path through w. It goes, else the path keeps its
        // conflict and the next refinement along it changes nothing.
        if (continuation >= 0 &&
            refinerProgram_->checkTransition(this->state(w), path[i + 1].label, path, sameRule).found) {
          this->removeArc(continuation);
          continuation = -1;
          if (!hasOutArc(w)) {
            cutDeadExistingNode(u, v, w, e);
            return;
          }
        }
      }
      if (w != v) {
        this->changeArcTarget(e, w);
        if (!hasInArc(v)) this->removeNodeCascade(v);
      }
      if (continuation < 0) return;
      PathArc<State, Label>& next = path[i + 1];
      next.from = &this->state(w);
      next.fromNode = w;
      next.toNode = this->target(continuation);
      next.arc = continuation;
    }
  }

  RefinerProgram* refinerProgram() const { return refinerProgram_; }

 private:
  // The split node w kept no outgoing arc: no admissible continuation exists
  // after arc e, so w and e go, and with them u when e was its last outgoing
  // arc and v when e was its last incoming arc.
  void cutDeadEnd(int32_t u, int32_t v, int32_t w, int32_t e) {
    this->removeNodeCascade(w);
    this->removeArc(e);
    if (!hasOutArc(u)) this->removeNodeCascade(u);
    if (this->isLiveNode(v) && !hasInArc(v)) this->removeNodeCascade(v);
  }

  // The existing node w (v itself, or another node) lost its last outgoing
  // arc: arc e, which the path would have redirected into w, goes, w goes
  // with every path into it, and so do u and v when that leaves them
  // without outgoing (u) or incoming (v) arcs.
  void cutDeadExistingNode(int32_t u, int32_t v, int32_t w, int32_t e) {
    if (this->isLiveArc(e)) this->removeArc(e);
    if (this->isLiveNode(w)) this->removeNodeCascade(w);
    if (this->isLiveNode(u) && !hasOutArc(u)) this->removeNodeCascade(u);
    if (this->isLiveNode(v) && !hasInArc(v)) this->removeNodeCascade(v);
  }

  bool hasInArc(int32_t node) const {
    return lemon::ListDigraph::InArcIt(this->graph_, this->graph_.nodeFromId(node)) != lemon::INVALID;
  }
  bool hasOutArc(int32_t node) const {
    return lemon::ListDigraph::OutArcIt(this->graph_, this->graph_.nodeFromId(node)) != lemon::INVALID;
  }

  RefinerProgram* refinerProgram_;  // not owned
};

}  // namespace vorlan
