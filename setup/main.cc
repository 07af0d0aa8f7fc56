// SETUP, the full-screen editor of the tester's configuration.
int main() { return 0; }
