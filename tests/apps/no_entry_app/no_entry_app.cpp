// Test application without the run_code export: the launcher must refuse it by name. It exports
// another function so that it is a normal DLL with an export table.
extern "C" __declspec(dllexport) int run_something_else(int argc, wchar_t **, const wchar_t *) { return argc; }
