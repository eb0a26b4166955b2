// Helpers of the tests of the checked operations behind the exports: the
// message an operation is refused with. The state messages it is compared
// with are those of SolveTestSupport.h.
#pragma once

#include <functional>
#include <string>

#include "api/SolveTestSupport.h"
#include "core/Errors.h"

namespace vorlan::test {

// The message of the `Error` that `f` throws; "" when it throws none.
template <typename Error = ApiError>
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace vorlan::test
