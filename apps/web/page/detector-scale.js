// The scale the detector's envelope is drawn on, the same in the timeline and the live
// meter: from 36 dB below the threshold up to 0 dB, or higher if the envelope goes
// higher, a line each 12 dB, and the threshold (solid) and half of it (dashed) across.
import { colours } from './palette.js';

export const decibels = (gain, floor) => (gain > 0 ? Math.max(floor, 20 * Math.log10(gain)) : floor);
export const alpha = (hex, a) => hex + Math.round(a * 255).toString(16).padStart(2, '0');

// The scale of a panel at y, h high, for an envelope (its gains) and a threshold.
export function detectorScale(envelope, thresholdDb, y, h) {
    const floorDb = thresholdDb - 36;
    const topDb = Math.ceil(decibels(envelope.reduce((peak, e) => Math.max(peak, e), 1), floorDb) / 6) * 6;
    const yFor = (db) => y + h - 1 - (Math.min(topDb, Math.max(floorDb, db)) - floorDb) / (topDb - floorDb) * (h - 2);
    return { floorDb, topDb, yFor };
}

// The lines of the scale from left, columns wide, and their labels left of it.
export function drawDecibelLines(g, { floorDb, topDb, yFor }, left, columns) {
    g.font = '12px sans-serif';
    g.textAlign = 'right';
    for (let db = topDb; db >= floorDb; db -= 12) {
        g.fillStyle = alpha(colours.text, 0.12);
        g.fillRect(left, Math.round(yFor(db)), columns, 1);
        g.fillStyle = alpha(colours.text, 0.6);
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
    g.lineWidth = 1.2;
    g.beginPath();
    envelope.forEach((e, i) => g.lineTo(xOf(i), yFor(decibels(e, floorDb - 1))));
    g.stroke();
}
