// The offline render: a take through the processor, faster than real time. One render
// at a time, of the latest file and knobs: those that change meanwhile are rendered
// once it ends, and the render they overtook is not shown. The render shown is the
// only one the page holds.
import { $ } from './dom.js';
import { Sayvel } from './sayvel.js';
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
            if (result !== null && !renders.overtaken && file === page.file)
                renders.show(file, result);
        } catch (error) {
            if (!renders.overtaken && file === page.file)
                showFileError(error instanceof RangeError
                    ? tooLong(file.name, file.audio.sampleRate, file.audio.numberOfChannels, file.fileBytesPerFrame, file.audio.length) : error);
        }
    } while (renders.overtaken);
    renders.running = false;
}

const quantum = 128;  // the block the worklet is given, live, and sayvel-render --block 128
const workMsBeforeYielding = 25;  // the page stays responsive while a long take renders

// The page's instance of the module for rendering, made once: its memory, which can
// only grow, is the same for every render.
let renderer = null;

// The take through the processor, block by block as a worklet is fed, on the page's
// own instance: an OfflineAudioContext that ran a worklet is never let go of by
// Chromium, which kept every render's output. It yields to the page every few ms, and
// stops once another render overtakes it (then it returns null).
async function render(file) {
    const { audio, seed } = file;  // a seed typed meanwhile is another render's
    const rate = audio.sampleRate, inputFrames = audio.length;
    const totalFrames = inputFrames + Math.round(page.tailSeconds * rate);
    const progress = $('progress');
    $('file-info').textContent = `${describe(file)}; rendering...`;
    progress.value = 0;
    progress.hidden = false;

    renderer ??= new Sayvel(page.module);
    const sayvel = renderer;
    const input = Array.from({ length: Math.min(audio.numberOfChannels, 2) }, (_, c) => audio.getChannelData(c));
    sayvel.start(rate, input.length, page.values, seed);
    sayvel.recordTranscript();

    const output = [new Float32Array(totalFrames), new Float32Array(totalFrames)];
    const envelope = new Float32Array(Math.ceil(totalFrames / quantum)), words = [];
    const started = performance.now();
    let workStarted = started;
    for (let frame = 0, quanta = 0; frame < totalFrames; frame += quantum, ++quanta) {
        const length = Math.min(quantum, totalFrames - frame), inputLength = Math.max(0, Math.min(length, inputFrames - frame));
        const block = sayvel.blockChannels(length);
        // A mono take goes to both channels, as in the worklet; past its end, the tail is silence.
        block.forEach((channel, c) => {
            channel.set(input[Math.min(c, input.length - 1)].subarray(frame, frame + inputLength));
            channel.fill(0, inputLength);
        });
        sayvel.process(length);
        sayvel.blockChannels(length).forEach((channel, c) => output[c].set(channel, frame));
        envelope[quanta] = sayvel.envelope();
        if (sayvel.wordsBegun() !== words.length)
            words.push(sayvel.newestWord());

        if (performance.now() - workStarted > workMsBeforeYielding) {
            progress.value = frame / totalFrames;
            await new Promise((resolve) => setTimeout(resolve));
            if (renders.overtaken || file !== page.file)
                return null;
            workStarted = performance.now();
        }
    }

    const elapsedMs = performance.now() - started;
    const transcripts = [0, 1, 2, 3].map((format) => sayvel.transcript(format, { name: file.name, channels: audio.numberOfChannels, frames: inputFrames },
                                                                         totalFrames));
    return { output, envelope, words, transcripts, seed, msPerQuantum: elapsedMs / envelope.length };
}
