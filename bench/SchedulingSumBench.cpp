// Filled in as the aggregates grow.
