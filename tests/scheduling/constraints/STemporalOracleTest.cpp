// Filled in as the engine core grows.
namespace vorlan {}  // namespace vorlan
