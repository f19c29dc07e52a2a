// Base64 decoding of element and group document values and of encoded texts. Lenient: bytes
// outside the alphabet (padding, white space, line ends) are skipped. Pure functions; any thread.
#pragma once

#include <string>

// Decodes `length` bytes of input into `output`, whose capacity is *size on entry; on return
// *size is the number of bytes the whole input decodes to. A NUL byte at the start of a group of
// four stops decoding. False (and nothing written beyond the capacity) when the output is too
// small; a null output only measures and gives false unless the input is empty. A null input or
// size gives false and changes nothing; a length of 0 or below gives the size 0.
bool base64_decode(const char* input, int length, char* output, int* size);

// The decoded text up to its first NUL byte ("" when nothing decodes).
std::string base64_decode_string(std::string const& text);
