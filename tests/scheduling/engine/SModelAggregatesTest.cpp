// Filled in as the expressions grow.
