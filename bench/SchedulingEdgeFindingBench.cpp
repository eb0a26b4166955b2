// Filled in as the propagators grow.
