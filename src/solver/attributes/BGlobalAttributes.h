// The process-wide facts about the library: banner, version numbers, build
// date, platform and copyright notice. Read-only attributes without owner,
// so hosts read them in any state, with or without a solver.
#pragma once

#include <cstdint>
#include <string>

#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {

// The version facts; "version" joins them as major.minor.buildDate-platform.
inline constexpr std::int32_t kMajorVersion = 15;
inline constexpr std::int32_t kMinorVersion = 0;
inline constexpr std::int32_t kBuildDate = 20261008;  // yyyymmdd
inline constexpr const char* kPlatform = "Linux64";

class BGlobalAttributes final : public BFunctionalAttributes {
public:
  // The one instance, built on first use and never changed afterwards.
  static BGlobalAttributes& instance();

  // "15.0.20261008-Linux64".
  static std::string versionText();

private:
  BGlobalAttributes();
};

}  // namespace vorlan
