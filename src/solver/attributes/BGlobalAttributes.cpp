#include "solver/attributes/BGlobalAttributes.h"

#include <cstdio>

namespace vorlan {

namespace {

std::function<std::string()> constantText(std::string text) {
  return [text = std::move(text)] { return text; };
}

std::function<std::int32_t()> constantInt(std::int32_t value) {
  return [value] { return value; };
}

}  // namespace

BGlobalAttributes& BGlobalAttributes::instance() {
  static BGlobalAttributes globals;
  return globals;
}

std::string BGlobalAttributes::versionText() {
  char date[16];
  std::snprintf(date, sizeof date, "%08d", static_cast<int>(kBuildDate));
  return std::to_string(kMajorVersion) + "." + std::to_string(kMinorVersion) + "." + date + "-" + kPlatform;
}

BGlobalAttributes::BGlobalAttributes() : BFunctionalAttributes(nullptr) {
  // No setters: every attribute is read-only.
  define<std::string>("info", constantText("Vorlan Optimizer " + versionText() +
                                           "\nMathematical optimization engine: modeling, presolve and hybrid "
                                           "search in one library."));
  define<std::string>("version", constantText(versionText()));
  define<std::int32_t>("majorVersion", constantInt(kMajorVersion));
  define<std::int32_t>("minorVersion", constantInt(kMinorVersion));
  define<std::int32_t>("buildDate", constantInt(kBuildDate));
  define<std::string>("platform", constantText(kPlatform));
  define<std::string>("copyright", constantText("Copyright (c) 2026 the Vorlan developers.\nAll rights reserved."));
}

}  // namespace vorlan
