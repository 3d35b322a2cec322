// The message catalogue: every text the launcher can print, exactly as it is printed.
// Plain lines go to standard output, system-error and formatted lines to standard error; all
// end the process (report.h says how).
#pragma once

// Plain lines (exit_with_message).
#define MSG_NO_PAYLOAD_HEADER "Error, couldn't find attached data header."
#define MSG_NO_MEMORY "Error, couldn't allocate memory."
#define MSG_DECODE_FAILED "Error, couldn't decode attached data."
#define MSG_HANDLER_NOT_REGISTERED "Error, failed to register signal handler."
#define MSG_NO_ENTRY_POINT "Error, DLL entry point not found."

// System-error lines (exit_with_system_error).
#define MSG_LOAD_DLL_FAILED "Error, load DLL."
#define MSG_UNPACK_FAILED "Error, couldn't unpack file to target path."
#define MSG_LAUNCH_FAILED "Error, couldn't launch child"

// Formatted lines, one "%ls" each.
#define MSG_OPEN_FOR_WRITING_FAILED "Error, failed to open '%ls' for writing.\n"
#define MSG_EXPAND_FAILED "Error, couldn't runtime expand spec '%ls'.\n"

// Child instance whose archive has no first entry: there is no application DLL to start, and
// starting another instance would only meet the same archive.
#define MSG_NO_APPLICATION_DLL "Error, attached data holds no application DLL."
// CommandLineToArgvW failed: the child's command line cannot be rebuilt faithfully.
#define MSG_SPLIT_COMMAND_LINE_FAILED "Error, couldn't split the command line"
// A parent instance inside the environment of eight others: an instance that cannot confirm its
// parent (a debugger, a security product refusing the process query) would otherwise unpack
// and start itself again without end.
#define MSG_NESTED_TOO_DEEPLY "Error, launcher instances nested too deeply."
