/*
 * Fills the solver's engine registry and supplies the minimal-subset search that one of its
 * entries needs. registerEngines runs the registrations under a once flag, and the solver later
 * reaches the engines through what was registered. For a deep inconsistency analysis the
 * registered finder wraps the solver's property in an adapter, hands that to the extractor and
 * returns the subset found.
 */
#include "api/EngineRegistration.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "algorithms/MinimalSubset.h"
#include "blackbox/BbEnvironment.h"
#include "io/BinaryWriter.h"
#include "io/FileFormats.h"
#include "localsearch/LsEnvironment.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/NlpEnvironment.h"
#include "nonlinear/dff/DffDump.h"
#include "nonlinear/floatsrepair/IpmFloatsRepair.h"
#include "presolve/Preprocessor.h"
#include "presolve/inconsistency/InconsistencySearch.h"
#include "routing/VrpEnvironment.h"
#include "scheduling/SchedulingEnvironment.h"
#include "solver/local/EngineRegistry.h"

namespace vorlan {

namespace {

// The deep inconsistency analysis's property as the extractor sees it.
class SubsetPropertyAdapter final : public MinimalSubsetExtractor::Property {
public:
  explicit SubsetPropertyAdapter(const SubsetProperty& property)
      : MinimalSubsetExtractor::Property(property.count), property_(property) {}
  std::int64_t group(std::int64_t element) const override { return property_.group(element); }
  bool holds(const std::vector<std::int64_t>& subset) override { return property_.holds(subset); }

private:
  // Held by reference: the caller's property must outlive the adapter, as it does in
  // adelMinimalSubset, where both last until extract returns.
  const SubsetProperty& property_;
};

// Silent, with the fixed seed 1, so that a core is the same from run to run.
std::vector<std::int64_t> adelMinimalSubset(const SubsetProperty& property) {
  SubsetPropertyAdapter adapter(property);
  MinimalSubsetExtractorADEL extractor(&adapter, 0, 1);
  return extractor.extract();
}

}  // namespace

void registerEngines() {
  static std::once_flag once;
  // Threads that arrive during the first run wait until it ends. If a registration throws, the
  // flag stays unset and the next call runs the whole list again.
  std::call_once(once, [] {
    registerPreprocessor();
    registerBbEnvironment();
    registerSchedulingEnvironment();
    registerMinlpEnvironment();
    registerNlpEnvironment();
    registerIpmFloatsRepair();
    registerVrpEnvironment();
    registerLsEnvironment();
    registerFileFormats();
    // The explicit return type turns the unique_ptr to BinaryWriter into one to its base class.
    registerDffDumpWriter([](std::ostream& out, std::int32_t version) -> std::unique_ptr<CVMWriter> {
      return std::make_unique<BinaryWriter>(out, version);
    });
    registerInconsistencySearchFactory(createInconsistencySearch);
    registerMinimalSubsetFinder(adelMinimalSubset);
  });
}

}  // namespace vorlan
