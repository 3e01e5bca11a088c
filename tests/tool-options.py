#!/usr/bin/env python3
"""Holds each tool's options in its three places to one another: every option that
--help prints is in the tool's man page and in its option table in the README, with
the same argument and the same numbers (ranges, defaults, limits), and neither lists
an option that --help does not.

usage: tool-options.py SOURCE_DIR SAYVEL_RENDER SAYVEL_LIVE
"""
import re
import subprocess
import sys
from pathlib import Path

# The README section that holds each tool's option table.
README_SECTIONS = {"sayvel-render": "## Try it without a DAW", "sayvel-live": "## Play live"}

failures = []


def fail(message):
    sys.exit(f"tool-options: {message}")


def numbers(text):
    """The numbers a description gives, "-12" and "0.5" included, not the 1 in SIGUSR1."""
    return set(re.findall(r"(?<![\w.])-?\d+(?:\.\d+)?(?!\w)", text))


def add(options, where, spelling, description):
    """Records '--name ARG' or '-h, --help' under its long name, with its argument."""
    names = re.findall(r"(?<![\w-])--?[a-z][\w-]*", spelling)
    long_names = [n for n in names if n.startswith("--")]
    if len(long_names) != 1:
        fail(f"{where}: cannot read an option in {spelling!r}")
    if long_names[0] in options:
        fail(f"{where}: {long_names[0]} is listed twice")
    argument = spelling[spelling.index(long_names[0]) + len(long_names[0]):].strip()
    options[long_names[0]] = (argument, description)


def from_help(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{program} --help exited with {result.returncode}: {result.stderr}")
    lines = result.stdout.splitlines()
    if "options:" not in lines:
        fail(f"{program} --help prints no 'options:' list")
    options, last = {}, None
    for line in lines[lines.index("options:") + 1:]:
        # The option and its argument, then the description; a deeper indent goes on with it.
        if match := re.match(r"^  ((?:-\w, )?--[\w-]+(?: [^ ]+)?) +(.*)$", line):
            add(options, "--help", match.group(1), match.group(2))
            last = list(options)[-1]
        elif line.startswith("    ") and last is not None:
            argument, description = options[last]
            options[last] = (argument, description + " " + line.strip())
        elif line.strip():
            fail(f"{program} --help: cannot read the line {line!r}")
    return options


def plain_roff(text):
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-")
    return text.replace('"', "").strip()


def from_man_page(page):
    lines = page.read_text().splitlines()
    if ".SH OPTIONS" not in lines:
        fail(f"{page.name} has no OPTIONS section")
    options, tag, description = {}, None, []

    def finish():
        if tag is not None:
            add(options, page.name, tag, " ".join(description))

    for line in lines[lines.index(".SH OPTIONS") + 1:]:
        if line.startswith(".SH"):
            break
        if line == ".TP":
            finish()
            tag, description = "", []
        elif tag == "":
            tag = plain_roff(re.sub(r"^\.B[IR]? ", "", line))
        elif tag is not None and not line.startswith(".PP"):
            description.append(plain_roff(re.sub(r"^\.B[IR]? ", "", line)))
    finish()
    return options


def from_readme(readme, heading):
    text = readme.read_text()
    if heading not in text:
        fail(f"README.md has no section '{heading}'")
    section = text[text.index(heading):]
    section = section[:section.find("\n## ", 1)] if "\n## " in section[1:] else section
    rows = re.findall(r"^\| option \| \|\n\|---\|---\|\n((?:\|.*\|\n)+)", section, re.MULTILINE)
    if not rows:
        fail(f"README.md '{heading}' has no option table")
    options = {}
    for row in rows[0].splitlines():
        cells = [cell.strip() for cell in row.strip("|").split(" | ")]
        if len(cells) != 2:
            fail(f"README.md '{heading}': a row that is not two cells: {row}")
        for spelling in re.findall(r"`([^`]+)`", cells[0]):
            if spelling.startswith("--"):
                add(options, "README.md", spelling, cells[1])
            elif not re.fullmatch(r"-\w", spelling):
                fail(f"README.md '{heading}': {spelling!r} is not an option")
    return options


def compare(tool, help_options, listed, where):
    for option, (argument, description) in help_options.items():
        if option not in listed:
            failures.append(f"{tool} {option}: in --help, not in {where}")
            continue
        other_argument, other_description = listed[option]
        if other_argument != argument:
            failures.append(f"{tool} {option}: --help takes {argument or 'no argument'!r}, {where} {other_argument or 'no argument'!r}")
        if missing := numbers(description) - numbers(other_description):
            failures.append(f"{tool} {option}: --help says {', '.join(sorted(missing))}, {where} does not: '{other_description}'")
    for option in listed.keys() - help_options.keys():
        failures.append(f"{tool} {option}: in {where}, not in --help")


def main():
    if len(sys.argv) != 4:
        fail("usage: tool-options.py SOURCE_DIR SAYVEL_RENDER SAYVEL_LIVE")
    source = Path(sys.argv[1])
    checked = 0
    for tool, program in (("sayvel-render", sys.argv[2]), ("sayvel-live", sys.argv[3])):
        help_options = from_help(program)
        compare(tool, help_options, from_man_page(source / "packaging" / f"{tool}.1"), f"packaging/{tool}.1")
        compare(tool, help_options, from_readme(source / "README.md", README_SECTIONS[tool]), "the README's table")
        checked += len(help_options)
    if failures:
        fail("\n  ".join(["the options disagree:"] + failures))
    print(f"tool-options: {checked} options agree in --help, the man pages and the README")


main()
