// The one way into <windows.h> for the launcher, its run time and the in-Wine tests.
// It pins the macros that change what the headers declare, so every file sees the same API:
// Unicode names, no min/max macros, and the Windows 7 declarations. The image's header still
// says 6.0; the Windows 7 surface is needed for the K32-prefixed process query in kernel32,
// which older systems only had in psapi.dll.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#undef WINVER
#define WINVER 0x0601
#undef PSAPI_VERSION
#define PSAPI_VERSION 2

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
