/*
 * Holds one process-wide factory that registration replaces and lookups return by reference.
 */
#include "presolve/graph/FloatsNlpRepairRegistry.h"

namespace vorlan {

namespace floats_nlp_repair_registry {

FloatsNlpRepairFactory& slot() {
  // Built on first use, so registering during static initialisation works too.
  static FloatsNlpRepairFactory factory;
  return factory;
}

}  // namespace floats_nlp_repair_registry

void registerFloatsNlpRepairFactory(FloatsNlpRepairFactory factory) {
  floats_nlp_repair_registry::slot() = std::move(factory);
}

const FloatsNlpRepairFactory& floatsNlpRepairFactory() noexcept { return floats_nlp_repair_registry::slot(); }

}  // namespace vorlan
