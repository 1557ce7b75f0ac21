#!/usr/bin/env python3
"""Checks that the engine's folders form the ladder of cmake/ladder.txt.

  check_ladder.py                 every include of a folder's sources names a
                                  header of its own folder or of a folder below
  check_ladder.py --libs BUILD    the same, and every symbol a library of
                                  BUILD uses from another engine library is
                                  defined by one below it

Both also check the hooks, the function pointers through which a library
calls code above it: every hook a header declares either starts set to the
code of its own library or is set by InstallEngineHooks
(builtins/engine_hooks.cpp) and listed there, and no library sets a
hook from a static initialiser of its own (a library linked in without that
file's objects would leave it unset).

Prints each include (file:line), symbol or hook that breaks the ladder, and
exits 1 when there is one. Tests, benchmarks and tools stand above the
ladder and are not checked.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_ENDINGS = ('.cpp', '.c', '.h', '.inc')


def ladder():
    with open(os.path.join(ROOT, 'cmake', 'ladder.txt')) as f:
        return [line.strip() for line in f if re.match(r'^[a-z]', line)]


def folder_of(path, folders):
    """The ladder folder holding a path (the longest that prefixes it)."""
    best = None
    for folder in folders:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def tracked_sources(folders):
    try:
        out = subprocess.check_output(['git', 'ls-files'], cwd=ROOT, text=True)
        files = out.split()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder in folders:
            for base, _, names in os.walk(os.path.join(ROOT, folder)):
                files += [os.path.relpath(os.path.join(base, n), ROOT) for n in names]
    return [f for f in files if f.endswith(SOURCE_ENDINGS) and folder_of(f, folders)]


def check_includes(folders):
    rank = {folder: i for i, folder in enumerate(folders)}
    faults = []
    for path in tracked_sources(folders):
        own = folder_of(path, folders)
        with open(os.path.join(ROOT, path), errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = folder_of(m.group(1), folders)
                if target and rank[target] > rank[own]:
                    faults.append(f'{path}:{number}: {own} includes {m.group(1)} of {target}, above it')
    return faults


HOOK_DECLARATION = re.compile(r'^extern\s+[^;()]*\(\s*\*\s*(\w+)\s*\)\s*\(')
SELF_INSTALLER = re.compile(r'^(static\s+)?const\s+bool\s+\w+\s*=\s*\(\s*[\w.]+\s*=')
INSTALLER = 'builtins/engine_hooks.cpp'
# Hooks that may stay null: where their calls go is the caller's choice.
OPTIONAL_HOOKS = {
    'script_listing_sink': 'the listing lines of a function go nowhere unless a reader takes them',
}


def check_hooks(folders):
    sources = tracked_sources(folders)
    texts = {}
    for path in sources:
        with open(os.path.join(ROOT, path), errors='replace') as f:
            texts[path] = f.read()
    declared = {}
    faults = []
    for path, text in texts.items():
        for number, line in enumerate(text.splitlines(), 1):
            if path.endswith('.h'):
                m = HOOK_DECLARATION.match(line)
                if m:
                    declared.setdefault(m.group(1), f'{path}:{number}')
            elif SELF_INSTALLER.match(line.strip()):
                faults.append(f'{path}:{number}: sets a hook from a static initialiser; set it in {INSTALLER}')
    installer = texts.get(INSTALLER, '')
    listed = set(re.findall(r'^\s*ENGINE_HOOK\((\w+)\)', installer, re.M))
    for name, where in sorted(declared.items()):
        definition = re.compile(r'\(\s*\*\s*' + name + r'\s*\)\s*\([^;{]*\)\s*=\s*(\S+)')
        value = None
        for path, text in texts.items():
            if path.endswith(('.cpp', '.c')):
                m = definition.search(text)
                if m:
                    value = m.group(1)
                    break
        if value is None:
            faults.append(f'{where}: hook {name} is declared but defined nowhere')
        elif value.startswith('nullptr') and name not in listed and name not in OPTIONAL_HOOKS:
            faults.append(f'{where}: hook {name} starts null and is not set by {INSTALLER}')
    for name in sorted(listed):
        if not re.search(r'^\s*' + name + r'\s*=', installer, re.M):
            faults.append(f'{INSTALLER}: lists {name} but does not set it')
    return faults


def library_symbols(archive, defined):
    flag = '--defined-only' if defined else '--undefined-only'
    out = subprocess.check_output(['nm', '-C', flag, archive], text=True, stderr=subprocess.DEVNULL)
    symbols = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if defined and len(parts) == 3 and parts[1] in 'TDBR':
            symbols.add(parts[2])
        elif not defined and len(parts) == 2 and parts[0] == 'U':
            symbols.add(parts[1])
    return symbols


def check_symbols(folders, build):
    libs = []
    for folder in folders:
        name = folder.replace('/', '_')
        archive = os.path.join(build, folder, f'lib{name}.a')
        if not os.path.exists(archive):
            return [f'{archive}: not built']
        libs.append((folder, archive))
    owner = {}
    for i, (folder, archive) in enumerate(libs):
        for symbol in library_symbols(archive, True):
            owner.setdefault(symbol, i)
    faults = []
    for i, (folder, archive) in enumerate(libs):
        for symbol in sorted(library_symbols(archive, False)):
            j = owner.get(symbol)
            if j is not None and j > i:
                faults.append(f'{folder} uses {symbol} of {libs[j][0]}, above it')
    return faults


def main(argv):
    folders = ladder()
    faults = check_includes(folders) + check_hooks(folders)
    if len(argv) == 3 and argv[1] == '--libs':
        faults += check_symbols(folders, argv[2])
    elif len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} faults against the ladder (cmake/ladder.txt)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
