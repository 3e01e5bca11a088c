// WAV files: the sample rate a WAV declares, so that it is rendered at its own rate,
// and the render written as 32-bit float, which holds every sample exactly.

export function wavSampleRate(bytes) {
    const view = new DataView(bytes);
    const tag = (offset) => String.fromCharCode(...new Uint8Array(bytes, offset, 4));
    if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE')
        return null;

    for (let offset = 12; offset + 8 <= bytes.byteLength; offset += 8 + view.getUint32(offset + 4, true) + (view.getUint32(offset + 4, true) & 1))
        if (tag(offset) === 'fmt ' && offset + 16 <= bytes.byteLength)
            return view.getUint32(offset + 12, true);

    return null;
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
