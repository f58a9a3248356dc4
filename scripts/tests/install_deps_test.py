#!/usr/bin/env python3
"""install-deps against stand-ins for dpkg-query and apt-get on PATH: a package whose triggers are
pending counts as present, and a held apt lock is waited for instead of failing the run."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install-deps")

DPKG_QUERY = """#!/bin/sh
# The status of every package is the one the test chose.
printf '%s' "$(cat "$STANDIN_DIR/status")"
"""

APT_GET = """#!/bin/sh
# Records each call; the first FAILS_LEFT calls fail as when another apt holds the lock.
echo "$*" >> "$STANDIN_DIR/calls"
left=$(cat "$STANDIN_DIR/fails_left")
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) > "$STANDIN_DIR/fails_left"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
exit 0
"""


def run(status, fails):
    with tempfile.TemporaryDirectory() as folder:
        for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("sudo", '#!/bin/sh\nexec "$@"\n')):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        with open(os.path.join(folder, "status"), "w") as f:
            f.write(status)
        with open(os.path.join(folder, "fails_left"), "w") as f:
            f.write(str(fails))
        # The stand-in frees its lock at once, so the script need not wait its seconds between tries.
        env = dict(os.environ, PATH=folder + ":" + os.environ["PATH"], STANDIN_DIR=folder, TMPDIR=folder,
                   INSTALL_DEPS_LOCK_RETRY_SECONDS="0")
        done = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True, timeout=600)
        calls_path = os.path.join(folder, "calls")
        calls = open(calls_path).read().splitlines() if os.path.exists(calls_path) else []
        return done, [c for c in calls if " install " in " " + c + " "]


def main():
    failures = []
    # (dpkg status, lock failures, expected exit, expected install calls, text expected in the output)
    cases = [
        ("install ok installed", 0, 0, 0, "all packages present"),
        ("install ok triggers-pending", 0, 0, 0, "all packages present"),
        ("install ok triggers-awaited", 0, 0, 0, "all packages present"),
        ("deinstall ok config-files", 0, 0, 1, "installing"),
        ("install ok half-configured", 1, 0, 2, "waiting for it to finish"),
    ]
    for status, fails, code, installs, text in cases:
        done, install_calls = run(status, fails)
        output = done.stdout + done.stderr
        if done.returncode != code:
            failures.append(f"{status}, {fails} lock failures: exit {done.returncode}, expected {code}:\n{output}")
        if len(install_calls) != installs:
            failures.append(f"{status}: {len(install_calls)} install calls, expected {installs}: {install_calls}")
        if text not in output:
            failures.append(f"{status}: {text!r} not in the output:\n{output}")
    for failure in failures:
        print("install-deps test:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
