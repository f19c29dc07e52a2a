#!/usr/bin/env python3
"""Writes pal/src/text/best_fit_1252.inc, the best-fit table WideCharToMultiByte uses for CP_ACP.

The table maps BMP characters that Windows-1252 lacks to a Windows-1252 byte. A character gets
the byte of the first character of its canonical or compatibility decomposition, followed
recursively until a character the code page has is reached (U+0101 -> a, U+1E08 -> U+00C7,
U+FF21 -> A). Some well-known letters and signs have no decomposition in the data (L with
stroke, the hyphens); a short list below gives them their base letter or sign, and they serve
as a first character in the recursion too.

A decomposition gives no entry where its first character does not stand for the character,
since the byte would then change the text's meaning without a default character being used:
- a spacing diacritic: a space followed by combining marks (U+02D8 BREVE, "0020 0306");
- a parenthesized form: the bracket comes first (U+2474 PARENTHESIZED DIGIT ONE, "0028 0031 0029");
- a negated sign: the overlay U+0338 (U+2260 NOT EQUAL TO, "003D 0338", is not "=");
- a number written with several letters or digits (U+2469 CIRCLED NUMBER TEN, "0031 0030", and
  U+2161 ROMAN NUMERAL TWO, "0049 0049", are not "1" and "I").

Only this script reads the Unicode data file; the build uses the committed table. Run it again
after changing the rules or when taking a newer data file:

    python3 pal/tools/generate_best_fit.py [--unicode-data PATH] [--output PATH]

The data file comes with Debian's unicode-data package (/usr/share/unicode/UnicodeData.txt).
"""

import argparse
import pathlib
import re
import sys

DEFAULT_DATA = pathlib.Path("/usr/share/unicode/UnicodeData.txt")
DEFAULT_OUTPUT = pathlib.Path(__file__).resolve().parent.parent / "src" / "text" / "best_fit_1252.inc"

# Characters without a usable decomposition, with the character Windows-1252 has for them.
EXTRAS = {
    0x0110: "D",  # LATIN CAPITAL LETTER D WITH STROKE
    0x0111: "d",  # LATIN SMALL LETTER D WITH STROKE
    0x0126: "H",  # LATIN CAPITAL LETTER H WITH STROKE
    0x0127: "h",  # LATIN SMALL LETTER H WITH STROKE
    0x0131: "i",  # LATIN SMALL LETTER DOTLESS I
    0x0141: "L",  # LATIN CAPITAL LETTER L WITH STROKE
    0x0142: "l",  # LATIN SMALL LETTER L WITH STROKE
    0x0166: "T",  # LATIN CAPITAL LETTER T WITH STROKE
    0x0167: "t",  # LATIN SMALL LETTER T WITH STROKE
    0x0180: "b",  # LATIN SMALL LETTER B WITH STROKE
    0x0197: "I",  # LATIN CAPITAL LETTER I WITH STROKE
    0x01B5: "Z",  # LATIN CAPITAL LETTER Z WITH STROKE
    0x01B6: "z",  # LATIN SMALL LETTER Z WITH STROKE
    0x01E4: "G",  # LATIN CAPITAL LETTER G WITH STROKE
    0x01E5: "g",  # LATIN SMALL LETTER G WITH STROKE
    0x2010: "-",  # HYPHEN (U+2011 NON-BREAKING HYPHEN decomposes to it)
    0x2012: "-",  # FIGURE DASH
    0x2015: "-",  # HORIZONTAL BAR
    0x2212: "-",  # MINUS SIGN
}

COMBINING_CATEGORIES = {"Mn", "Mc", "Me"}
COMBINING_LONG_SOLIDUS_OVERLAY = 0x0338


def windows_1252():
    """Code point -> byte for every character Windows-1252 has. The five bytes the code page
    leaves unused stand for the C1 control of the same value, as the conversion treats them."""
    table = {}
    for byte in range(256):
        try:
            character = bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            character = chr(byte)
        table[ord(character)] = byte
    return table


def read_unicode_data(path):
    """Code point -> (name, general category, decomposition as a list of code points)."""
    characters = {}
    with open(path, encoding="utf-8") as data:
        for line in data:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 6:
                continue
            code_point = int(fields[0], 16)
            decomposition = [part for part in fields[5].split() if not part.startswith("<")]
            characters[code_point] = (fields[1], fields[2], [int(part, 16) for part in decomposition])
    return characters


def unicode_version(path):
    readme = pathlib.Path(path).with_name("ReadMe.txt")
    try:
        match = re.search(r"Version (\d+\.\d+\.\d+) of the Unicode Standard", readme.read_text(encoding="utf-8"))
    except OSError:
        match = None
    return match.group(1) if match else "of unknown version"


def build_table(characters):
    code_page = windows_1252()
    for code_point, replacement in EXTRAS.items():
        if code_point in code_page or ord(replacement) not in code_page:
            sys.exit(f"extra U+{code_point:04X}: must be outside the code page and map into it")

    def category(code_point):
        return characters.get(code_point, ("", "", []))[1]

    def first_stands_for_whole(code_point, decomposition):
        if len(decomposition) == 1:
            return True
        if decomposition[0] == 0x20 and all(category(part) in COMBINING_CATEGORIES for part in decomposition[1:]):
            return False
        if decomposition[0] == ord("(") or COMBINING_LONG_SOLIDUS_OVERLAY in decomposition:
            return False
        if category(code_point).startswith("N"):
            return sum(1 for part in decomposition if category(part)[:1] in ("L", "N")) == 1
        return True

    def resolve(code_point, use_extras):
        while True:
            if code_point in code_page:
                return code_page[code_point]
            if use_extras and code_point in EXTRAS:
                return code_page[ord(EXTRAS[code_point])]
            decomposition = characters.get(code_point, ("", "", []))[2]
            if not decomposition or not first_stands_for_whole(code_point, decomposition):
                return None
            code_point = decomposition[0]

    for code_point in EXTRAS:
        if resolve(code_point, use_extras=False) is not None:
            sys.exit(f"extra U+{code_point:04X}: its decomposition already gives a byte")

    table = []
    for code_point in sorted(characters):
        if code_point > 0xFFFF or 0xD800 <= code_point <= 0xDFFF or code_point in code_page:
            continue
        byte = resolve(code_point, use_extras=True)
        if byte is not None:
            table.append((code_point, byte, characters[code_point][0]))
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unicode-data", type=pathlib.Path, default=DEFAULT_DATA)
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    arguments = parser.parse_args()

    table = build_table(read_unicode_data(arguments.unicode_data))
    lines = [
        "// Best-fit bytes of Windows-1252 for BMP characters the code page lacks, sorted by UTF-16 unit.",
        f"// Generated by pal/tools/generate_best_fit.py from UnicodeData.txt {unicode_version(arguments.unicode_data)};",
        "// do not edit.",
    ]
    for code_point, byte, name in table:
        lines.append(f"{{0x{code_point:04X}, 0x{byte:02X}}},  // {name}")
    arguments.output.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{arguments.output}: {len(table)} entries")


if __name__ == "__main__":
    main()
