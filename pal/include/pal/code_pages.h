// WideCharToMultiByte for the ANSI code page (Windows-1252 here, as on the systems the service
// runs on) and for UTF-8. Wide strings hold UTF-16 code units, a surrogate pair as two elements.
// Stateless; any thread.
#pragma once

#include "pal/types.h"

#define CP_ACP 0u
#define CP_UTF8 65001u

#define WC_NO_BEST_FIT_CHARS 0x400u

// Converts UTF-16 text to the code page CP_ACP (Windows-1252; 1252 may be named directly) or
// CP_UTF8. A length of -1 converts up to and including the first NUL unit; a positive length
// converts that many units (no terminator is added). An output size of 0 only measures: the
// result is the number of bytes needed and the output is not touched. Otherwise the result is the
// number of bytes written, or 0 with 122 when they do not fit.
// CP_ACP: a BMP character the code page lacks takes its best fit, a byte that shows it
// roughly ("\u0141\u00F3d\u017A" gives "L\xF3dz", fullwidth "\uFF21" gives "A"), unless flags
// hold WC_NO_BEST_FIT_CHARS. A character with no best fit (and any character with that flag)
// becomes the default character ("?", or the first byte of default_char when given);
// *used_default_char (when given) tells whether the default character was used, a best fit
// does not count. A surrogate pair is one character and gets one default character.
// CP_UTF8: a lone surrogate becomes U+FFFD, and default_char and used_default_char must be null.
// Where this may differ from Windows: Windows' own best-fit table is not published in full. Ours
// (pal/src/text/best_fit_1252.inc, made by pal/tools/generate_best_fit.py) takes the first character
// of a character's canonical or compatibility decomposition, followed until one the code page
// has (an abbreviation such as U+338F SQUARE KG gives its first letter, "k"), plus a short list
// of letters and signs without a decomposition (L, D, H, T with stroke, dotless i, hyphens, the
// minus sign). It maps no spacing diacritic to a space, no parenthesized form to "(", no negated
// sign to the plain one (U+2260 NOT EQUAL TO is not "="), and no number of several digits or
// numerals to its first one (U+2469 CIRCLED NUMBER TEN is not "1"): those become the default
// character, where Windows may give a byte. Windows may also give one default character per
// unit of a surrogate pair.
// Failures give 0 with 87 (null input, a length of 0 or below -1, a negative output size, a
// missing output buffer, an unknown code page, default arguments with CP_UTF8) or 1004 (flags
// other than 0, or other than WC_NO_BEST_FIT_CHARS with CP_ACP).
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide_text, int wide_length, LPSTR output, int output_size,
                        LPCSTR default_char, LPBOOL used_default_char);
