#!/usr/bin/python3
"""CPU that orvane-cli spends while it waits, next to mbpoll in the same run.

Both poll one holding register of the same orvane-slave over Modbus TCP on loopback, at the
same interval: orvane-cli `read --repeat 0 --interval S`, mbpoll `-l MS`. A second case waits
on silence: orvane-cli scanning addresses nobody serves (each probe waits out its timeout)
next to mbpoll polling an address nobody serves. For each program the CPU time (user +
system, from /proc/PID/stat) over a window of wall time after a warm-up is divided by the
window: the share of one core the program took while it was mostly waiting. Rounds are
interleaved (ours, mbpoll, mbpoll, ours, ...); median and maximum and the number of rounds are
printed.

Usage: scripts/bench_cli_wait.py [BUILD_DIR] [--rounds N] [--window SECONDS]
"""
import os
import signal
import statistics
import subprocess
import sys
import time

HZ = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ  # utime, stime


def measure(argv, warmup, window):
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(warmup)
        if p.poll() is not None:
            raise RuntimeError(f"{argv[0]} ended early with status {p.returncode}")
        c0, t0 = cpu_seconds(p.pid), time.monotonic()
        time.sleep(window)
        c1, t1 = cpu_seconds(p.pid), time.monotonic()
        return 100.0 * (c1 - c0) / (t1 - t0)
    finally:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    args = sys.argv[1:]
    build = "build-release"
    rounds, window = 4, 5.0
    i = 0
    while i < len(args):
        if args[i] == "--rounds":
            rounds = int(args[i + 1])
            i += 2
        elif args[i] == "--window":
            window = float(args[i + 1])
            i += 2
        else:
            build = args[i]
            i += 1
    cli = os.path.join(build, "src/cli/orvane-cli")
    slave_prog = os.path.join(build, "src/slave/orvane-slave")
    slave = subprocess.Popen([slave_prog, "-m", "tcp", "-l", "0", "--unit", "1",
                              "--holding", "0=1,2,3"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    try:
        port = slave.stdout.readline().strip().rsplit(":", 1)[1]
        cases = []
        for seconds in (1.0, 0.1, 0.02):
            ms = int(seconds * 1000)
            cases.append((f"read every {seconds:g} s",
                          [cli, "-p", port, "read", "holding", "0", "1", "-n", "0",
                           "-i", f"{seconds:g}", "-o", "csv"],
                          ["mbpoll", "-m", "tcp", "-p", port, "-a", "1", "-0", "-r", "0",
                           "-c", "1", "-t", "4", "-l", str(ms), "127.0.0.1"]))
        # Silence: every request waits out a 1 s timeout.
        cases.append(("silent address, 1 s timeout",
                      [cli, "-p", port, "-T", "1000", "scan", "--from", "2", "--to", "247"],
                      ["mbpoll", "-m", "tcp", "-p", port, "-a", "2", "-0", "-r", "0", "-c", "1",
                       "-t", "4", "-o", "1", "-l", "20", "127.0.0.1"]))
        print(f"CPU while waiting, % of one core (window {window:g} s after 1 s warm-up, "
              f"{rounds} rounds each, interleaved)")
        print(f"{'case':32} {'orvane-cli median/max':>22} {'mbpoll median/max':>20}")
        for name, ours_argv, peer_argv in cases:
            ours, peer = [], []
            for r in range(rounds):
                order = [(ours, ours_argv), (peer, peer_argv)]
                if r % 2 == 1:
                    order.reverse()
                for sink, argv in order:
                    sink.append(measure(argv, 1.0, window))
            print(f"{name:32} {statistics.median(ours):>12.2f} / {max(ours):<7.2f}"
                  f" {statistics.median(peer):>11.2f} / {max(peer):<7.2f}")
        print(f"(CPU clock resolution {100.0 / HZ / window:.2f} % of a core over the window)")
    finally:
        slave.send_signal(signal.SIGTERM)
        slave.wait(timeout=5)


if __name__ == "__main__":
    main()
