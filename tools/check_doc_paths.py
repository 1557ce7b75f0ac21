#!/usr/bin/env python3
"""Every file or folder a reader is sent to from the README or docs/ exists.

A backticked word that looks like a path inside the checkout (it has a slash
or a known file ending, and no spaces or shell syntax) must name something
that is there; a renamed file otherwise leaves the docs pointing nowhere.
"""
import os
import re
import sys

ENDINGS = ('.md', '.cpp', '.h', '.py', '.sh', '.txt', '.wox', '.conf', '.cmake')


def candidates(text):
    for word in re.findall(r'`([^`\n]+)`', text):
        if any(c in word for c in ' <>*$|=(){}[]"\''):
            continue
        if word.startswith(('-', '/', '~', 'http', 'build')) or 'NAME' in word:
            continue  # options, outside paths, build output, placeholders
        word = word.rstrip('/:,.')
        if word.startswith('./'):
            word = word[2:]
        if '/' in word or (word.endswith(ENDINGS) and not word.startswith('.')):
            yield word


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    docs = [os.path.join(root, 'README.md')]
    docs_dir = os.path.join(root, 'docs')
    docs += sorted(os.path.join(docs_dir, f) for f in os.listdir(docs_dir) if f.endswith('.md'))
    names = set()
    for path, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d != '.git' and not d.startswith('build')]
        names.update(files)
    missing = []
    for doc in docs:
        with open(doc, encoding='utf-8') as f:
            text = f.read()
        for word in candidates(text):
            # Bare file names are looked for anywhere in the tree.
            if '/' not in word:
                if word not in names:
                    missing.append((doc, word))
                continue
            if not os.path.exists(os.path.join(root, word)):
                missing.append((doc, word))
    for doc, word in missing:
        print(f'{os.path.relpath(doc, root)}: `{word}` names nothing in the checkout')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
