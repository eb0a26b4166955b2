// The exception guard of the C interface and the per-thread last-error
// record it fills.
//
// No exception crosses the C boundary. Every export runs its body through
// `guard`: when the body throws, whatever it throws, the guard classifies the
// exception into the calling thread's LastErrorRecord, hands the record to
// the host's exception callback when one is installed, and returns the
// export's failure value. The host learns of the failure either through that
// callback or by polling vn_check_last_error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "vorlan/vorlan.h"

namespace vorlan {

// File name recorded with every error.
inline constexpr const char* kErrorFile = "src/api/entrypoint";

// Error codes of the record.
enum class ErrorCode : std::int32_t {
  Api = VN_ERROR_API,
  File = VN_ERROR_FILE,
  Model = VN_ERROR_MODEL,
  Interrupted = VN_ERROR_INTERRUPTED,
  Internal = VN_ERROR_INTERNAL,
  Modeler = VN_ERROR_MODELER,
  Cloud = VN_ERROR_CLOUD,
};

// One per thread, with no error pending when the thread starts. A recording
// overwrites every field and sets `pending`; vn_check_last_error and the
// exception callback clear it.
struct LastErrorRecord {
  std::int32_t code = 0;
  std::string message;
  std::string file;
  std::string function;  // name of the export whose guard recorded the error
  std::int32_t line = 0;
  void* data = nullptr;  // the data of an interruption, null otherwise
  bool pending = false;
};

// The calling thread's record.
LastErrorRecord& lastErrorRecord() noexcept;

// Fills the calling thread's record from the exception being handled; call
// only from inside a catch handler. `function` may be null (recorded as "").
//   ApiError 0, FileError 1, BuilderError 2, InterruptionError 3 with its
//   data, CloudError its own code, PreprocessorError, KernelError and every
//   other standard exception 6 with what(), anything else 6 with
//   "(Unknown error)".
void recordLastError(const char* function, std::int32_t line) noexcept;

// The code and message recordLastError records for `error` (a null pointer
// counts as an unknown error).
void classifyException(std::exception_ptr error, std::int32_t& code, std::string& message) noexcept;

// When an exception callback is installed: clears the pending flag of the
// calling thread's record and calls the callback with the record's fields.
// Nothing otherwise.
void fireExceptionCallback() noexcept;

// The process-wide exception callback pair (vn_set_exception_callback).
void setExceptionCallback(VnExceptionCallback callback, void* userData) noexcept;

// Copies the record into `error` when not null, clears the pending flag and
// returns its former value (vn_check_last_error).
bool checkLastError(VnLastError* error) noexcept;

// Runs `body`; when it throws, records the failure under `function` and
// `line`, fires the exception callback once the handler is left, and
// returns `failure`.
template <typename Body>
std::invoke_result_t<Body&> guard(const char* function, std::int32_t line, std::invoke_result_t<Body&> failure,
                                  Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    recordLastError(function, line);
  }
  fireExceptionCallback();  // after the handler: the exception object is gone
  return failure;
}

// The same for bodies without a result.
template <typename Body>
void guard(const char* function, std::int32_t line, Body&& body) noexcept {
  try {
    body();
    return;
  } catch (...) {
    recordLastError(function, line);
  }
  fireExceptionCallback();
}

}  // namespace vorlan

// An export's whole body: the expression (which may contain commas) run
// under the guard with the export's name and this line; `failure` is
// returned when it throws.
#define VN_GUARDED(failure, ...) ::vorlan::guard(__func__, __LINE__, failure, [&] { return __VA_ARGS__; })
#define VN_GUARDED_VOID(...) ::vorlan::guard(__func__, __LINE__, [&] { __VA_ARGS__; })
