// The checked operations that only the C interface has: creating and
// deleting an optimizer (which registers the engines and owns the records
// of the host's callbacks) and the host's model listener.
//
// Same conventions as solver/checked/CheckedOperations.h.
#pragma once

#include "vorlan/vorlan.h"

namespace vorlan {

class BSolver;

// A new solver. The configuration is the file named by the environment
// variable VORLAN_CONFIG (none when it is unset or empty); when it configures
// remote solving (CLOUD_SERVER, CLOUD_KEY or CLOUD_SECRET) the solver is a
// remote solver, connected with its session open, otherwise a local one
// with the configuration's default parameters. A configuration file that
// cannot be read or parsed, bad remote settings and a failed connection are
// raised: no optimizer is made then.
BSolver* apiCheckedCreateOptimizer();
// Destroys the solver with everything it owns, the records of the host's
// callbacks and log writer included; null does nothing. Refused (ApiError)
// while the solver is inside a call of its own (BSolver::insideOwnCall):
// from one of its callbacks or its log writer.
void apiCheckedDeleteOptimizer(BSolver* optimizer);

// optimizer-null only, any state. Copies the callbacks (none for a null
// listener) and the user data into the model, replacing the previous
// listener. The model calls them through their own type.
void apiCheckedSetModelListener(BSolver* optimizer, const VnModelListener* listener, void* userData);

}  // namespace vorlan
