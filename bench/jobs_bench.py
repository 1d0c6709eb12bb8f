#!/usr/bin/env python3
"""morvu-check -j on many real files: against -j 1 and against xmllint.

Collects the XML files that the installed Debian packages ship (by default
under /usr/share, /usr/lib and /etc; regular files only, with the extensions
that morvu-check -r takes), then times, round after round with the contenders interleaved and
their order rotated:

  morvu-check -j N FILES...      for each N given with --jobs
  morvu-check -j 1 FILES...      the reference of every ratio
  xmllint --noout FILES...       one process for all files
  for f in FILES; do xmllint --noout "$f"; done   one process per file

and prints a table with the median wall time of each and the median of the
per-round ratios to -j 1. The machine may be noisy: only the ratios measured
within a round are meant to be compared.

usage: bench/jobs_bench.py --tool build/default/tools/morvu-check
           [--root DIR]... [--rounds 7] [--jobs 2,4,8] [--limit N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

EXTENSIONS = (".xml", ".xhtml", ".svg", ".xsd", ".xsl", ".rss", ".atom")


def collect(roots, limit):
    files = []
    for root in roots:
        for directory, subdirs, names in os.walk(root):
            subdirs[:] = sorted(d for d in subdirs if not d.startswith("."))
            for name in sorted(names):
                path = os.path.join(directory, name)
                if (name.lower().endswith(EXTENSIONS) and not name.startswith(".") and os.path.isfile(path)
                        and not os.path.islink(path)):
                    files.append(path)
    return files[:limit] if limit else files


def timed(command):
    started = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started, done.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the morvu-check program")
    parser.add_argument("--root", action="append",
                        help="directory to collect files from (default /usr/share, /usr/lib and /etc)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--jobs", default="2,4,8", help="comma-separated values of -j besides 1")
    parser.add_argument("--limit", type=int, default=0, help="use at most this many files")
    args = parser.parse_args()

    files = collect(args.root or ["/usr/share", "/usr/lib", "/etc"], args.limit)
    if not files:
        sys.exit("no files found")
    size = sum(os.path.getsize(f) for f in files)
    contenders = [("morvu-check -j %s" % n, [args.tool, "-q", "-j", n] + files) for n in args.jobs.split(",")]
    contenders.append(("morvu-check -j 1", [args.tool, "-q", "-j", "1"] + files))
    xmllint = shutil.which("xmllint")
    if xmllint:
        contenders.append(("xmllint --noout FILES", [xmllint, "--noout", "--nonet"] + files))
        loop = 'for f in "$@"; do %s --noout --nonet "$f"; done' % xmllint
        contenders.append(("shell loop of xmllint --noout", ["sh", "-c", loop, "sh"] + files))
    else:
        print("xmllint not found (Debian package libxml2-utils): its rows are left out", file=sys.stderr)

    times = {name: [] for name, _ in contenders}
    ratios = {name: [] for name, _ in contenders}
    statuses = {}
    for round_index in range(args.rounds):
        order = contenders[round_index % len(contenders):] + contenders[:round_index % len(contenders)]
        measured = {}
        for name, command in order:
            measured[name], statuses[name] = timed(command)
        for name, _ in contenders:
            times[name].append(measured[name])
            ratios[name].append(measured[name] / measured["morvu-check -j 1"])

    print("%d files, %.1f MB, %d rounds, %d cores, load average %.1f at the end"
          % (len(files), size / 1e6, args.rounds, os.cpu_count(), os.getloadavg()[0]))
    print()
    print("| contender | median wall time (s) | MB/s | time / (-j 1), median of rounds |")
    print("|---|---:|---:|---:|")
    for name, _ in contenders:
        wall = statistics.median(times[name])
        print("| %s | %.3f | %.1f | %.3f |" % (name, wall, size / wall / 1e6, statistics.median(ratios[name])))
    print()
    print("exit statuses: " + ", ".join("%s %d" % (name, statuses[name]) for name, _ in contenders))


if __name__ == "__main__":
    main()
