#!/usr/bin/env python3
"""Times commands against each other: every command once a round, in an
order shuffled each round (fixed seed) so that none always follows the same
one, a warm-up round and then ROUNDS more. Prints the median wall time of
each command in seconds, one a line, in the order given.

    bench/paired.py ROUNDS COMMAND...

A COMMAND is words split on blanks: leading NAME=VALUE words go to its
environment, "<FILE" gives its standard input and ">FILE" its standard
output (default /dev/null). No shell runs, so every command pays the same
start-up cost and nothing is subtracted.
"""
import os
import random
import statistics
import subprocess
import sys
import time


def parse(command):
    env = dict(os.environ)
    argv, stdin, stdout = [], None, os.devnull
    for word in command.split():
        if not argv and "=" in word and not word.startswith(("<", ">")):
            name, value = word.split("=", 1)
            env[name] = value
        elif word.startswith("<"):
            stdin = word[1:]
        elif word.startswith(">"):
            stdout = word[1:]
        else:
            argv.append(word)
    return argv, env, stdin, stdout


def run_once(argv, env, stdin, stdout):
    # Opening (and so emptying) the output is timed too, as a shell's
    # redirection would be: quv empties its output file itself.
    start = time.perf_counter()
    with open(stdin or os.devnull, "rb") as source, open(stdout, "wb") as sink:
        subprocess.run(argv, env=env, stdin=source, stdout=sink, check=True)
    return time.perf_counter() - start


def main():
    rounds = int(sys.argv[1])
    commands = [parse(c) for c in sys.argv[2:]]
    times = [[] for _ in commands]
    order = list(range(len(commands)))
    shuffle = random.Random(1).shuffle
    for r in range(rounds + 1):
        shuffle(order)
        for i in order:
            took = run_once(*commands[i])
            if r > 0:
                times[i].append(took)
    for t in times:
        print(statistics.median(t))


main()
