// The files of a render that the page offers, each as sayvel-render writes it, by
// its writers in the module: the WAV in the input's format (a mono input's in stereo,
// a compressed input's as 32-bit float), the same as 32-bit float beside it, and the
// transcript as JSON, an Audacity label track and WebVTT and SubRip captions. A new
// render's files replace the last one's, whose addresses are revoked so that their
// bytes go.
import { $ } from './dom.js';
import { Sayvel } from './sayvel.js';
import { page } from './state.js';

const transcriptFiles = [['download-json', 'json', 'application/json'], ['download-labels', 'txt', 'text/plain'],
                         ['download-vtt', 'vtt', 'text/vtt'], ['download-srt', 'srt', 'application/x-subrip']];

let writer = null;  // the page's own instance of the module, for its WAV writer
let addresses = [];

// Offers the render's files; returns the address of its WAV, for the player.
export function offerExports(file, output, rate, transcripts) {
    addresses.forEach((address) => URL.revokeObjectURL(address));
    addresses = [];
    writer ??= new Sayvel(page.module);
    const stem = `sayvel-${file.name.replace(/\.[^.]*$/, '')}`;
    const offer = (id, blob, name) => {
        const address = URL.createObjectURL(blob);
        addresses.push(address);
        Object.assign($(id), { href: address, download: name });
        return address;
    };

    const { bitsPerSample, sampleFormat } = file.wav ?? { bitsPerSample: 32, sampleFormat: 'float' };
    const wav = offer('download', writer.wav(output, rate, bitsPerSample, sampleFormat === 'float'), `${stem}.wav`);
    transcripts.forEach((bytes, i) => offer(transcriptFiles[i][0], new Blob([bytes], { type: transcriptFiles[i][2] }), `${stem}.${transcriptFiles[i][1]}`));

    // The float copy is written only when asked for, so that the page holds one WAV;
    // the link's address, set as it is clicked, is the one it follows.
    const float = $('download-float');
    let floatWritten = false;
    $('float-offer').hidden = sampleFormat === 'float';
    float.href = '#';
    float.onclick = () => {
        if (!floatWritten)
            offer('download-float', writer.wav(output, rate, 32, true), `${stem}-float.wav`);
        floatWritten = true;
    };
    return wav;
}
