// The microphone through Sayvel, live: its status panel, the input meter and this
// session's words with their times. One session at a time: Start is disabled the
// moment it is pressed, and Stop ends the session, also one still opening.
import { $, clearError, showError } from './dom.js';
import { microphoneFromDisk, moduleUrl } from './files.js';
import { Meter } from './meter.js';
import { sayvelNode, whenBuilt } from './processor.js';
import { page, parameterValue, seed } from './state.js';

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
    showStatus({ lastWordIndex: -1 });
    $('status-measuring').textContent = 'no';
    document.body.dataset.live = 'true';
    $('live-meter').hidden = false;
    $('live-meter').scrollIntoView({ block: 'nearest' });

    try {
        session.stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
        if (session.stopped)
            return endSession(session);
        session.context = new AudioContext();
        await session.context.audioWorklet.addModule(moduleUrl('worklet.js'));
        const node = sayvelNode(session.context, 2, { seed });
        session.meter = new Meter($('live-meter'), session.context.sampleRate);
        session.measuring = null;  // what the reports since the last frame said
        // A message already on its way when Stop was pressed is not shown.
        await whenBuilt(node, (data) => {
            if (session.stopped)
                return;
            if (data.type === 'word')
                return addLiveWord(data, session.context.sampleRate);
            showStatus(data);
            session.meter.add(data.envelope);
            session.measuring ||= data.measuring;
        }, (error) => { if (!session.stopped) showLiveError(error); });
        if (session.stopped)
            return endSession(session);
        session.node = node;
        session.frame = requestAnimationFrame(() => showFrame(session));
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
    cancelAnimationFrame(session.frame);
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
    delete document.body.dataset.live;
    $('live-start').disabled = false;
    $('live-stop').disabled = true;
    $('live-start').focus();
}

// Each frame of the display shows the meter and whether a note is being measured:
// yes if any report since the last frame said so, for the whole frame at least.
function showFrame(session) {
    if (session.measuring !== null) {
        $('status-measuring').textContent = session.measuring ? 'yes' : 'no';
        session.shownMeasuring = session.measuring;
        session.measuring = null;
    }
    session.meter.draw(parameterValue('threshold'), page.quietFraction, session.shownMeasuring);
    session.frame = requestAnimationFrame(() => showFrame(session));
}

// The time since the session started, as m:ss.s.
const sessionTime = (seconds) => `${Math.floor(seconds / 60)}:${(seconds % 60).toFixed(1).padStart(4, '0')}`;

function addLiveWord(data, sampleRate) {
    const word = page.words[data.wordIndex];
    const item = document.createElement('li');
    const time = document.createElement('time');
    time.textContent = sessionTime(data.endFrame / sampleRate);
    time.dateTime = `PT${(data.endFrame / sampleRate).toFixed(3)}S`;
    item.append(time, ` ${word.text} (${word.lengthClass}, ${data.noteMs} ms)`);
    item.dataset.endFrame = data.endFrame;
    item.dataset.lengthClass = word.lengthClass;
    $('live-words').append(item);
    if ($('live-words').children.length > liveWordsShown)
        $('live-words').firstElementChild.remove();
}

// The last word's line is a live region: it is written only when it changes.
function showStatus({ lastWordIndex, lastNoteMs }) {
    const write = (id, text) => { if ($(id).textContent !== text) $(id).textContent = text; };
    write('status-word', lastWordIndex < 0 ? '-' : page.words[lastWordIndex].text);
    write('status-note', lastWordIndex < 0 ? '-' : `${lastNoteMs} ms`);
}
