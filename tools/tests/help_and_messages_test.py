#!/usr/bin/env python3
"""Every command-line tool answers --help and -h with its usage on standard output and exit 0,
before it needs a component, a setting or a display; a wrong argument is a usage error on
standard error; and the failures a newcomer meets first say what failed and what to do.

    help_and_messages_test.py --bin DIR
"""
import argparse
import os
import subprocess
import sys
import tempfile

TOOLS = ["regcomp", "regtext", "cbkcompile", "cfgpack", "estconvert", "esttool", "iiftool", "qbxmlrpd"]
# Window programs: their usage comes without a display; any other word is a file to open.
PROGRAMS = ["CostDesk", "QLT", "Launcher"]


def run(argv, settings, cwd):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["TOLVANE_REGISTRY"] = settings  # empty: nothing registered
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, env=env, cwd=cwd,
                          stdin=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        settings = os.path.join(work, "registry")
        os.mkdir(settings)

        def tool(name):
            return os.path.join(args.bin, name)

        for name in PROGRAMS:
            for flag in ("--help", "-h"):
                done = run([tool(name), flag], settings, work)
                if done.returncode != 0 or not done.stdout.startswith("usage: " + name):
                    failures.append(f"{name} {flag}: exit {done.returncode}, stdout {done.stdout[:60]!r}, "
                                    f"stderr {done.stderr[:200]!r}")
        # TutorLaunch's -h is its topic switch; --help is its usage.
        done = run([tool("TutorLaunch"), "--help"], settings, work)
        if done.returncode != 0 or not done.stdout.startswith("usage: TutorLaunch") or done.stderr:
            failures.append(f"TutorLaunch --help: exit {done.returncode}, stdout {done.stdout[:60]!r}, "
                            f"stderr {done.stderr[:200]!r}")
        for name in TOOLS:
            for flag in ("--help", "-h"):
                done = run([tool(name), flag], settings, work)
                if done.returncode != 0 or not done.stdout.startswith("usage: " + name) or done.stderr:
                    failures.append(f"{name} {flag}: exit {done.returncode}, stdout {done.stdout[:60]!r}, "
                                    f"stderr {done.stderr[:200]!r}")
            # Help wins wherever it stands, and a wrong word is a usage error.
            done = run([tool(name), "nosuch-word", "--help"], settings, work)
            if done.returncode != 0 or not done.stdout.startswith("usage: " + name):
                failures.append(f"{name} nosuch-word --help: exit {done.returncode}")
            done = run([tool(name), "--no-such-option"], settings, work)
            if done.returncode == 0 or done.stdout or "usage: " + name not in done.stderr:
                failures.append(f"{name} --no-such-option: exit {done.returncode}, stdout {done.stdout[:60]!r}, "
                                f"stderr {done.stderr[:100]!r}")

        # The failures of a first hour, with what the message must name.
        estimate = os.path.join(work, "x.est")
        with open(estimate, "wb") as f:
            f.write(b"not an estimate")
        missing = os.path.join(work, "nothere.txt")
        cases = [
            ([tool("estconvert"), estimate], 3,
             ["The estimate converter (FormatShift.OleEstimateConverter) is not registered in the settings folder "
              + settings, tool("regcomp") + " " + tool("libFormatShift.so"), "TOLVANE_REGISTRY", "[80040154]"]),
            ([tool("iiftool"), "iif", estimate, os.path.join(work, "out.iif")], 3,
             ["The estimate reader (EstReader.QLTConverter) is not registered in the settings folder " + settings,
              tool("regcomp") + " " + tool("libFormatShift.so"), tool("regcomp") + " " + tool("libEstReader.so"),
              "[80040154]"]),
            ([tool("iiftool"), "send", estimate, "--company", os.path.join(work, "c.qbw")], 3,
             [tool("regcomp") + " " + tool("libQbXmlRP.so"), "[80040154]"]),
            ([tool("cbkcompile"), "--source", missing, "--labor", missing, "--index", missing, "--out",
              os.path.join(work, "Book.cbk")], 2,
             ["Unable to open the costbook source " + missing + " (No such file or directory)"]),
            ([tool("regcomp"), os.path.join(work, "libnothere.so")], 3,
             ["cannot load " + os.path.join(work, "libnothere.so")]),
        ]
        for argv, code, texts in cases:
            done = run(argv, settings, work)
            said = " ".join(done.stderr.split())
            if done.returncode != code:
                failures.append(f"{' '.join(argv[:2])}: exit {done.returncode}, expected {code}: {done.stderr}")
            for text in texts:
                if " ".join(text.split()) not in said:
                    failures.append(f"{' '.join(argv[:2])}: {text!r} not in {done.stderr!r}")
        if os.path.exists(os.path.join(work, "out.iif")):
            failures.append("iiftool wrote out.iif without a reader")

        # The reader registered, the converter it needs not: the converter is named.
        done = run([tool("regcomp"), "/s", tool("libEstReader.so")], settings, work)
        if done.returncode != 0:
            failures.append(f"regcomp libEstReader.so: exit {done.returncode}: {done.stderr}")
        done = run([tool("iiftool"), "iif", estimate, os.path.join(work, "out.iif")], settings, work)
        expected = ("The estimate converter (FormatShift.OleEstimateConverter) is not registered in the settings "
                    "folder " + settings)
        if done.returncode != 3 or expected not in " ".join(done.stderr.split()):
            failures.append(f"iiftool iif without the converter: exit {done.returncode}: {done.stderr!r}")
    for failure in failures:
        print("help and messages:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
