#!/usr/bin/env python3
"""The commands the README and docs/ show still exist and take the options shown.

  readme_commands_test.py SOURCE_DIR BUILD_DIR

Every code span and indented code line of README.md and docs/*.md is read as a command:
- `scripts/NAME ...`: the script is there and executable;
- `build/tools/qm_NAME ...` or `qm_NAME ...`: the tool is built, answers `--help` with
  status 0, and its help names every option the span shows;
- `NAME ...` or `build/example/Example ...` (an exported program): each option is one the
  program's runtime reads (a string literal of its sources);
- a bare `--option` in prose: some tool's help or the program names it.
Spans of other programs (mkdir, cp, udevadm...) are left alone. Relative links must lead
to files of the tree. The program runtime answers `--help` with status 0 too, and the
packing example of docs/export.md is run as it stands (its build/export folder a scratch
one): the plug-in it packs must play through qm_play.
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

TOOLS = ("qm_export", "qm_pack", "qm_play", "qm_example", "qm_editor_idle", "qm_property_modules")
OPTION = re.compile(r"(?<![\w-])--[a-z0-9][a-z0-9-]*")


def spans(text):
    """The code of a Markdown text: backtick spans and indented code lines."""
    for line in text.splitlines():
        if line.startswith("    ") and line.strip() and not line.lstrip().startswith(("|", "-", "*")):
            yield line.strip()
        else:
            yield from re.findall(r"`([^`]+)`", line)


def help_of(build, tool, failures):
    path = os.path.join(build, "tools", tool)
    if not os.access(path, os.X_OK):
        failures.append(f"{tool}: not built at {path}")
        return ""
    run = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        failures.append(f"{tool} --help exits {run.returncode}")
    return run.stdout + run.stderr


def program_options(source):
    found = set()
    for path in glob.glob(os.path.join(source, "runnel", "*.cpp")) + glob.glob(os.path.join(source, "app", "*.cpp")):
        with open(path, encoding="utf-8", errors="replace") as f:
            found.update(re.findall(r'"(--[a-z0-9-]+)"', f.read()))
    return found


def example_blocks(text):
    """The indented code blocks of a Markdown text, each a list of commands (continuation
    lines joined)."""
    blocks, block, pending = [], [], ""
    for line in text.splitlines() + [""]:
        if line.startswith("    ") and line.strip():
            pending += line.strip()
            if pending.endswith("\\"):
                pending = pending[:-1] + " "
                continue
            block.append(pending)
            pending = ""
        elif block:
            blocks.append(block)
            block = []
    return blocks


def run_pack_example(source, build, failures):
    """Runs docs/export.md's qm_example + qm_pack block and plays what it packs."""
    with open(os.path.join(source, "docs", "export.md"), encoding="utf-8") as f:
        blocks = [b for b in example_blocks(f.read()) if any(c.startswith("build/tools/qm_pack") for c in b)]
    if not blocks:
        failures.append("docs/export.md: no qm_pack example")
        return
    with tempfile.TemporaryDirectory() as scratch:
        bundle = None
        for command in blocks[0]:
            words = [w.replace("build/export", scratch) for w in shlex.split(command)]
            words = [os.path.join(build, w[len("build/"):]) if w.startswith("build/") else w for w in words]
            run = subprocess.run(words, capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                failures.append(f"docs/export.md: `{command}` exits {run.returncode}: {run.stderr.strip()}")
                return
            bundle = words[-1]
        played = subprocess.run([os.path.join(build, "tools", "qm_play"), bundle, os.path.join(scratch, "out.wav")],
                                capture_output=True, text=True, timeout=120)
        if played.returncode != 0 or "peak" not in played.stdout or "peak -inf" in played.stdout:
            failures.append(f"docs/export.md: the packed example does not play: {played.stdout}{played.stderr}")


def main():
    source, build = sys.argv[1], sys.argv[2]
    failures = []
    helps = {tool: help_of(build, tool, failures) for tool in TOOLS}
    program = os.path.join(build, "x64", "runnel")
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or "usage" not in run.stdout:
        failures.append(f"the program runtime's --help exits {run.returncode}")
    run_pack_example(source, build, failures)
    program = program_options(source)
    everything = set(program)
    for text in helps.values():
        everything.update(OPTION.findall(text))

    documents = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    checked = 0
    for document in documents:
        name = os.path.relpath(document, source)
        with open(document, encoding="utf-8") as f:
            text = f.read()
        for link in re.findall(r"\]\(([^)#:]+)\)", text):
            if not os.path.exists(os.path.join(os.path.dirname(document), link)):
                failures.append(f"{name}: link to a missing file {link}")
        for span in spans(text):
            words = span.split()
            if not words:
                continue
            first = words[0]
            options = [o for o in OPTION.findall(span) if o != "--help"]
            tool = os.path.basename(first)
            if first.startswith("scripts/"):
                path = os.path.join(source, first)
                if not os.access(path, os.X_OK):
                    failures.append(f"{name}: `{span}`: no executable {first}")
            elif tool in helps:
                missing = [o for o in options if o not in OPTION.findall(helps[tool])]
                if missing:
                    failures.append(f"{name}: `{span}`: {tool} --help does not name {' '.join(missing)}")
            elif first in ("NAME", "build/example/Example"):
                missing = [o for o in options if o not in program]
                if missing:
                    failures.append(f"{name}: `{span}`: the program does not read {' '.join(missing)}")
            elif first.startswith("--"):
                missing = [o for o in options[:1] if o not in everything]
                if missing:
                    failures.append(f"{name}: `{span}`: no tool or program takes {missing[0]}")
            else:
                continue
            checked += 1
    for failure in failures:
        print("FAIL:", failure)
    print(f"{checked} commands and options checked in {len(documents)} documents, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
