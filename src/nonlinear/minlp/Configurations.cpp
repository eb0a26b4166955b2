/*
 * Answers every admission question with false and returns null from every factory and from the
 * conversion, so callers must test the pointer before use; the conversion takes its argument by
 * value and thus destroys the configuration handed in.
 */
#include "nonlinear/minlp/Configurations.h"

namespace vorlan {

bool admitsMipConfiguration(const ConfigurationSources&) { return false; }
bool admitsLinearConfiguration(const ConfigurationSources&) { return false; }
bool admitsQuadraticConfiguration(const ConfigurationSources&) { return false; }

std::unique_ptr<Configuration> makeMipConfiguration(const ConfigurationSources&, bool& skip) {
  skip = false;
  return nullptr;
}
std::unique_ptr<MinlpConfiguration> makeLinearConfiguration(const ConfigurationSources&) { return nullptr; }
std::unique_ptr<MinlpConfiguration> makeQuadraticConfiguration(const ConfigurationSources&) { return nullptr; }
std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration>) { return nullptr; }

}  // namespace vorlan
