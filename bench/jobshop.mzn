% Job-shop: each job visits its machines in the given order; a machine runs
% one operation at a time; minimise the latest end. The data gives, per job
% and step, the machine (0-based) and the duration.
include "disjunctive.mzn";

int: jobs;
int: steps;
array[1..jobs, 1..steps] of int: machine;
array[1..jobs, 1..steps] of int: duration;

int: horizon = sum(j in 1..jobs, k in 1..steps)(duration[j, k]);
array[1..jobs, 1..steps] of var 0..horizon: start;
var 0..horizon: makespan;

constraint forall(j in 1..jobs, k in 1..steps - 1)(start[j, k] + duration[j, k] <= start[j, k + 1]);
constraint forall(j in 1..jobs)(start[j, steps] + duration[j, steps] <= makespan);
constraint forall(m in 0..steps - 1)(
  disjunctive([start[j, k] | j in 1..jobs, k in 1..steps where machine[j, k] = m],
              [duration[j, k] | j in 1..jobs, k in 1..steps where machine[j, k] = m]));

solve :: int_search([start[j, k] | j in 1..jobs, k in 1..steps], smallest, indomain_min) minimize makespan;

output ["makespan = \(makespan)\n"];
