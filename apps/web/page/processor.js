// Sayvel's worklet node, for the microphone.
import { page } from './state.js';

export function sayvelNode(context, inputChannels, options = {}) {
    return new AudioWorkletNode(context, 'sayvel', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
        channelCount: inputChannels, channelCountMode: 'explicit', channelInterpretation: 'speakers',
        processorOptions: { module: page.module, inputChannels, values: page.values, seed: options.seed },
    });
}

// Resolves once the worklet's processor is built, so that no audio reaches it before,
// and rejects if it fails to build; a failure after that goes to onFailure.
export function whenBuilt(node, onMessage, onFailure) {
    return new Promise((resolve, reject) => {
        let built = false;
        node.onprocessorerror = () => (built ? onFailure : reject)(new Error('Sayvel stopped with an error in the audio worklet.'));
        node.port.onmessage = ({ data }) => {
            if (data.type !== 'ready')
                onMessage(data);
            else {
                built = true;
                resolve(data);
            }
        };
    });
}
