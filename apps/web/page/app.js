// The page: its parts wired together. The knobs come from the processor's parameter
// table; a recording is rendered offline (render.js) and shown (result-view.js);
// the microphone goes through the same worklet live (live.js). Each file gets its
// own words, kept across its renders, and names their seed; ?seed=N, or a seed typed
// in, gives the same words on every run.
import { $, showError } from './dom.js';
import { fileBytes } from './files.js';
import { setUpInstalling } from './install.js';
import { addKnobs } from './knobs.js';
import { setLiveParameter, setUpLive } from './live.js';
import { renderWithSeed, requestRender, setUpRendering } from './render.js';
import { setUpResultView, showResult } from './result-view.js';
import { Sayvel } from './sayvel.js';
import { page } from './state.js';
import { openWaitingFile, setUpTaking } from './take.js';

const megabytes = (bytes) => (bytes / 1e6).toFixed(1);

async function start() {
    const open = setUpTaking(() => requestRender(0), renderWithSeed);
    setUpRendering(showResult);
    setUpResultView();
    setUpLive();
    setUpInstalling();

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
    sayvel.create(48000, 1);  // any rate: this instance only reads the tables
    page.parameters = sayvel.parameters();
    page.words = sayvel.words();
    page.classes = [...new Set(page.words.map((w) => w.lengthClass))];
    page.quietFraction = sayvel.quietFraction();
    page.tailSeconds = sayvel.tailSeconds();

    $('loading').hidden = true;
    addKnobs({ moved: setLiveParameter, rested: requestRender });
    $('live-start').disabled = false;
    document.body.dataset.ready = 'true';
    openWaitingFile(open);
}

// The share of the module that has arrived, whole megabyte by whole megabyte (the line
// is a live region, read out as it changes).
function showLoading(received, total) {
    $('loading').textContent = `Loading Sayvel's processor: ${Math.floor(received / 1e6)}${total ? ` of ${megabytes(total)}` : ''} MB...`;
}

start();
