// The one unit of the targets that compile the precompiled prefix headers
// (cmake/BuildPrefix.h) which the libraries' and the test programs' units start from; the
// tests' is a program, with the test programs' flags, hence the main.
int main() { return 0; }
