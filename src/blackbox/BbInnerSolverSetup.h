// Parameter policy of the inner solvers of the black-box optimizer.
//
// New points are proposed by solving small inner models (the surrogate
// model, its constraints) with a full solver object of their own. That inner
// solver is silent, never runs the routing, scheduling or black-box engines
// (an inner model has no structure for them, and a black-box engine inside
// would recurse), inherits the outer time limit and final-check setting, and
// gets its engines and limits from the inner model's shape: a small model
// with one objective and no constraint goes to the one engine that suits it
// (NLP for float decisions, the MINLP tree for integer ones), a constrained
// or multi-objective one to the local search and NLP, a large one to every
// engine. The reproducibility setting replaces that choice with a fixed
// engine and a fixed iteration budget, so that runs with a time limit give
// the same proposals.
//
// Every value is written by name into the inner parameters and read by name
// from the outer ones; an unknown name or a value the inner parameters refuse
// raises their own error.
#pragma once

namespace vorlan {

class BAttributes;
class BModel;

// The set-up every inner solver starts from: "verbosity" 0 and "vrp",
// "scheduling", "bb" 0; with `outer`, also "finalCheckEnabled" from the
// outer "internalFinalCheckEnabled", and "timeLimit",
// "bbInnerSolverChoiceForReproducibility" and
// "bbMaxIterForReproducibleSolver" copied from the outer values.
void applyBaseSetup(BAttributes& inner, const BAttributes* outer = nullptr);

// The base set-up with `outer`, then the engines and limits chosen from the
// reproducibility choice read back from `inner` or, when it is 0, from the
// shape of `innerModel` (its objectives and constraints already added).
void configureInner(BAttributes& inner, const BAttributes& outer, const BModel& innerModel);

}  // namespace vorlan
