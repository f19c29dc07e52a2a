// The console: the standard handles, text and colours written to a terminal, the terminal's
// title, and the debugger output. A standard handle is a console only while its descriptor is
// a terminal; on a file or pipe the console calls fail as Windows's do on a redirected handle,
// so callers take their fallback. Any thread; writes of one call are not interleaved with
// another thread's writes through this layer.
#pragma once

#include "pal/types.h"

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

#define FOREGROUND_BLUE 0x0001u
#define FOREGROUND_GREEN 0x0002u
#define FOREGROUND_RED 0x0004u
#define FOREGROUND_INTENSITY 0x0008u
#define BACKGROUND_BLUE 0x0010u
#define BACKGROUND_GREEN 0x0020u
#define BACKGROUND_RED 0x0040u
#define BACKGROUND_INTENSITY 0x0080u

// The handle of standard input, output or error (descriptors 0, 1, 2): the same handle on
// every call. INVALID_HANDLE_VALUE with 87 for another number.
HANDLE GetStdHandle(DWORD which);

// Writes the bytes to the terminal behind a standard handle, all of them. FALSE with 6 when
// the handle is not a standard handle or its descriptor is not a terminal (nothing is
// written), or with the error of the failed write. `written`, when not null, gets the count.
BOOL WriteConsoleA(HANDLE console, const void* text, DWORD length, LPDWORD written, LPVOID reserved);

// Sets the colours of what is written next, as the ANSI escape sequence nearest to the
// attribute's bits: the foreground colour (bright with FOREGROUND_INTENSITY) and, when any
// background bit is set, the background colour. Attribute 7 (grey on black, the console's
// default) restores the terminal's own colours. Fails as WriteConsoleA does.
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);

// The console title this process last set (at first the program's path) when standard output
// or standard error is a terminal: its length, with as much as fits in size - 1 characters and
// a terminator. 0 with 6 without a terminal, 87 for a null buffer or size 0.
DWORD GetConsoleTitleA(LPSTR title, DWORD size);
// Keeps the title and sends it to the terminal as the window-title sequence (control
// characters left out, so the title cannot end the sequence). FALSE with 6 without a terminal.
BOOL SetConsoleTitleA(LPCSTR title);

#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u

typedef BOOL (*PHANDLER_ROUTINE)(DWORD control_type);

// Enters (add TRUE) or removes a handler of console control events: SIGINT arrives as
// CTRL_C_EVENT, SIGTERM and SIGHUP (the terminal's hang-up) as CTRL_CLOSE_EVENT, on a thread of
// the layer (never in a signal handler); a SIGINT or SIGHUP the process ignores when the first
// handler is entered stays ignored (a program started with SIGINT ignored gets no CTRL_C_EVENT,
// one started through nohup no CTRL_CLOSE_EVENT at a hang-up), SIGTERM is taken all the same. The
// handler entered last is called first, the next only when it returns FALSE; when all return
// FALSE the signal takes its earlier action. FALSE with 87 for a null handler, 2 when removing
// one that was not entered.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Appends the text to the file or FIFO that $PAL_DEBUG_OUTPUT names, when it is set; a FIFO
// without a reader, or one that is full, drops the text. Otherwise the text goes nowhere.
// Never blocks, never fails, never raises SIGPIPE.
void OutputDebugStringA(LPCSTR text);
