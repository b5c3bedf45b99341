#!/usr/bin/python3
"""Runs the rows of one Wine scenario file: run.py FILE [-k PATTERN] [--build DIR] [--keep].

Prints one line per row and a closing line "N passed, N failed"; exits 1 when a row failed, when
no row ran (a file without rows) or the harness could not run (a missing
wine or build piece), 0 otherwise. The folder of a failed row
(its layout, job and result files, wine's output, the double's script and log) and the prefix
are kept, and their paths printed.
"""
import argparse
import fnmatch
import os
import sys
import time

import harness


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("file", nargs="?", help="a scenario file (tests/wine/scenarios/NAME.py)")
    parser.add_argument("--prepare", action="store_true", help="only make the base prefixes and the "
                        "Japanese locale (the CTest fixture does this once per run)")
    parser.add_argument("-k", dest="pattern", help="run only rows whose name contains this text "
                        "(or matches it as a glob pattern)")
    parser.add_argument("--build", help="the build folder (instead of the QUORVEL_* variables)")
    parser.add_argument("--keep", action="store_true", help="keep every row's folder, passed or not")
    options = parser.parse_args()
    if options.build:
        os.environ["QUORVEL_BUILD_DIR"] = os.path.abspath(options.build)
    passed = failed = 0
    runner = None
    if options.prepare:
        return prepare()
    if not options.file:
        parser.error("a scenario file is needed")
    try:
        build = harness.Build()
        rows = harness.load_rows(options.file)
        if options.pattern:
            rows = [r for r in rows if options.pattern in r["name"] or fnmatch.fnmatch(r["name"], options.pattern)]
            if not rows:
                raise harness.HarnessError("no row matches %r" % options.pattern)
        if not rows:
            raise harness.HarnessError("%s has no rows" % options.file)
        runner = harness.Runner(build, options.file)
        runner.keep_passed = options.keep
        for row in rows:
            began = time.time()
            outcome = runner.run_row(row)
            took = time.time() - began
            print("%-4s %s (%.1fs)" % (outcome.status, outcome.name, took), flush=True)
            if outcome.status == "PASS":
                passed += 1
            else:
                failed += 1
                for message in outcome.messages:
                    for line in str(message).splitlines():
                        print("     " + line)
                print("     kept: %s" % outcome.dir, flush=True)
    except harness.HarnessError as error:
        print("ERROR %s" % error, flush=True)
        failed += 1
    finally:
        if runner is not None:
            runner.close(keep=failed > 0 or options.keep)
            if failed:
                print("prefix and rows kept in %s" % runner.dir)
    if not passed and not failed:
        print("ERROR no row ran: a group that ran none has not passed")
        failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def prepare():
    """Makes both base prefixes (in parallel) and the Japanese locale; 1 on any failure."""
    import threading
    try:
        build = harness.Build()
    except harness.HarnessError as error:
        print("ERROR %s" % error)
        return 1
    errors = []

    def make(job, *args):
        try:
            job(*args)
        except Exception as error:  # reported below, the fixture fails
            errors.append(str(error))
    threads = [threading.Thread(target=make, args=(harness.base_prefix, build, kind)) for kind in ("win32", "win64")]
    threads.append(threading.Thread(target=make, args=(harness.japanese_locale, build)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for error in errors:
        print("ERROR %s" % error)
    print("prefixes ready in %s" % os.path.join(build.work, "prefix") if not errors else "preparation failed")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
