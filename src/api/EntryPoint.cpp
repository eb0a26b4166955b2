// The exported C functions of the optimizer interface.
#include "vorlan/vorlan.h"

namespace {
constexpr int kVersionCode = 150;
}  // namespace

extern "C" VN_API int vn_version_code(void) { return kVersionCode; }
