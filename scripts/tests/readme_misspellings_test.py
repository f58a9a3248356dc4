#!/usr/bin/env python3
"""The README check fails on a misspelt sub-command, option, file argument or setting name of the
README and the pages of docs/, and passes them as they stand.

    readme_misspellings_test.py --source DIR --build DIR

Each case misspells one word of a page's own commands or settings and expects the check to name it."""
import argparse
import importlib.machinery
import importlib.util
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (the page, its text, the misspelt text, what the check must say)
CASES = [("README.md",) + case for case in [
    ("qbxmlrpd grant ", "qbxmlrpd grnt ", "grnt is not a sub-command of qbxmlrpd"),
    ("iiftool send ", "iiftool sned ", "sned is not a sub-command of iiftool"),
    ("--prepare-only", "--prepare-onl", "option --prepare-onl is not in the usage of run-costdesk"),
    ("serve --open ", "serve --opne ", "option --opne is not in the usage of qbxmlrpd serve"),
    ("--company ", "--compnay ", "option --compnay is not in the usage of iiftool send"),
    ("regtext import ", "regtext imprt ", "imprt is not a sub-command of regtext"),
    ("--lifetime ", "--lifetiem ", "option --lifetiem is not in the usage of http_test_server.py"),
    # File arguments, of the build and of the tree, and a setting of a here-document.
    ("build/bin/libEstReader.so", "build/bin/libEstReadr.so", "build/bin/libEstReadr.so does not exist"),
    ("build/bin/QLT build/samples/Garage.est", "build/bin/QLT build/samples/Garag.est",
     "build/samples/Garag.est does not exist"),
    ("cp build/bin/Matrix/AREAFACTORS.CBP", "cp build/bin/Matrix/AREAFACTORS.CPB",
     "build/bin/Matrix/AREAFACTORS.CPB does not exist"),
    ("--root build/samples/update/site", "--root build/samples/updates/site", "build/samples/updates/site does not exist"),
    ("python3 platform/http/tests/http_test_server.py", "python3 platform/http/test/http_test_server.py",
     "platform/http/test/http_test_server.py does not exist"),
    ('"TrustedCertificates"=', '"TrustedCertificate"=', 'setting "TrustedCertificate" is not a name the code reads'),
    ('"TellUserUpdateOk"=', '"TellUserUpdateOK2"=', 'setting "TellUserUpdateOK2" is not a name the code reads'),
]] + [
    # The commands and files of docs/costbook-source.md.
    ("docs/costbook-source.md", "--labor MyLabor.txt", "--labr MyLabor.txt",
     "option --labr is not in the usage of cbkcompile"),
    ("docs/costbook-source.md", "build/bin/cbkcompile --source", "build/bin/cbkcompil --source",
     "build/bin/cbkcompil does not exist"),
    ("docs/costbook-source.md", "`samples/costbook/make_sample.py`", "`samples/costbook/make_samples.py`",
     "samples/costbook/make_samples.py names no file of the tree"),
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
    failures = []
    # The pages as they stand pass.
    for page in checker.documentation_files(args.source):
        problems = checker.check(page, args.source, args.build)
        if problems:
            failures.append(f"{page} as it stands: {problems}")
    with tempfile.TemporaryDirectory() as folder:
        for page, right, wrong, expected in CASES:
            with open(os.path.join(args.source, page), encoding="utf-8") as f:
                text = f.read()
            if right not in text:
                failures.append(f"{page} no longer shows {right!r}; choose another word to misspell")
                continue
            path = os.path.join(folder, os.path.basename(page))
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(right, wrong, 1))
            problems = checker.check(path, args.source, args.build)
            if not any(expected in p for p in problems):
                failures.append(f"{page}, {wrong!r}: expected {expected!r}, the check said {problems}")
    for failure in failures:
        print("readme misspellings:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
