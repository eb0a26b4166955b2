#include "api/EngineRegistration.h"

#include <mutex>

#include "blackbox/BbEnvironment.h"
#include "io/FileFormats.h"
#include "localsearch/LsEnvironment.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/NlpEnvironment.h"
#include "presolve/Preprocessor.h"
#include "routing/VrpEnvironment.h"
#include "scheduling/SchedulingEnvironment.h"

namespace vorlan {

void registerEngines() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPreprocessor();
    registerBbEnvironment();
    registerSchedulingEnvironment();
    registerMinlpEnvironment();
    registerNlpEnvironment();
    registerVrpEnvironment();
    registerLsEnvironment();
    registerFileFormats();
  });
}

}  // namespace vorlan
