// The customization that binds the modeling language to the optimizer
// module "vorlan": the globals print, println and map; the link operator
// "<-" and the model statements on numbers, maps, ranges and functions; the
// optimizer-aware map index; the modeling functions each new module sees by
// its modeling-set version, and the deprecated functions of a module whose
// pragmas include "usedeprecated".
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {

class VorlanModule;

class VorlanCustomization final : public VmCustomization {
public:
  VorlanCustomization() noexcept;
  ~VorlanCustomization() override;  // releases the module

  // What identityCode() answers.
  static constexpr std::int32_t kIdentityCode = 68769;
  std::int32_t identityCode() const noexcept override;

  // Fetches the module "vorlan", replaces the Map, Range and UserFunction
  // operations, declares print, println and map in the core module.
  void install(VModeler& modeler) override;
  // Both module hooks declare print, println and map, then the modeling
  // functions up to the module's modeling-set version, then (under the
  // pragma "usedeprecated") the deprecated functions.
  void bindModule(VModule& module, ModuleCompiler& compiler) override;
  void prepareModule(VModule& module) override;

  // A constant of the active optimizer's model.
  bool linkInt(std::int64_t value, Value* out) override;
  bool linkDouble(double value, Value* out) override;
  // The constant as an objective (0 minimize, 1 maximize) or constraint (2).
  bool modifyInt(std::int64_t value, std::int32_t statement) override;
  bool modifyDouble(double value, std::int32_t statement) override;

  VorlanModule& module() const noexcept { return *module_; }

private:
  VorlanModule* module_ = nullptr;  // counted once installed
};

}  // namespace vorlan
