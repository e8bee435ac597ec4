// Stands in for gpu_detect in the launch tests: ends at once with a status of its own.
int main() { return 7; }
