// The translation unit that builds the application tests' precompiled
// header; the program itself does nothing.
int main() { return 0; }
