// Filled in as the engine grows.
int main() { return 0; }
