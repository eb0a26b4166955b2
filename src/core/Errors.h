// The library's own exception types.
//
// Every failure inside the library is one of these exceptions (or a standard
// one); none crosses the C boundary, where the exception guard turns it into
// the thread's last-error record. Header-only, in the lowest layer, so that
// every layer can throw them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vorlan {

// Base of the library's exceptions: one owned message returned by what().
class VorlanError : public std::exception {
public:
  explicit VorlanError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

// Misuse of the C interface: a null argument, a bad state, a refused value.
class ApiError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Model-building errors: unknown operators, operand rules, limits.
class BuilderError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Model, environment and solution readers and writers.
class FileError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Failures inside the presolve.
class PreprocessorError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Failures inside the local-search kernel.
class KernelError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Remote solving. `code` is 8 unless the remote service sent another one.
class CloudError : public VorlanError {
public:
  static constexpr std::int32_t kDefaultCode = 8;

  explicit CloudError(std::string message, std::int32_t code = kDefaultCode)
      : VorlanError(std::move(message)), code_(code) {}
  std::int32_t code() const noexcept { return code_; }

private:
  std::int32_t code_;
};

// A library that an engine builds on failed one of its own internal checks
// (an assertion of the LP/MIP library, contained by its facade): the
// engine cannot go on with that library, but the fault is neither the
// model's nor the host's. It ends that engine's task alone; the solve goes
// on with the other tasks.
class DependencyFailure : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// Ends a solve after the host called vn_interrupt from inside host code.
// `data` is the opaque value the host passed along with its message.
class InterruptionError : public VorlanError {
public:
  InterruptionError(std::string message, void* data)
      : VorlanError(std::move(message)), data_(data) {}
  void* data() const noexcept { return data_; }

private:
  void* data_;
};

}  // namespace vorlan
