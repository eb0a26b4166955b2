// A domain listener that records the node handles it is called with, for
// the notification tests of the domain classes.
#pragma once

#include <vector>

#include "presolve/PNode.h"
#include "presolve/domains/PDomain.h"

namespace vorlan {

class RecordingListener final : public PDomainListener {
public:
  void onDomainChanged(PNode node) override { calls.push_back(node); }

  std::vector<PNode> calls;
};

}  // namespace vorlan
