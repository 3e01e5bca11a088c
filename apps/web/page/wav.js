// WAV files: the format a WAV declares, so that it is rendered at its own rate and
// a take too long for the page is known before it is decoded, and the render
// written as 32-bit float, which holds every sample exactly.

// The rate, channels, bytes per frame and frames of a WAV's data (as far as the file
// holds it), or null for a file that is not a WAV.
export function wavFormat(bytes) {
    const view = new DataView(bytes);
    const tag = (offset) => String.fromCharCode(...new Uint8Array(bytes, offset, 4));
    if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE')
        return null;

    let format = null, frames = 0;
    for (let offset = 12; offset + 8 <= bytes.byteLength; offset += 8 + view.getUint32(offset + 4, true) + (view.getUint32(offset + 4, true) & 1)) {
        if (tag(offset) === 'fmt ' && offset + 24 <= bytes.byteLength)
            format = { sampleRate: view.getUint32(offset + 12, true), channels: view.getUint16(offset + 10, true),
                       bytesPerFrame: view.getUint16(offset + 20, true) };
        else if (tag(offset) === 'data' && format !== null && format.bytesPerFrame > 0)
            frames = Math.floor(Math.min(view.getUint32(offset + 4, true), bytes.byteLength - offset - 8) / format.bytesPerFrame);
    }

    return format === null ? null : { ...format, frames };
}

export function floatWav(channels, sampleRate) {
    const frames = channels[0].length, dataBytes = frames * channels.length * 4;
    const view = new DataView(new ArrayBuffer(44 + dataBytes));
    const text = (offset, s) => [...s].forEach((c, i) => view.setUint8(offset + i, c.charCodeAt(0)));
    text(0, 'RIFF'); view.setUint32(4, 36 + dataBytes, true); text(8, 'WAVE');
    text(12, 'fmt '); view.setUint32(16, 16, true);
    view.setUint16(20, 3, true);  // IEEE float
    view.setUint16(22, channels.length, true);
    view.setUint32(24, sampleRate, true);
    view.setUint32(28, sampleRate * channels.length * 4, true);
    view.setUint16(32, channels.length * 4, true);
    view.setUint16(34, 32, true);
    text(36, 'data'); view.setUint32(40, dataBytes, true);

    for (let i = 0, offset = 44; i < frames; ++i)
        for (const channel of channels) {
            view.setFloat32(offset, channel[i], true);
            offset += 4;
        }

    return new Blob([view.buffer], { type: 'audio/wav' });
}
