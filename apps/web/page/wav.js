// WAV files as sayvel-render reads them. The page reads the samples of PCM (8 to
// 32-bit) and 32-bit float WAVs itself, scaled as JUCE's reader scales them: an
// integer sample widened to 32 bits, over 2^31. The browser's decoder scales a
// positive sample and a negative one differently, which moves a threshold crossing
// now and then; it serves only the WAVs the page does not read (and their rate is
// known before decoding, so that a take too long for the page is refused first).

// What a writer that did not know the length declares as the data's size.
const unknownLengths = [0, 0x7fffffff, 0xffffffff];
const readableBits = [8, 16, 24, 32];
const pcm = 1, ieeeFloat = 3, extensible = 0xfffe;
// An extensible format's sub-format GUID past its first two bytes, the format tag.
const subFormatTail = [0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71];

// The format of a WAV from its first bytes, head (fileBytes: the file's whole size):
// rate, channels, bytes per frame, the whole frames it holds and bits per sample;
// sampleFormat 'integer' or 'float' when the page reads its samples itself, else null;
// where they lie (dataStart, null when the head holds no data chunk), how many bytes
// of them the header declares and how many the file holds. null for a file that is
// not a WAV.
export function wavFormat(head, fileBytes = head.byteLength) {
    const view = new DataView(head);
    const tag = (offset) => String.fromCharCode(...new Uint8Array(head, offset, 4));
    if (head.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE')
        return null;

    let format = null, data = null;
    for (let offset = 12; offset + 8 <= head.byteLength && data === null; offset += 8 + view.getUint32(offset + 4, true) + (view.getUint32(offset + 4, true) & 1)) {
        if (tag(offset) === 'fmt ' && offset + 24 <= head.byteLength) {
            const bitsPerSample = view.getUint16(offset + 22, true), channels = view.getUint16(offset + 10, true);
            const formatTag = view.getUint16(offset + 8, true);
            const subFormat = formatTag !== extensible ? formatTag
                : offset + 48 <= head.byteLength && subFormatTail.every((byte, i) => view.getUint8(offset + 34 + i) === byte) ? view.getUint16(offset + 32, true) : null;
            const readable = channels > 0 && (subFormat === pcm ? readableBits.includes(bitsPerSample) : subFormat === ieeeFloat && bitsPerSample === 32);
            format = { sampleRate: view.getUint32(offset + 12, true), channels, bitsPerSample,
                       bytesPerFrame: readable ? channels * bitsPerSample / 8 : view.getUint16(offset + 20, true),
                       sampleFormat: readable ? (subFormat === pcm ? 'integer' : 'float') : null };
        } else if (tag(offset) === 'data' && format !== null)
            data = { dataStart: offset + 8, declaredBytes: view.getUint32(offset + 4, true), bytesInFile: fileBytes - offset - 8 };
    }
    if (format === null)
        return null;
    if (data === null)
        return { ...format, frames: 0, dataStart: null, declaredBytes: 0, bytesInFile: 0 };

    // As sayvel-render: a declared size that the file holds is read as declared; one of
    // unknown length, or one cut short, is read as far as the file goes.
    const bytes = isCutShort(data) ? data.bytesInFile : data.declaredBytes;
    return { ...format, frames: format.bytesPerFrame > 0 ? Math.floor(bytes / format.bytesPerFrame) : 0, ...data };
}

export const isCutShort = ({ declaredBytes, bytesInFile }) => unknownLengths.includes(declaredBytes) || declaredBytes > bytesInFile;

// What sayvel-render says of a WAV whose header declares more than it holds.
export function cutShortNote(wav) {
    const unknown = unknownLengths.includes(wav.declaredBytes) ? ' (a length its writer did not know)' : '';
    return `the header declares ${wav.declaredBytes} bytes of samples${unknown} and the file holds ${wav.bytesInFile}; `
           + `reading its ${wav.frames} whole frames (${(wav.frames / wav.sampleRate).toFixed(2)} s)`;
}

const bytesPerRead = 2 ** 22;

// The samples of a WAV the page reads itself (wav: its wavFormat), a few megabytes of
// the file at a time, into an AudioBuffer.
export async function readWav(file, wav) {
    const { channels, frames, bytesPerFrame, bitsPerSample, sampleFormat, dataStart } = wav;
    const audio = new AudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: wav.sampleRate });
    const outputs = Array.from({ length: channels }, (_, c) => audio.getChannelData(c));
    const sampleBytes = bitsPerSample / 8;
    const sample = sampleFormat === 'float' ? (view, at) => view.getFloat32(at, true)
        : bitsPerSample === 8 ? (view, at) => (view.getUint8(at) - 128) / 128
        : bitsPerSample === 16 ? (view, at) => view.getInt16(at, true) / 32768
        : bitsPerSample === 24 ? (view, at) => (view.getUint16(at, true) | (view.getInt8(at + 2) << 16)) / 8388608
        : (view, at) => view.getInt32(at, true) / 2147483648;  // rounded to a float as JUCE rounds it

    const framesPerRead = Math.max(1, Math.floor(bytesPerRead / bytesPerFrame));
    for (let first = 0; first < frames; first += framesPerRead) {
        const count = Math.min(framesPerRead, frames - first);
        const start = dataStart + first * bytesPerFrame;
        const view = new DataView(await file.slice(start, start + count * bytesPerFrame).arrayBuffer());
        for (let c = 0; c < channels; ++c) {
            const output = outputs[c];
            for (let i = 0, at = c * sampleBytes; i < count; ++i, at += bytesPerFrame)
                output[first + i] = sample(view, at);
        }
    }
    return audio;
}
