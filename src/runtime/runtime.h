// The launcher's own run time: what the image needs of a C run time, and nothing else.
// The image links no C run time (it would import msvcrt.dll), so start-up, the argument vector,
// text-mode standard streams, formatting, single-character conversions and the heap live here.
// Everything is plain functions over process-wide state; nothing throws and nothing allocates
// behind the caller's back except rt_alloc (and the C names over it).
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---- start-up (start.cpp; the two variables live in command_line.cpp) --------------------
// The argument vector parsed from GetCommandLineW by rt_parse_command_line at start-up,
// with a null pointer after the last element. Valid for the life of the process. Test
// executables have no zelbar_start: there the vector is 0 and null until a test sets it.
extern int rt_argc;
extern wchar_t **rt_argv;

// Splits a command line by the rules of the Microsoft C run time (2008 and later):
// only space and tab separate; 2n backslashes before a quote give n backslashes and toggle
// quoting, 2n+1 give n and a literal quote; "" inside quotes is a literal quote; argv[0] runs to
// the next white space or, when it begins with a quote, to the next quote, with no escapes.
// (Precisely, as that run time has it: in argv[0] every quote toggles quoting and is dropped,
// and the name ends at the first space or tab outside quotes, so "a b"c gives `a bc`.)
// An empty line gives one empty argument; white space before argv[0] gives an empty argv[0].
// No wildcard expansion. `text` receives the arguments back to back, each NUL-terminated, and
// must hold wcslen(line) + 1 units; `argv` receives the pointers and a terminating null and
// must hold rt_count_arguments(line) + 1 entries. Returns the argument count.
int rt_count_arguments(const wchar_t *line);
int rt_parse_command_line(const wchar_t *line, wchar_t *text, wchar_t **argv);
// The rest of the line after argv[0] and the spaces and tabs behind it: where argv[1] begins.
// This is what start-up passes to wWinMain as its command line.
const wchar_t *rt_skip_program_name(const wchar_t *line);

// ---- process end (exit.cpp) --------------------------------------------------------------
// Normal exit: flushes standard output, then ends the process with `code` (all 32 bits).
[[noreturn]] void rt_exit(int code);
// Abnormal end: no message, no flush of buffered output, no exit processing. The status is 3,
// the one the Microsoft C run time's abort() leaves, so callers that know that run time see
// the familiar value.
enum { RT_ABORT_EXIT_CODE = 3 };
[[noreturn]] void rt_abort();

// ---- standard streams (stdio.cpp) --------------------------------------------------------
// Both streams are in text mode: every "\n" reaches the handle as "\r\n". Standard output is
// buffered and flushed by rt_exit (and when its buffer fills); standard error is unbuffered.
// Write failures are not reported: a message to an unconnected stream is lost.
enum rt_stream { RT_STDOUT = 1, RT_STDERR = 2 };
void rt_write(rt_stream stream, const char *bytes, size_t count);
void rt_fputs(rt_stream stream, const char *text);
void rt_flush_stdout();
// printf-style output; the directives are those of rt_vformat.
void rt_fprintf(rt_stream stream, const char *format, ...);

// ---- formatting (format.cpp) -------------------------------------------------------------
// A snprintf for the directives the launcher uses: %s, %ls (UTF-16, written as UTF-8, with
// U+FFFD for an unpaired surrogate), %d, %ld, %lld, %u, %lu, %llu, %x, %lx, %llx, %c, %%, with
// the flags "-" and "0" and a decimal width (%06ld). `long` is 32 bits, as on Windows.
// Writes at most capacity - 1 bytes and a terminating zero (nothing when capacity is 0) and
// returns the length the whole result needs, without the terminator, like snprintf.
// Details where snprintf implementations differ: "0" pads numbers only; the width counts
// bytes (of UTF-8 for %ls); a null %s or %ls prints "(null)"; any other directive is copied
// to the output as it stands.
int rt_vformat(char *buffer, size_t capacity, const char *format, va_list args);
int rt_format(char *buffer, size_t capacity, const char *format, ...);

// ---- conversions and classification (convert.cpp) ----------------------------------------
// mbtowc in the "C" locale: one byte to the UTF-16 unit of the same value (0xE9 gives U+00E9,
// as the Microsoft run time has it; `out` may be null). Returns 1 for a non-zero byte, 0 for
// the zero byte, -1 when the byte does not convert (never, in this locale).
int rt_mbtowc(wchar_t *out, char byte);
// iswdigit: true for '0'..'9' only.
bool rt_iswdigit(wchar_t c);
// _wcsicmp for ASCII letters: A-Z and a-z compare equal, every other unit exactly.
int rt_wcsicmp(const wchar_t *a, const wchar_t *b);
// wcstoul with base 10 and a 32-bit unsigned long, as the Microsoft run time has it: leading
// white space skipped, optional sign (a minus negates in unsigned arithmetic), a value beyond
// 32 bits gives 0xFFFFFFFF and sets *range_error; *end is the first unit not consumed (the
// start of the text when no digit was read). *range_error is assigned in every call (false
// without overflow); `end` and `range_error` may be null. White space and digits are the
// Microsoft run time's Unicode ones (U+3000 is a space, U+0661 is a 1), not just ASCII.
uint32_t rt_wcstoul10(const wchar_t *text, const wchar_t **end, bool *range_error);

size_t rt_strlen(const char *s);
size_t rt_wcslen(const wchar_t *s);
int rt_wcscmp(const wchar_t *a, const wchar_t *b);

// ---- heap (heap.cpp) ---------------------------------------------------------------------
// The process heap. rt_alloc returns null when the block cannot be had; rt_free takes null.
// c_names.cpp, linked into the image only, puts malloc, calloc, realloc, free and the mem*
// functions that libzstd and the compiler call on top of these; test executables use the
// normal run time's versions of those names.
void *rt_alloc(size_t size);
void rt_free(void *block);
