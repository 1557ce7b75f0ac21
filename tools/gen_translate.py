#!/usr/bin/env python3
"""Generator of the built-in table `Translate`.

Two steps:

  gen_translate.py extract REFERENCE.md
      Reads the reference tables of the named values and of the function
      rows (markdown tables) and writes the two data files
      builtins/translate_values.tsv and builtins/translate_rows.tsv. Run once;
      the data files are the source of truth afterwards.

  gen_translate.py
      Reads the two data files, looks through the source tree for the host
      functions that are defined (a line "int host(Variable *params)" or
      "float host(Variable *params)" at the start of a line in a .cpp
      file), and writes:
        builtins/builtins_hosts.h    declarations of every host function
        builtins/translate_table.cpp the table, each row bound to its host
                                   function when it is defined, otherwise to
                                   the shared stand-in of its result type.
        builtins/translate_rows.cpp  host name, subsystem and group per row.
        docs/builtins.md             the reference of the built-ins, from the
                                   prototype and the description of every
                                   row (tools/builtin_docs.py).
      Rerun it whenever a host function is added. Every row carries a
      description in its last column: the generator refuses a row without
      one.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # no cache folder beside the sources
import builtin_docs  # noqa: E402
from builtin_docs import read_tsv  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VALUES_TSV = os.path.join(ROOT, "builtins", "translate_values.tsv")
ROWS_TSV = os.path.join(ROOT, "builtins", "translate_rows.tsv")
HOSTS_H = os.path.join(ROOT, "builtins", "builtins_hosts.h")
TABLE_CPP = os.path.join(ROOT, "builtins", "translate_table.cpp")
INFO_CPP = os.path.join(ROOT, "builtins", "translate_rows.cpp")

# Service group of a subsystem-8 row, by the section that describes it.
GROUPS_8 = {
    "110": "secondary", "111": "secondary", "112": "secondary",
    "113": "secondary", "114": "secondary", "115": "secondary",
    "120": "strokes", "121": "paths", "122": "rules", "130": "threads",
    "131": "strings", "132": "files", "133": "maths", "134": "services",
}

VALUE_COUNT = 191
ROW_COUNT = 1733
# Columns of a function row: index, prototype, host function, result,
# subsystem, group, description.
ROW_WIDTH = builtin_docs.ROW_WIDTH


def fail(msg):
    sys.stderr.write("gen_translate: %s\n" % msg)
    sys.exit(1)


def cells(line):
    parts = line.rstrip("\n").split("|")
    return [p.strip() for p in parts[1:-1]]


def unquote(text):
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        fail("not a quoted text: %r" % text)
    return text[1:-1]


def untick(text):
    if len(text) < 2 or text[0] != "`" or text[-1] != "`":
        return text
    return text[1:-1]


def extract(md_path):
    # The descriptions are written by hand: a fresh extraction keeps those
    # the rows already carry.
    kept = {}
    if os.path.exists(ROWS_TSV):
        kept = {r[0]: r[6] for r in read_tsv(ROWS_TSV, ROW_WIDTH)}
    with open(md_path, encoding="utf-8") as f:
        lines = f.readlines()
    values = []
    rows = []
    for line in lines:
        if not line.startswith("| "):
            continue
        c = cells(line)
        if not c or not c[0].isdigit():
            continue
        if len(c) == 6 and c[2] in ("int", "float") and c[1].startswith('"'):
            values.append((int(c[0]), unquote(c[1]), c[2], c[3], c[4]))
        elif len(c) == 5 and c[3] in ("int", "float") and c[1].startswith('"'):
            sub = c[4]
            m = re.match(r"^(\d+)(?:, Part \d+\.(\d+))?$", sub)
            if not m:
                fail("row %s: subsystem %r" % (c[0], sub))
            group = ""
            if m.group(1) == "8":
                group = GROUPS_8.get(m.group(2) or "", "")
                if not group:
                    fail("row %s: unknown service group %r" % (c[0], sub))
            rows.append((int(c[0]), unquote(c[1]), untick(c[2]), c[3],
                         m.group(1), group))
    values = [v for v in values if 1 <= v[0] <= VALUE_COUNT]
    values.sort(key=lambda v: v[0])
    if [v[0] for v in values] != list(range(1, VALUE_COUNT + 1)):
        fail("value indices are not 1..%d (%d found)" % (VALUE_COUNT, len(values)))
    rows.sort(key=lambda r: r[0])
    if [r[0] for r in rows] != list(range(193, 193 + ROW_COUNT)):
        fail("row indices are not 193..%d (%d found)" % (192 + ROW_COUNT, len(rows)))
    with open(VALUES_TSV, "w", encoding="utf-8") as f:
        f.write("# index\tname\ttype\thost global\tvalue at start\n")
        for v in values:
            f.write("%d\t%s\t%s\t%s\t%s\n" % v)
    with open(ROWS_TSV, "w", encoding="utf-8") as f:
        f.write("# index\tprototype\thost function\tresult\tsubsystem\tgroup\tdescription\n")
        for r in rows:
            f.write("%d\t%s\t%s\t%s\t%s\t%s\t%s\n" % (r + (kept.get(str(r[0]), ""),)))


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


DEF_RE = re.compile(r"^(int|float)\s+(\w+)\s*\(\s*Variable\s*\*", re.M)


def defined_hosts():
    found = {}
    skip = {os.path.abspath(TABLE_CPP), os.path.abspath(INFO_CPP)}
    for top in os.listdir(ROOT):
        base = os.path.join(ROOT, top)
        if not os.path.isdir(base) or top.startswith((".", "build")) or top == "tests":
            continue
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith(".cpp"):
                    continue
                path = os.path.abspath(os.path.join(dirpath, name))
                if path in skip:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for m in DEF_RE.finditer(f.read()):
                        found[m.group(2)] = m.group(1)
    return found


# Where the host global of a named value lives; values whose owner has no
# such global yet are bound to stand-ins of the built-in module.
VALUE_ADDRESS_OVERRIDES = {
    "current-key field of `Anim`": "&Anim.nKey",
    "speed field of `Anim`": "&Anim.Speed",
    "number-of-frames field of `Anim`": "&Anim.nFrames",
    "glow field of `Scene`": "&Scene.Glow",
}


def generate():
    values = read_tsv(VALUES_TSV, 5)
    rows = read_tsv(ROWS_TSV, ROW_WIDTH)
    if len(values) != VALUE_COUNT or len(rows) != ROW_COUNT:
        fail("data files hold %d values and %d rows" % (len(values), len(rows)))
    faults = builtin_docs.description_faults(rows)
    if faults:
        fail("; ".join(faults))
    hosts = {}
    for r in rows:
        kind = r[3]
        if r[2] in hosts and hosts[r[2]] != kind:
            fail("host %s has two result types" % r[2])
        hosts[r[2]] = kind
    defined = defined_hosts()
    for name, kind in defined.items():
        if name in hosts and hosts[name] != kind:
            fail("host %s is defined with result %s, the table says %s"
                 % (name, kind, hosts[name]))

    with open(HOSTS_H, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/gen_translate.py: do not edit.\n")
        f.write("// The host functions of the built-in table, one per name; each takes the\n")
        f.write("// first of the callee's parameter records. Define one in the subsystem\n")
        f.write("// that owns it and rerun the generator to bind its rows.\n")
        f.write("#pragma once\n\nstruct Variable;\n\n")
        for name in sorted(hosts):
            f.write("%s %s(Variable *params);\n" % (hosts[name], name))

    out = []
    out.append("// Generated by tools/gen_translate.py from builtins/translate_values.tsv and")
    out.append("// builtins/translate_rows.tsv: do not edit. Rows whose host function is not")
    out.append("// defined yet are bound to the shared stand-in of their result type.")
    out.append('#include "anim/anim.h"')
    out.append('#include "scene/frame_state.h"')
    out.append('#include "scene/wox.h"')
    out.append('#include "builtins/builtins_hosts.h"')
    out.append('#include "builtins/builtins_unbound.h"')
    out.append('#include "builtins/translate.h"')
    out.append('#include "script/named_values.h"')
    out.append("")
    out.append("TranslationVars Translate[TRANSLATE_ENTRY_COUNT] = {")
    out.append('    {TRANSLATION_INT, "", nullptr, nullptr, nullptr, nullptr},')
    for v in values:
        idx, name, kind, glob, _ = v
        addr = VALUE_ADDRESS_OVERRIDES.get(glob)
        if addr is None:
            addr = "&" + untick(glob)
        if kind == "int":
            out.append("    {TRANSLATION_INT, %s, %s, nullptr, nullptr, nullptr},  // %s"
                       % (c_string(name), addr, idx))
        else:
            out.append("    {TRANSLATION_FLOAT, %s, nullptr, %s, nullptr, nullptr},  // %s"
                       % (c_string(name), addr, idx))
    out.append("    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},")
    for r in rows:
        idx, proto, host, kind = r[:4]
        fn = host if host in defined else (
            "builtin_unbound_int" if kind == "int" else "builtin_unbound_float")
        if kind == "int":
            out.append("    {TRANSLATION_FUNCTION, %s, nullptr, nullptr, %s, nullptr},  // %s"
                       % (c_string(proto), fn, idx))
        else:
            out.append("    {TRANSLATION_FUNCTION, %s, nullptr, nullptr, nullptr, %s},  // %s"
                       % (c_string(proto), fn, idx))
    out.append("    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},")
    out.append("};")
    out.append("")
    out.append("TranslationClass Class[1] = {{-1, nullptr}};")
    out.append("")
    out.append("// Rows bound to their own host function when the table was generated.")
    out.append("extern const int TranslateBoundRowCount = %d;" % sum(1 for r in rows if r[2] in defined))
    with open(TABLE_CPP, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")

    info = []
    info.append("// Generated by tools/gen_translate.py from builtins/translate_rows.tsv: do not")
    info.append("// edit. The host function name, subsystem and service group of every")
    info.append("// function row of the built-in table, in table order.")
    info.append('#include "builtins/translate.h"')
    info.append("")
    info.append("const TranslateRowInfo TranslateRows[TRANSLATE_ROW_COUNT] = {")
    for r in rows:
        host, sub, group = r[2], r[4], r[5]
        info.append("    {%s, %s, %s}," % (c_string(host), sub, c_string(group)))
    info.append("};")
    with open(INFO_CPP, "w", encoding="utf-8") as f:
        f.write("\n".join(info) + "\n")
    builtin_docs.write(rows)
    bound = sum(1 for r in rows if r[2] in defined)
    sys.stdout.write("%d of %d rows bound to their host function\n" % (bound, len(rows)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "extract":
        extract(sys.argv[2])
    elif len(sys.argv) == 1:
        generate()
    else:
        fail("usage: gen_translate.py [extract REFERENCE.md]")


if __name__ == "__main__":
    main()
