// A second DLL that needs_helper_app imports: loading that application succeeds only when the
// system finds this file in one of the directories the launcher allows.
extern "C" __declspec(dllexport) int helper_exit_code() { return 41; }
