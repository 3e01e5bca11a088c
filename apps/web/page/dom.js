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
