// The dive: from the root state, a selector hands out decisions and an
// executor applies them until none is left or the model fails. A complete
// state is compared with the task's solution store and stored.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {
class SModel;
class SSolution;
}  // namespace vorlan

namespace vorlan::scheduling {

class SExecutor;
class SSearch;
class SSelector;

// The aspect of a variable named by a guide key or a landscape item.
enum class SVarAspect : std::uint8_t { Presence = 0, Value = 1, Start = 2, End = 3, Length = 4, Unknown = 5 };
// "presence", "value", "start", "end", "length", "unknown"; empty above 5.
const char* varAspectName(std::uint8_t code) noexcept;

struct SDiveContext {
  SModel* model = nullptr;
  // The owning search, for the dive lines; may be null.
  SSearch* search = nullptr;
  // What the last dive gained (0 unless it improved the store).
  double gain = 0.0;
  // Update the objective cut and report improvements.
  std::uint8_t cut = 1;
};

enum class SDiveResult : std::uint8_t { rootConflict = 0, improved = 1, equivalent = 2, noSolution = 3, stopped = 4 };

// One dive under downward rounding. store may be null.
SDiveResult runDive(SDiveContext& context, SSelector& selector, SExecutor& executor, SSolution* store,
                    bool propagateFirst);
// The dive line of kind 1 (improved), 2 (equivalent) or 3 (no solution).
std::string diveMessage(const SDiveContext& context, int kind, const SSelector& selector);
// What a dive tells the status of the search that made it: a root conflict
// proves the search space exhausted, an improvement stored a better
// solution; the other results change nothing.
void noteDiveResult(SSearch& search, SDiveResult result) noexcept;

}  // namespace vorlan::scheduling
