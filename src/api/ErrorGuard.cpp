#include "api/ErrorGuard.h"

#include <atomic>
#include <exception>

#include "blackbox/BbFunction.h"
#include "core/Errors.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The exception callback pair. Each half is atomic so that a host replacing
// the pair while another thread fails is no data race; hosts set it before
// they call the library from several threads, so the two halves agree.
std::atomic<VnExceptionCallback> exceptionCallback{nullptr};
std::atomic<void*> exceptionUserData{nullptr};

// What the record gets from one exception.
struct Classification {
  std::int32_t code = 0;
  std::string message;
  void* data = nullptr;  // the data of an interruption
};

void setFromException(Classification& result, ErrorCode code, const std::exception& e) {
  result.code = static_cast<std::int32_t>(code);
  result.message = e.what();
}

// Rethrows the exception being handled and classifies it.
void classifyCurrentException(Classification& result) {
  try {
    throw;
  } catch (const UncaughtModelerError& e) {
    // A library error that passed through the program keeps its code (and an
    // interruption its data); the message is the program's full text, its
    // stack trace included.
    const auto& exception = *static_cast<const VException*>(e.exception());
    if (exception.nativeException()) {
      try {
        std::rethrow_exception(exception.nativeException());
      } catch (...) {
        classifyCurrentException(result);
      }
    } else {
      result.code = static_cast<std::int32_t>(ErrorCode::Modeler);
    }
    const RefPtr<VString> text(exception.text());
    result.message = std::string(text->view());
  } catch (const ApiError& e) {
    setFromException(result, ErrorCode::Api, e);
  } catch (const BuilderError& e) {
    setFromException(result, ErrorCode::Model, e);
  } catch (const FileError& e) {
    setFromException(result, ErrorCode::File, e);
  } catch (const PreprocessorError& e) {
    setFromException(result, ErrorCode::Internal, e);
  } catch (const InterruptionError& e) {
    setFromException(result, ErrorCode::Interrupted, e);
    result.data = e.data();
  } catch (const KernelError& e) {
    setFromException(result, ErrorCode::Internal, e);
  } catch (const CloudError& e) {
    result.code = e.code();
    result.message = e.what();
  } catch (const BbError& e) {
    // What the host's function returned failed its settings (NaN, bounds,
    // number of values): a fault of the model, as the interface documents.
    setFromException(result, ErrorCode::Model, e);
  } catch (const std::exception& e) {
    setFromException(result, ErrorCode::Internal, e);
  } catch (...) {
    result.code = static_cast<std::int32_t>(ErrorCode::Internal);
    result.message = "(Unknown error)";
  }
}

// Classifies the exception being handled; out of memory while copying the
// texts gives an internal error without a text rather than an escape.
Classification classifyCurrent() noexcept {
  Classification result;
  try {
    classifyCurrentException(result);
  } catch (...) {
    result.code = static_cast<std::int32_t>(ErrorCode::Internal);
    result.message.clear();
    result.data = nullptr;
  }
  return result;
}

}  // namespace

LastErrorRecord& lastErrorRecord() noexcept {
  static thread_local LastErrorRecord record;
  return record;
}

void recordLastError(const char* function, std::int32_t line) noexcept {
  LastErrorRecord& record = lastErrorRecord();
  record.line = line;
  record.pending = true;
  Classification result = classifyCurrent();
  record.code = result.code;
  record.data = result.data;
  try {
    record.file = kErrorFile;
    record.function = function != nullptr ? function : "";
    record.message = std::move(result.message);
  } catch (...) {
    // Out of memory while copying the texts: keep a record without them
    // rather than let anything escape the guard.
    record.code = static_cast<std::int32_t>(ErrorCode::Internal);
    record.message.clear();
    record.data = nullptr;
  }
}

void classifyException(std::exception_ptr error, std::int32_t& code, std::string& message) noexcept {
  Classification result;
  if (error == nullptr) {
    result.code = static_cast<std::int32_t>(ErrorCode::Internal);
    try {
      result.message = "(Unknown error)";
    } catch (...) {
      // no memory for the text: the code alone
    }
  } else {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      result = classifyCurrent();
    }
  }
  code = result.code;
  message.swap(result.message);
}

void fireExceptionCallback() noexcept {
  const VnExceptionCallback callback = exceptionCallback.load();
  if (callback == nullptr) return;
  LastErrorRecord& record = lastErrorRecord();
  record.pending = false;
  // The callback gets a copy: a failing call made from inside the callback
  // records a new error, which must not free the texts it is reading.
  try {
    const LastErrorRecord copy = record;
    callback(copy.code, copy.message.c_str(), copy.file.c_str(), copy.function.c_str(), copy.line, copy.data,
             exceptionUserData.load());
  } catch (...) {
    // No memory for the copy, or a callback that threw (a C++ host): nothing
    // may leave the guard. The error stays readable through
    // vn_check_last_error.
    record.pending = true;
  }
}

void setExceptionCallback(VnExceptionCallback callback, void* userData) noexcept {
  exceptionUserData.store(userData);
  exceptionCallback.store(callback);
}

bool checkLastError(VnLastError* error) noexcept {
  LastErrorRecord& record = lastErrorRecord();
  if (error != nullptr) {
    error->code = record.code;
    error->message = record.message.c_str();
    error->file = record.file.c_str();
    error->function = record.function.c_str();
    error->line = record.line;
    error->data = record.data;
  }
  const bool pending = record.pending;
  record.pending = false;
  return pending;
}

}  // namespace vorlan
