// What every part of the page shares: its elements by id, and the one error line.
export const $ = (id) => document.getElementById(id);

// A file the page refuses, with the message the user reads.
export class RefusedFile extends Error {}

// The error goes where the eye is: beside what it is about.
export function showError(message, beside) {
    const error = $('error');
    beside.after(error);
    error.textContent = message;
    error.hidden = false;
    error.scrollIntoView({ block: 'nearest' });
}

export function clearError() { $('error').hidden = true; }

// Whether the element with focus answers the key itself, so that the page's own keys
// leave it alone: a text field every key, a knob its Home and End, a button, a check
// box or the file picker Space, and the player's own controls Space, Home and End.
export function answersItself(element, key) {
    if (element.isContentEditable || element.matches('textarea, select, input:not([type=range], [type=button], [type=checkbox], [type=radio], [type=file])'))
        return true;
    if (element.matches('input[type=range]'))
        return key === 'Home' || key === 'End';
    if (element.matches('audio, video'))
        return key === ' ' || key === 'Home' || key === 'End';
    return element.matches('button, input, summary') && key === ' ';
}
