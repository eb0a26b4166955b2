#include "api/HostCallbacks.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vorlan {

namespace {

struct HostCallback {
  VnCallback function;
  void* userData;
};

// The records of one solver. List nodes keep their addresses, which the
// solver holds as user data. `writers` holds the record the solver's log
// output points at, and briefly its predecessor while it is replaced.
struct SolverRecords {
  std::list<HostCallback> callbacks;
  std::list<HostLogWriter> writers;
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
