#!/usr/bin/env python3
"""Writes the source and index list of a costbook as large as a real one from the sample book:
the sample's header and help page, then its pages repeated, renumbered, until the book has PAGES
pages (500 unless given). Each repeat's inline UIDs get a suffix of their own, and each index
keyword is listed again for every repeat of its page, so the book compiles as cleanly as the
sample does. Running it again gives the same files.

  make_large_book.py SAMPLE_FOLDER OUT_SOURCE OUT_INDEX [PAGES]"""
import re
import sys
from pathlib import Path


def main():
    sample, out_source, out_index = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    total = int(sys.argv[4]) if len(sys.argv) > 4 else 500
    lines = (sample / "SampleBook.txt").read_text(encoding="latin-1").splitlines()
    # Header and help page up to the first cost page, then the cost pages in order.
    head, pages = [], []
    for line in lines:
        m = re.match(r"P(\d+)\| \|", line)
        if m and int(m.group(1)) > 1:
            pages.append([line])
        elif pages:
            pages[-1].append(line)
        else:
            head.append(line)
    out = list(head)
    index = []
    keywords = [l.split("| |") for l in (sample / "SampleIndex.txt").read_text(encoding="latin-1").splitlines() if l]
    number, repeat = 2, 0
    while number <= total:
        for page in pages:
            if number > total:
                break
            old = int(re.match(r"P(\d+)", page[0]).group(1))
            for line in page:
                if line is page[0]:
                    line = re.sub(r"^P\d+", "P%d" % number, line)
                if repeat:
                    line = re.sub(r"\[<UID:(\w+)>\]", lambda u: "[<UID:%s%03d>]" % (u.group(1), repeat), line)
                out.append(line)
            for key, text, target in keywords:
                if int(target) == old and old > 1:
                    # Keys hold at most 11 characters and texts 35: each repeat's number replaces
                    # their ends.
                    suffix = str(repeat) if repeat else ""
                    shown = " (%d)" % (repeat + 1) if repeat else ""
                    index.append("%s| |%s| |%d" % (key[: 11 - len(suffix)] + suffix, text[: 35 - len(shown)] + shown, number))
            number += 1
        repeat += 1
    for key, text, target in keywords:
        if int(target) == 1:
            index.append("%s| |%s| |%s" % (key, text, target))
    index.sort()
    out_source.write_text("\n".join(out) + "\n", encoding="latin-1")
    out_index.write_text("\n".join(index) + "\n", encoding="latin-1")


if __name__ == "__main__":
    main()
