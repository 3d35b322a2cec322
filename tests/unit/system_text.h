// The system's US-English description of an error code, for building the exact lines that the
// launcher's system-error reports must print.
#pragma once

#include <string>

#include "win32.h"

// As the system gives it, line breaks included; empty when the system has none.
inline std::string system_text(DWORD code) {
  char *text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                                nullptr, code, 0x0409, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string result(text ? text : "", length);
  LocalFree(text);
  return result;
}

inline std::string trimmed_system_text(DWORD code) {
  std::string text = system_text(code);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}
