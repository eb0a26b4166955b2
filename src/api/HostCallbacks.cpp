#include "api/HostCallbacks.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "solver/checked/CheckedModelOperations.h"
#include "model/BArguments.h"
#include "model/BDynamicArray.h"

namespace vorlan {

namespace {

struct HostCallback {
  VnCallback function;
  void* userData;
};

// The host functions of one external function: the field of its kind (and
// the gradient of a double function) is set, the others are null.
struct HostExternalFunction {
  VnIntExternalFunction intFunction = nullptr;
  VnDoubleExternalFunction doubleFunction = nullptr;
  VnDoubleGradientFunction gradient = nullptr;
  VnIntArrayExternalFunction intArrayFunction = nullptr;
  VnDoubleArrayExternalFunction doubleArrayFunction = nullptr;
  void* userData = nullptr;
};

// The records of one solver. List nodes keep their addresses, which the
// solver and its model hold as user data. `writers` holds the record the
// solver's log output points at, and briefly its predecessor while it is
// replaced.
struct SolverRecords {
  std::list<HostCallback> callbacks;
  std::list<HostLogWriter> writers;
  std::list<HostExternalFunction> functions;
};

std::mutex tableMutex;

std::unordered_map<const BSolver*, SolverRecords>& table() {
  static std::unordered_map<const BSolver*, SolverRecords> records;
  return records;
}

VnOptimizer* handleOf(BSolver* solver) { return reinterpret_cast<VnOptimizer*>(solver); }

// The trampolines copy the record before the call: the host may replace its
// log writer from inside it, which deletes the record.
void callHostCallback(BSolver* solver, VnCallbackType type, void* record) {
  const HostCallback host = *static_cast<const HostCallback*>(record);
  host.function(handleOf(solver), static_cast<::VnCallbackType>(type), host.userData);
}

void callHostLogWriter(BSolver* solver, const char* text, std::int32_t length, void* record) {
  const HostLogWriter host = *static_cast<const HostLogWriter*>(record);
  host.function(handleOf(solver), text, length, host.userData);
}

// The handles of the objects the model hands to an external function: the
// host reads the arguments (never changing them) and fills the array.
VnArguments* argumentsHandle(const BArguments* arguments) {
  return reinterpret_cast<VnArguments*>(const_cast<BArguments*>(arguments));
}
VnArray* arrayHandle(BArray* array) { return reinterpret_cast<VnArray*>(array); }

const HostExternalFunction& hostFunction(void* record) { return *static_cast<const HostExternalFunction*>(record); }

std::int64_t callHostIntFunction(BSolver* solver, const BArguments* arguments, void* record) {
  const HostExternalFunction& host = hostFunction(record);
  return host.intFunction(handleOf(solver), argumentsHandle(arguments), host.userData);
}

double callHostDoubleFunction(BSolver* solver, const BArguments* arguments, void* record) {
  const HostExternalFunction& host = hostFunction(record);
  return host.doubleFunction(handleOf(solver), argumentsHandle(arguments), host.userData);
}

void callHostGradient(BSolver* solver, const BArguments* arguments, BDoubleDynamicArray* gradient, void* record) {
  const HostExternalFunction& host = hostFunction(record);
  host.gradient(handleOf(solver), argumentsHandle(arguments), arrayHandle(gradient), host.userData);
}

void callHostIntArrayFunction(BSolver* solver, const BArguments* arguments, BIntDynamicArray* result, void* record) {
  const HostExternalFunction& host = hostFunction(record);
  host.intArrayFunction(handleOf(solver), argumentsHandle(arguments), arrayHandle(result), host.userData);
}

void callHostDoubleArrayFunction(BSolver* solver, const BArguments* arguments, BDoubleDynamicArray* result,
                                 void* record) {
  const HostExternalFunction& host = hostFunction(record);
  host.doubleArrayFunction(handleOf(solver), argumentsHandle(arguments), arrayHandle(result), host.userData);
}

// The trampoline `t` when the host gave a function, else null.
template <typename Trampoline, typename Host>
Trampoline* trampolineFor(Host host, Trampoline* t) {
  return host != nullptr ? t : nullptr;
}

// Runs `create` (a checked creation) with a new record holding `host`. The
// record joins the solver's records once the function exists and is
// dropped when the creation is refused. The solver's table entry is made
// first, so that nothing can fail between the creation and the adoption.
template <typename Create>
std::int32_t createWithRecord(BSolver* optimizer, const HostExternalFunction& host, Create create) {
  std::list<HostExternalFunction> pending{host};
  if (optimizer != nullptr) {
    std::lock_guard lock(tableMutex);
    table()[optimizer];
  }
  const std::int32_t expression = create(&pending.front());
  std::lock_guard lock(tableMutex);
  std::list<HostExternalFunction>& functions = table().find(optimizer)->second.functions;
  functions.splice(functions.end(), pending);
  return expression;
}

void eraseCallbackRecord(const BSolver& solver, const void* record) {
  std::lock_guard lock(tableMutex);
  table()[&solver].callbacks.remove_if([record](const HostCallback& r) { return &r == record; });
}

// Deletes the writer records that the solver's log output does not hold.
void keepHeldWriterRecord(const BSolver& solver) {
  const void* held = solver.logOutput().writerData;
  std::lock_guard lock(tableMutex);
  table()[&solver].writers.remove_if([held](const HostLogWriter& r) { return &r != held; });
}

}  // namespace

CallbackEntry& addHostCallback(BSolver& solver, VnCallbackType type, VnCallback function, void* userData) {
  HostCallback* record = nullptr;
  {
    std::lock_guard lock(tableMutex);
    record = &table()[&solver].callbacks.emplace_back(HostCallback{function, userData});
  }
  try {
    return solver.addCallback(type, &callHostCallback, record);
  } catch (...) {
    eraseCallbackRecord(solver, record);
    throw;
  }
}

bool removeHostCallback(BSolver& solver, VnCallbackType type, VnCallback function, bool matchUserData,
                        void* userData) {
  for (const CallbackEntry& entry : solver.callbacks()) {
    if (entry.type != type || entry.function != &callHostCallback) continue;
    const auto* record = static_cast<const HostCallback*>(entry.userData);
    if (record->function != function || (matchUserData && record->userData != userData)) continue;
    // Records are unique per registration: this removes exactly `entry`.
    void* const key = entry.userData;
    solver.removeCallback(type, &callHostCallback, key);
    eraseCallbackRecord(solver, key);
    return true;
  }
  return false;
}

void setHostLogWriter(BSolver& solver, VnLogWriter function, void* userData, std::int32_t colourMode) {
  HostLogWriter* record = nullptr;
  {
    std::lock_guard lock(tableMutex);
    record = &table()[&solver].writers.emplace_back(HostLogWriter{function, userData});
  }
  // The record also carries the user data of a null writer, for
  // vn_log_writer; the stream only calls a writer that is set.
  try {
    solver.setLogWriter(function != nullptr ? &callHostLogWriter : nullptr, record, colourMode);
  } catch (...) {
    keepHeldWriterRecord(solver);
    throw;
  }
  keepHeldWriterRecord(solver);
}

HostLogWriter hostLogWriter(const BSolver& solver) {
  const void* held = solver.logOutput().writerData;
  std::lock_guard lock(tableMutex);
  const auto it = table().find(&solver);
  if (it == table().end()) return {};
  for (const HostLogWriter& record : it->second.writers) {
    if (&record == held) return record;
  }
  return {};
}

std::int32_t createHostIntExternalFunction(BSolver* optimizer, VnIntExternalFunction function, void* userData) {
  HostExternalFunction host;
  host.intFunction = function;
  host.userData = userData;
  return createWithRecord(optimizer, host, [&](HostExternalFunction* record) {
    return apiCheckedCreateIntExternalFunction(optimizer, trampolineFor(function, &callHostIntFunction), record);
  });
}

std::int32_t createHostDoubleExternalFunction(BSolver* optimizer, VnDoubleExternalFunction function,
                                              void* userData) {
  HostExternalFunction host;
  host.doubleFunction = function;
  host.userData = userData;
  return createWithRecord(optimizer, host, [&](HostExternalFunction* record) {
    return apiCheckedCreateDoubleExternalFunction(optimizer, trampolineFor(function, &callHostDoubleFunction),
                                                  record);
  });
}

std::int32_t createHostDoubleExternalFunctionWithGradient(BSolver* optimizer, VnDoubleExternalFunction function,
                                                          VnDoubleGradientFunction gradient, void* userData) {
  HostExternalFunction host;
  host.doubleFunction = function;
  host.gradient = gradient;
  host.userData = userData;
  return createWithRecord(optimizer, host, [&](HostExternalFunction* record) {
    return apiCheckedCreateDoubleExternalFunctionWithGradient(
        optimizer, trampolineFor(function, &callHostDoubleFunction), trampolineFor(gradient, &callHostGradient),
        record);
  });
}

std::int32_t createHostIntArrayExternalFunction(BSolver* optimizer, VnIntArrayExternalFunction function,
                                                void* userData) {
  HostExternalFunction host;
  host.intArrayFunction = function;
  host.userData = userData;
  return createWithRecord(optimizer, host, [&](HostExternalFunction* record) {
    return apiCheckedCreateIntArrayExternalFunction(optimizer, trampolineFor(function, &callHostIntArrayFunction),
                                                    record);
  });
}

std::int32_t createHostDoubleArrayExternalFunction(BSolver* optimizer, VnDoubleArrayExternalFunction function,
                                                   void* userData) {
  HostExternalFunction host;
  host.doubleArrayFunction = function;
  host.userData = userData;
  return createWithRecord(optimizer, host, [&](HostExternalFunction* record) {
    return apiCheckedCreateDoubleArrayExternalFunction(
        optimizer, trampolineFor(function, &callHostDoubleArrayFunction), record);
  });
}

void deleteWithHostFunctions(BSolver* solver) noexcept {
  if (solver == nullptr) return;
  SolverRecords records;  // released after the solver, which may still use them
  {
    std::lock_guard lock(tableMutex);
    const auto it = table().find(solver);
    if (it != table().end()) {
      records = std::move(it->second);
      table().erase(it);
    }
  }
  delete solver;
}

}  // namespace vorlan
