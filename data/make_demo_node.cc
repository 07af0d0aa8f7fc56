// STUB: writes the demo node. To be replaced.
int main() { return 0; }
