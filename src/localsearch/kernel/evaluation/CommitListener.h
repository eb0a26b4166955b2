// Observer of the commits of an evaluation context's engine.
//
// beforeCommit runs once everything is evaluated, while the list of
// modified decisions and every tentative value are still in place;
// afterCommit runs once every node is committed and the lists are cleared.
// The engine holds listeners without owning them; a listener that dies
// before the context erases its own entry.
#pragma once

namespace vorlan {

class Dag;

class CommitListener {
public:
  virtual ~CommitListener() = default;
  virtual void beforeCommit(Dag& dag) = 0;
  virtual void afterCommit(Dag& dag) = 0;
};

}  // namespace vorlan
