#!/usr/bin/env python3
"""Runs the command blocks of the README's "Trying a machine with `fwsim`" section line by
line, as a newcomer would type them from the top of the repository, and fails on the first
line that does not exit 0. `fwsim run` lines are left out: they take over a terminal (the
terminal tests drive them in tmux).

usage: run_readme_commands.py SOURCE_DIR FWSIM EFI_DIR"""
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile


def commands(readme):
    section = readme.split("## Trying a machine with `fwsim`", 1)[1].split("\n## ", 1)[0]
    for block in re.findall(r"```sh\n(.*?)```", section, re.S):
        for line in block.splitlines():
            # The comment after a command is everything from the first unquoted "#".
            words = shlex.split(line, comments=True)
            if words and words[:2] != ["build/bin/fwsim", "run"]:
                yield line, words


def main():
    source, fwsim, efi = (pathlib.Path(arg) for arg in sys.argv[1:4])
    with tempfile.TemporaryDirectory(prefix="readme_") as folder:
        root = pathlib.Path(folder)
        (root / "examples").symlink_to(source / "examples")
        (root / "build" / "bin").mkdir(parents=True)
        (root / "build" / "bin" / "fwsim").symlink_to(fwsim)
        (root / "build" / "efi").symlink_to(efi)
        environment = dict(os.environ)
        ran = 0
        for line, words in commands((source / "README.md").read_text()):
            assignments = {}
            while words and re.fullmatch(r"[A-Z_]+=.*", words[0]):
                name, value = words.pop(0).split("=", 1)
                assignments[name] = value
            run = subprocess.run(words, cwd=root, env={**environment, **assignments}, capture_output=True, text=True)
            ran += 1
            if run.returncode != 0:
                print(f"README line fails (exit {run.returncode}): {line}\n{run.stdout}{run.stderr}")
                return 1
        print(f"{ran} README commands ran as written")
        return 0 if ran else 1


if __name__ == "__main__":
    sys.exit(main())
