// Sayvel's processor, compiled to WebAssembly (sayvel.wasm), as a JavaScript object.
// The module is built without emscripten's own glue: these are the few imports it
// has, and wrappers of the functions it exports (apps/web/SayvelWeb.cpp). Used
// by the page for the parameter table and by the worklet for the audio.

const ENOSYS = 52;  // as emscripten numbers it
const EBADF = 8;

// The module's strings are ASCII, and a worklet has no TextDecoder.
const ascii = (bytes) => String.fromCharCode(...bytes);

function systemImports(getMemory) {
    const written = [];
    const view = () => new DataView(getMemory().buffer);

    return {
        wasi_snapshot_preview1: {
            clock_time_get(clock, precision, timePointer) {
                view().setBigUint64(timePointer, BigInt(Math.round(Date.now() * 1e6)), true);
                return 0;
            },
            // C's stdout and stderr, which JUCE writes to only when something is wrong.
            fd_write(fd, iovs, count, writtenPointer) {
                let total = 0;
                for (let i = 0; i < count; ++i) {
                    const start = view().getUint32(iovs + 8 * i, true);
                    const length = view().getUint32(iovs + 8 * i + 4, true);
                    written.push(ascii(new Uint8Array(getMemory().buffer, start, length)));
                    total += length;
                }
                view().setUint32(writtenPointer, total, true);
                const lines = written.join('').split('\n');
                written.length = 0;
                written.push(lines.pop());
                lines.forEach((line) => console.warn('sayvel.wasm:', line));
                return 0;
            },
            proc_exit(code) { throw new Error(`sayvel.wasm exited with ${code}`); },
            environ_sizes_get(countPointer, sizePointer) {
                view().setUint32(countPointer, 0, true);
                view().setUint32(sizePointer, 0, true);
                return 0;
            },
            environ_get() { return 0; },
            // The module has no files: the word recording is compiled into it.
            fd_close() { return 0; },
            fd_read() { return EBADF; },
            fd_seek() { return EBADF; },
        },
        env: {
            emscripten_notify_memory_growth() {},  // the views are made afresh on each use
            __syscall_faccessat() { return -ENOSYS; },
            __syscall_getcwd() { return -ENOSYS; },
            __syscall_stat64() { return -ENOSYS; },
        },
    };
}

export class Sayvel {
    // module: the compiled sayvel.wasm (a WebAssembly.Module), synchronously instantiated,
    // so that a worklet can build one in its constructor.
    constructor(module) {
        let memory = null;
        const instance = new WebAssembly.Instance(module, systemImports(() => memory));
        this.wasm = instance.exports;
        memory = this.wasm.memory;
        this.wasm._initialize();
    }

    string(pointer) {
        const bytes = new Uint8Array(this.wasm.memory.buffer, pointer);
        return ascii(bytes.subarray(0, bytes.indexOf(0)));
    }

    // Builds the processor for 1 or 2 input channels at the given rate.
    create(sampleRate, inputChannels) {
        if (!this.wasm.sayvel_create(sampleRate, inputChannels))
            throw new Error(`the processor refused ${inputChannels} input channels`);
        this.maxBlockSize = this.wasm.sayvel_max_block_size();
    }

    // The same, prepared again with its knobs at values (in the parameter table's order),
    // so that they start there as in sayvel-render rather than ramp from the defaults,
    // and seeded when a seed is given.
    start(sampleRate, inputChannels, values, seed) {
        this.create(sampleRate, inputChannels);
        values.forEach((value, index) => this.setParameter(index, value));
        this.wasm.sayvel_prepare();
        if (seed !== undefined)
            this.seed(seed);
    }

    // The parameter table as the processor holds it: id, name, unit, range, step, default.
    parameters() {
        const w = this.wasm;
        return Array.from({ length: w.sayvel_parameter_count() }, (_, i) => {
            const name = this.string(w.sayvel_parameter_name(i));
            return {
                index: i,
                id: this.string(w.sayvel_parameter_id(i)),
                name,
                unit: (name.match(/\(([^)]*)\)/) || [, ''])[1],
                minimum: w.sayvel_parameter_minimum(i),
                maximum: w.sayvel_parameter_maximum(i),
                step: w.sayvel_parameter_step(i),
                defaultValue: w.sayvel_parameter_default(i),
            };
        });
    }

    setParameter(index, value) { this.wasm.sayvel_set_parameter(index, value); }
    parameterValue(index) { return this.wasm.sayvel_parameter_value(index); }
    seed(seed) { this.wasm.sayvel_seed(seed); }
    tailSeconds() { return this.wasm.sayvel_tail_seconds(); }

    // The block's channels, in the module's memory: write the input, process, read the output.
    channel(index, length) {
        return new Float32Array(this.wasm.memory.buffer, this.wasm.sayvel_channel(index), length);
    }

    // The same, as views made again only when the block's length changes or the memory
    // grows (which replaces its buffer): a block then makes no garbage.
    blockChannels(length) {
        const views = this.views ?? [];
        if (views.length === 0 || views[0].length !== length || views[0].buffer !== this.wasm.memory.buffer)
            this.views = [this.channel(0, length), this.channel(1, length)];
        return this.views;
    }

    process(length) { this.wasm.sayvel_process(length); }

    lastWordIndex() { return this.wasm.sayvel_last_word_index(); }
    lastNoteMs() { return this.wasm.sayvel_last_note_ms(); }
    measuring() { return !!this.wasm.sayvel_measuring(); }

    envelope() { return this.wasm.sayvel_envelope(); }
    quietFraction() { return this.wasm.sayvel_quiet_fraction(); }

    // The words begun since create(), counted: a word that repeats the one before is a
    // word too. The newest: its index, the sample it starts on, its note's length, the
    // end of the slice after which the module saw it, and the samples on which its note
    // began and ended (as sayvel-render's transcript has them).
    wordsBegun() { return this.wasm.sayvel_words_begun(); }

    newestWord() {
        const w = this.wasm;
        return { wordIndex: w.sayvel_newest_word_index(), startFrame: w.sayvel_newest_word_start(),
                 noteMs: w.sayvel_newest_word_note_ms(), endFrame: w.sayvel_newest_word_seen(),
                 noteStartFrame: w.sayvel_newest_note_start(), noteEndFrame: w.sayvel_newest_note_end() };
    }

    // The transcript of an offline render, kept from the next block on and written by
    // sayvel-render's writers: format 0 JSON, 1 the label track, 2 WebVTT, 3 SubRip, as
    // UTF-8 bytes. input: the file's name, channels and frames, as the JSON tells them.
    recordTranscript() { this.wasm.sayvel_record_transcript(); }

    transcript(format, { name, channels, frames }, totalFrames) {
        const w = this.wasm, utf8 = unescape(encodeURIComponent(name));
        const namePointer = w.sayvel_text_buffer(utf8.length);
        new Uint8Array(w.memory.buffer, namePointer, utf8.length).set(Array.from(utf8, (c) => c.charCodeAt(0)));
        const text = new Uint8Array(w.memory.buffer, w.sayvel_transcript(format, namePointer, channels, frames, totalFrames));
        return text.slice(0, text.indexOf(0));
    }

    // The channels written as sayvel-render writes its WAV, in the given sample format,
    // as the parts of a Blob: the module's writer hands over its bytes block by block,
    // and the header, completed, last.
    wav(channels, sampleRate, bitsPerSample, floatingPoint) {
        const w = this.wasm, frames = channels[0].length, blockSize = w.sayvel_wav_block_size(), parts = [];
        if (!w.sayvel_wav_begin(sampleRate, channels.length, bitsPerSample, floatingPoint))
            throw new Error(`no WAV writer for ${bitsPerSample}-bit samples at ${sampleRate} Hz`);
        let end = 0;
        const takeRuns = () => {
            for (let i = 0; i < w.sayvel_wav_run_count(); ++i) {
                const position = w.sayvel_wav_run_position(i);
                const bytes = new Uint8Array(w.memory.buffer, w.sayvel_wav_run_bytes(i), w.sayvel_wav_run_size(i));
                if (position === end) {
                    parts.push(bytes.slice());
                    end += bytes.length;
                    continue;
                }
                // The writer went back, to complete the header: over one earlier part.
                let partStart = 0, part = null;
                for (const p of parts) {
                    if (position >= partStart && position + bytes.length <= partStart + p.length) {
                        part = p;
                        break;
                    }
                    partStart += p.length;
                }
                if (part === null)
                    throw new Error('the WAV writer went back over more than one of its writes');
                part.set(bytes, position - partStart);
            }
            w.sayvel_wav_take_runs();
        };

        takeRuns();
        for (let start = 0; start < frames; start += blockSize) {
            const length = Math.min(blockSize, frames - start);
            channels.forEach((channel, c) => new Float32Array(w.memory.buffer, w.sayvel_wav_channel(c), length).set(channel.subarray(start, start + length)));
            if (!w.sayvel_wav_write(length))
                throw new Error('the WAV writer failed');
            takeRuns();
        }
        w.sayvel_wav_end();
        takeRuns();
        return new Blob(parts, { type: 'audio/wav' });
    }

    words() {
        const w = this.wasm;
        return Array.from({ length: w.sayvel_word_count() }, (_, i) => ({
            text: this.string(w.sayvel_word_text(i)),
            lengthClass: this.string(w.sayvel_word_class(i)),
        }));
    }
}
