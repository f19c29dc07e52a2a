// WideCharToMultiByte for the ANSI code page (Windows-1252 here, as on the systems the service
// runs on) and for UTF-8. Wide strings hold UTF-16 code units, a surrogate pair as two elements.
// Stateless; any thread.
#pragma once

#include "pal/types.h"

#define CP_ACP 0u
#define CP_UTF8 65001u

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004u
#endif

// Converts UTF-16 text to the code page CP_ACP (Windows-1252; 1252 may be named directly) or
// CP_UTF8. A length of -1 converts up to and including the first NUL unit; a positive length
// converts that many units (no terminator is added). An output size of 0 only measures: the
// result is the number of bytes needed and the output is not touched. Otherwise the result is the
// number of bytes written, or 0 with 122 when they do not fit.
// CP_ACP: a character the code page cannot show becomes the default character ("?", or the
// first byte of default_char when given), and *used_default_char (when given) tells whether that
// happened; there is no best-fit mapping. CP_UTF8: a lone surrogate becomes U+FFFD, and
// default_char and used_default_char must be null.
// Failures give 0 with 87 (null input, a length of 0 or below -1, a negative output size, a
// missing output buffer, an unknown code page, default arguments with CP_UTF8) or 1004 (flags
// other than 0).
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide_text, int wide_length, LPSTR output,
                        int output_size, LPCSTR default_char, LPBOOL used_default_char);
