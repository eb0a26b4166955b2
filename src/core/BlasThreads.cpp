/*
 * Asks an OpenBLAS found among the loaded libraries for one thread, unless the environment already
 * sets a count.
 */
#include "core/BlasThreads.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace vorlan {

void useOneBlasThreadUnlessChosen() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}) {
      // A variable set to an empty text also counts as chosen.
      if (std::getenv(name) != nullptr) return;
    }
    using SetThreads = void (*)(int);
    if (void* entry = dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) {
      reinterpret_cast<SetThreads>(entry)(1);
    }
  });
}

}  // namespace vorlan
