#!/usr/bin/env python3
"""docs/costbook-source.md says what the compiler does: its small example compiles without an error,
the lines it quotes from the bundled sample are the sample's, and each mistake it shows, made in the
small example, gives the exit status and the listing (or standard error) the page shows.

    costbook_source_doc_test.py --bin DIR --doc docs/costbook-source.md --samples samples/costbook
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"```text\n(.*?)```", re.S)
# "MyBook.txt line 13: LINE" or "MyBook.txt line 10 instead of 5HUT[...]: LINE"
CHANGE = re.compile(r"^(My\w+\.txt) line (\d+)(?: instead of (.*?))?: (.*)$")
OUTCOME = re.compile(r"^exit (\d), (listing empty|listing:|standard error:)$")


def example_files(doc):
    """The small example's three files, from the blocks after their names."""
    files = {}
    for name in ("MyBook.txt", "MyLabor.txt", "MyIndex.txt"):
        m = re.search(r"`" + re.escape(name) + r"`[^\n]*:\n\n```text\n(.*?)```", doc, re.S)
        if not m:
            raise SystemExit(f"the page shows no {name}")
        files[name] = m.group(1).splitlines()
    return files


def compile_book(binary, work, files):
    for name, lines in files.items():
        with open(os.path.join(work, name), "w", encoding="cp1252", newline="\n") as f:
            f.write("".join(line + "\n" for line in lines))
    err = os.path.join(work, "MyBook.err")
    if os.path.exists(err):
        os.remove(err)
    env = dict(os.environ, TOLVANE_REGISTRY=os.path.join(work, "registry"))
    done = subprocess.run([binary, "--source", "MyBook.txt", "--labor", "MyLabor.txt", "--index", "MyIndex.txt",
                           "--out", "MyBook.cbk"], cwd=work, env=env, capture_output=True, text=True,
                          timeout=120, stdin=subprocess.DEVNULL)
    listing = open(err, encoding="cp1252").read() if os.path.exists(err) else ""
    return done, listing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--doc", required=True)
    parser.add_argument("--samples", required=True)
    args = parser.parse_args()
    doc = open(args.doc, encoding="utf-8").read()
    binary = os.path.join(args.bin, "cbkcompile")
    failures = []

    # Lines the page quotes from the bundled sample are the sample's.
    for intro, sample in (("The sample's header:", "SampleBook.txt"), ("from page 5 of the sample:", "SampleBook.txt"),
                          ("The sample's\nfirst lines:", "SampleLabor.txt"), ("From the sample:", "SampleIndex.txt")):
        m = re.search(re.escape(intro) + r"\n\n```text\n(.*?)```", doc, re.S)
        if not m:
            failures.append(f"the page no longer shows the block after {intro!r}")
            continue
        have = set(open(os.path.join(args.samples, sample), encoding="cp1252").read().splitlines())
        for line in m.group(1).splitlines():
            if line not in have:
                failures.append(f"{sample} has no line {line!r}, which the page quotes")
    # The kinds' table quotes sample lines without their attributes.
    book = open(os.path.join(args.samples, "SampleBook.txt"), encoding="cp1252").read().splitlines()
    for row in re.findall(r"^\| `[0-9A-Z]+` \|[^\n]*\| `(.*?)` \|$", doc, re.M):
        if "| |" not in row:
            continue
        tag, data = row.split("| |", 1)
        if not any(line.split("| |", 1)[0].split("[")[0] == tag and line.endswith("| |" + data) for line in book):
            failures.append(f"SampleBook.txt has no line {row!r}, which the page's table quotes")

    files = example_files(doc)
    mistakes = []
    for block in FENCE.findall(doc):
        lines = block.splitlines()
        if len(lines) >= 2 and CHANGE.match(lines[0]) and OUTCOME.match(lines[1]):
            mistakes.append(lines)
    if len(mistakes) < 10:
        failures.append(f"the page shows {len(mistakes)} mistakes; the test expects the whole list")

    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "registry"))
        done, listing = compile_book(binary, work, files)
        if done.returncode != 0 or listing or "Format Errors Detected: 0" not in done.stdout:
            failures.append(f"the small example: exit {done.returncode}, listing {listing!r}, stderr {done.stderr!r}")

        for lines in mistakes:
            change = CHANGE.match(lines[0])
            outcome = OUTCOME.match(lines[1])
            name, number, instead, text = change.group(1), int(change.group(2)), change.group(3), change.group(4)
            text = "" if text == "(a blank line)" else text
            changed = {k: list(v) for k, v in files.items()}
            target = changed[name]
            if instead:
                old = target[number - 1]
                prefix = instead[:-len("[...]")] if instead.endswith("[...]") else instead
                if not old.startswith(prefix):
                    failures.append(f"{lines[0]}: line {number} of the example is {old!r}")
                    continue
                target[number - 1] = text
            else:
                target.insert(number - 1, text)
            done, listing = compile_book(binary, work, changed)
            status, kind = int(outcome.group(1)), outcome.group(2)
            shown = "".join(line + "\n" for line in lines[2:])
            got = {"listing empty": listing, "listing:": listing, "standard error:": done.stderr}[kind]
            if done.returncode != status or got != shown:
                failures.append(f"{lines[0]}\n  the page: exit {status}, {kind} {shown!r}\n"
                                f"  compiled: exit {done.returncode}, {got!r}")
            if status == 2 and os.path.exists(os.path.join(work, "MyBook.cbk")):
                failures.append(f"{lines[0]}: a book was written after a header fault")
            for leftover in ("MyBook.cbk", "MyBook.idx"):
                if os.path.exists(os.path.join(work, leftover)):
                    os.remove(os.path.join(work, leftover))

    for f in failures:
        print("FAIL:", f)
    print(f"costbook source page: {len(mistakes)} mistakes and the small example compiled as the page shows"
          if not failures else f"costbook source page: {len(failures)} difference(s) from the page")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
