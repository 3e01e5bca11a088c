// The live input meter: the envelope Sayvel's note finder follows over the last few
// seconds, on the timeline's detector scale against the threshold and half of it,
// with the newest level as a bar at the right (in the accent while a note is measured).
import { decibels, detectorScale, drawDecibelLines, drawEnvelope, drawThresholds } from './detector-scale.js';
import { colours } from './palette.js';

const secondsShown = 4;
const left = 56, barWidth = 12, gap = 8, margin = 6;

export class Meter {
    constructor(canvas, sampleRate) {
        this.canvas = canvas;
        this.levels = new Float32Array(Math.ceil(secondsShown * sampleRate / 128));  // one a quantum, oldest first
        this.written = 0;
        // Drawn at the display's own pixels.
        const { width, height } = canvas.getBoundingClientRect();
        this.size = { width: width || canvas.width, height: height || canvas.height };
        canvas.width = Math.round(this.size.width * devicePixelRatio);
        canvas.height = Math.round(this.size.height * devicePixelRatio);
    }

    add(envelope) {
        const shift = Math.min(envelope.length, this.levels.length);
        this.levels.copyWithin(0, shift);
        this.levels.set(envelope.subarray(envelope.length - shift), this.levels.length - shift);
        this.written += envelope.length;
    }

    latest() { return this.levels[this.levels.length - 1]; }

    draw(thresholdDb, quietFraction, measuring) {
        const g = this.canvas.getContext('2d'), { width, height } = this.size;
        const columns = width - left - gap - barWidth, bar = width - barWidth;
        g.setTransform(devicePixelRatio, 0, 0, devicePixelRatio, 0, 0);
        g.fillStyle = colours.background;
        g.fillRect(0, 0, width, height);
        g.fillStyle = colours.panel;
        g.fillRect(left, margin, columns, height - 2 * margin);
        g.fillRect(bar, margin, barWidth, height - 2 * margin);

        const scale = detectorScale(this.levels.reduce((peak, e) => Math.max(peak, e), 0), thresholdDb, margin, height - 2 * margin);
        g.textBaseline = 'middle';
        drawDecibelLines(g, scale, left, columns);
        // The levels from before the session's start are left out.
        const first = this.levels.length - Math.min(this.written, this.levels.length);
        drawEnvelope(g, scale, this.levels.subarray(first), (i) => left + (first + i + 1) / this.levels.length * columns);

        const top = scale.yFor(decibels(this.latest(), scale.floorDb - 1));
        g.fillStyle = measuring ? colours.accent : colours.text;
        g.fillRect(bar, top, barWidth, height - margin - top);
        drawThresholds(g, scale, thresholdDb, quietFraction, left, columns);
    }
}
