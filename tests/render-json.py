#!/usr/bin/env python3
"""Reads sayvel-render's transcript as another program would: the JSON document on
standard output through Python's json module, and the captions through ffprobe.

usage: render-json.py SAYVEL_RENDER
"""
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def fail(message):
    sys.exit(f"render-json: {message}")


def reject_constant(name):
    fail(f"{name} is not JSON")


def check_document(document, word_lines):
    if document.get("format") != 1:
        fail(f"format {document.get('format')!r}, expected 1")

    source = document["input"]
    if source["file"] is not None:
        fail(f"the demo phrase has no file, yet file is {source['file']!r}")
    for key, kind in (("sample_rate", float), ("channels", int), ("frames", int)):
        if type(source[key]) is not kind:
            fail(f"input.{key} is {source[key]!r}, not a {kind.__name__}")

    knobs = document["knobs"]
    if sorted(knobs) != ["dry", "input", "level", "threshold"] or not all(type(v) is float for v in knobs.values()):
        fail(f"knobs {knobs!r}")

    notes, words = document["notes"], document["words"]
    if len(words) != len(word_lines) or len(notes) != len(words):
        fail(f"{len(notes)} notes and {len(words)} words, but {len(word_lines)} word lines")

    rate = source["sample_rate"]
    previous_note_end = previous_word_end = 0
    for i, (word, line) in enumerate(zip(words, word_lines)):
        note = notes[word["note"]]
        for item in (note, word):
            for key in ("start_sample", "end_sample"):
                if type(item[key]) is not int:
                    fail(f"{key} {item[key]!r} is not an integer")
            for key in ("start_seconds", "end_seconds"):
                if type(item[key]) is not float or abs(item[key] - item[key.replace("seconds", "sample")] / rate) > 1e-9:
                    fail(f"{key} {item[key]!r} is not start_sample / sample_rate")
        if note["word"] != i:
            fail(f"note {word['note']} answers word {note['word']}, not {i}")
        if not (previous_note_end <= note["start_sample"] < note["end_sample"] < word["start_sample"] < word["end_sample"]
                and previous_word_end <= word["start_sample"]):
            fail(f"word {i} or its note overlaps the one before, or ends before it starts: {note} {word}")
        previous_note_end, previous_word_end = note["end_sample"], word["end_sample"]
        _, _, ms, _, length_class, text = line.split()
        if (word["text"], word["class"], note["class"], note["length_ms"]) != (text, length_class, length_class, int(ms)):
            fail(f"word {i} is {word} of {note}, but the log says '{line}'")


def count_cues(captions):
    ffprobe = shutil.which("ffprobe")
    if ffprobe is None:
        fail("ffprobe is not installed: the captions cannot be read back (tools/bootstrap installs Debian's package ffmpeg)")
    packets = subprocess.run([ffprobe, "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", str(captions)],
                             check=True, capture_output=True, text=True).stdout.split()
    return len(packets)


def main():
    if len(sys.argv) != 2:
        fail("usage: render-json.py SAYVEL_RENDER")

    with tempfile.TemporaryDirectory() as folder:
        captions = Path(folder) / "demo.vtt"
        render = subprocess.run([sys.argv[1], "--demo", "--seed", "7", "--json", "-", "--captions", str(captions)],
                                capture_output=True, text=True)
        if render.returncode != 0:
            fail(f"sayvel-render exited with {render.returncode}: {render.stderr}")

        document = json.loads(render.stdout, parse_constant=reject_constant)
        word_lines = [line for line in render.stderr.splitlines() if not line.startswith("sayvel-render:")]
        check_document(document, word_lines)

        cues = count_cues(captions)
        if cues != len(document["words"]):
            fail(f"ffprobe reads {cues} cues in {captions.name}, the JSON holds {len(document['words'])} words")

    print(f"render-json: {len(document['words'])} words, JSON and captions agree")


main()
