#!/usr/bin/env python3
"""Times the programs on emulated bridges and compares each run with its floor.

Run by scripts/bench.sh, which installs what is needed and builds first.

    scripts/bench.py BUILD_DIR [--runs N] [--programs DIR]

Every case runs once with a trace (--trace), which gives the floor and the
requests, and then N times without one (writing and flushing the trace
file would be timed too), each run in a folder of its own. A row of the
table gives the medians:

- wall: the run's wall time, from start to exit;
- floor: the floor of the traced run's trace by the emulator's timing
  model (qfw-trace-floor; docs/emulator.md, "The floor of a run"); the
  counted runs send the same requests but for the number of status polls,
  which the floor does not depend on;
- ratio: wall / floor (each run's, then the median);
- cpu/wall: user and system time of the program over its wall time;
- peak RSS: the largest resident set of the program;
- req/bridge: the requests in the trace per emulated bridge (the status
  polls among them vary a little with the timing).

The window runs on a virtual X server (Xvfb) of its own, started once, so
that the figures are the program's alone; its first paint after start is
printed below the table. The exit status is 1 only when a run fails (an
unexpected exit status or no trace); figures never fail the bench.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCENARIOS = ROOT / "emulator" / "scenarios"
WINDOW_RESCAN_AFTER_ARRIVAL_MS = 1200  # the window rescans this long after a device arrives


def bridge_scenario(folder, name, bridges, flash=None, reattach_ms=None):
    """A scenario of QRS642 bridges that need the update on /dev/sg1..N."""
    devices = []
    for i in range(1, bridges + 1):
        device = {"path": f"/dev/sg{i}", "preset": "QRS642"}
        if flash:
            device["flash"] = flash
        if reattach_ms is not None:
            device["resetReattachMs"] = reattach_ms
        devices.append(device)
    path = Path(folder) / f"{name}.json"
    path.write_text(json.dumps({"description": f"benchmark: {name}", "devices": devices}))
    return path


class Case:
    def __init__(self, name, args, bridges, expected_status=0, floor_args=(), window=False):
        self.name = name
        self.args = args  # a function of the run's folder
        self.bridges = bridges
        self.expected_status = expected_status
        self.floor_args = list(floor_args)
        self.window = window


def run_once(case, program, folder, env, floor_tool, traced):
    trace = folder / "trace.txt"
    argv = [str(program)] + case.args(folder) + (["--trace", str(trace)] if traced else [])
    output = folder / "output.txt"
    with open(output, "wb") as sink:
        start = time.perf_counter()
        try:
            process = subprocess.Popen(argv, stdout=sink, stderr=subprocess.STDOUT, env=env, cwd=folder)
        except OSError as error:
            return None, f"{case.name}: cannot start {program}: {error}"
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    text = output.read_text(errors="replace")
    if process.returncode != case.expected_status or (traced and not trace.exists()):
        return None, f"{case.name}: exit status {process.returncode} (expected {case.expected_status})\n{text}"
    first_paint = None
    for line in text.splitlines():
        if line.startswith("First paint "):
            first_paint = int(line.split()[2])
    result = {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss_kb": usage.ru_maxrss,
              "first_paint": first_paint}
    if not traced:
        return result, None
    floor = subprocess.run([str(floor_tool), str(trace)] + case.floor_args, capture_output=True, text=True)
    if floor.returncode != 0:
        return None, f"{case.name}: {floor.stderr}"
    figures = dict(item.split("=") for item in floor.stdout.split())
    result.update(floor=int(figures["floor_ms"]) / 1000.0, requests=int(figures["requests"]))
    return result, None


def start_xvfb():
    """A virtual X server for the window; returns the process and its DISPLAY."""
    if shutil.which("Xvfb") is None:
        return None, None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        return None, None
    return server, f":{number}"


def median(values):
    return statistics.median(values) if values else float("nan")


def format_row(name, traced, runs, bridges):
    wall = median([r["wall"] for r in runs])
    floor = traced["floor"]
    ratio = median([r["wall"] / floor for r in runs]) if floor > 0 else None
    cpu = median([r["cpu"] / r["wall"] for r in runs])
    rss = median([r["rss_kb"] for r in runs]) / 1024.0
    per_bridge = traced["requests"] / bridges
    ratio_text = f"{ratio:.3f}x" if ratio is not None else "-"
    floor_text = f"{floor:.3f} s" if floor > 0 else "-"
    return f"| {name} | {wall:.3f} s | {floor_text} | {ratio_text} | {cpu * 100:.1f}% | {rss:.1f} MB | {per_bridge:g} |"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("QFW_BENCH_RUNS", "5")))
    parser.add_argument("--programs", type=Path, help="take qfwupdate and qfwupdate-cli from here")
    options = parser.parse_args()

    build = options.build.resolve()
    cli = (options.programs / "qfwupdate-cli") if options.programs else build / "app" / "cli" / "qfwupdate-cli"
    window = (options.programs / "qfwupdate") if options.programs else build / "app" / "qfwupdate"
    floor_tool = build / "emulator" / "qfw-trace-floor"

    work = Path(tempfile.mkdtemp(prefix="qfw-bench-"))
    scenarios = work / "scenarios"
    scenarios.mkdir()
    kind3 = bridge_scenario(scenarios, "kind3", 1, {"reportedKind": 3, "geometryKind": 3,
                                                    "answers": {"9F": "20 20 10 00"}})
    kind5 = bridge_scenario(scenarios, "kind5", 1, {"reportedKind": 5, "geometryKind": 5,
                                                    "answers": {"9F": "C2 20 10 00"}})
    lists = {n: bridge_scenario(scenarios, f"bridges{n}", n) for n in (1, 4, 16)}
    # Real bridges come back at any time, not on a multiple of a poll.
    late = bridge_scenario(scenarios, "back-after-1260ms", 1, reattach_ms=1260)

    def cli_case(name, scenario, command, bridges=1, floor_args=()):
        return Case(name, lambda folder: command(folder) + ["--emulate", str(scenario)], bridges,
                    floor_args=floor_args)

    # The flash restore writes back: a backup of a bridge that holds the
    # firmware, with its record, onto a bridge of the same port that does not.
    restore_image = work / "restore" / "flash.bin"
    restore_image.parent.mkdir()
    env = dict(os.environ, XDG_STATE_HOME=str(work / "state-setup"), QFWUPDATE_LOCK_DIR=str(work / "locks"))
    (work / "locks").mkdir()
    made = subprocess.run([str(cli), "backup", "--device", "/dev/sg1", "-o", str(restore_image),
                           "--emulate", str(SCENARIOS / "already-updated.json")],
                          env=env, capture_output=True, text=True)
    failures = []
    if made.returncode != 0:
        failures.append(f"the backup restore is to write back failed:\n{made.stdout}{made.stderr}")

    update = lambda folder: ["update", "--yes", "--backup", str(folder / "backup.bin")]
    cases = [
        cli_case("`qfwupdate-cli update`, flash kind 3", kind3, update),
        cli_case("`qfwupdate-cli update`, flash kind 5", kind5, update),
        cli_case("`qfwupdate-cli update`, flash kind 6", SCENARIOS / "default.json", update),
        cli_case("`qfwupdate-cli update`, flash kind 6, back after 1.26 s", late, update,
                 floor_args=["--reattach", "1260"]),
        Case("the window's demo run (Xvfb)",
             lambda folder: ["--emulate", str(SCENARIOS / "default.json"), "--demo", str(folder / "demo")], 1,
             floor_args=["--after-reattach", str(WINDOW_RESCAN_AFTER_ARRIVAL_MS)], window=True),
        *(cli_case(f"`qfwupdate-cli list`, {n} bridge{'s' if n > 1 else ''}", lists[n], lambda folder: ["list"], n)
          for n in (1, 4, 16)),
        cli_case("`qfwupdate-cli restore`", SCENARIOS / "default.json",
                 lambda folder: ["restore", "--device", "/dev/sg1", "--yes", "--backup", str(folder / "before.bin"),
                                 str(restore_image)]),
    ]

    server, display = start_xvfb()
    rows = []
    paints = []
    try:
        for number, case in enumerate(cases):
            program = window if case.window else cli
            if case.window and display is None:
                rows.append(f"| {case.name} | (no Xvfb) | | | | | |")
                continue
            runs = []
            traced = None
            for attempt in range(options.runs + 1):  # the first, traced, is also a warm-up
                folder = work / f"run-{number}-{attempt}"
                folder.mkdir()
                (folder / "state").mkdir()
                run_env = dict(os.environ, XDG_STATE_HOME=str(folder / "state"),
                               QFWUPDATE_LOCK_DIR=str(work / "locks"))
                if case.window:
                    run_env["DISPLAY"] = display
                    run_env.pop("WAYLAND_DISPLAY", None)
                    run_env.pop("QT_QPA_PLATFORM", None)
                result, failure = run_once(case, program, folder, run_env, floor_tool, traced=attempt == 0)
                if failure:
                    failures.append(failure)
                    break
                if attempt == 0:
                    traced = result
                else:
                    runs.append(result)
            if runs:
                rows.append(format_row(case.name, traced, runs, case.bridges))
                paints += [r["first_paint"] for r in runs if r["first_paint"] is not None]
    finally:
        if server:
            server.terminate()
            server.wait()

    cores = os.cpu_count()
    print(f"Benchmark: {options.runs} runs of each after a traced one, medians; {cores} cores; "
          f"load average {os.getloadavg()[0]:.2f} at the end")
    print("| Run | Wall | Floor | Wall / floor | CPU / wall | Peak RSS | Requests per bridge |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        print(row)
    if paints:
        print(f"The window's first paint under Xvfb: {median(paints):.0f} ms after the program started "
              f"(median; {min(paints)} to {max(paints)} ms)")
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"The runs are kept in {work}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
