// The AudioWorklet that runs Sayvel on the microphone. It tells the page when its
// processor is built (the page feeds it only then), each word as it starts and its
// status with the envelope of each quantum since the last.
import { Sayvel } from './sayvel.js';

const statusEveryQuanta = 16;  // some 40 ms at 48 kHz: often enough for the status panel and its meter

class SayvelProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { module, inputChannels, values, seed } = options.processorOptions;
        this.sayvel = new Sayvel(module);
        this.sayvel.start(sampleRate, inputChannels, values, seed);

        this.quanta = 0;
        this.wordsShown = 0;
        // One message object, filled afresh for each report: the audio thread makes no garbage.
        this.status = { type: 'status', lastWordIndex: -1, lastNoteMs: 0, measuring: false, envelope: new Float32Array(statusEveryQuanta) };
        this.port.onmessage = ({ data }) => {
            if (data.type === 'parameter')
                this.sayvel.setParameter(data.index, data.value);
        };
        this.port.postMessage({ type: 'ready' });
    }

    process(inputs, outputs) {
        const input = inputs[0], output = outputs[0];
        const length = output[0].length;
        // The module's block, as views that the audio thread makes again only when the
        // quantum's length changes or the memory grows.
        const channels = this.sayvel.blockChannels(length);

        // An input with no channels is silence: the microphone is not yet connected. A
        // mono input on a stereo instance goes to both.
        for (let c = 0; c < 2; ++c) {
            const source = input[Math.min(c, input.length - 1)];
            if (source !== undefined)
                channels[c].set(source);
            else
                channels[c].fill(0);
        }

        this.sayvel.process(length);

        for (let c = 0; c < output.length; ++c)
            output[c].set(this.sayvel.blockChannels(length)[Math.min(c, 1)]);
        this.report();
        return true;
    }

    // Reads only numbers from the module in a quantum with nothing to tell; a message is
    // made for a new word (a quantum is shorter than a note, so it begins one at most)
    // and for every statusEveryQuanta quanta. Its measuring is whether the note finder
    // measured in any of them, so that no short note is missed.
    report() {
        if (this.sayvel.wordsBegun() !== this.wordsShown) {
            this.wordsShown = this.sayvel.wordsBegun();
            this.port.postMessage({ type: 'word', ...this.sayvel.newestWord() });
        }

        const status = this.status, quantum = this.quanta % statusEveryQuanta;
        status.envelope[quantum] = this.sayvel.envelope();
        status.measuring = (quantum !== 0 && status.measuring) || this.sayvel.measuring();
        if (quantum === statusEveryQuanta - 1) {
            status.lastWordIndex = this.sayvel.lastWordIndex();
            status.lastNoteMs = this.sayvel.lastNoteMs();
            this.port.postMessage(status);
        }

        ++this.quanta;
    }
}

registerProcessor('sayvel', SayvelProcessor);
