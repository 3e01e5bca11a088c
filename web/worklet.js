// The AudioWorklet that runs Sayvel: the same processor for a recording (in an
// OfflineAudioContext, faster than real time) and for the microphone. It tells the
// page each word as it starts and, for a recording, the envelope once per quantum.
import { Sayvel } from './sayvel.js';

const statusEveryQuanta = 16;  // some 40 ms at 48 kHz: often enough for the status panel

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
        this.shownStatus = '';
        this.port.onmessage = ({ data }) => {
            if (data.type === 'parameter')
                this.sayvel.setParameter(data.index, data.value);
        };
    }

    process(inputs, outputs) {
        const input = inputs[0], output = outputs[0];
        const length = output[0].length;
        const channels = [this.sayvel.channel(0, length), this.sayvel.channel(1, length)];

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

        output.forEach((channel, c) => channel.set(channels[Math.min(c, 1)]));
        this.frames += length;
        this.report();
        return true;
    }

    report() {
        const status = this.sayvel.status();

        if (status.lastWordIndex !== this.shownWord) {
            this.shownWord = status.lastWordIndex;
            this.port.postMessage({ type: 'word', wordIndex: status.lastWordIndex, noteMs: status.lastNoteMs,
                                    endFrame: this.frames, startFrame: this.sayvel.newestWordStart() });
        }

        if (this.envelope !== null) {
            this.envelope[this.quanta] = this.sayvel.envelope();
            if (this.frames >= this.totalFrames && this.quanta === this.envelope.length - 1)
                this.port.postMessage({ type: 'done', envelope: this.envelope, quanta: this.quanta + 1 });
        } else if (this.quanta % statusEveryQuanta === 0) {
            const text = JSON.stringify(status);
            if (text !== this.shownStatus) {
                this.shownStatus = text;
                this.port.postMessage({ type: 'status', ...status });
            }
        }

        ++this.quanta;
    }
}

registerProcessor('sayvel', SayvelProcessor);
