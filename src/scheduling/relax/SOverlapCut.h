// A covering inequality over the tasks of one cumulative resource.
//
// From the heights (demands) of the tasks and the capacity alone,
// buildOverlapCut chooses one coefficient per task, 0, 1 or 2, and a limit,
// 1 or 2, such that at every time point the coefficients of the tasks
// running together add up to at most the limit. A task of coefficient 2 (a
// big task) can run with no other task of positive coefficient; no three
// tasks of coefficient 1 (medium tasks) fit together. The callers multiply
// the coefficients by the task lengths to get energy inequalities, so among
// the covers it can build the function prefers the one with the largest
// sum of coefficient x length x height.
//
// The tasks are sorted by height, tallest first: the tallest tasks that
// pairwise exceed the capacity are the candidates for coefficient 2, and
// the split between big and medium tasks is searched by moving the last
// big task down to the medium ones while that raises the score.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan::scheduling {

// lengths and heights: one entry per task (0 for a task left out). On true,
// coefficients is replaced by one entry per task and limit holds the
// right-hand side; on false coefficients is untouched and no cut holds.
// With three tasks or more limit is set to 2 even when no cut results. A
// negative height gives no cut and leaves both outputs alone: a task that
// frees capacity lets tasks run together whose heights alone exceed it.
// Throws SError when the two vectors differ in size.
bool buildOverlapCut(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights,
                     std::int64_t capacity, std::vector<std::int64_t>& coefficients, std::uint64_t& limit);

}  // namespace vorlan::scheduling
