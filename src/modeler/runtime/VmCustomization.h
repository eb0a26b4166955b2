// What the machine asks of the optimizer side: turning a number into a model
// value for the link operator "<-", and applying a model statement
// (minimize, maximize, constraint) to a number. The modeler owns one
// customization, handed to it when its machine is set up; the optimizer
// module implements it, tests supply their own.
#pragma once

#include "modeler/runtime/Value.h"

#include <cstdint>

namespace vorlan {

class ModuleCompiler;
class VModeler;
class VModule;

// Statement codes of OP_MODIFY.
inline constexpr std::int32_t kStatementMinimize = 0;
inline constexpr std::int32_t kStatementMaximize = 1;
inline constexpr std::int32_t kStatementConstraint = 2;

class VmCustomization {
public:
  virtual ~VmCustomization();

  // A fixed number naming the kind of customization; the runner and the C
  // interface compare it with the optimizer customization's. Default 0.
  virtual std::int32_t identityCode() const noexcept;

  // Called once when the machine is set up, with the modeler that owns it.
  virtual void install(VModeler& modeler);

  // Module hook: called by the compiler once per module after its pragmas,
  // before its use statements and declarations; may declare read-only
  // globals in the module. Default: nothing.
  virtual void bindModule(VModule& module, ModuleCompiler& compiler);

  // Module hook of modules created empty by a host (VModeler::createModule,
  // no compilation): may declare the globals every program sees. Default:
  // nothing.
  virtual void prepareModule(VModule& module);

  // Link conversion of a number: true with the model value in `out` (carrying
  // no reference of its own), false to refuse.
  virtual bool linkInt(std::int64_t value, Value* out) = 0;
  virtual bool linkDouble(double value, Value* out) = 0;
  // A model statement on a number; false to refuse.
  virtual bool modifyInt(std::int64_t value, std::int32_t statement) = 0;
  virtual bool modifyDouble(double value, std::int32_t statement) = 0;
};

}  // namespace vorlan
