// Shared support of the converter tests: closing a model built with the
// model tests' builder and converting it, finding the node of an expression,
// describing a node's operands, and running work on a thread with a small
// stack.
#pragma once

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/ModelTestSupport.h"
#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"

namespace vorlan::test {

// Closes the model (when still open) and converts all its roots into a new
// graph.
inline std::unique_ptr<PDag> convertModel(BModel& model) {
  if (!model.closed()) model.close();
  auto dag = std::make_unique<PDag>();
  PConverter::convert(model, *dag);
  return dag;
}

// The node standing for expression e (the last one made for it), or the
// empty handle.
inline PNode nodeFor(PDag& dag, std::uint32_t e) {
  for (std::uint32_t i = dag.nodeCount(); i-- > 0;) {
    if (dag.modelIndex(i) == e) return dag.node(i);
  }
  return {};
}

// A short description of node n: the name given to its expression in
// `names`, "const <value>" for a constant, else the kind's name.
inline std::string describe(PNode n, const std::map<std::uint32_t, std::string>& names) {
  const auto named = names.find(n.modelIndex());
  if (named != names.end()) return named->second;
  if (n.type() == kind::kConstant) {
    const double v = n.value();
    // Only a value inside the 64-bit integers is cast (2^63 itself is not).
    const bool integral = v >= -0x1p63 && v < 0x1p63 && v == std::trunc(v);
    return "const " + (integral ? std::to_string(static_cast<std::int64_t>(v)) : std::to_string(v));
  }
  return kernelKindName(n.type());
}

inline std::vector<std::string> describeOperands(PNode n, const std::map<std::uint32_t, std::string>& names) {
  std::vector<std::string> result;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) result.push_back(describe(n.operand(i), names));
  return result;
}

// Runs `work` on a thread with a 512 KiB stack; the message of what it
// threw, or "" when it returned.
inline std::string runOnSmallStack(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::string error;
    static void* run(void* arg) {
      auto* job = static_cast<Job*>(arg);
      try {
        (*job->work)();
      } catch (const std::exception& e) {
        job->error = e.what();
      }
      return nullptr;
    }
  };
  Job job{&work, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, &Job::run, &job) != 0) return "thread not started";
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.error;
}

}  // namespace vorlan::test
