#!/usr/bin/env python3
"""Holds each tool's options in its three places to one another: every option that
--help prints is in the tool's man page and in its option table in the README, with
the same argument and the same numbers (ranges, defaults, limits), and neither lists
an option that --help does not. A range that --help states is the one the tool
takes, as it says when it refuses a value past it; so is the range of sample rates
that sayvel-render states for its input, in --help, its man page and the README.

usage: tool-options.py SOURCE_DIR MAN_DIR SAYVEL_RENDER SAYVEL_LIVE
(MAN_DIR: the man pages as the build makes them)
"""
import re
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

# The README section that holds each tool's option table.
README_SECTIONS = {"sayvel-render": "## Try it without a DAW", "sayvel-live": "## Play live"}

failures = []


def fail(message):
    sys.exit(f"tool-options: {message}")


def numbers(text):
    """The numbers a description gives, "-12" and "0.5" included, not the 1 in SIGUSR1."""
    return set(re.findall(r"(?<![\w.])-?\d+(?:\.\d+)?(?!\w)", text))


RANGE = re.compile(r"(?<![\w.])(-?\d+(?:\.\d+)?) to (-?\d+(?:\.\d+)?)( kHz)?(?!\w)")


def ranges(text):
    """Each "A to B" a text states, a range in kHz given in Hz: "8 to 768 kHz" is (8000, 768000)."""
    return {(float(low) * (1000 if khz else 1), float(high) * (1000 if khz else 1))
            for low, high, khz in RANGE.findall(" ".join(text.split()))}


def figure(number):
    return f"{number:.0f}" if number == int(number) else f"{number:g}"


def refused_range(arguments, what):
    """The one range the tool's error states when it refuses what the arguments give it."""
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=60)
    stated = ranges(result.stderr)
    if result.returncode == 0 or len(stated) != 1:
        fail(f"{' '.join(arguments)}: {what} past its range gives no error with one range: {result.stderr!r}")
    return stated.pop()


def check_ranges_taken(tool, program, help_options):
    """Each range an option's --help line states, against the tool's refusal of a value past it
    (with --help after it, so that a value taken stops at the usage text)."""
    for option, (_, description) in help_options.items():
        for low, high in ranges(description):
            past = high + (high - low) + 1
            taken = refused_range([program, option, figure(past), "--help"], f"{option} {figure(past)}")
            if taken != (low, high):
                failures.append(f"{tool} {option}: --help says {figure(low)} to {figure(high)}, the tool takes {figure(taken[0])} to {figure(taken[1])}")


def check_input_rates(program, places):
    """sayvel-render's range of input sample rates, as it refuses a file at 1 Hz, in each place."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "rate.wav"
        with wave.open(str(path), "wb") as file:
            file.setnchannels(1)
            file.setsampwidth(2)
            file.setframerate(1)
            file.writeframes(bytes(2))
        taken = refused_range([program, str(path)], "a WAV file at 1 Hz")
    for where, text in places.items():
        if taken not in ranges(text):
            failures.append(f"sayvel-render: takes input at {figure(taken[0])} to {figure(taken[1])} Hz, which {where} does not say")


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


def usage_text(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{program} --help exited with {result.returncode}: {result.stderr}")
    return result.stdout


def from_help(program):
    lines = usage_text(program).splitlines()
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


def man_page_description(page):
    text = page.read_text()
    return plain_roff(text[text.index(".SH DESCRIPTION"):text.index(".SH OPTIONS")])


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


def readme_section(readme, heading):
    text = readme.read_text()
    if heading not in text:
        fail(f"README.md has no section '{heading}'")
    section = text[text.index(heading):]
    return section[:section.find("\n## ", 1)] if "\n## " in section[1:] else section


def from_readme(readme, heading):
    section = readme_section(readme, heading)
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
        elif ranges(description) - ranges(other_description):
            failures.append(f"{tool} {option}: --help says '{description}', {where} gives its ranges otherwise: '{other_description}'")
    for option in listed.keys() - help_options.keys():
        failures.append(f"{tool} {option}: in {where}, not in --help")


def main():
    if len(sys.argv) != 5:
        fail("usage: tool-options.py SOURCE_DIR MAN_DIR SAYVEL_RENDER SAYVEL_LIVE")
    source, man_pages = Path(sys.argv[1]), Path(sys.argv[2])
    readme = source / "README.md"
    checked = 0
    for tool, program in (("sayvel-render", sys.argv[3]), ("sayvel-live", sys.argv[4])):
        help_options = from_help(program)
        man_page = man_pages / f"{tool}.1"
        compare(tool, help_options, from_man_page(man_page), f"{tool}.1")
        compare(tool, help_options, from_readme(readme, README_SECTIONS[tool]), "the README's table")
        check_ranges_taken(tool, program, help_options)
        checked += len(help_options)
    render = sys.argv[3]
    check_input_rates(render, {"--help": usage_text(render), "sayvel-render.1": man_page_description(man_pages / "sayvel-render.1"),
                               "the README": readme_section(readme, README_SECTIONS["sayvel-render"])})
    if failures:
        fail("\n  ".join(["the options disagree:"] + failures))
    print(f"tool-options: {checked} options agree in --help, the man pages and the README")


main()
