#!/usr/bin/env python3
"""The failures that end a user's job at the command line, each run as a user types it: the message
says why and gives the way out (the command to run, with the files it needs), and the way out,
followed as printed, lets the job through.

    ways_out_test.py --bin DIR --samples DIR --source DIR
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")
    return condition


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    tool = lambda name: os.path.join(args.bin, name)
    with tempfile.TemporaryDirectory() as work:
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["TOLVANE_REGISTRY"] = os.path.join(work, "registry")
        env["TOLVANE_QBXMLRP_SOCKET"] = os.path.join(work, "run", "qbxmlrp.sock")
        env["HOME"] = os.path.join(work, "home")
        for folder in ("registry", "run", "home"):
            os.mkdir(os.path.join(work, folder), 0o700)
        socket = env["TOLVANE_QBXMLRP_SOCKET"]

        def run(argv):
            return subprocess.run(argv, capture_output=True, text=True, timeout=300, env=env, cwd=work,
                                  stdin=subprocess.DEVNULL)

        def follow(what, said, pattern):
            """The command the message gives, run in a shell as printed."""
            found = re.search(pattern, said, re.M)
            if not check(what, found, f"no way out matching {pattern!r} in {said!r}"):
                return None
            return found.group(1)

        service = []

        def stop_service():
            for process in service:
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=120)
            service.clear()
            if os.path.exists(socket):
                os.unlink(socket)

        def start_service(command):
            stop_service()
            service.append(subprocess.Popen(["sh", "-c", "exec " + command], env=env, cwd=work,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 120
            while not os.path.exists(socket) and time.monotonic() < deadline and service[0].poll() is None:
                time.sleep(0.05)
            return check(f"service started by {command}", os.path.exists(socket), "no socket appeared")

        def shell(what, command):
            done = subprocess.run(["sh", "-c", command], capture_output=True, text=True, timeout=300, env=env,
                                  cwd=work)
            return check(what, done.returncode == 0, f"{command}: exit {done.returncode}: {done.stderr}")

        try:
            for library in ("libFormatShift.so", "libEstReader.so", "libQbXmlRP.so"):
                check("regcomp " + library, run([tool("regcomp"), "/s", tool(library)]).returncode == 0)
            estimate = os.path.join(work, "Garage.est")
            shutil.copy(os.path.join(args.samples, "Garage.est"), estimate)
            company = os.path.join(work, "Company", "Park.qbw")
            other = os.path.join(work, "Company", "Other.qbw")
            send = [tool("iiftool"), "send", estimate, "--first", "Lee", "--last", "Park", "--job", "Park Garage"]
            qbxmlrpd = tool("qbxmlrpd")

            # 1. A company file that is not there: the reason, and how to make one.
            done = run([qbxmlrpd, "dump", company])
            check("qbxmlrpd dump of a missing file: exit", done.returncode == 1, done.returncode)
            check("qbxmlrpd dump of a missing file: reason", f"cannot open {company}: No such file or directory"
                  in done.stderr, done.stderr)
            made = follow("qbxmlrpd dump of a missing file", done.stderr, r"make a new company file with: (.+)$")
            if made:
                check("the create command names the program by its path", made.startswith(qbxmlrpd + " create "),
                      made)
                os.makedirs(os.path.dirname(company), exist_ok=True)
                shell("qbxmlrpd create, as told", made)
                check("qbxmlrpd dump after the create", run([qbxmlrpd, "dump", company]).returncode == 0)
            done = run([qbxmlrpd, "serve", "--open", other])
            check("qbxmlrpd serve --open a missing file", done.returncode == 1 and "No such file or directory"
                  in done.stderr and f"{qbxmlrpd} create {other}" in done.stderr, done.stderr)

            # 2. No service: the service command names the file given, not a stand-in.
            done = run(send + ["--company", company])
            check("send without a service: exit", done.returncode == 1, done.stderr)
            check("send without a service: no stand-in file name", "COMPANY.qbw" not in done.stderr, done.stderr)
            serve = follow("send without a service", done.stderr, r"Start it on your company file with: (.+?), then")
            if serve:
                check("the serve command names the file given", serve == f"{qbxmlrpd} serve --open {company}", serve)
                start_service(serve)

            # 3. A company file that has not let Quillet in: the grant command.
            done = run(send + ["--company", company])
            check("send to a file not granted: exit", done.returncode == 1, done.stderr)
            grant = follow("send to a file not granted", done.stderr, r"Let it with: (.+)$")
            if grant:
                check("the grant command", grant == f"{qbxmlrpd} grant {company} 4991-85- Quillet", grant)
                shell("qbxmlrpd grant, as told", grant)
                done = run(send + ["--company", company])
                check("send after the grant", done.returncode == 0, done.stderr)

            # 4. The same estimate again: --allow-duplicate.
            done = run(send + ["--company", company])
            check("a duplicate: exit", done.returncode == 1, done.stderr)
            if check("a duplicate: the option named", "add --allow-duplicate" in done.stderr, done.stderr):
                done = run(send + ["--company", company, "--allow-duplicate"])
                check("send with --allow-duplicate", done.returncode == 0, done.stderr)

            # 5. Another file than the one served: both named, and the service to start on the other.
            check("create and grant the other file", run([qbxmlrpd, "create", other]).returncode == 0
                  and run([qbxmlrpd, "grant", other, "4991-85-", "Quillet"]).returncode == 0)
            done = run(send + ["--company", other])
            check("send to another file: exit", done.returncode == 1, done.stderr)
            check("send to another file: both files named", company in done.stderr and other in done.stderr,
                  done.stderr)
            serve = follow("send to another file", done.stderr, r"start it on .+? with: (.+)$")
            if serve:
                check("the serve command for the other file", serve == f"{qbxmlrpd} serve --open {other}", serve)
                start_service(serve)
                done = run(send + ["--company", other])
                check("send to the other file, served", done.returncode == 0, done.stderr)

            # 6. A service on no file, a file that is not there: the reason and how to make it.
            start_service(qbxmlrpd + " serve")
            missing = os.path.join(work, "Company", "New.qbw")
            done = run(send + ["--company", missing])
            check("send to a missing file: exit", done.returncode == 1, done.stderr)
            check("send to a missing file: reason", "No such file or directory" in done.stderr, done.stderr)
            made = follow("send to a missing file", done.stderr, r"one with: (.+?) \(QltXmlSdkWrapper")
            if made:
                shell("create and grant, as told", made)
                done = run(send + ["--company", missing])
                check("send to the file made", done.returncode == 0, done.stderr)
        finally:
            stop_service()

        # 7. A job description that cannot be read: the reason, and the sample to start from.
        out = os.path.join(work, "Job.est")
        done = run([tool("esttool"), "job", os.path.join(work, "nothere.job"), os.path.join(args.samples, "Sample.cbk"),
                    out])
        check("esttool job of a missing file", done.returncode == 1 and
              "could not be opened: it was not found" in done.stderr, done.stderr)
        sample = re.search(r"the sample is (\S+)\)", done.stderr)
        if check("esttool job names the sample", sample, done.stderr):
            done = run([tool("esttool"), "job", os.path.join(args.source, sample.group(1)),
                        os.path.join(args.samples, "Sample.cbk"), out])
            check("esttool job of the sample", done.returncode == 0 and os.path.exists(out), done.stderr)
        done = run([tool("esttool"), "job", work, os.path.join(args.samples, "Sample.cbk"), out + "2"])
        check("esttool job of a folder", done.returncode == 1 and "it is a folder" in done.stderr, done.stderr)

    for failure in failures:
        print("ways out:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
