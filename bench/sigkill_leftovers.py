#!/usr/bin/env python3
"""Counts what SIGKILL leaves of a replacing run, per 1,000 kills.

    bench/sigkill_leftovers.py QUV [KILLS]

Runs `QUV -o song.mdt out.mdc` over an existing out.mdc KILLS times (1000 by
default) on each file system and kills each run with SIGKILL after a random
delay within a normal run's time, then counts the hidden files left beside
out.mdc (and removes them). File systems: the temporary directory's own
(ext4 here), a tmpfs, FAT through fusefat, and the temporary directory
without /proc (unshare -m). Needs root for the mounts; what cannot be set up
is named and skipped. Prints one line per file system.
"""
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SCORE = b"C D E F G A B\n" * 20000  # 280 KB: a run takes a few milliseconds


def hidden(directory):
    return [n for n in os.listdir(directory) if n.startswith(".")]


def command(quv):
    return [quv, "-o", "song.mdt", "out.mdc"]


def run_time(argv, directory):
    times = []
    for _ in range(20):
        start = time.perf_counter()
        subprocess.run(argv, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def count_leftovers(quv, directory, kills):
    with open(os.path.join(directory, "song.mdt"), "wb") as f:
        f.write(SCORE)
    with open(os.path.join(directory, "out.mdc"), "wb") as f:
        f.write(b"old bytes\n")
    argv = command(quv)
    whole = run_time(argv, directory)
    rng = random.Random(17)
    left = 0
    for _ in range(kills):
        child = subprocess.Popen(argv, cwd=directory, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, whole))
        child.send_signal(signal.SIGKILL)
        child.wait()
        names = hidden(directory)
        left += len(names)
        for name in names:
            os.remove(os.path.join(directory, name))
    return left, whole


def mounted(argv):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def count_without_proc(quv, directory, kills):
    """The same count in a mount namespace whose /proc is taken away, so
    that only quv, not the namespace's making, runs under the kills."""
    inner = subprocess.run(
        ["unshare", "-m", "sh", "-c",
         f"umount -l /proc && exec '{sys.executable}' '{os.path.abspath(__file__)}' "
         f"--inside '{quv}' '{directory}' {kills}"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if inner.returncode != 0:
        raise RuntimeError(inner.stderr.strip() or "unshare failed")
    left, whole = inner.stdout.split()
    return int(left), float(whole)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--inside":
        left, whole = count_leftovers(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        print(left, whole)
        return
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    quv = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    print(f"{quv}: hidden files left per {kills} SIGKILLs of `quv -o song.mdt out.mdc`")
    with tempfile.TemporaryDirectory(prefix="quv-kills-") as top:
        cases = [("ext4 (the temporary directory)", None, False),
                 ("tmpfs", ["mount", "-t", "tmpfs", "tmpfs"], False),
                 ("FAT through fusefat", "fusefat", False),
                 ("ext4 without /proc", None, True)]
        for name, how, without_proc in cases:
            where = os.path.join(top, name.split()[0] + ("-noproc" if without_proc else ""))
            os.mkdir(where)
            unmount = False
            if how == "fusefat":
                image = where + ".img"
                with open(image, "wb") as f:
                    f.truncate(16 << 20)
                made = subprocess.run(["mkfs.vfat", image], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0
                unmount = made and mounted(["fusefat", "-o", "rw+", image, where])
            elif how is not None:
                unmount = mounted(how + [where])
            if how is not None and not unmount:
                print(f"  {name:32} skipped: cannot mount it here")
                continue
            try:
                count = count_without_proc if without_proc else count_leftovers
                left, whole = count(quv, where, kills)
                print(f"  {name:32} {left:5} left  (a whole run: {whole * 1000:.1f} ms)")
            finally:
                if unmount:
                    subprocess.run(["umount", where], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
