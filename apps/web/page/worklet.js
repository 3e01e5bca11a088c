// The AudioWorklet that runs Sayvel: the same processor for a recording (in an
// OfflineAudioContext, faster than real time) and for the microphone. It tells the
// page when its processor is built (the page feeds it only then), each word as it
// starts and, for a recording, how far it has got and the envelope once per quantum;
// live, its status with the envelope of each quantum since the last.
import { Sayvel } from './sayvel.js';

const statusEveryQuanta = 16;  // some 40 ms at 48 kHz: often enough for the status panel and its meter
const progressEveryQuanta = 2048;  // some 5 s of a recording at 48 kHz

class SayvelProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { module, inputChannels, values, seed, totalFrames } = options.processorOptions;
        this.sayvel = new Sayvel(module);
        this.sayvel.create(sampleRate, inputChannels);
        values.forEach((value, index) => this.sayvel.setParameter(index, value));
        if (seed !== undefined)
            this.sayvel.seed(seed);

        this.inputChannels = inputChannels;
        this.totalFrames = totalFrames;  // a recording's length with the tail; none when live
        this.envelope = totalFrames ? new Float32Array(Math.ceil(totalFrames / 128)) : null;
        this.frames = 0;
        this.quanta = 0;
        this.shownWord = this.sayvel.status().lastWordIndex;
        // Live, one message object, filled afresh for each report: the audio thread makes no garbage.
        this.liveStatus = totalFrames ? null
            : { type: 'status', lastWordIndex: -1, lastNoteMs: 0, measuring: false, envelope: new Float32Array(statusEveryQuanta) };
        this.channels = [];
        this.port.onmessage = ({ data }) => {
            if (data.type === 'parameter')
                this.sayvel.setParameter(data.index, data.value);
        };
        this.port.postMessage({ type: 'ready', holdSamples: this.sayvel.holdSamples() });
    }

    // The views of the block's channels in the module's memory, made again only when
    // the quantum's length changes or the memory grows (which replaces its buffer):
    // the audio thread makes no garbage in the quanta between.
    blockChannels(length) {
        if (this.channels.length === 0 || this.channels[0].length !== length || this.channels[0].buffer !== this.sayvel.wasm.memory.buffer)
            this.channels = [this.sayvel.channel(0, length), this.sayvel.channel(1, length)];
        return this.channels;
    }

    process(inputs, outputs) {
        const input = inputs[0], output = outputs[0];
        const length = output[0].length;
        const channels = this.blockChannels(length);

        // An input with no channels is silence: the recording has ended, or the
        // microphone is not yet connected. A mono input on a stereo instance goes to both.
        for (let c = 0; c < 2; ++c) {
            const source = input[Math.min(c, input.length - 1)];
            if (source !== undefined)
                channels[c].set(source);
            else
                channels[c].fill(0);
        }

        this.sayvel.process(length);

        for (let c = 0; c < output.length; ++c)
            output[c].set(channels[Math.min(c, 1)]);
        this.frames += length;
        this.report();
        return true;
    }

    // Reads only numbers from the module in a quantum with nothing to tell; a message is
    // made for a new word and, live, for every statusEveryQuanta quanta. Its measuring
    // is whether the note finder measured in any of them, so that no short note is missed.
    report() {
        const wordIndex = this.sayvel.lastWordIndex();

        if (wordIndex !== this.shownWord) {
            this.shownWord = wordIndex;
            this.port.postMessage({ type: 'word', wordIndex, noteMs: this.sayvel.status().lastNoteMs,
                                    endFrame: this.frames, startFrame: this.sayvel.newestWordStart() });
        }

        if (this.envelope !== null) {
            this.envelope[this.quanta] = this.sayvel.envelope();
            if (this.frames >= this.totalFrames && this.quanta === this.envelope.length - 1)
                this.port.postMessage({ type: 'done', envelope: this.envelope, quanta: this.quanta + 1 });
            else if (this.quanta % progressEveryQuanta === 0)
                this.port.postMessage({ type: 'progress', frames: this.frames });
        } else {
            const status = this.liveStatus, quantum = this.quanta % statusEveryQuanta;
            status.envelope[quantum] = this.sayvel.envelope();
            status.measuring = (quantum !== 0 && status.measuring) || this.sayvel.measuring();
            if (quantum === statusEveryQuanta - 1) {
                status.lastWordIndex = wordIndex;
                status.lastNoteMs = this.sayvel.lastNoteMs();
                this.port.postMessage(status);
            }
        }

        ++this.quanta;
    }
}

registerProcessor('sayvel', SayvelProcessor);
