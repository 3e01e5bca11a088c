// The four knobs, made from the processor's parameter table. They hold the values
// in page.values, kept in the browser's storage for the next visit; moved tells each
// new value, rested that the knob came to rest (at once for the pointer, after a
// pause for the keys and the wheel).
import { $ } from './dom.js';
import { page } from './state.js';

const renderAfterKeysMs = 300;  // a knob moved by keys or the wheel renders once they rest this long
const storageKey = 'sayvel-knobs';

// The step of the arrow keys, the wheel and the pointer in each unit; with Shift, the table's own.
const coarseSteps = { dB: 0.5, '%': 1 };

const knobHelp = {
    input: 'How hard Sayvel listens: raises or lowers the guitar as the note finder hears it; what you hear stays as it is.',
    threshold: 'How loud a note has to be to count; a note ends once the guitar has stayed below half of this (6 dB under it) for 40 ms.',
    level: 'How loud the spoken words are.',
    dry: 'How much of your guitar comes through with the words; at 0 %, the default, you hear the words alone.',
};

// The storage may be refused (a private window, a browser's settings): the knobs then
// start at their defaults, and are forgotten.
function storedValues() {
    try {
        return JSON.parse(localStorage.getItem(storageKey)) ?? {};
    } catch {
        return {};
    }
}

function store(values) {
    try {
        if (values === null)
            localStorage.removeItem(storageKey);
        else
            localStorage.setItem(storageKey, JSON.stringify(values));
    } catch { /* forgotten, as above */ }
}

export function addKnobs({ moved, rested }) {
    const stored = storedValues();
    page.values = page.parameters.map((p) => p.defaultValue);

    // One polite live region says a knob's value once it rests; the knobs' own
    // readouts stay silent, so a drag is not read out step by step.
    const said = document.createElement('p');
    Object.assign(said, { id: 'knobs-said', className: 'visually-hidden' });
    said.setAttribute('aria-live', 'polite');
    let sayTimer = 0;
    const restedAfter = (delayMs, message) => {
        store(Object.fromEntries(page.parameters.map((p) => [p.id, page.values[p.index]])));
        rested(delayMs);
        clearTimeout(sayTimer);
        if (message !== undefined)
            sayTimer = setTimeout(() => { said.textContent = message(); }, delayMs);
    };

    const knobs = page.parameters.map((parameter) => knob(parameter, stored[parameter.id], moved, restedAfter));
    const reset = document.createElement('button');
    Object.assign(reset, { id: 'knobs-reset', type: 'button', textContent: 'Reset the knobs' });
    reset.addEventListener('click', () => {
        knobs.forEach((k) => k.reset());
        restedAfter(0, () => 'The knobs are back where they start.');
        store(null);
    });
    $('knobs').append(...knobs.map((k) => k.element), reset, said);
}

function knob(parameter, storedValue, moved, rested) {
    const knob = document.createElement('div');
    knob.className = 'knob';
    knob.dataset.id = parameter.id;
    const label = document.createElement('label');
    const input = document.createElement('input');
    const output = document.createElement('output');
    const help = document.createElement('p');

    // The table's numbers are single precision: 0.01 arrives as 0.0099999998.
    const decimal = (x) => Number(x.toPrecision(6));
    const fine = decimal(parameter.step), decimals = Math.max(0, -Math.floor(Math.log10(fine)));
    const coarse = coarseSteps[parameter.unit] ?? fine;
    const minimum = decimal(parameter.minimum), maximum = decimal(parameter.maximum), defaultValue = decimal(parameter.defaultValue);
    Object.assign(input, { type: 'range', id: `knob-${parameter.id}`, min: minimum, max: maximum, step: fine });
    label.htmlFor = input.id;
    label.textContent = parameter.name;
    output.htmlFor = input.id;
    output.setAttribute('aria-live', 'off');
    help.id = `${input.id}-help`;
    help.className = 'help';
    help.textContent = knobHelp[parameter.id] ?? '';
    // Chromium reads a range's bare number, not its aria-valuetext: the value with its
    // unit is also the start of the knob's description.
    output.id = `${input.id}-value`;
    input.setAttribute('aria-describedby', `${output.id} ${help.id}`);

    const value = () => page.values[parameter.index];
    const set = (newValue) => {
        const snapped = Number((Math.round(Math.min(maximum, Math.max(minimum, newValue)) / fine) * fine).toFixed(decimals));
        input.value = snapped;
        page.values[parameter.index] = snapped;
        output.textContent = `${snapped + 0} ${parameter.unit}`;
        input.setAttribute('aria-valuetext', output.textContent);
        moved(parameter.index, snapped);
    };
    set(Number.isFinite(storedValue) ? storedValue : defaultValue);
    const rest = (delayMs) => rested(delayMs, () => `${parameter.name}: ${output.textContent}`);
    const reset = () => { set(defaultValue); rest(0); };

    // On touch, a vertical swipe scrolls the page (touch-action: pan-y) and a sideways
    // drag moves the knob by how far it goes, in coarse steps. The browser's own jump
    // to the touched point is undone, so that a tap leaves the knob where it was.
    let touch = null;
    const endTouch = () => setTimeout(() => { touch = null; });
    input.addEventListener('touchend', endTouch);
    input.addEventListener('touchcancel', endTouch);

    // The pointer moves in coarse steps, or fine ones when Shift is held as it takes the knob.
    let fineDrag = false;
    input.addEventListener('pointerdown', (event) => {
        fineDrag = event.shiftKey;
        if (event.pointerType === 'touch')
            touch = { x: event.clientX, from: value(), ended: false };
    });
    input.addEventListener('pointermove', (event) => {
        if (touch === null || touch.ended)
            return;
        const steps = Math.round((event.clientX - touch.x) * (maximum - minimum) / input.clientWidth / coarse);
        set(touch.from + steps * coarse);
    });
    input.addEventListener('pointerup', () => {
        if (touch !== null && !touch.ended && value() !== touch.from)
            rest(0);
        if (touch !== null)
            touch.ended = true;
    });
    // The browser took the touch to scroll the page.
    input.addEventListener('pointercancel', () => {
        if (touch !== null && !touch.ended && value() !== touch.from)
            set(touch.from);
        if (touch !== null)
            touch.ended = true;
    });

    input.addEventListener('input', () => {
        if (touch !== null)
            input.value = value();
        else
            set(fineDrag ? Number(input.value) : Math.round(Number(input.value) / coarse) * coarse);
    });
    // A recording is heard again with the knob where it was let go.
    input.addEventListener('change', () => { if (touch === null) rest(0); });
    input.addEventListener('dblclick', reset);

    // The keys and the wheel go from one whole step to the next: -41.99 dB up is -41.5 dB.
    const stepBy = (count, step) =>
        set(((count > 0 ? Math.floor(value() / step + 1e-6) : Math.ceil(value() / step - 1e-6)) + count) * step);
    const keySteps = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 };
    input.addEventListener('keydown', (event) => {
        const count = keySteps[event.key];
        if (event.key === 'Delete')
            return reset();
        if (event.key === 'Home' || event.key === 'End')
            set(event.key === 'Home' ? minimum : maximum);
        else if (count !== undefined)
            stepBy(count, event.shiftKey ? fine : coarse);
        else
            return;
        event.preventDefault();
        // A focused knob says its value itself at each key.
        rested(renderAfterKeysMs);
    });
    // Shift turns the wheel sideways in some browsers.
    input.addEventListener('wheel', (event) => {
        const delta = event.deltaY || event.deltaX;
        if (delta === 0)
            return;
        event.preventDefault();
        stepBy(delta < 0 ? 1 : -1, event.shiftKey ? fine : coarse);
        rest(renderAfterKeysMs);
    }, { passive: false });

    knob.append(label, input, output, help);
    return { element: knob, reset: () => set(defaultValue) };
}
