// The player of a render and its download.
import { $ } from './dom.js';
import { floatWav } from './wav.js';

let shownFile = null;

// The same file rendered again plays on from where it was.
export function play(file, output, rate) {
    const player = $('player');
    const resume = shownFile === file ? { at: player.currentTime, playing: !player.paused } : null;
    const wav = URL.createObjectURL(floatWav(output, rate));
    URL.revokeObjectURL(player.src);
    player.src = wav;
    if (resume !== null)
        player.addEventListener('loadedmetadata', () => {
            player.currentTime = Math.min(resume.at, player.duration);
            if (resume.playing)
                player.play().catch(() => {});
        }, { once: true });
    shownFile = file;
    $('download').href = wav;
    $('download').download = `sayvel-${file.name.replace(/\.[^.]*$/, '')}.wav`;
}

export function pause() { $('player').pause(); }
