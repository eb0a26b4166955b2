// Observers and helpers shared by the presolve graph tests.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan::graph_test {

// Records every structural notice as a line of text: "added #3",
// "removed #3", "typeChanged #3 from 23/1", "replaced #1 by #2",
// "renumbered 0 - 1" (one entry per old index, "-" for a dropped node).
class RecordingNodeListener final : public NodeListener {
public:
  void added(PNode node) override { events.push_back("added #" + std::to_string(node.index)); }
  void removed(PNode node) override { events.push_back("removed #" + std::to_string(node.index)); }
  void typeChanged(PNode node, NodeKind formerType, SubValueType formerSubValueType) override {
    events.push_back("typeChanged #" + std::to_string(node.index) + " from " + std::to_string(formerType) + "/" +
                     std::to_string(formerSubValueType));
  }
  void replaced(PNode oldNode, PNode newNode) override {
    events.push_back("replaced #" + std::to_string(oldNode.index) + " by #" + std::to_string(newNode.index));
  }
  void renumbered(const std::vector<std::uint32_t>& renumbering) override {
    std::string text = "renumbered";
    for (std::uint32_t to : renumbering) text += to == kNoNode ? std::string(" -") : " " + std::to_string(to);
    events.push_back(text);
  }

  std::vector<std::string> events;
};

// Records bound and failability notices: "bounds #3", "failability #3".
class RecordingDomainListener final : public DomainListener {
public:
  void onBoundsChanged(PNode node) override { events.push_back("bounds #" + std::to_string(node.index)); }
  void onFailabilityChanged(PNode node) override { events.push_back("failability #" + std::to_string(node.index)); }

  std::vector<std::string> events;
};

// Runs `work` on a thread with a 512 KiB stack and rethrows what it threw;
// deep graphs must be handled without recursion.
inline void runOnSmallStack(const std::function<void()>& work) {
  struct Call {
    const std::function<void()>* work;
    std::exception_ptr error;
    static void* run(void* arg) {
      auto* call = static_cast<Call*>(arg);
      try {
        (*call->work)();
      } catch (...) {
        call->error = std::current_exception();
      }
      return nullptr;
    }
  };
  Call call{&work, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &Call::run, &call);
  pthread_attr_destroy(&attributes);
  if (created != 0) throw std::runtime_error("Cannot start a thread with a small stack.");
  pthread_join(thread, nullptr);
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace vorlan::graph_test
