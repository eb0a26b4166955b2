% Resource-constrained project scheduling: tasks of fixed durations, each
% after its predecessors, under renewable resources of fixed capacities;
% minimise the latest end. The data gives, per task, the duration and the
% successors (1-based), and per resource and task the request.
include "cumulative.mzn";

int: tasks;
int: resources;
int: horizon;
array[1..tasks] of int: duration;
array[1..resources] of int: capacity;
array[1..resources, 1..tasks] of int: request;
array[1..tasks] of set of int: successors;

array[1..tasks] of var 0..horizon: start;
var 0..horizon: makespan;

constraint forall(j in 1..tasks)(start[j] + duration[j] <= makespan);
constraint forall(j in 1..tasks, k in successors[j])(start[j] + duration[j] <= start[k]);
constraint forall(r in 1..resources)(
  cumulative([start[j] | j in 1..tasks where request[r, j] > 0],
             [duration[j] | j in 1..tasks where request[r, j] > 0],
             [request[r, j] | j in 1..tasks where request[r, j] > 0],
             capacity[r]));

solve :: int_search(start, smallest, indomain_min) minimize makespan;

output ["makespan = \(makespan)\n"];
