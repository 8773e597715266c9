#!/usr/bin/env python3
"""The window's start: from exec to the first frame on screen, and the run's peak memory.

    bench/window_first_frame.py [--rounds N] [--markdown] [BUILD_DIR [BEFORE_BUILD_DIR]]

Runs `intro --frames 70` (one second) in a window on an Xvfb of its own, with the presenter
chosen by itself (`auto`), asked for as the surface, and asked for as the GPU one (Mesa's
llvmpipe here), one run of each in turn every round, the order turned round every other round,
so that a change in the machine's load falls on all of them alike. The first frame is on screen
when the present that first showed it returned (the window says when, on the monotonic clock
this script started the process by); the peak memory is the process's largest resident set.
Prints the median and range over the rounds of each. With BEFORE_BUILD_DIR, that build's `auto`
is measured too, its first frame where it says when that came.
With --markdown the figures come as a Markdown page, with the date, machine and load.
"""
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time


def median_range(values, digits=0):
    fmt = "%%.%df" % digits
    return "%s (%s-%s)" % (fmt % statistics.median(values), fmt % min(values), fmt % max(values))


def start_xvfb(work):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
         "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            sys.exit("window_first_frame: Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def one_run(intro, options, display, work):
    env = dict(os.environ, DISPLAY=display, DEMOS_WINDOW_STATS="1")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    with open(os.path.join(work, "err.txt"), "w+b") as err:
        started = time.monotonic_ns()
        child = subprocess.Popen([intro, "--frames", "70"] + options, env=env, cwd=work,
                                 stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        text = err.read().decode(errors="replace")
    if child.returncode != 0:
        sys.exit("window_first_frame: %s %s: exit status %d\n%s" %
                 (intro, " ".join(options), child.returncode, text))
    first = re.search(r"first frame on screen at (\d+) ns", text)
    drawn = re.search(r"drawn by the (\w+) presenter", text)
    return ((int(first.group(1)) - started) / 1e6 if first else None,
            usage.ru_maxrss / 1024, drawn.group(1) if drawn else "not said")


def main():
    args = sys.argv[1:]
    rounds, markdown = 9, False
    while args and args[0].startswith("--"):
        if args[0] == "--rounds":
            rounds = int(args[1])
            args = args[2:]
        elif args[0] == "--markdown":
            markdown = True
            args = args[1:]
        else:
            print(__doc__.strip())
            return 0 if args[0] in ("-h", "--help") else 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(args[0]) if args else os.path.join(root, "build")
    variants = [("auto", os.path.join(build, "bin/intro"), []),
                ("--presenter surface", os.path.join(build, "bin/intro"),
                 ["--presenter", "surface"]),
                ("--presenter gpu", os.path.join(build, "bin/intro"), ["--presenter", "gpu"])]
    if len(args) > 1:
        variants.append(("auto, before (%s)" % os.path.basename(os.path.normpath(args[1])),
                         os.path.join(os.path.abspath(args[1]), "bin/intro"), []))
    load = os.getloadavg()[0]
    figures = {name: ([], [], set()) for name, _, _ in variants}
    with tempfile.TemporaryDirectory() as work:
        xvfb, display = start_xvfb(work)
        try:
            for name, intro, options in variants:  # a warm-up each, not counted
                one_run(intro, options, display, work)
            for r in range(rounds):
                order = variants if r % 2 == 0 else variants[::-1]
                for name, intro, options in order:
                    first, rss, drawn = one_run(intro, options, display, work)
                    if first is not None:
                        figures[name][0].append(first)
                    figures[name][1].append(rss)
                    figures[name][2].add(drawn)
        finally:
            xvfb.terminate()
            xvfb.wait()

    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    header = "%s; %s, %d CPUs, load %.1f at the start; %s; %d alternated rounds" % (
        time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), cpu, os.cpu_count(), load,
        platform.platform(terse=True), rounds)
    surface_first = statistics.median(figures["--presenter surface"][0])
    surface_rss = statistics.median(figures["--presenter surface"][1])
    rows = []
    for name, _, _ in variants:
        first, rss, drawn = figures[name]
        rows.append((name, "/".join(sorted(drawn)),
                     median_range(first) + (" (%.2fx)" % (statistics.median(first) / surface_first))
                     if first else "not said",
                     median_range(rss, 1) + " (%.2fx)" % (statistics.median(rss) / surface_rss)))
    if markdown:
        print("# The window's start: first frame and peak memory\n")
        print("Written by `bench/window_first_frame.py --markdown`: `intro --frames 70` in a window"
              " under Xvfb,\nfrom exec to the return of the first present, and the peak resident"
              " set of the run.\nMedian (range) over the rounds, and the ratio of the medians to"
              " `--presenter surface`.\n")
        print(header + ".\n")
        print("| presenter asked | drawn by | first frame, ms | peak memory, MiB |")
        print("|---|---|---|---|")
        for row in rows:
            print("| %s | %s | %s | %s |" % row)
    else:
        print(header)
        print("%-24s %-9s %-30s %s" % ("presenter asked", "drawn by", "first frame ms",
                                        "peak MiB"))
        for row in rows:
            print("%-24s %-9s %-30s %s" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
