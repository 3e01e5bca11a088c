// A render as the page shows it: the timeline, the player, the table of words and
// the line under the picker.
import { $ } from './dom.js';
import { offerExports } from './exports.js';
import { play } from './player.js';
import { describe, renderNotes } from './render.js';
import { page, parameterValue } from './state.js';
import { drawTimeline } from './timeline.js';

export function showResult(file, { output, envelope, words, holdSamples, transcripts, seed, msPerQuantum }) {
    const { name, audio } = file;
    const rate = audio.sampleRate;
    const shown = words.map((w) => ({ ...w, seconds: w.endFrame / rate, ...page.words[w.wordIndex] }));
    const count = `${shown.length} ${shown.length === 1 ? 'word' : 'words'}`;
    page.lastRender = { name, sampleRate: rate, words: shown, output, msPerQuantum };

    const thresholdDb = parameterValue('threshold'), inputDb = parameterValue('input');
    const title = `Sayvel: ${name}, ${rate} Hz, input ${inputDb} dB, threshold ${thresholdDb} dB, ${count}`;
    drawTimeline($('timeline'), {
        title, input: audio.getChannelData(0), output: output[0], envelope, sampleRate: rate, thresholdDb,
        quietFraction: page.quietFraction, holdSamples, words: shown, classes: page.classes,
    });
    $('timeline').setAttribute('aria-label', `The timeline of ${name}: the input, the output, the detector's envelope and ${count}, `
                                             + 'each in the lane of its length class (the table below lists them)');
    $('timeline-view').hidden = false;

    play(file, offerExports(file, output, rate, transcripts));
    $('seed-used').textContent = seed;
    $('seed-command').textContent = `sayvel-render --seed ${seed}`;

    $('words').tBodies[0].replaceChildren(...shown.map((word) => {
        const row = document.createElement('tr');
        row.dataset.wordIndex = word.wordIndex;
        row.dataset.endFrame = word.endFrame;
        [`${word.seconds.toFixed(2)} s`, `${word.noteMs} ms`, word.lengthClass, word.text, word.startFrame]
            .forEach((text) => row.insertCell().textContent = text);
        return row;
    }));
    $('result').hidden = false;
    $('progress').hidden = true;
    $('file-info').textContent = `${describe(file)}: ${count}${renderNotes(file, words, envelope)}`;
    document.body.dataset.rendered = String((Number(document.body.dataset.rendered) || 0) + 1);
}
