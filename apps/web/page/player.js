// The player of a render, the switch between Sayvel's result and the recording as it
// was (at the same moment, playing on), and the page's keys for them: Space plays or
// pauses, Home and End go to the start and the end, and B switches.
import { $, answersItself } from './dom.js';

let shownFile = null, hearing = 'result';
const sources = { result: '', original: '' };
let loading = null;  // where the player is to be, and whether playing, while a source loads

const playerSays = { result: "Your recording with Sayvel's words", original: 'Your recording as it was, without Sayvel' };

// The player's place, or the place it is going to while a source loads.
const place = () => loading ?? { at: $('player').currentTime, playing: !$('player').paused };

// A source loaded while another still loads resumes where that one was to resume.
function load(url, resume) {
    const player = $('player');
    player.src = url;
    loading = resume;
    if (resume !== null)
        player.addEventListener('loadedmetadata', () => {
            if (loading !== resume)
                return;
            player.currentTime = Math.min(resume.at, player.duration);
            if (resume.playing)
                player.play().catch(() => {});
            loading = null;
        }, { once: true });
}

// The same file rendered again plays on from where it was, in what it was playing.
// wav: the address of the render's WAV, which its download owns.
export function play(file, wav) {
    const sameFile = shownFile === file;
    sources.result = wav;
    if (!sameFile) {
        URL.revokeObjectURL(sources.original);
        sources.original = URL.createObjectURL(file.original);
        hearing = 'result';
    }
    if (hearing === 'result')
        load(wav, sameFile ? place() : null);
    shownFile = file;
    showHearing();
}

export function pause() { $('player').pause(); }

export function seek(seconds) {
    if (loading !== null)
        loading.at = seconds;
    else
        $('player').currentTime = seconds;
}

export function playFrom(seconds) {
    seek(seconds);
    if (loading !== null)
        loading.playing = true;
    else
        $('player').play().catch(() => {});
}

export function switchSource() {
    if (shownFile === null)
        return;
    const resume = place();
    hearing = hearing === 'result' ? 'original' : 'result';
    load(sources[hearing], resume);
    showHearing();
}

function showHearing() {
    $('ab').setAttribute('aria-pressed', String(hearing === 'original'));
    $('player').dataset.hearing = hearing;
    $('player').setAttribute('aria-label', playerSays[hearing]);
}

// moved(seconds) is told where the player is at each display frame while it plays,
// and whenever it is moved.
export function setUpPlayer(moved) {
    const player = $('player');
    let following = false;
    const tell = () => moved(place().at);
    const follow = () => {
        tell();
        following = !player.paused;
        if (following)
            requestAnimationFrame(follow);
    };
    player.addEventListener('play', () => { if (!following) follow(); });
    for (const event of ['pause', 'seeked', 'timeupdate'])
        player.addEventListener(event, tell);
    $('ab').addEventListener('click', switchSource);

    const keys = {
        ' ': () => (player.paused ? playFrom(place().at) : player.pause()),
        Home: () => seek(0),
        End: () => seek(player.duration || 0),
        b: switchSource,
        B: switchSource,
    };
    document.addEventListener('keydown', (event) => {
        const key = keys[event.key];
        if (key === undefined || $('result').hidden || event.ctrlKey || event.metaKey || event.altKey || answersItself(event.target, event.key))
            return;
        event.preventDefault();
        key();
    });
}
