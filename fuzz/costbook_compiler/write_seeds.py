#!/usr/bin/env python3
"""Writes the seeds of fuzz_costbook_compiler for scripts/run-fuzzers: the record lines of each
source, whole, byte for byte (the header dropped: the entry adds its own).

  write_seeds.py OUT_FOLDER SOURCE..."""
import shutil
import sys
from pathlib import Path

out = Path(sys.argv[1])
shutil.rmtree(out, ignore_errors=True)
out.mkdir(parents=True)
for source in map(Path, sys.argv[2:]):
    text = source.read_bytes()
    at = text.find(b"\nENDHDR| |")
    if at < 0:
        sys.exit("%s: no ENDHDR line" % source)
    body = text[text.index(b"\n", at + 1) + 1:]
    (out / source.stem).write_bytes(body)
