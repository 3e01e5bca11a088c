// The player of a render.
import { $ } from './dom.js';

let shownFile = null;

// The same file rendered again plays on from where it was.
export function play(file, wav) {
    const player = $('player');
    const resume = shownFile === file ? { at: player.currentTime, playing: !player.paused } : null;
    player.src = wav;
    if (resume !== null)
        player.addEventListener('loadedmetadata', () => {
            player.currentTime = Math.min(resume.at, player.duration);
            if (resume.playing)
                player.play().catch(() => {});
        }, { once: true });
    shownFile = file;
}

export function pause() { $('player').pause(); }
