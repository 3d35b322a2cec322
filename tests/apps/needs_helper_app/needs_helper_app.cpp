// Test application that imports helper_lib.dll (through its import library, so the loader must
// resolve it before run_code can be looked up). Returns the helper's value, 41.
extern "C" __declspec(dllimport) int helper_exit_code();

extern "C" __declspec(dllexport) int run_code(int, wchar_t **, const wchar_t *) { return helper_exit_code(); }
