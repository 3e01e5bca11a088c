// The microphone through Sayvel, live: its status panel and this session's words.
// One session at a time: Start is disabled the moment it is pressed, and Stop ends
// the session, also one still opening.
import { $, clearError, showError } from './dom.js';
import { microphoneFromDisk, moduleUrl } from './files.js';
import { sayvelNode, whenBuilt } from './processor.js';
import { page, seed } from './state.js';

const liveWordsShown = 50;

export function setUpLive() {
    $('live-start').addEventListener('click', startLive);
    $('live-stop').addEventListener('click', stopLive);
}

// A knob moved while a session runs is heard at once.
export function setLiveParameter(index, value) {
    page.live?.node?.port.postMessage({ type: 'parameter', index, value });
}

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
        const node = sayvelNode(session.context, 2, { seed });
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
