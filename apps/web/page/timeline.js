// The picture of a render, as sayvel-render --plot draws it: the input and output of
// channel 0, the detector's envelope against the threshold and half of it (dashed),
// each measured note shaded, and each word in the lane of its length class.
import { alpha, detectorScale, drawDecibelLines, drawEnvelope, drawThresholds } from './detector-scale.js';
import { colours } from './palette.js';

const width = 1400, left = 90, columns = width - left - 20;
const wave = { y: 44, h: 160 }, detector = { y: 214, h: 160 }, lanes = { y: 384, h: 84 };

export function drawTimeline(canvas, { title, input, output, envelope, sampleRate, thresholdDb, quietFraction, holdSamples, words, classes }) {
    const g = canvas.getContext('2d');
    const frames = Math.max(1, output.length);
    const xFor = (seconds) => left + (seconds * sampleRate / frames) * columns;

    g.fillStyle = colours.background;
    g.fillRect(0, 0, width, canvas.height);
    g.fillStyle = colours.text;
    g.font = 'bold 15px sans-serif';
    g.textBaseline = 'middle';
    g.fillText(title, left, 20);

    g.font = '13px sans-serif';
    for (const [panel, label] of [[wave, 'in / out'], [detector, 'envelope'], [lanes, '']]) {
        g.fillStyle = colours.panel;
        g.fillRect(left, panel.y, columns, panel.h);
        g.fillStyle = colours.text;
        g.fillText(label, left + 6, panel.y + 11);
    }

    g.fillStyle = alpha(colours.accent, 0.16);
    for (const word of words) {
        // The note's quiet run of the hold ends on the sample on which its word starts.
        const end = (word.startFrame - holdSamples + 1) / sampleRate, x0 = xFor(end - word.noteMs / 1000), x1 = xFor(end);
        g.fillRect(x0, wave.y, Math.max(x1 - x0, 1), detector.y + detector.h - wave.y);
    }

    drawWaveform(g, input, frames, alpha(colours.text, 0.45));
    drawWaveform(g, output, frames, colours.accent);

    const scale = detectorScale(envelope, thresholdDb, detector.y, detector.h);
    drawDecibelLines(g, scale, left, columns);
    drawEnvelope(g, scale, envelope, (i) => xFor((i + 1) * 128 / sampleRate));
    drawThresholds(g, scale, thresholdDb, quietFraction, left, columns);

    const laneHeight = lanes.h / classes.length;
    classes.forEach((name, c) => {
        g.fillStyle = alpha(colours.text, 0.6);
        g.fillText(name, left - 12, lanes.y + (c + 0.5) * laneHeight);
    });
    // Every word has its mark; a word whose name would run into the one before it in
    // its lane, or off the picture, goes unnamed there (the table names them all).
    g.textAlign = 'left';
    g.font = 'bold 15px sans-serif';
    const laneFreeFrom = classes.map(() => -Infinity);
    for (const word of words) {
        const x = Math.round(xFor(word.seconds)), lane = classes.indexOf(word.lengthClass), laneY = lanes.y + lane * laneHeight;
        g.fillStyle = alpha(colours.accent, 0.5);
        g.fillRect(x, wave.y, 1, laneY + laneHeight / 2 - wave.y);
        const textWidth = g.measureText(word.text).width;
        if (x + 4 >= laneFreeFrom[lane] && x + 4 + textWidth <= width) {
            g.fillStyle = colours.text;
            g.fillText(word.text, x + 4, laneY + laneHeight / 2);
            laneFreeFrom[lane] = x + 4 + textWidth + 8;
        }
    }

    drawTimeAxis(g, frames / sampleRate, xFor);
}

function drawWaveform(g, samples, frames, colour) {
    const low = new Float32Array(columns).fill(Infinity), high = new Float32Array(columns).fill(-Infinity);
    for (let i = 0; i < samples.length; ++i) {
        const column = Math.min(columns - 1, Math.floor(i * columns / frames));
        low[column] = Math.min(low[column], samples[i]);
        high[column] = Math.max(high[column], samples[i]);
    }
    const centre = wave.y + wave.h / 2, halfHeight = wave.h / 2 - 2;
    g.fillStyle = colour;
    for (let column = 0; column < columns; ++column)
        if (high[column] >= low[column]) {
            const top = centre - high[column] * halfHeight, bottom = centre - low[column] * halfHeight;
            g.fillRect(left + column, top, 1, Math.max(bottom - top, 1));
        }
}

function drawTimeAxis(g, seconds, xFor) {
    const step = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600].find((s) => seconds / s <= 14) ?? 1800;
    const y = lanes.y + lanes.h + 4;
    g.font = '12px sans-serif';
    g.textAlign = 'center';
    g.fillStyle = alpha(colours.text, 0.6);
    for (let t = 0; t <= seconds + 1e-9; t += step) {
        g.fillRect(Math.round(xFor(t)), y, 1, 5);
        g.fillText(`${+t.toFixed(1)} s`, xFor(t), y + 15);
    }
    g.textAlign = 'left';
}
