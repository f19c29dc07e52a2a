// Text conversions between the COM objects' BSTR arguments and results and the std::string
// texts of the ticker engine. A null BSTR reads as the empty text. Pure functions; any thread.
#pragma once

#include <string>

#include "pal/oleauto.h"

// Up to the first NUL: one byte per code unit (its low byte) when every unit is below 256;
// when any is 256 or more, the whole BSTR (its full length) as UTF-8.
std::string bstr_to_narrow(BSTR text);
// "" for an empty BSTR; after a leading U+FEFF, the rest as UTF-8; else bstr_to_narrow.
std::string bstr_to_text(BSTR text);
// An XML document for the parser: "" for an empty BSTR; with a leading U+FEFF, the whole BSTR
// as UTF-16 big-endian bytes, the mark included; a UTF-8 mark widened byte by byte (units 0xEF,
// 0xBB, 0xBF, then more) restored to its bytes when no unit exceeds 255, else UTF-16
// big-endian; otherwise bstr_to_narrow.
std::string bstr_to_xml(BSTR text);

namespace to {
// UTF-16 up to the first NUL as UTF-8; "" for null.
std::string string(BSTR text);
}  // namespace to

// A new BSTR of the text's bytes, each one code unit (read as ISO 8859-1), up to the first NUL.
BSTR text_to_bstr(std::string const& text);
// A new BSTR of UTF-8 text converted to UTF-16 at its full length (NULs included); text that is
// not valid UTF-8 is widened byte by byte instead, at its full length.
BSTR full_text_to_bstr(std::string const& text);
