// The four knobs, made from the processor's parameter table. They hold the values
// in page.values; moved tells each new value, rested that the knob came to rest
// (at once for the pointer, after a pause for the keys).
import { $ } from './dom.js';
import { page } from './state.js';

const renderAfterKeysMs = 300;  // a knob moved by keys renders once the keys rest this long

// The step of the arrow keys and the pointer in each unit; with Shift, the table's own.
const coarseSteps = { dB: 0.5, '%': 1 };

const knobHelp = {
    input: 'How hard Sayvel listens: raises or lowers the guitar as the note finder hears it; what you hear stays as it is.',
    threshold: 'How loud a note has to be to count; a note ends once the guitar has stayed below half of this (6 dB under it) for 40 ms.',
    level: 'How loud the spoken words are.',
    dry: 'How much of your guitar comes through with the words; at 0 %, the default, you hear the words alone.',
};

export function addKnobs({ moved, rested }) {
    page.values = page.parameters.map((p) => p.defaultValue);
    page.parameters.forEach((parameter) => $('knobs').append(knob(parameter, moved, rested)));
}

function knob(parameter, moved, rested) {
    const knob = document.createElement('div');
    knob.className = 'knob';
    const label = document.createElement('label');
    const input = document.createElement('input');
    const output = document.createElement('output');
    const help = document.createElement('p');

    // The table's numbers are single precision: 0.01 arrives as 0.0099999998.
    const decimal = (x) => Number(x.toPrecision(6));
    const fine = decimal(parameter.step), decimals = Math.max(0, -Math.floor(Math.log10(fine)));
    const coarse = coarseSteps[parameter.unit] ?? fine;
    const minimum = decimal(parameter.minimum), maximum = decimal(parameter.maximum);
    Object.assign(input, { type: 'range', id: `knob-${parameter.id}`, min: minimum, max: maximum, step: fine });
    label.htmlFor = input.id;
    label.textContent = parameter.name;
    output.htmlFor = input.id;
    help.id = `${input.id}-help`;
    help.className = 'help';
    help.textContent = knobHelp[parameter.id] ?? '';
    // Chromium reads a range's bare number, not its aria-valuetext: the value with its
    // unit is also the start of the knob's description.
    output.id = `${input.id}-value`;
    input.setAttribute('aria-describedby', `${output.id} ${help.id}`);

    const set = (value) => {
        const snapped = Number((Math.round(Math.min(maximum, Math.max(minimum, value)) / fine) * fine).toFixed(decimals));
        input.value = snapped;
        page.values[parameter.index] = snapped;
        output.textContent = `${snapped + 0} ${parameter.unit}`;
        input.setAttribute('aria-valuetext', output.textContent);
        moved(parameter.index, snapped);
    };
    set(decimal(parameter.defaultValue));

    // The pointer moves in coarse steps, or fine ones when Shift is held as it takes the knob.
    let fineDrag = false;
    input.addEventListener('pointerdown', (event) => { fineDrag = event.shiftKey; });
    input.addEventListener('input', () => set(fineDrag ? Number(input.value) : Math.round(Number(input.value) / coarse) * coarse));
    // A recording is heard again with the knob where it was let go.
    input.addEventListener('change', () => rested(0));

    // The keys go from one whole step to the next: -41.99 dB up is -41.5 dB.
    const keySteps = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 };
    input.addEventListener('keydown', (event) => {
        const step = event.shiftKey ? fine : coarse, count = keySteps[event.key], value = page.values[parameter.index];
        if (event.key === 'Home' || event.key === 'End')
            set(event.key === 'Home' ? minimum : maximum);
        else if (count !== undefined)
            set(((count > 0 ? Math.floor(value / step + 1e-6) : Math.ceil(value / step - 1e-6)) + count) * step);
        else
            return;
        event.preventDefault();
        rested(renderAfterKeysMs);
    });

    knob.append(label, input, output, help);
    return knob;
}
