#!/usr/bin/env python3
"""Generates decode/charsettables.cpp (the charset registry of DecodeText) and
tests/decode/charsetsource.inc (the untouched source tables the tests compare against).

Sources: Python's codecs module for the ISO-8859 and Windows tables and TIS-620, glibc
iconv for VISCII (RFC 1456; Python has no codec for it). On top of a source table, the
bytes listed as "same number" map to U+00NN, and a few bytes get a fixed code point.
A byte the source leaves undefined and no rule covers also keeps its own number; the
script names every such byte on standard error.

Run from anywhere:  python3 decode/gen_charsettables.py
"""

import codecs
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNDEFINED = 0xFFFF


def span(first, last):
    return list(range(first, last + 1))


# (aliases, source, same-number bytes, fixed code points)
# source: a Python codec name, "iconv:NAME", "identity", or "none" (entry 34).
ENTRIES = [
    ("ISO-8859-1,ISO_8859-1,ISO-IR-100,LATIN1,L1,IBM819,CP819,CSISOLATIN1",
     "cp1252", [0x81, 0x8D, 0x8F, 0x90, 0x9D], {}),
    ("ISO-8859-10,ISO_8859-10,LATIN6,ISO-IR-157,L6,CSISOLATIN6", "iso8859_10", [], {}),
    ("ISO-8859-11,ISO_8859-11", "iso8859_11", span(0xDB, 0xDE) + span(0xFC, 0xFF), {}),
    ("ISO-8859-13,ISO_8859-13,LATIN7,L7,CSISOLATIN7", "iso8859_13", [], {0xFF: 0x00B4}),
    ("ISO-8859-14,ISO_8859-14,LATIN8,L8,CSISOLATIN8", "iso8859_14", [], {}),
    ("ISO-8859-15,ISO_8859-15,LATIN15,L15,CSISOLATIN15", "iso8859_15", [], "from 17"),
    ("ISO-8859-2,ISO_8859-2,ISO-IR-101,LATIN2,L2,CSISOLATIN2", "iso8859_2", [], {}),
    ("ISO-8859-3,ISO_8859-3,ISO-IR-109,LATIN3,L3,CSISOLATIN3", "iso8859_3",
     [0xA5, 0xAE, 0xBE, 0xC3, 0xD0, 0xE3, 0xF0], {}),
    ("ISO-8859-4,ISO_8859-4,ISO-IR-110,LATIN4,L4,CSISOLATIN4", "iso8859_4", [], {}),
    ("ISO-8859-5,ISO_8859-5,ISO-IR-144,CYRILLIC,CSISOLATINCYRILLIC", "iso8859_5", [], {}),
    ("ISO-8859-6,ISO_8859-6,ISO-IR-127,ECMA-114,ASMO-708,ARABIC,CSISOLATINARABIC", "iso8859_6",
     span(0xA1, 0xA3) + span(0xA5, 0xAB) + span(0xAE, 0xBA) + span(0xBC, 0xBE) + [0xC0] +
     span(0xDB, 0xDF) + span(0xF3, 0xFF), {}),
    ("ISO-8859-7,ISO_8859-7,ISO-IR-126,ELOT_928,ECMA-118,GREEK,GREEK8,CSISOLATINGREEK",
     "iso8859_7", [0xA4, 0xA5, 0xAA, 0xAE, 0xD2, 0xFF], {}),
    ("ISO-8859-8,ISO_8859-8,ISO-IR-138,HEBREW,CSISOLATINHEBREW", "iso8859_8",
     [0xA1] + span(0xBF, 0xDE) + span(0xFB, 0xFF), {0xAF: 0x203E}),
    ("ISO-8859-9,ISO_8859-9,ISO-IR-148,LATIN5,L5,CSISOLATIN5", "iso8859_9", [], {}),
    ("WINDOWS-1250,CP1250,CP-1250", "cp1250", [0x81, 0x83, 0x88, 0x90, 0x98], {}),
    ("WINDOWS-1251,CP1251,CP-1251", "cp1251", [0x98], {}),
    ("WINDOWS-1252,CP1252,CP-1252", "cp1252", [0x81, 0x8D, 0x8F, 0x90, 0x9D], {}),
    ("WINDOWS-1253,CP1253,CP-1253", "cp1253",
     [0x81, 0x88, 0x8A] + span(0x8C, 0x90) + [0x98, 0x9A] + span(0x9C, 0x9F) +
     [0xAA, 0xD2, 0xFF], {}),
    ("WINDOWS-1254,CP1254,CP-1254", "cp1254", [0x81] + span(0x8D, 0x90) + [0x9D, 0x9E], {}),
    ("WINDOWS-1255,CP1255,CP-1255", "cp1255",
     [0x81, 0x8A] + span(0x8C, 0x90) + [0x9A] + span(0x9C, 0x9F) + [0xCA] +
     span(0xD9, 0xDF) + [0xFB, 0xFC, 0xFF], {}),
    ("WINDOWS-1256,CP1256,CP-1256", "cp1256", [0x8A, 0x8F, 0x98, 0x9A, 0x9F, 0xAA, 0xC0, 0xFF],
     {}),
    ("WINDOWS-1257,CP1257,CP-1257", "cp1257",
     [0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5], {}),
    ("WINDOWS-1258,CP1258,CP-1258", "cp1258",
     [0x81, 0x8A] + span(0x8D, 0x90) + [0x9A, 0x9D, 0x9E], {}),
    ("JOHAB,WINDOWS-1361,CP1361,CP-1361", "identity", [], {}),
    ("SHIFT_JIS,SHIFT-JIS,MS_KANJI,CSSHIFTJIS,WINDOWS-932,CP932,CP-932", "identity", [], {}),
    ("GB2312,CSGB2312,GBK,CN-GB,ISO-IR-58,CHINESE,CSISO58GB231280,WINDOWS-936,CP936,CP-936",
     "identity", [], {}),
    ("KS_C_5601,ISO-IR-149,KOREAN,CSKSC56011987,KSC5601,WINDOWS-949,CP949,CP-949", "identity",
     [], {}),
    ("BIG5,BIG_FIVE,BIG-FIVE,CSBIG5,CN-BIG5,WINDOWS-950,CP950,CP-950", "identity", [], {}),
    ("KOI8-R,CSKOI8R", "identity", [], {}),
    ("NS_4551-1,ISO-IR-60,ISO646-NO,NO,CSISO60DANISHNORWEGIAN,CSISO60NORWEGIAN1", "identity", [],
     {0x5B: 0x00C6, 0x5C: 0x00D8, 0x5D: 0x00C5, 0x7B: 0x00E6, 0x7C: 0x00F8, 0x7D: 0x00E5,
      0x7E: 0x00AF}),
    ("SEN_850200_B,FI,ISO646-FI,ISO646-SE,SE,CSISO10SWEDISH", "identity", [],
     {0x24: 0x00A4, 0x5B: 0x00C4, 0x5C: 0x00D6, 0x5D: 0x00C5, 0x7B: 0x00E4, 0x7C: 0x00F6,
      0x7D: 0x00E5, 0x7E: 0x00AF}),
    ("TIS-620", "tis_620", [0xA0] + span(0xDB, 0xDE) + span(0xFC, 0xFF), {}),
    ("VISCII,CSVISCII", "iconv:VISCII", [], {}),
    ("US_ASCII,US-ASCII,ASCII", "none", [], {}),
]


def source_table(source):
    """The 256 code points of a source table, UNDEFINED where it has none."""
    if source in ("identity", "none"):
        return list(range(256))
    if source.startswith("iconv:"):
        table = []
        for b in range(256):
            run = subprocess.run(["iconv", "-f", source[6:], "-t", "UTF-16BE"],
                                 input=bytes([b]), capture_output=True)
            out = run.stdout
            table.append(int.from_bytes(out, "big") if run.returncode == 0 and len(out) == 2
                         else UNDEFINED)
        return table
    codecs.lookup(source)
    table = []
    for b in range(256):
        try:
            text = bytes([b]).decode(source)
            table.append(ord(text) if len(text) == 1 and ord(text) < 0x10000 else UNDEFINED)
        except UnicodeDecodeError:
            table.append(UNDEFINED)
    return table


def build():
    sources, tables, unruled = [], [], []
    for number, (aliases, source, same, fixed) in enumerate(ENTRIES, 1):
        raw = source_table(source)
        codes = list(raw)
        for b in same:
            codes[b] = b
        for b, code in (fixed if isinstance(fixed, dict) else {}).items():
            codes[b] = code
        sources.append((source, raw))
        tables.append(codes)
    for number, entry in enumerate(ENTRIES, 1):
        if entry[3] == "from 17":
            tables[number - 1][0x80:0xA0] = tables[16][0x80:0xA0]
    for number, codes in enumerate(tables, 1):
        for b in range(256):
            if codes[b] == UNDEFINED:
                unruled.append((number, b))
                codes[b] = b
    return sources, tables, unruled


def rows(values, indent):
    out = []
    for i in range(0, 256, 8):
        out.append(indent + ", ".join("0x%04X" % v for v in values[i:i + 8]) + ",")
    return "\n".join(out)


def write_registry(tables):
    lines = [
        "// Generated by decode/gen_charsettables.py; edit the script and run it again instead.",
        "// The charset registry of DecodeText: Unicode code point of every byte per entry.",
        "",
        '#include "decode/charsets.h"',
        "",
        "const std::array<Eine_COD, decode::kCharsetCount> CharsetTable = {{",
    ]
    for number, ((aliases, source, _, _), codes) in enumerate(zip(ENTRIES, tables), 1):
        lines.append("    // %d: %s" % (number, source))
        lines.append('    {"%s",' % aliases)
        lines.append("     {{")
        lines.append(rows(codes, "         "))
        lines.append("     }}},")
    lines.append("}};")
    return "\n".join(lines) + "\n"


def write_sources(sources):
    lines = [
        "// Generated by decode/gen_charsettables.py: the source table of each registry entry",
        "// as the source defines it, 0xFFFF where it leaves a byte undefined.",
    ]
    for number, (source, raw) in enumerate(sources, 1):
        lines.append('{%d, "%s", {{' % (number, source))
        lines.append(rows(raw, "    "))
        lines.append("}}},")
    return "\n".join(lines) + "\n"


def main():
    sources, tables, unruled = build()
    with open(os.path.join(ROOT, "decode", "charsettables.cpp"), "w") as f:
        f.write(write_registry(tables))
    with open(os.path.join(ROOT, "tests", "decode", "charsetsource.inc"), "w") as f:
        f.write(write_sources(sources[:33]))
    for number, b in unruled:
        print("entry %d: byte 0x%02X undefined in the source, keeps its own number" % (number, b),
              file=sys.stderr)


if __name__ == "__main__":
    main()
