// The offline render: a take through the worklet in an OfflineAudioContext, faster
// than real time. One render at a time, of the latest file and knobs: those that
// change meanwhile are rendered once it ends, and the render they overtook is not shown.
import { $ } from './dom.js';
import { moduleUrl } from './files.js';
import { sayvelNode, whenBuilt } from './processor.js';
import { page } from './state.js';
import { showFileError, tooLong } from './take.js';

const renders = { timer: 0, running: false, overtaken: false, show: null };

export const channelWords = (count) => (count === 1 ? 'mono' : count === 2 ? 'stereo' : `${count} channels, of which Sayvel hears the first two`);

export function describe({ name, audio, resampled }) {
    return `${name}: ${(audio.length / audio.sampleRate).toFixed(2)} s, ${audio.sampleRate} Hz${resampled ? ' (decoded at this rate)' : ''}, `
           + channelWords(audio.numberOfChannels);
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
    const { audio } = file;
    const rate = audio.sampleRate;
    const totalFrames = audio.length + Math.round(page.tailSeconds * rate);
    const progress = $('progress');
    $('file-info').textContent = `${describe(file)}; rendering...`;
    progress.value = 0;
    progress.hidden = false;

    const context = new OfflineAudioContext(2, totalFrames, rate);
    await context.audioWorklet.addModule(moduleUrl('worklet.js'));
    const node = sayvelNode(context, Math.min(audio.numberOfChannels, 2),
                            { seed: file.seed, totalFrames, channelInterpretation: audio.numberOfChannels > 2 ? 'discrete' : 'speakers' });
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
    const rendered = await context.startRendering();
    const elapsedMs = performance.now() - started;
    const { envelope, quanta } = await done;
    return { rendered, envelope, words, holdSamples, msPerQuantum: elapsedMs / quanta };
}
