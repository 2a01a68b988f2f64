/* Builds and runs only where 32-bit x86 programs can run. */
int main(void) { return sizeof(void*) == 4 ? 0 : 1; }
