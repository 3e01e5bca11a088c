// The scale the detector's envelope is drawn on, the same in the timeline and the live
// meter, with sayvel-render --plot's measures (timeline-look.js): from some dB below the
// threshold up to 0 dB, or higher if the envelope goes higher, a line at each step, and
// the threshold (solid) and half of it (dashed) across.
import { colours } from './palette.js';
import { look } from './timeline-look.js';

export const decibels = (gain, floor) => (gain > 0 ? Math.max(floor, 20 * Math.log10(gain)) : floor);
export const alpha = (hex, a) => hex + Math.round(a * 255).toString(16).padStart(2, '0');

// WCAG's contrast of two colours, each '#rrggbb'.
export function contrast(a, b) {
    const luminance = (hex) => {
        const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
            .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
}

const blend = (hex, over, a) => '#' + [1, 3, 5].map((i) => {
    const mixed = a * parseInt(hex.slice(i, i + 2), 16) + (1 - a) * parseInt(over.slice(i, i + 2), 16);
    return Math.round(mixed).toString(16).padStart(2, '0');
}).join('');

// The names of the scales (decibels, lanes, times) are small: the plot's shade of the
// text, or the least step above it that reads at 4.5:1 (WCAG AA) on either ground.
export const scaleAlpha = (() => {
    let a = look.scaleAlpha;
    while (a < 1 && [colours.background, colours.panel].some((ground) => contrast(blend(colours.text, ground, a), ground) < 4.5))
        a = Math.min(1, a + 0.05);
    return a;
})();

// The scale of a panel at y, h high, for an envelope that peaks at peakGain and a threshold.
export function detectorScale(peakGain, thresholdDb, y, h) {
    const floorDb = thresholdDb - look.floorBelowThresholdDb;
    const topDb = Math.ceil(decibels(Math.max(peakGain, 1), floorDb) / look.topStepDb) * look.topStepDb;
    const yFor = (db) => y + h - 1 - (Math.min(topDb, Math.max(floorDb, db)) - floorDb) / (topDb - floorDb) * (h - 2);
    return { floorDb, topDb, yFor };
}

// The lines of the scale from left, columns wide, and their labels left of it.
export function drawDecibelLines(g, { floorDb, topDb, yFor }, left, columns) {
    g.font = `${look.scaleFontHeight}px sans-serif`;
    g.textAlign = 'right';
    for (let db = topDb; db >= floorDb; db -= look.gridStepDb) {
        g.fillStyle = alpha(colours.text, look.gridAlpha);
        g.fillRect(left, Math.round(yFor(db)), columns, 1);
        g.fillStyle = alpha(colours.text, scaleAlpha);
        g.fillText(`${Math.round(db)} dB`, left - 12, yFor(db));
    }
}

export function drawThresholds(g, { yFor }, thresholdDb, quietFraction, left, columns) {
    const halfDb = 20 * Math.log10(quietFraction) + thresholdDb;
    g.strokeStyle = g.fillStyle = colours.accent;
    g.lineWidth = 1;
    for (const [db, dashes, label, dy] of [[thresholdDb, [], 'threshold', -9], [halfDb, [6, 4], 'half', 9]]) {
        g.setLineDash(dashes);
        g.beginPath();
        g.moveTo(left, yFor(db));
        g.lineTo(left + columns, yFor(db));
        g.stroke();
        g.fillText(label, left + columns - 6, yFor(db) + dy);
    }
    g.setLineDash([]);
}

// The envelope's line, its i-th gain at xOf(i).
export function drawEnvelope(g, { floorDb, yFor }, envelope, xOf) {
    g.strokeStyle = colours.text;
    g.lineWidth = look.envelopeThickness;
    g.beginPath();
    envelope.forEach((e, i) => g.lineTo(xOf(i), yFor(decibels(e, floorDb - 1))));
    g.stroke();
}
