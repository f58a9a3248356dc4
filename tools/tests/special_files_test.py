#!/usr/bin/env python3
"""Every tool, over every file it reads, with something other than a plain file of its format in
that file's place: a pipe with no writer, a link to /dev/zero, a folder, a link to nothing, a loop
of links, a sparse file of 1 GB, a file that grows while it is read. Each run must end within the
bound with a message that says what stands there (or that the file is too large, or damaged), in
memory within the bound, and the tool must then do its work on the right file. Then a save through a
symbolic link for each kind of file the tools write: the link stays, the file it names is written.

    special_files_test.py --bin DIR --samples DIR --source DIR [--figures FILE] [--time-bound S]
                          [--memory-cap-mb MB]

With --figures, the time and peak memory of every run are written there as a table. --time-bound
and --memory-cap-mb (an address-space limit on each run) keep a run of an older build, which
waits on pipes and reads devices whole, from taking the machine.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time

# A run that waits on a pipe never ends; one that reads /dev/zero grows without end. A run that
# ends within these bounds did neither (the quiet figures are below a second and 100 MB).
TIME_BOUND = 60.0
MEMORY_BOUND_KB = 1_500_000

KINDS = {
    "fifo": "it is a pipe, not a file",
    "dev-zero": "it is a device, not a file",
    "folder": "it is a folder, not a file",
    "dangling": "it is a link to nothing",
    "loop": "it is a loop of links",
    "sparse": None,  # too large for the format, or damaged when the format has a header
    "growing": None,
}


def make(kind, path):
    """Puts the kind of file in path's place; returns a stop function for a file that grows."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "dev-zero":
        os.symlink("/dev/zero", path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "dangling":
        os.symlink(path + ".gone", path)
    elif kind == "loop":
        os.symlink(path + ".b", path)
        os.symlink(path, path + ".b")
    elif kind == "sparse":
        with open(path, "wb") as f:
            f.truncate(1 << 30)
    elif kind == "growing":
        stop = threading.Event()
        open(path, "wb").close()

        def grow():
            piece = b"\0" * (1 << 20)
            with open(path, "ab") as f:
                # At most 2 GB, so a reader that never stops cannot fill the disk.
                for _ in range(2048):
                    if stop.is_set():
                        break
                    f.write(piece)
                    f.flush()

        writer = threading.Thread(target=grow)
        writer.start()

        def finish():
            stop.set()
            writer.join()
        return finish
    return lambda: None


def clear(path):
    for p in (path, path + ".b"):
        if os.path.isdir(p) and not os.path.islink(p):
            os.rmdir(p)
        elif os.path.lexists(p):
            os.unlink(p)


MEMORY_CAP_MB = None


def cap_memory():
    if MEMORY_CAP_MB:
        limit = MEMORY_CAP_MB << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def run(argv, env, cwd):
    """Runs argv; returns (exit code or -signal, seconds, peak resident KB, stderr+stdout)."""
    start = time.monotonic()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                                 cwd=cwd, preexec_fn=cap_memory)
        deadline = start + TIME_BOUND
        status = None
        while status is None:
            pid, st, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                status = (st, usage)
                break
            if time.monotonic() > deadline:
                child.kill()
                pid, st, usage = os.wait4(child.pid, 0)
                status = (st, usage)
                break
            time.sleep(0.01)
        seconds = time.monotonic() - start
        st, usage = status
        code = child.returncode = os.waitstatus_to_exitcode(st)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    return code, seconds, usage.ru_maxrss, text


def main():
    global TIME_BOUND, MEMORY_CAP_MB
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--figures")
    parser.add_argument("--time-bound", type=float, default=TIME_BOUND)
    parser.add_argument("--memory-cap-mb", type=int)
    args = parser.parse_args()
    TIME_BOUND, MEMORY_CAP_MB = args.time_bound, args.memory_cap_mb
    tool = lambda name: os.path.join(args.bin, name)
    failures, figures = [], []

    with tempfile.TemporaryDirectory() as work:
        registry = os.path.join(work, "registry")
        os.mkdir(registry)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["TOLVANE_REGISTRY"] = registry
        for library in ("libFormatShift.so", "libEstReader.so"):
            done = subprocess.run([tool("regcomp"), "/s", tool(library)], env=env, capture_output=True, text=True)
            if done.returncode != 0:
                failures.append(f"regcomp {library}: {done.stderr}")
        garage = os.path.join(args.samples, "Garage.est")
        book = os.path.join(args.samples, "Sample.cbk")
        job = os.path.join(args.source, "samples", "estimate", "Garage.job")
        costbook_source = os.path.join(args.source, "samples", "costbook")
        reg = os.path.join(work, "good.reg")
        with open(reg, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\SpecialFiles]\n\"Kept\"=\"yes\"\n")
        out = lambda name: os.path.join(work, name)

        # (name, argv with X for the file in question, a good file for X, the format's words past its
        # bound (None: the format's header refuses a large file first), the output a good run makes)
        readers = [
            ("esttool export: the estimate", [tool("esttool"), "export", "X", out("r.txt"), "--kind", "txt"],
             garage, "too large for an older text estimate", out("r.txt")),
            ("esttool import: the estimate", [tool("esttool"), "import", "X", out("i.est")], garage,
             "too large for an older text estimate", out("i.est")),
            ("esttool job: the job description", [tool("esttool"), "job", "X", book, out("j.est")], job,
             "too large for a job description", out("j.est")),
            ("esttool job: the costbook", [tool("esttool"), "job", job, "X", out("b.est")], book, None, out("b.est")),
            ("regtext import: the REGEDIT4 file", [tool("regtext"), "import", "X"], reg,
             "too large for a REGEDIT4 file", None),
            ("iiftool iif: the estimate", [tool("iiftool"), "iif", "X", out("x.iif")], garage, None, out("x.iif")),
            ("cbkcompile: the costbook source",
             [tool("cbkcompile"), "--source", "X", "--labor", os.path.join(costbook_source, "SampleLabor.txt"),
              "--index", os.path.join(costbook_source, "SampleIndex.txt"), "--out", out("c.cbk")],
             os.path.join(costbook_source, "SampleBook.txt"), None, out("c.cbk")),
            ("cbkcompile: the labor table",
             [tool("cbkcompile"), "--source", os.path.join(costbook_source, "SampleBook.txt"), "--labor", "X",
              "--index", os.path.join(costbook_source, "SampleIndex.txt"), "--out", out("l.cbk")],
             os.path.join(costbook_source, "SampleLabor.txt"), None, out("l.cbk")),
            ("cbkcompile: the index list",
             [tool("cbkcompile"), "--source", os.path.join(costbook_source, "SampleBook.txt"), "--labor",
              os.path.join(costbook_source, "SampleLabor.txt"), "--index", "X", "--out", out("n.cbk")],
             os.path.join(costbook_source, "SampleIndex.txt"), None, out("n.cbk")),
        ]
        place = os.path.join(work, "place", "in-question.est")
        os.mkdir(os.path.dirname(place))
        for name, argv, good, too_large, output in readers:
            for kind, words in KINDS.items():
                finish = make(kind, place)
                try:
                    code, seconds, rss, said = run([place if a == "X" else a for a in argv], env, work)
                finally:
                    finish()
                    clear(place)
                figures.append((name, kind, code, seconds, rss))
                flat = " ".join(said.split())
                case = f"{name}, {kind}"
                if seconds >= TIME_BOUND:
                    failures.append(f"{case}: still running after {TIME_BOUND:.0f} s")
                    continue
                if code <= 0:
                    failures.append(f"{case}: exit {code} (a failure must be an error exit): {flat[:300]}")
                if rss > MEMORY_BOUND_KB:
                    failures.append(f"{case}: {rss} KB resident")
                if words and words not in flat:
                    failures.append(f"{case}: {words!r} not said: {flat[:300]}")
                if words and "Unknown Error" in flat:
                    failures.append(f"{case}: an unknown error said: {flat[:300]}")
                if not words and too_large and kind == "sparse" and too_large not in flat:
                    failures.append(f"{case}: {too_large!r} not said: {flat[:300]}")
                if "bad_alloc" in flat or "hardware I/O" in flat:
                    failures.append(f"{case}: {flat[:300]}")
            # The tool still does its work on the right file.
            code, seconds, rss, said = run([good if a == "X" else a for a in argv], env, work)
            figures.append((name, "the right file", code, seconds, rss))
            if code != 0 or (output and not os.path.exists(output)):
                failures.append(f"{name}, the right file: exit {code}: {' '.join(said.split())[:300]}")

        # Saves through a link: the link stays, the file it names gets the new bytes, nothing is
        # left beside either.
        real, links = os.path.join(work, "real"), os.path.join(work, "links")
        os.mkdir(real)
        os.mkdir(links)
        saves = [
            ("esttool import: an estimate", "s.est", [tool("esttool"), "import", garage, "L"]),
            ("esttool export: a text report", "s.txt", [tool("esttool"), "export", garage, "L", "--kind", "txt"]),
            ("esttool export: a comma report", "s.csv", [tool("esttool"), "export", garage, "L", "--kind", "csv"]),
            ("esttool job: an estimate", "j.est", [tool("esttool"), "job", job, book, "L"]),
            ("iiftool iif: an IIF file", "s.iif", [tool("iiftool"), "iif", garage, "L"]),
            ("cbkcompile: a costbook", "s.cbk",
             [tool("cbkcompile"), "--source", os.path.join(costbook_source, "SampleBook.txt"), "--labor",
              os.path.join(costbook_source, "SampleLabor.txt"), "--index",
              os.path.join(costbook_source, "SampleIndex.txt"), "--out", "L"]),
            # The keyword index written beside a costbook of a plain name, the index a link.
            ("cbkcompile: a keyword index", "k.idx",
             [tool("cbkcompile"), "--source", os.path.join(costbook_source, "SampleBook.txt"), "--labor",
              os.path.join(costbook_source, "SampleLabor.txt"), "--index",
              os.path.join(costbook_source, "SampleIndex.txt"), "--out", os.path.join(links, "k.cbk")]),
            ("regtext export: a REGEDIT4 file", "s.reg",
             [tool("regtext"), "export", "HKEY_CURRENT_USER\\Software\\SpecialFiles", "L"]),
        ]
        for name, file, argv in saves:
            target, link = os.path.join(real, file), os.path.join(links, file)
            with open(target, "wb") as f:
                f.write(b"old bytes")
            os.symlink(os.path.join("..", "real", file), link)
            code, seconds, rss, said = run([link if a == "L" else a for a in argv], env, work)
            figures.append((name, "save through a link", code, seconds, rss))
            if code != 0:
                failures.append(f"{name} through a link: exit {code}: {' '.join(said.split())[:300]}")
            if not os.path.islink(link):
                failures.append(f"{name}: the link {link} was replaced")
            with open(target, "rb") as f:
                if f.read() == b"old bytes":
                    failures.append(f"{name}: the file the link names kept its old bytes")
            stray = [n for n in os.listdir(links) + os.listdir(real) if n.startswith(".")]
            if stray:
                failures.append(f"{name}: left {stray}")

    if args.figures:
        with open(args.figures, "w") as f:
            f.write("| reader | in the file's place | exit | seconds | max RSS (MB) |\n|---|---|---|---|---|\n")
            for name, kind, code, seconds, rss in figures:
                f.write(f"| {name} | {kind} | {code} | {seconds:.2f} | {rss / 1024:.0f} |\n")
    for failure in failures:
        print("special files:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
