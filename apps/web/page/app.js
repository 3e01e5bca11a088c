// The page: the knobs from the processor's parameter table, a recording rendered
// through the worklet in an OfflineAudioContext, and the microphone through the same
// worklet live. Each file gets its own words, kept across its renders; ?seed=N gives
// the same words on every run, as sayvel-render --seed.
import { Sayvel } from './sayvel.js';
import { drawTimeline } from './timeline.js';
import { floatWav, wavFormat } from './wav.js';
import { fileBytes, microphoneFromDisk, moduleUrl } from './files.js';

const $ = (id) => document.getElementById(id);
const seedParameter = new URLSearchParams(location.search).get('seed');
const seed = seedParameter === null ? undefined : Number(seedParameter);
const rateOfOtherFormats = 48000;  // a compressed file is rendered at this rate
const renderAfterKeysMs = 300;     // a knob moved by keys renders once the keys rest this long
const liveWordsShown = 50;

// What the page holds of a take at once: the file, its decoded channels, the stereo
// render and the WAV made of it. Past some 2 GB a browser's allocations begin to fail.
const memoryBudgetBytes = 2 ** 31;
const bytesPerFrame = (fileBytesPerFrame, channels) => fileBytesPerFrame + 4 * (channels + 2 + 2);

// The step of the arrow keys and the pointer in each unit; with Shift, the table's own.
const coarseSteps = { dB: 0.5, '%': 1 };

const knobHelp = {
    input: 'How hard Sayvel listens: raises or lowers the guitar as the note finder hears it; what you hear stays as it is.',
    threshold: 'How loud a note has to be to count; a note ends once the guitar has stayed below half of this (6 dB under it) for 40 ms.',
    level: 'How loud the spoken words are.',
    dry: 'How much of your guitar comes through with the words; at 0 %, the default, you hear the words alone.',
};

const page = { module: null, parameters: [], values: [], words: [], classes: [], quietFraction: 0.5, tailSeconds: 0,
               failure: null, waitingFile: null, file: null, shown: null, live: null };
window.sayvelPage = page;  // for the page's tests

class RefusedFile extends Error {}

// The error goes where the eye is: beside what it is about.
function showError(message, beside) {
    const error = $('error');
    beside.after(error);
    error.textContent = message;
    error.hidden = false;
    error.scrollIntoView({ block: 'nearest' });
}

function clearError() { $('error').hidden = true; }

const megabytes = (bytes) => (bytes / 1e6).toFixed(1);
const clock = (seconds) => `${Math.floor(seconds / 60)} min ${String(Math.floor(seconds % 60)).padStart(2, '0')} s`;
const channelWords = (count) => (count === 1 ? 'mono' : count === 2 ? 'stereo' : `${count} channels, of which Sayvel hears the first two`);

async function start() {
    setUpRecording();
    $('live-start').addEventListener('click', startLive);
    $('live-stop').addEventListener('click', stopLive);

    if (typeof AudioWorkletNode === 'undefined' || typeof OfflineAudioContext === 'undefined') {
        $('loading').hidden = true;
        showError(window.isSecureContext
            ? 'This browser cannot run Sayvel: it has no AudioWorklet. Try a current Chrome, Edge, Firefox or Safari.'
            : 'This page needs an AudioWorklet, which browsers offer only to pages served over https or from this computer (127.0.0.1).',
                  $('loading'));
        return;
    }

    try {
        page.module = await WebAssembly.compile(await fileBytes('sayvel.wasm', showLoading));
    } catch (error) {
        page.failure = `Sayvel's processor could not be loaded: ${error.message}`;
        $('loading').hidden = true;
        $('file-info').textContent = '';
        showError(page.failure, $('loading'));
        return;
    }

    // An instance of its own tells the page the parameter table and the words.
    const sayvel = new Sayvel(page.module);
    sayvel.create(rateOfOtherFormats, 1);
    page.parameters = sayvel.parameters();
    page.values = page.parameters.map((p) => p.defaultValue);
    page.words = sayvel.words();
    page.classes = [...new Set(page.words.map((w) => w.lengthClass))];
    page.quietFraction = sayvel.quietFraction();
    page.tailSeconds = sayvel.tailSeconds();

    $('loading').hidden = true;
    page.parameters.forEach(addKnob);
    $('live-start').disabled = false;
    document.body.dataset.ready = 'true';
    if (page.waitingFile !== null)
        openFile(page.waitingFile);
}

// The share of the module that has arrived, whole megabyte by whole megabyte (the line
// is a live region, read out as it changes).
function showLoading(received, total) {
    $('loading').textContent = `Loading Sayvel's processor: ${Math.floor(received / 1e6)}${total ? ` of ${megabytes(total)}` : ''} MB...`;
}

//==============================================================================
function addKnob(parameter) {
    const knob = document.createElement('div');
    knob.className = 'knob';
    const label = document.createElement('label');
    const input = document.createElement('input');
    const output = document.createElement('output');
    const help = document.createElement('p');

    // The table's numbers are single precision: 0.01 arrives as 0.0099999998.
    const decimal = (x) => Number(x.toPrecision(6));
    const fine = decimal(parameter.step), decimals = Math.max(0, -Math.floor(Math.log10(fine)));
    const coarse = coarseSteps[parameter.unit] ?? fine;
    const minimum = decimal(parameter.minimum), maximum = decimal(parameter.maximum);
    Object.assign(input, { type: 'range', id: `knob-${parameter.id}`, min: minimum, max: maximum, step: fine });
    label.htmlFor = input.id;
    label.textContent = parameter.name;
    output.htmlFor = input.id;
    help.id = `${input.id}-help`;
    help.className = 'help';
    help.textContent = knobHelp[parameter.id] ?? '';
    // Chromium reads a range's bare number, not its aria-valuetext: the value with its
    // unit is also the start of the knob's description.
    output.id = `${input.id}-value`;
    input.setAttribute('aria-describedby', `${output.id} ${help.id}`);

    const set = (value) => {
        const snapped = Number((Math.round(Math.min(maximum, Math.max(minimum, value)) / fine) * fine).toFixed(decimals));
        input.value = snapped;
        page.values[parameter.index] = snapped;
        output.textContent = `${snapped + 0} ${parameter.unit}`;
        input.setAttribute('aria-valuetext', output.textContent);
        page.live?.node?.port.postMessage({ type: 'parameter', index: parameter.index, value: snapped });
    };
    set(decimal(parameter.defaultValue));

    // The pointer moves in coarse steps, or fine ones when Shift is held as it takes the knob.
    let fineDrag = false;
    input.addEventListener('pointerdown', (event) => { fineDrag = event.shiftKey; });
    input.addEventListener('input', () => set(fineDrag ? Number(input.value) : Math.round(Number(input.value) / coarse) * coarse));
    // A recording is heard again with the knob where it was let go.
    input.addEventListener('change', () => requestRender(0));

    // The keys go from one whole step to the next: -41.99 dB up is -41.5 dB.
    const keySteps = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 };
    input.addEventListener('keydown', (event) => {
        const step = event.shiftKey ? fine : coarse, count = keySteps[event.key], value = page.values[parameter.index];
        if (event.key === 'Home' || event.key === 'End')
            set(event.key === 'Home' ? minimum : maximum);
        else if (count !== undefined)
            set(((count > 0 ? Math.floor(value / step + 1e-6) : Math.ceil(value / step - 1e-6)) + count) * step);
        else
            return;
        event.preventDefault();
        requestRender(renderAfterKeysMs);
    });

    knob.append(label, input, output, help);
    $('knobs').append(knob);
}

function worklet(context, inputChannels, options = {}) {
    return new AudioWorkletNode(context, 'sayvel', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
        channelCount: inputChannels, channelCountMode: 'explicit', channelInterpretation: options.channelInterpretation ?? 'speakers',
        processorOptions: { module: page.module, inputChannels, values: page.values, seed: options.seed, totalFrames: options.totalFrames },
    });
}

// Resolves once the worklet's processor is built, so that no audio reaches it before,
// and rejects if it fails to build; a failure after that goes to onFailure.
function whenBuilt(node, onMessage, onFailure) {
    return new Promise((resolve, reject) => {
        let built = false;
        node.onprocessorerror = () => (built ? onFailure : reject)(new Error('Sayvel stopped with an error in the audio worklet.'));
        node.port.onmessage = ({ data }) => {
            if (data.type !== 'ready')
                onMessage(data);
            else {
                built = true;
                resolve(data);
            }
        };
    });
}

//==============================================================================
function setUpRecording() {
    const drop = $('drop');
    $('file').addEventListener('change', () => { if ($('file').files.length > 0) openFile($('file').files[0]); });
    drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (event) => {
        event.preventDefault();
        drop.classList.remove('over');
        if (event.dataTransfer.files.length > 0)
            openFile(event.dataTransfer.files[0]);
    });
}

function tooLong(name, rate, channels, fileBytesPerFrame, frames) {
    const holds = memoryBudgetBytes / bytesPerFrame(fileBytesPerFrame, channels) / rate;
    return new RefusedFile(`"${name}" is ${clock(frames / rate)} long: this page can hold up to ${clock(holds)} `
                           + `of a ${channels === 1 ? 'mono' : channels === 2 ? 'stereo' : `${channels}-channel`} take at ${rate} Hz.`);
}

let latestFile = 0;  // a file chosen while another is read replaces it

async function openFile(file) {
    const fileId = ++latestFile;
    clearError();
    page.file = null;
    $('result').hidden = $('timeline-view').hidden = true;
    $('player').pause();

    if (page.failure !== null)
        return showError(page.failure, $('file-info'));
    if (page.module === null) {
        page.waitingFile = file;
        $('file-info').textContent = `${file.name}: waiting for Sayvel's processor to load...`;
        return;
    }
    page.waitingFile = null;
    $('file-info').textContent = `${file.name}: reading...`;

    try {
        const bytes = await file.arrayBuffer();
        const wav = wavFormat(bytes);
        const rate = wav?.sampleRate ?? rateOfOtherFormats;
        if (wav !== null && wav.frames * bytesPerFrame(wav.bytesPerFrame, wav.channels) > memoryBudgetBytes)
            throw tooLong(file.name, rate, wav.channels, wav.bytesPerFrame, wav.frames);

        let decoder;
        try {
            decoder = new OfflineAudioContext(1, 1, rate);
        } catch {
            throw new RefusedFile(`"${file.name}" is at ${rate} Hz, a rate this browser cannot play: convert it to 44100 or 48000 Hz.`);
        }

        let audio;
        try {
            audio = await decoder.decodeAudioData(bytes);
        } catch (error) {
            throw error instanceof RangeError ? tooLong(file.name, rate, wav?.channels ?? 2, wav?.bytesPerFrame ?? 0, wav?.frames ?? 0)
                                              : new RefusedFile(`"${file.name}" is not a recording this browser can read.`);
        }

        const fileBytesPerFrame = bytes.byteLength / audio.length;
        if (audio.length * bytesPerFrame(fileBytesPerFrame, audio.numberOfChannels) > memoryBudgetBytes)
            throw tooLong(file.name, rate, audio.numberOfChannels, fileBytesPerFrame, audio.length);
        if (fileId !== latestFile)
            return;

        page.file = { name: file.name, audio, resampled: wav === null, fileBytesPerFrame,
                      seed: seed ?? Math.floor(Math.random() * 2 ** 31) };
        requestRender(0);
    } catch (error) {
        if (fileId === latestFile)
            showFileError(error);
    }
}

function showFileError(error) {
    $('file-info').textContent = '';
    $('progress').hidden = $('result').hidden = $('timeline-view').hidden = true;
    showError(error instanceof RefusedFile ? error.message : `The recording could not be rendered: ${error.message}`, $('file-info'));
}

//==============================================================================
// One render at a time, of the latest file and knobs: those that change meanwhile
// are rendered once it ends, and the render they overtook is not shown.
const renders = { timer: 0, running: false, overtaken: false };

function requestRender(delayMs) {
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
                showRender(file, result);
        } catch (error) {
            if (!renders.overtaken && file === page.file)
                showFileError(error instanceof RangeError
                    ? tooLong(file.name, file.audio.sampleRate, file.audio.numberOfChannels, file.fileBytesPerFrame, file.audio.length) : error);
        }
    } while (renders.overtaken);
    renders.running = false;
}

function describe({ name, audio, resampled }) {
    return `${name}: ${(audio.length / audio.sampleRate).toFixed(2)} s, ${audio.sampleRate} Hz${resampled ? ' (decoded at this rate)' : ''}, `
           + channelWords(audio.numberOfChannels);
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
    const node = worklet(context, Math.min(audio.numberOfChannels, 2),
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

function showRender(file, { rendered, envelope, words, holdSamples, msPerQuantum }) {
    const { name, audio } = file;
    const rate = audio.sampleRate;
    const output = [rendered.getChannelData(0), rendered.getChannelData(1)];
    const shown = words.map((w) => ({ ...w, seconds: w.endFrame / rate, ...page.words[w.wordIndex] }));
    const count = `${shown.length} ${shown.length === 1 ? 'word' : 'words'}`;
    page.lastRender = { name, sampleRate: rate, words: shown, output, msPerQuantum };

    const thresholdDb = page.values[page.parameters.findIndex((p) => p.id === 'threshold')];
    const inputDb = page.values[page.parameters.findIndex((p) => p.id === 'input')];
    const title = `Sayvel: ${name}, ${rate} Hz, input ${inputDb} dB, threshold ${thresholdDb} dB, ${count}`;
    drawTimeline($('timeline'), {
        title, input: audio.getChannelData(0), output: output[0], envelope, sampleRate: rate, thresholdDb,
        quietFraction: page.quietFraction, holdSamples, words: shown, classes: page.classes,
    });
    $('timeline').setAttribute('aria-label', `The timeline of ${name}: the input, the output, the detector's envelope and ${count}, `
                                             + 'each in the lane of its length class (the table below lists them)');
    $('timeline-view').hidden = false;

    // The same file rendered again plays on from where it was.
    const player = $('player');
    const resume = page.shown === file ? { at: player.currentTime, playing: !player.paused } : null;
    const wav = URL.createObjectURL(floatWav(output, rate));
    URL.revokeObjectURL(player.src);
    player.src = wav;
    if (resume !== null)
        player.addEventListener('loadedmetadata', () => {
            player.currentTime = Math.min(resume.at, player.duration);
            if (resume.playing)
                player.play().catch(() => {});
        }, { once: true });
    page.shown = file;
    $('download').href = wav;
    $('download').download = `sayvel-${name.replace(/\.[^.]*$/, '')}.wav`;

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
    $('file-info').textContent = `${describe(file)}: ${count}`;
    document.body.dataset.rendered = String((Number(document.body.dataset.rendered) || 0) + 1);
}

//==============================================================================
// One session at a time: Start is disabled the moment it is pressed, and Stop ends the
// session, also one still opening.
async function startLive() {
    if (page.live !== null)
        return;
    const session = { stopped: false };
    page.live = session;
    $('live-start').disabled = true;
    $('live-stop').disabled = false;
    $('live-stop').focus();
    clearError();
    $('live-words').replaceChildren();
    showStatus({ lastWordIndex: -1, measuring: false });

    try {
        session.stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
        if (session.stopped)
            return endSession(session);
        session.context = new AudioContext();
        await session.context.audioWorklet.addModule(moduleUrl('worklet.js'));
        const node = worklet(session.context, 2, { seed });
        // A message already on its way when Stop was pressed is not shown.
        await whenBuilt(node, (data) => { if (!session.stopped) (data.type === 'word' ? addLiveWord : showStatus)(data); },
                        (error) => { if (!session.stopped) showLiveError(error); });
        if (session.stopped)
            return endSession(session);
        session.node = node;
        // The knobs as they are now, moved since the node was made.
        page.values.forEach((value, index) => node.port.postMessage({ type: 'parameter', index, value }));
        session.context.createMediaStreamSource(session.stream).connect(node).connect(session.context.destination);
    } catch (error) {
        if (!session.stopped)
            showLiveError(error);
    }
}

function showLiveError(error) {
    stopLive();
    showError(error.name === 'NotAllowedError' || error.name === 'SecurityError'
        ? 'The microphone was refused: allow this page to use it (the icon in the address bar), then start again.' + microphoneFromDisk
        : error.name === 'NotFoundError'
            ? 'No microphone was found: connect one, then start again.'
            : `The microphone could not be opened: ${error.message}`, $('live-stop'));
}

function endSession(session) {
    session.stream?.getTracks().forEach((track) => track.stop());
    session.context?.close();
}

function stopLive() {
    const session = page.live;
    if (session === null)
        return;
    page.live = null;
    session.stopped = true;
    endSession(session);
    $('status-measuring').textContent = 'no';
    $('live-start').disabled = false;
    $('live-stop').disabled = true;
    $('live-start').focus();
}

function addLiveWord(data) {
    const word = page.words[data.wordIndex];
    const item = document.createElement('li');
    item.textContent = `${word.text} (${word.lengthClass}, ${data.noteMs} ms)`;
    item.dataset.lengthClass = word.lengthClass;
    $('live-words').append(item);
    if ($('live-words').children.length > liveWordsShown)
        $('live-words').firstElementChild.remove();
}

function showStatus({ lastWordIndex, lastNoteMs, measuring }) {
    $('status-word').textContent = lastWordIndex < 0 ? '-' : page.words[lastWordIndex].text;
    $('status-measuring').textContent = measuring ? 'yes' : 'no';
    $('status-note').textContent = lastWordIndex < 0 ? '-' : `${lastNoteMs} ms`;
}

start();
