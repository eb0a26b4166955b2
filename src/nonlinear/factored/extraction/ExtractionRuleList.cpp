// The one list of the extraction rule families: each family registers its
// rules into the table by an explicit call, so that no rule depends on
// static initialisation surviving the link of a static library.
#include "nonlinear/factored/extraction/ModelExtractor.h"

namespace vorlan {

const ExtractionRules& standardExtractionRules() {
  static const ExtractionRules rules = [] {
    ExtractionRules table;
    registerOperatorExtractionRules(table);
    registerLogicalExtractionRules(table);
    return table;
  }();
  return rules;
}

}  // namespace vorlan
