#!/usr/bin/env python3
"""Coverage report of the engine's folders, from gcovr's JSON output.

Usage: coverage_report.py COVERAGE_JSON SOURCE_DIR OUT_DIR

Writes into OUT_DIR:
  summary.txt            line and function coverage per folder of the ladder
                         (cmake/ladder.txt), and in all;
  functions-not-run.txt  per folder, every function no test runs
                         ("file:line name");
  builtins-not-run.txt   the rows of the script built-in table
                         (builtins/translate_rows.tsv) whose host
                         function no test runs, and the rows whose host
                         function does not exist (bound to a stand-in).
and prints the summary.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_ladder import folder_of, ladder  # noqa: E402


def base_name(function_name):
    """The function's own name, without its scope and its parameters:
    "ns::Type::Call(int) const" gives "Call"."""
    depth = 0
    cut = len(function_name)
    # The parameter list is the last parenthesised group at template depth 0.
    for i, ch in enumerate(function_name):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            cut = i
            break
    head = function_name[:cut]
    return head.split("::")[-1].strip()


def percent(run, total):
    return 100.0 * run / total if total else 100.0


def summary_row(folder, lines_run, functions_run):
    """One line of the summary from [run, total] pairs."""
    return "%-16s %9d/%-6d %5.1f %% %9d/%-6d %5.1f %%" % (
        folder, lines_run[0], lines_run[1], percent(*lines_run),
        functions_run[0], functions_run[1], percent(*functions_run))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    json_path, source_dir, out_dir = sys.argv[1:]
    with open(json_path) as f:
        data = json.load(f)
    folders = ladder()
    lines = {f: [0, 0] for f in folders}      # run, total
    functions = {f: [0, 0] for f in folders}  # run, total
    not_run = {f: [] for f in folders}
    # Every function name seen, with whether any copy of it ran: an inline
    # function counts as run when one translation unit ran it.
    ran_by_base = {}
    for entry in data["files"]:
        # A relative name is under SOURCE_DIR; join keeps an absolute one as it is.
        path = os.path.relpath(os.path.join(source_dir, entry["file"]), source_dir)
        folder = folder_of(path, folders)
        if folder is None:
            continue
        for line in entry["lines"]:
            if line.get("gcovr/noncode"):
                continue
            lines[folder][1] += 1
            if line["count"] > 0:
                lines[folder][0] += 1
        for fn in entry["functions"]:
            functions[folder][1] += 1
            ran = fn["execution_count"] > 0
            if ran:
                functions[folder][0] += 1
            else:
                not_run[folder].append((path, fn["lineno"], fn["name"]))
            name = base_name(fn["name"])
            ran_by_base[name] = ran_by_base.get(name, False) or ran

    os.makedirs(out_dir, exist_ok=True)
    summary = ["%-16s %22s %22s" % ("folder", "lines run", "functions run")]
    total_l = [0, 0]
    total_f = [0, 0]
    for folder in folders:
        l, fn = lines[folder], functions[folder]
        if l[1] == 0 and fn[1] == 0:
            continue
        summary.append(summary_row(folder, l, fn))
        for i in range(2):
            total_l[i] += l[i]
            total_f[i] += fn[i]
    summary.append(summary_row("all", total_l, total_f))

    out = ["# Functions that no test runs, per folder (file:line name)."]
    for folder in folders:
        if not not_run[folder]:
            continue
        out.append("")
        out.append("## %s (%d)" % (folder, len(not_run[folder])))
        for path, lineno, name in sorted(not_run[folder]):
            out.append("%s:%d %s" % (path, lineno, name))
    with open(os.path.join(out_dir, "functions-not-run.txt"), "w") as f:
        f.write("\n".join(out) + "\n")

    rows_not_run, rows_missing, row_count = [], [], 0
    with open(os.path.join(source_dir, "builtins", "translate_rows.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cells = line.rstrip("\n").split("\t")
            if len(cells) < 3:
                continue
            row_count += 1
            index, prototype, host = cells[0], cells[1], cells[2]
            if host not in ran_by_base:
                rows_missing.append("%s\t%s\t%s" % (index, prototype, host))
            elif not ran_by_base[host]:
                rows_not_run.append("%s\t%s\t%s" % (index, prototype, host))
    out = ["# Built-in rows whose host function no test runs (index, prototype, host function): %d of %d."
           % (len(rows_not_run), row_count)]
    out += rows_not_run
    out.append("")
    out.append("# Built-in rows whose host function is not built (the stand-in answers): %d." % len(rows_missing))
    out += rows_missing
    with open(os.path.join(out_dir, "builtins-not-run.txt"), "w") as f:
        f.write("\n".join(out) + "\n")

    summary.append("")
    summary.append("functions no test runs: %d (functions-not-run.txt)" %
                   sum(len(v) for v in not_run.values()))
    summary.append("built-in rows no test runs: %d of %d, %d more without a host function (builtins-not-run.txt)"
                   % (len(rows_not_run), row_count, len(rows_missing)))
    with open(os.path.join(out_dir, "summary.txt"), "w") as f:
        f.write("\n".join(summary) + "\n")
    print("\n".join(summary))


if __name__ == "__main__":
    main()
