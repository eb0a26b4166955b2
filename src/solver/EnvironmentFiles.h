// Where a solver finds the code that writes and reads environment files.
//
// The file formats live in a layer above the solver. The C interface plugs
// their save and load in here, once, before the first optimizer is created;
// BSolver::saveEnvironment and BSolver::loadEnvironment call whatever is
// installed. Until then both refuse with a FileError, so a solver built
// without the formats fails cleanly instead of writing nothing.
//
// The slots are written only by that registration and by the scoped
// overrides of the tests, while no save or load runs.
#pragma once

#include <functional>
#include <string>

namespace vorlan {

class BSolver;

// Writes (or reads) the solver's environment to (from) the file at `path`;
// `advancedFormats` carries the solver's "useAdvancedFormats".
using EnvironmentFileOperation = std::function<void(BSolver& solver, const std::string& path, bool advancedFormats)>;

// Installs both operations (empty: removes them).
void registerEnvironmentFiles(EnvironmentFileOperation save, EnvironmentFileOperation load);

// The installed operations; throw FileError "Saving an environment is not
// available: no file format is registered." (or "Loading ...") when empty.
void saveEnvironmentFile(BSolver& solver, const std::string& path, bool advancedFormats);
void loadEnvironmentFile(BSolver& solver, const std::string& path, bool advancedFormats);

// Replaces both operations for the lifetime of a scope and puts the
// previous ones back at its end.
class ScopedEnvironmentFiles {
public:
  ScopedEnvironmentFiles(EnvironmentFileOperation save, EnvironmentFileOperation load);
  ~ScopedEnvironmentFiles();
  ScopedEnvironmentFiles(const ScopedEnvironmentFiles&) = delete;
  ScopedEnvironmentFiles& operator=(const ScopedEnvironmentFiles&) = delete;

private:
  EnvironmentFileOperation previousSave_;
  EnvironmentFileOperation previousLoad_;
};

}  // namespace vorlan
