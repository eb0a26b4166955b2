/*
 * Keeps one process-wide pair of save and load operations: registration overwrites it, the two
 * file calls test their slot before calling it, and a scope object swaps the pair out and back. No
 * lock guards the slots.
 */
#include "solver/EnvironmentFiles.h"

#include <utility>

#include "core/Errors.h"

namespace vorlan {

namespace {

struct Slots {
  EnvironmentFileOperation save;
  EnvironmentFileOperation load;
};

Slots& slots() noexcept {
  static Slots instance;
  return instance;
}

}  // namespace

void registerEnvironmentFiles(EnvironmentFileOperation save, EnvironmentFileOperation load) {
  slots().save = std::move(save);
  slots().load = std::move(load);
}

void saveEnvironmentFile(BSolver& solver, const std::string& path, bool advancedFormats) {
  if (!slots().save) throw FileError("Saving an environment is not available: no file format is registered.");
  slots().save(solver, path, advancedFormats);
}

void loadEnvironmentFile(BSolver& solver, const std::string& path, bool advancedFormats) {
  if (!slots().load) throw FileError("Loading an environment is not available: no file format is registered.");
  slots().load(solver, path, advancedFormats);
}

ScopedEnvironmentFiles::ScopedEnvironmentFiles(EnvironmentFileOperation save, EnvironmentFileOperation load)
    : previousSave_(std::exchange(slots().save, std::move(save))),
      previousLoad_(std::exchange(slots().load, std::move(load))) {}

// Puts back what the constructor took out, even an empty operation, so nested scopes must end in
// the reverse of the order in which they began.
ScopedEnvironmentFiles::~ScopedEnvironmentFiles() {
  slots().save = std::move(previousSave_);
  slots().load = std::move(previousLoad_);
}

}  // namespace vorlan
