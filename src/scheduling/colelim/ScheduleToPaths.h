// A schedule as decision-diagram paths.
//
// The column-elimination search can hand a known schedule to a flow solver
// as its start: per resource, the jobs of the schedule in sequence order
// with their end times. SchedulingDecisionDiagram::pathsFromSequences turns
// these lists into one root-to-terminal path per resource (amount 1 each):
// the open arc of the resource, one job arc per job (out of a node, the
// first arc with the job's label whose target's completion window holds the
// job's end: after splits several arcs carry the same job), the close arc
// and the terminal arc, each the first matching arc in the graph's out-arc
// order.
//
// A schedule the diagram does not hold (no matching arc at some step) gives
// no paths at all: the conversion fails and the record is left empty, so
// that no flow solver is started from a path the diagram does not have.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan::scheduling {

// One job of a resource's sequence and the end of its interval.
struct ScheduledJob {
  std::int32_t job = 0;
  std::int64_t end = 0;
};

// By resource: its jobs in sequence order.
using ResourceSequences = std::vector<std::vector<ScheduledJob>>;

}  // namespace vorlan::scheduling
