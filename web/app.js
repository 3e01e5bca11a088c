// The page: the knobs from the processor's parameter table, a recording rendered
// through the worklet in an OfflineAudioContext, and the microphone through the same
// worklet live. ?seed=N gives the same words on every run, as sayvel-render --seed.
import { Sayvel } from './sayvel.js';
import { drawTimeline } from './timeline.js';
import { floatWav, wavSampleRate } from './wav.js';
import { fileBytes, microphoneFromDisk, moduleUrl } from './files.js';

const $ = (id) => document.getElementById(id);
const seedParameter = new URLSearchParams(location.search).get('seed');
const seed = seedParameter === null ? undefined : Number(seedParameter);
const rateOfOtherFormats = 48000;  // a compressed file is rendered at this rate

const page = { module: null, parameters: [], values: [], words: [], classes: [], quietFraction: 0.5, file: null, live: null };
window.sayvelPage = page;  // for the page's tests

function showError(message) {
    $('error').textContent = message;
    $('error').hidden = false;
}

function clearError() { $('error').hidden = true; }

async function start() {
    if (typeof AudioWorkletNode === 'undefined' || typeof OfflineAudioContext === 'undefined') {
        showError(window.isSecureContext
            ? 'This browser cannot run Sayvel: it has no AudioWorklet. Try a current Chrome, Edge, Firefox or Safari.'
            : 'This page needs an AudioWorklet, which browsers offer only to pages served over https or from this computer (127.0.0.1).');
        return;
    }

    try {
        page.module = await WebAssembly.compile(await fileBytes('sayvel.wasm'));
    } catch (error) {
        showError(`Sayvel's processor could not be loaded: ${error.message}`);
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
    page.sampleHold = (rate) => { sayvel.create(rate, 1); return sayvel.holdSamples() / rate; };

    page.parameters.forEach(addKnob);
    setUpRecording();
    setUpLive();
    document.body.dataset.ready = 'true';
}

function addKnob(parameter) {
    const knob = document.createElement('div');
    knob.className = 'knob';
    const label = document.createElement('label');
    const input = document.createElement('input');
    const output = document.createElement('output');
    // The table's numbers are single precision: 0.01 arrives as 0.0099999998.
    const decimal = (x) => Number(x.toPrecision(6));
    const step = decimal(parameter.step), decimals = Math.max(0, -Math.floor(Math.log10(step)));
    Object.assign(input, { type: 'range', id: `knob-${parameter.id}`, min: decimal(parameter.minimum), max: decimal(parameter.maximum),
                           step, value: decimal(parameter.defaultValue) });
    label.htmlFor = input.id;
    label.textContent = parameter.name;
    const show = () => { output.textContent = `${(Math.round(Number(input.value) / step) * step + 0).toFixed(decimals)} ${parameter.unit}`; };
    show();

    input.addEventListener('input', () => {
        page.values[parameter.index] = Number(input.value);
        show();
        page.live?.node.port.postMessage({ type: 'parameter', index: parameter.index, value: Number(input.value) });
    });
    // A recording is heard again with the knob where it was let go.
    input.addEventListener('change', () => { if (page.file !== null) render(page.file); });

    knob.append(label, input, output);
    $('knobs').append(knob);
}

function worklet(context, inputChannels, totalFrames) {
    const node = new AudioWorkletNode(context, 'sayvel', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
        channelCount: inputChannels, channelCountMode: 'explicit',
        processorOptions: { module: page.module, inputChannels, values: page.values, seed, totalFrames },
    });
    node.onprocessorerror = () => showError('Sayvel stopped with an error in the audio worklet.');
    return node;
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

async function openFile(file) {
    clearError();
    const bytes = await file.arrayBuffer();
    const rate = wavSampleRate(bytes) ?? rateOfOtherFormats;
    let audio;

    try {
        audio = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    } catch {
        page.file = null;
        $('result').hidden = $('timeline').hidden = true;
        showError(`"${file.name}" is not a recording this browser can read.`);
        return;
    }

    page.file = { name: file.name, audio };
    render(page.file);
}

let latestRender = 0;  // a knob moved during a render starts another; only the latest is shown

async function render({ name, audio }) {
    const renderId = ++latestRender;
    const rate = audio.sampleRate, channels = Math.min(audio.numberOfChannels, 2);
    const totalFrames = audio.length + Math.round(page.tailSeconds * rate);
    $('file-info').textContent = `${name}: ${(audio.length / rate).toFixed(2)} s, ${rate} Hz, ${channels === 1 ? 'mono' : 'stereo'}; rendering...`;

    const context = new OfflineAudioContext(2, totalFrames, rate);
    await context.audioWorklet.addModule(moduleUrl('worklet.js'));
    const node = worklet(context, channels, totalFrames);
    const words = [];
    const done = new Promise((resolve) => {
        node.port.onmessage = ({ data }) => {
            if (data.type === 'word')
                words.push(data);
            else if (data.type === 'done')
                resolve(data);
        };
    });

    const source = new AudioBufferSourceNode(context, { buffer: audio });
    source.connect(node).connect(context.destination);
    source.start(0);
    const started = performance.now();
    const rendered = await context.startRendering();
    const elapsedMs = performance.now() - started;
    const { envelope, quanta } = await done;
    if (renderId !== latestRender)
        return;

    const output = [rendered.getChannelData(0), rendered.getChannelData(1)];
    const shown = words.map((w) => ({ ...w, seconds: w.endFrame / rate, ...page.words[w.wordIndex] }));
    page.lastRender = { name, sampleRate: rate, words: shown, output, msPerQuantum: elapsedMs / quanta };
    showRender(name, audio, output, envelope, shown);
    $('file-info').textContent = `${name}: ${(audio.length / rate).toFixed(2)} s, ${rate} Hz, ${channels === 1 ? 'mono' : 'stereo'}: `
                                 + `${shown.length} ${shown.length === 1 ? 'word' : 'words'}`;
    document.body.dataset.rendered = String((Number(document.body.dataset.rendered) || 0) + 1);
}

function showRender(name, audio, output, envelope, words) {
    const rate = audio.sampleRate;
    const thresholdDb = page.values[page.parameters.findIndex((p) => p.id === 'threshold')];
    const inputDb = page.values[page.parameters.findIndex((p) => p.id === 'input')];
    drawTimeline($('timeline'), {
        title: `Sayvel: ${name}, ${rate} Hz, input ${inputDb.toFixed(1)} dB, threshold ${thresholdDb.toFixed(1)} dB, ${words.length} words`,
        input: audio.getChannelData(0), output: output[0], envelope, sampleRate: rate, thresholdDb,
        quietFraction: page.quietFraction, holdSeconds: page.sampleHold(rate), words, classes: page.classes,
    });
    $('timeline').hidden = false;

    const wav = URL.createObjectURL(floatWav(output, rate));
    URL.revokeObjectURL($('player').src);
    $('player').src = wav;
    $('download').href = wav;
    $('download').download = `sayvel-${name.replace(/\.[^.]*$/, '')}.wav`;

    $('words').tBodies[0].replaceChildren(...words.map((word) => {
        const row = document.createElement('tr');
        row.dataset.wordIndex = word.wordIndex;
        row.dataset.endFrame = word.endFrame;
        [`${word.seconds.toFixed(2)} s`, `${word.noteMs} ms`, word.lengthClass, word.text, word.startFrame]
            .forEach((text) => row.insertCell().textContent = text);
        return row;
    }));
    $('result').hidden = false;
}

//==============================================================================
function setUpLive() {
    $('live-start').addEventListener('click', startLive);
    $('live-stop').addEventListener('click', stopLive);
}

async function startLive() {
    clearError();
    let stream;

    try {
        stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
    } catch (error) {
        showError(error.name === 'NotAllowedError' || error.name === 'SecurityError'
            ? 'The microphone was refused: allow this page to use it (the icon in the address bar), then start again.' + microphoneFromDisk
            : error.name === 'NotFoundError'
                ? 'No microphone was found: connect one, then start again.'
                : `The microphone could not be opened: ${error.message}`);
        return;
    }

    const context = new AudioContext();
    await context.audioWorklet.addModule(moduleUrl('worklet.js'));
    const node = worklet(context, 2);
    node.port.onmessage = ({ data }) => {
        if (data.type === 'word') {
            const word = page.words[data.wordIndex];
            const item = document.createElement('li');
            item.textContent = `${word.text} (${word.lengthClass}, ${data.noteMs} ms)`;
            item.dataset.lengthClass = word.lengthClass;
            $('live-words').append(item);
        } else if (data.type === 'status') {
            $('status-word').textContent = data.lastWordIndex < 0 ? '-' : page.words[data.lastWordIndex].text;
            $('status-measuring').textContent = data.measuring ? 'yes' : 'no';
            $('status-note').textContent = data.lastWordIndex < 0 ? '-' : `${data.lastNoteMs} ms`;
        }
    };
    context.createMediaStreamSource(stream).connect(node).connect(context.destination);
    page.live = { context, node, stream };
    $('live-start').disabled = true;
    $('live-stop').disabled = false;
}

function stopLive() {
    page.live.stream.getTracks().forEach((track) => track.stop());
    page.live.context.close();
    page.live = null;
    $('live-start').disabled = false;
    $('live-stop').disabled = true;
}

start();
