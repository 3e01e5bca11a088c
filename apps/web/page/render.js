// The offline render: a take through the worklet in an OfflineAudioContext, faster
// than real time. One render at a time, of the latest file and knobs: those that
// change meanwhile are rendered once it ends, and the render they overtook is not shown.
// A render lets go of all it used once it ends (its nodes, their port), so that the
// render shown is the only one the page holds.
import { $ } from './dom.js';
import { moduleUrl } from './files.js';
import { sayvelNode, whenBuilt } from './processor.js';
import { page, parameterValue } from './state.js';
import { showFileError, tooLong } from './take.js';
import { cutShortNote, isCutShort } from './wav.js';

const renders = { timer: 0, running: false, overtaken: false, show: null };

export const channelWords = (count) => (count === 1 ? 'mono' : count === 2 ? 'stereo' : `${count} channels, of which Sayvel hears the first two`);

export function describe({ name, audio, resampled }) {
    return `${name}: ${(audio.length / audio.sampleRate).toFixed(2)} s, ${audio.sampleRate} Hz${resampled ? ' (decoded at this rate)' : ''}, `
           + channelWords(audio.numberOfChannels);
}

// The render that the typed seed asks for, of the file on screen.
export function renderWithSeed(seed) {
    if (page.file !== null) {
        page.file.seed = seed;
        requestRender(0);
    }
}

// What the line under the picker adds to a render's count of words: that the WAV was
// cut short, as sayvel-render says it; that no note reached the Threshold, with the
// loudest level the detector heard (Input applied) and what to change.
export function renderNotes(file, words, envelope) {
    const cut = file.wav !== null && isCutShort(file.wav) ? `; ${cutShortNote(file.wav)}` : '';
    const loudestDb = 20 * Math.log10(envelope.reduce((loudest, level) => Math.max(loudest, level), 0));
    const thresholdDb = parameterValue('threshold');
    if (words.length > 0 || loudestDb >= thresholdDb)
        return cut;
    const loudest = loudestDb === -Infinity ? 'the recording is silent' : `the loudest the detector heard was ${loudestDb.toFixed(1)} dB`;
    return `${cut}. No note reached the Threshold (${thresholdDb} dB): ${loudest}. Lower the Threshold, or raise Input.`;
}

// show(file, result) is given each render that is still the latest when it ends.
export function setUpRendering(show) { renders.show = show; }

export function requestRender(delayMs) {
    clearTimeout(renders.timer);
    renders.timer = setTimeout(renderLatest, delayMs);
}

async function renderLatest() {
    if (renders.running) {
        renders.overtaken = true;
        return;
    }

    renders.running = true;
    do {
        renders.overtaken = false;
        const file = page.file;
        if (file === null)
            break;
        try {
            const result = await render(file);
            if (!renders.overtaken && file === page.file)
                renders.show(file, result);
        } catch (error) {
            if (!renders.overtaken && file === page.file)
                showFileError(error instanceof RangeError
                    ? tooLong(file.name, file.audio.sampleRate, file.audio.numberOfChannels, file.fileBytesPerFrame, file.audio.length) : error);
        }
    } while (renders.overtaken);
    renders.running = false;
}

async function render(file) {
    const { audio, seed } = file;  // a seed typed meanwhile is another render's
    const rate = audio.sampleRate;
    const totalFrames = audio.length + Math.round(page.tailSeconds * rate);
    const progress = $('progress');
    $('file-info').textContent = `${describe(file)}; rendering...`;
    progress.value = 0;
    progress.hidden = false;

    const context = new OfflineAudioContext(2, totalFrames, rate);
    await context.audioWorklet.addModule(moduleUrl('worklet.js'));
    const node = sayvelNode(context, Math.min(audio.numberOfChannels, 2),
                            { seed, totalFrames, channelInterpretation: audio.numberOfChannels > 2 ? 'discrete' : 'speakers',
                              recording: { name: file.name, channels: audio.numberOfChannels, frames: audio.length } });
    const words = [];
    let finished;
    const done = new Promise((resolve, reject) => { finished = { resolve, reject }; });
    const { holdSamples } = await whenBuilt(node, (data) => {
        if (data.type === 'word')
            words.push(data);
        else if (data.type === 'progress')
            progress.value = data.frames / totalFrames;
        else if (data.type === 'done')
            finished.resolve(data);
    }, finished.reject);

    const source = new AudioBufferSourceNode(context, { buffer: audio });
    source.connect(node).connect(context.destination);
    source.start(0);
    const started = performance.now();
    try {
        const rendered = await context.startRendering();
        const elapsedMs = performance.now() - started;
        const { envelope, quanta, transcripts } = await done;
        return { rendered, envelope, words, holdSamples, transcripts, seed, msPerQuantum: elapsedMs / quanta };
    } finally {
        // A port with a listener keeps its node, and the node its context and the
        // context's output, alive.
        node.port.onmessage = node.onprocessorerror = null;
        node.port.close();
        source.disconnect();
        node.disconnect();
    }
}
