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
    holdSamples() { return this.wasm.sayvel_hold_samples(); }
    tailSeconds() { return this.wasm.sayvel_tail_seconds(); }

    // The block's channels, in the module's memory: write the input, process, read the output.
    channel(index, length) {
        return new Float32Array(this.wasm.memory.buffer, this.wasm.sayvel_channel(index), length);
    }

    process(length) { this.wasm.sayvel_process(length); }

    status() {
        return { lastWordIndex: this.lastWordIndex(), lastNoteMs: this.lastNoteMs(), measuring: this.measuring() };
    }

    lastWordIndex() { return this.wasm.sayvel_last_word_index(); }
    lastNoteMs() { return this.wasm.sayvel_last_note_ms(); }
    measuring() { return !!this.wasm.sayvel_measuring(); }

    envelope() { return this.wasm.sayvel_envelope(); }
    quietFraction() { return this.wasm.sayvel_quiet_fraction(); }
    newestWordStart() { return this.wasm.sayvel_newest_word_start(); }

    words() {
        const w = this.wasm;
        return Array.from({ length: w.sayvel_word_count() }, (_, i) => ({
            text: this.string(w.sayvel_word_text(i)),
            lengthClass: this.string(w.sayvel_word_class(i)),
        }));
    }
}
