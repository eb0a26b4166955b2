// The dial-a-ride tables of one task, kept current on commits: per route
// the load after each value, the points where the vehicle is empty and the
// earliest and latest service start of every value, with the exact route
// checks and the best insertion of a request that the dial-a-ride moves
// use.
#pragma once

namespace vorlan {

class ListMoveStructure;

// The pick-up and delivery pairing kept current on commits (no pairs yet).
class DarpStructure {
public:
  explicit DarpStructure(ListMoveStructure& owner) : owner_(&owner) {}
  bool empty() const noexcept;

private:
  ListMoveStructure* owner_;
};

}  // namespace vorlan
