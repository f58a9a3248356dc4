#!/usr/bin/env python3
"""The README check fails on a misspelt sub-command or option of a real program of the build.

    readme_misspellings_test.py --source DIR --build DIR

Each case misspells one word of the README's own commands and expects the check to name it."""
import argparse
import importlib.machinery
import importlib.util
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (the README's text, the misspelt text, what the check must say)
CASES = [
    ("qbxmlrpd grant ", "qbxmlrpd grnt ", "grnt is not a sub-command of qbxmlrpd"),
    ("iiftool send ", "iiftool sned ", "sned is not a sub-command of iiftool"),
    ("--prepare-only", "--prepare-onl", "option --prepare-onl is not in the usage of run-costdesk"),
    ("serve --open ", "serve --opne ", "option --opne is not in the usage of qbxmlrpd serve"),
    ("--company ", "--compnay ", "option --compnay is not in the usage of iiftool send"),
    ("regtext import ", "regtext imprt ", "imprt is not a sub-command of regtext"),
    ("--lifetime ", "--lifetiem ", "option --lifetiem is not in the usage of http_test_server.py"),
]


def load_checker():
    path = os.path.join(HERE, "..", "check-readme")
    loader = importlib.machinery.SourceFileLoader("check_readme", path)
    spec = importlib.util.spec_from_loader("check_readme", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    checker = load_checker()
    with open(os.path.join(args.source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for right, wrong, expected in CASES:
            if right not in readme:
                failures.append(f"the README no longer shows {right!r}; choose another word to misspell")
                continue
            path = os.path.join(folder, "README.md")
            with open(path, "w", encoding="utf-8") as f:
                f.write(readme.replace(right, wrong, 1))
            problems = checker.check(path, args.source, args.build)
            if not any(expected in p for p in problems):
                failures.append(f"{wrong!r}: expected {expected!r}, the check said {problems}")
    for failure in failures:
        print("readme misspellings:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
