#!/usr/bin/env python3
"""Start-up of norvexai against a bare Qt program with the same libraries, under Xvfb.

The floor, build/bin/bench_startup_bare, is a Qt Widgets program linked to
everything norvexai links (libcurl, libzip, Qt's script engine as well as
Qt Widgets), so the dynamic loader does the same work for both; it shows the
same splash and an empty window with the same background. What norvexai
takes beyond it is its own start-up.

Both programs (build/bin/norvexai and build/bin/bench_startup_bare) run with
NORVEX_STARTUP_PROBE set: at the first complete paint of the main window each
prints "painted <monotonic ns>" and leaves its event loop. A round starts the
two one after the other, in alternating order, on one private Xvfb display;
the time counted is from just before the process is spawned to that paint.
The CPU time of each process (user + system, until it has exited) is kept as
well. Prints the medians and the ratios norvexai / bare.

The bare program gets DBUS_SESSION_BUS_ADDRESS=disabled:, so the floor never
pays for a D-Bus session bus autolaunch; norvexai starts with the variable
unset, as under a plain Xvfb, and must avoid that cost itself. The bare
program runs twice per round: as plain Qt ("bare", the floor the ratio is
taken against) and with --raster ("bare-raster", plain raster windows as
norvexai asks for, which spares the OpenGL driver), for a second ratio.

    python3 bench/startup_ratio.py [--rounds 30] [--bin build/bin]
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb():
    """A private Xvfb on a free display number; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline:
            xvfb.kill()
            sys.exit("Xvfb did not report its display within 20 s")
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb ended before reporting its display")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def needed_libraries(program):
    """The shared libraries a program names (DT_NEEDED), as readelf lists them."""
    dump = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    return {line.split("[", 1)[1].split("]", 1)[0] for line in dump.splitlines() if "(NEEDED)" in line}


def run_once(command, env, timeout):
    """Spawns the program; returns (ms to first paint, CPU ms until exit)."""
    started = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    painted = None
    deadline = time.monotonic() + timeout
    for line in process.stdout:
        if line.startswith(b"painted "):
            painted = int(line.split()[1])
            break
        if time.monotonic() > deadline:
            break
    try:
        process.stdout.close()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    except ChildProcessError:
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    if painted is None:
        process.kill()
        sys.exit(f"{command[0]} never reported its first paint")
    return (painted - started) / 1e6, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin"))
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    bare = os.path.abspath(os.path.join(args.bin, "bench_startup_bare"))
    programs = {
        "norvexai": [os.path.abspath(os.path.join(args.bin, "norvexai"))],
        "bare": [bare],
        "bare-raster": [bare, "--raster"],
    }
    for command in programs.values():
        if not os.access(command[0], os.X_OK):
            sys.exit(f"missing {command[0]}: build first")
    # The floor is only fair while it links whatever norvexai links (beyond
    # the C and C++ runtime, which both load anyway).
    runtime = ("ld-linux", "libc.so", "libm.so", "libgcc_s.so", "libstdc++.so")
    missing = sorted(name for name in needed_libraries(programs["norvexai"][0]) - needed_libraries(bare)
                     if not name.startswith(runtime))
    if missing:
        print(f"warning: the bare program does not link {', '.join(missing)}: "
              "link them to bench_startup_bare in bench/CMakeLists.txt", file=sys.stderr)

    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as runtime:
            base = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "DBUS_", "NORVEX_", "XDG_"))}
            base.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", NORVEX_STARTUP_PROBE="1",
                        XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")
            floor = dict(base, DBUS_SESSION_BUS_ADDRESS="disabled:")
            envs = {"norvexai": dict(base), "bare": floor, "bare-raster": floor}
            order = ["norvexai", "bare", "bare-raster"]
            for _ in range(args.warmup):
                for name in order:
                    run_once(programs[name], envs[name], args.timeout)
            paint = {name: [] for name in order}
            cpu = {name: [] for name in order}
            for round_number in range(args.rounds):
                for name in (order if round_number % 2 == 0 else list(reversed(order))):
                    wall, used = run_once(programs[name], envs[name], args.timeout)
                    paint[name].append(wall)
                    cpu[name].append(used)
    finally:
        xvfb.terminate()
        xvfb.wait()

    print(f"{args.rounds} rounds on {display}, medians "
          "(bare: a Qt program linking the same libraries as norvexai):")
    for name in order:
        print(f"  {name:11s} first paint {statistics.median(paint[name]):7.1f} ms"
              f"   CPU {statistics.median(cpu[name]):7.1f} ms")
    for floor in ("bare", "bare-raster"):
        print(f"ratio norvexai / {floor}: first paint "
              f"{statistics.median(paint['norvexai']) / statistics.median(paint[floor]):.2f}"
              f"   CPU {statistics.median(cpu['norvexai']) / statistics.median(cpu[floor]):.2f}")


if __name__ == "__main__":
    main()
