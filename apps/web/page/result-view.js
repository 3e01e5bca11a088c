// A render as the page shows it: the timeline, the player, the table of words and
// the line under the picker. A click on the timeline seeks there, one on a word (its
// label or its row) plays from its start, and the row of the word under the playhead
// is marked.
import { $ } from './dom.js';
import { offerExports } from './exports.js';
import { play, playFrom, seek, setUpPlayer } from './player.js';
import { describe, renderNotes } from './render.js';
import { page, parameterValue } from './state.js';
import { reveal, setPlayhead, setUpTimeline, showTimeline } from './timeline.js';

let shown = { file: null, words: [], rate: 1, current: null };

export function setUpResultView() {
    const wordStart = (index) => shown.words[index].startFrame / shown.rate;
    setUpPlayer(showPlace);
    setUpTimeline({ seek, playWord: (index) => playFrom(wordStart(index)) });
    // A word played from the table is brought into the timeline's view.
    $('words').tBodies[0].addEventListener('click', (event) => {
        const row = event.target.closest('tr');
        if (row !== null) {
            reveal(wordStart(row.sectionRowIndex));
            playFrom(wordStart(row.sectionRowIndex));
        }
    });
}

export function showResult(file, { output, envelope, words: reported, transcripts, seed, msPerQuantum }) {
    const { name, audio } = file;
    const rate = audio.sampleRate;
    const words = reported.map((w) => ({ ...w, seconds: w.endFrame / rate, ...page.words[w.wordIndex] }));
    const count = `${words.length} ${words.length === 1 ? 'word' : 'words'}`;
    page.lastRender = { name, sampleRate: rate, words, output, msPerQuantum };
    const newFile = shown.file !== file;
    shown = { file, words, rate, current: null };

    const thresholdDb = parameterValue('threshold'), inputDb = parameterValue('input');
    const title = `Sayvel: ${name}, ${rate} Hz, input ${inputDb} dB, threshold ${thresholdDb} dB, ${count}`;
    $('timeline-view').hidden = false;
    showTimeline(file, {
        title, input: audio.getChannelData(0), output: output[0], envelope, sampleRate: rate, thresholdDb,
        quietFraction: page.quietFraction, words, classes: page.classes,
    });
    $('timeline').setAttribute('aria-label', `The timeline of ${name}: the input, the output, the detector's envelope and ${count}, `
                                             + 'each in the lane of its length class (the table below lists them)');

    play(file, offerExports(file, output, rate, transcripts));
    $('seed-used').textContent = seed;
    $('seed-command').textContent = `sayvel-render --seed ${seed}`;

    $('words').tBodies[0].replaceChildren(...words.map((word) => {
        const row = document.createElement('tr');
        row.dataset.wordIndex = word.wordIndex;
        row.dataset.endFrame = word.endFrame;
        [`${word.seconds.toFixed(2)} s`, `${word.noteMs} ms`, word.lengthClass, word.text, word.startFrame]
            .forEach((text) => row.insertCell().textContent = text);
        // The word is a button too, so that the keyboard plays it as the pointer does.
        const play = document.createElement('button');
        Object.assign(play, { type: 'button', className: 'play-word', textContent: word.text });
        row.cells[3].replaceChildren(play);
        return row;
    }));
    $('result').hidden = false;
    $('progress').hidden = true;
    $('file-info').textContent = `${describe(file)}: ${count}${renderNotes(file, words, envelope)}`;
    // A new take comes into view; the same one rendered again stays where the knobs are.
    if (newFile)
        $('timeline-view').scrollIntoView({ block: 'start', behavior: matchMedia('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth' });
    document.body.dataset.rendered = String((Number(document.body.dataset.rendered) || 0) + 1);
}

// The word under the playhead is the last one begun by then.
function showPlace(seconds) {
    setPlayhead(seconds);
    const frame = seconds * shown.rate, { words } = shown;
    let low = 0, high = words.length;
    while (low < high) {
        const middle = (low + high) >> 1;
        if (words[middle].startFrame <= frame)
            low = middle + 1;
        else
            high = middle;
    }
    const row = low > 0 ? $('words').tBodies[0].rows[low - 1] : null;
    if (row !== shown.current) {
        shown.current?.removeAttribute('aria-current');
        row?.setAttribute('aria-current', 'true');
        shown.current = row;
    }
}
