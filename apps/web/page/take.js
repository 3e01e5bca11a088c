// Taking a recording: the picker and a drop on the page, the file read (a WAV as
// sayvel-render reads it, wav.js) or decoded, and refused with a reason when the
// page cannot hold or read it. A WAV is rendered at its own rate, any other format at
// the rate it is decoded at. A file that fails leaves the previous one on screen.
import { $, RefusedFile, clearError, showError } from './dom.js';
import { pause } from './player.js';
import { keepSeed, page, seed } from './state.js';
import { readWav, wavFormat } from './wav.js';

const rateOfOtherFormats = 48000;

// What the page holds of a take at once: the file, its decoded channels, the stereo
// render and the WAV made of it. Past some 2 GB a browser's allocations begin to fail.
const memoryBudgetBytes = 2 ** 31;
const bytesPerFrame = (fileBytesPerFrame, channels) => fileBytesPerFrame + 4 * (channels + 2 + 2);

export const clock = (seconds) => `${Math.floor(seconds / 60)} min ${String(Math.floor(seconds % 60)).padStart(2, '0')} s`;

// taken(file) is told of each file the page has read, ready to render, and
// reseeded(seed) of each seed typed in.
export function setUpTaking(taken, reseeded) {
    const drop = $('drop');
    if (seed !== undefined)
        $('seed').value = seed;
    $('seed').addEventListener('change', () => {
        const typed = Number($('seed').value);
        if ($('seed').value.trim() === '' || !Number.isSafeInteger(typed))
            return showError('A seed is a whole number, as sayvel-render --seed takes it.', $('seed-field'));
        clearError();
        keepSeed(typed);
        reseeded(typed);
    });
    const open = (file) => openFile(file, taken);
    $('file').addEventListener('change', () => {
        if ($('file').files.length > 0)
            open($('file').files[0]);
        $('file').value = '';  // so that the same file chosen again is a change, and renders again
    });
    // A file dropped anywhere on the page opens here: the browser never opens it in the
    // page's place. The box shows that it takes it.
    window.addEventListener('dragover', (event) => {
        event.preventDefault();
        drop.classList.toggle('over', drop.contains(event.target));
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    window.addEventListener('drop', (event) => {
        event.preventDefault();
        drop.classList.remove('over');
        if (event.dataTransfer.files.length > 0)
            open(event.dataTransfer.files[0]);
    });
    return open;
}

export function tooLong(name, rate, channels, fileBytesPerFrame, frames) {
    const holds = memoryBudgetBytes / bytesPerFrame(fileBytesPerFrame, channels) / rate;
    return new RefusedFile(`"${name}" is ${clock(frames / rate)} long: this page can hold up to ${clock(holds)} `
                           + `of a ${channels === 1 ? 'mono' : channels === 2 ? 'stereo' : `${channels}-channel`} take at ${rate} Hz.`);
}

let latestFile = 0;  // a file chosen while another is read replaces it
let waitingFile = null;  // a file chosen before the processor had loaded

// Opens the file that waited for the processor, once it has loaded.
export function openWaitingFile(open) {
    if (waitingFile !== null)
        open(waitingFile);
}

// Enough of a WAV's start to hold its chunks up to the samples, in all but odd files.
const headBytes = 2 ** 20;

async function openFile(file, taken) {
    const fileId = ++latestFile;
    clearError();
    pause();

    if (page.failure !== null)
        return showError(page.failure, $('file-info'));
    if (page.module === null) {
        waitingFile = file;
        $('file-info').textContent = `${file.name}: waiting for Sayvel's processor to load...`;
        return;
    }
    waitingFile = null;
    const info = $('file-info'), shownInfo = info.textContent;
    info.textContent = `${file.name}: reading...`;

    try {
        let wav = wavFormat(await file.slice(0, headBytes).arrayBuffer(), file.size);
        if (wav?.dataStart === null && file.size > headBytes)
            wav = wavFormat(await file.arrayBuffer());
        const rate = wav?.sampleRate ?? rateOfOtherFormats;
        if (wav !== null && wav.frames * bytesPerFrame(wav.bytesPerFrame, wav.channels) > memoryBudgetBytes)
            throw tooLong(file.name, rate, wav.channels, wav.bytesPerFrame, wav.frames);

        const read = wav?.sampleFormat && wav.dataStart !== null;
        if (read && wav.frames < 1)
            throw new RefusedFile(`"${file.name}" holds no whole sample frame.`);
        const audio = await (read ? readWav(file, wav) : decode(file, rate)).catch((error) => {
            if (error instanceof RangeError)
                throw tooLong(file.name, rate, wav?.channels ?? 2, wav?.bytesPerFrame ?? 0, wav?.frames ?? 0);
            if (error.name === 'NotSupportedError')
                throw new RefusedFile(`"${file.name}" is at ${rate} Hz, a rate this browser cannot play: convert it to 44100 or 48000 Hz.`);
            throw error;
        });

        const fileBytesPerFrame = file.size / audio.length;
        if (audio.length * bytesPerFrame(fileBytesPerFrame, audio.numberOfChannels) > memoryBudgetBytes)
            throw tooLong(file.name, rate, audio.numberOfChannels, fileBytesPerFrame, audio.length);
        if (fileId !== latestFile)
            return;

        page.file = { name: file.name, original: file, audio, resampled: wav === null, wav: read ? wav : null, fileBytesPerFrame,
                      seed: seed ?? Math.floor(Math.random() * 2 ** 31) };
        $('seed').value = page.file.seed;
        taken(page.file);
    } catch (error) {
        if (fileId === latestFile) {
            info.textContent = shownInfo;
            showFileError(error);
        }
    }
}

// A file the page does not read itself, through the browser's decoder.
async function decode(file, rate) {
    const decoder = new OfflineAudioContext(1, 1, rate);
    const bytes = await file.arrayBuffer();
    try {
        return await decoder.decodeAudioData(bytes);
    } catch (error) {
        if (error instanceof RangeError)
            throw error;
        throw new RefusedFile(`"${file.name}" is not a recording this browser can read.`);
    }
}

// The error beside the picker; what was on screen stays.
export function showFileError(error) {
    $('progress').hidden = true;
    showError(error instanceof RefusedFile ? error.message : `The recording could not be rendered: ${error.message}`, $('file-info'));
}
