// The picture of a render, as sayvel-render --plot draws it, with its measures and
// shades (timeline-look.js, made from the same header): the input and output of
// channel 0, the detector's envelope against the threshold and half of it (dashed),
// each note shaded, each word in the lane of its length class, and the playhead.
// It shows a range of the take, zoomed by Ctrl (or Cmd) with the wheel, a pinch and
// the keys + - 0, and panned by the wheel, a drag and its scrollbar. Each frame draws
// only that range, from min/max summaries, so that it costs the same on any take.
import { $, answersItself } from './dom.js';
import { alpha, decibels, detectorScale, drawDecibelLines, drawThresholds, scaleAlpha } from './detector-scale.js';
import { colours } from './palette.js';
import { look } from './timeline-look.js';
import { page } from './state.js';
import { Summary } from './summary.js';

const columnsOf = (width) => width - look.left - look.right;
// The canvas's width in CSS pixels, which may hold a fraction.
const cssWidth = () => $('timeline').getBoundingClientRect().width;
const wave = { y: look.waveTop, h: look.waveHeight }, detector = { y: look.detectorTop, h: look.detectorHeight };
const lanes = { y: look.lanesTop, h: look.lanesHeight };
const dragPixels = 4;  // a press that moves less is a click
const followMargin = 0.1;  // the share of the view kept ahead of the playhead when it pages on

//==============================================================================
// What the page's tests read: the range shown in seconds, each word's label drawn
// (its box in CSS pixels), how many words of the range go unnamed, the times named
// under it, and how long the last frame took to draw and the summaries to build.
export const drawn = { start: 0, end: 0, labels: [], hidden: 0, ticks: [], drawMs: 0, summaryMs: 0 };
page.timeline = drawn;

let shown = null;  // the render shown, its summaries and the view: start and span in frames
let actions = { seek: () => {}, playWord: () => {} };
let frameRequested = false, playhead = 0;

// seek(seconds) is told of a click on the picture; playWord(index) of one on a word's label.
export function setUpTimeline(given) {
    actions = given;
    const view = $('timeline-view'), canvas = $('timeline'), bar = $('timeline-scrollbar');
    canvas.style.height = `${look.height}px`;
    Object.assign($('playhead').style, { top: `${wave.y}px`, height: `${lanes.y + lanes.h - wave.y}px` });
    bar.style.marginLeft = `${look.left}px`;
    setUpPointer(canvas);
    canvas.addEventListener('wheel', wheel, { passive: false });
    bar.addEventListener('scroll', () => {
        if (shown === null || Math.abs(bar.scrollLeft - placedScroll) < 1)
            return;
        setView(bar.scrollLeft / bar.firstElementChild.offsetWidth * shown.frames, shown.view.span);
    });
    document.addEventListener('keydown', (event) => {
        const zoom = { '+': 0.5, '=': 0.5, '-': 2, _: 2 }[event.key];
        if (shown === null || view.hidden || event.ctrlKey || event.metaKey || event.altKey || answersItself(event.target, event.key)
            || (zoom === undefined && event.key !== '0'))
            return;
        event.preventDefault();
        if (event.key === '0')
            setView(0, shown.frames);
        else
            zoomAround(look.left + columnsOf(cssWidth()) / 2, zoom);
    });
    new ResizeObserver(() => requestDraw()).observe(view);
}

// The same file again keeps its view; another one is shown whole.
export function showTimeline(file, render) {
    const { input, output, envelope } = render;
    const keep = shown !== null && shown.file === file ? shown.view : null;
    const frames = Math.max(1, output.length), began = performance.now();
    shown = {
        ...render, file, frames,
        summaries: [new Summary(input, 8), new Summary(output, 8)],
        envelopeSummary: new Summary(envelope, 0),
        envelopePeak: envelope.reduce((peak, e) => Math.max(peak, e), 1),
        view: keep ?? { start: 0, span: frames },
    };
    drawn.summaryMs = performance.now() - began;
    setView(shown.view.start, shown.view.span);
}

// A playhead that leaves the view, playing on past its edge or sent elsewhere, takes
// the view with it; one the user has moved the view away from is left out of it.
export function setPlayhead(seconds) {
    const before = playhead;
    playhead = seconds;
    if (shown !== null && !pointer.dragging && inView(before) && !inView(seconds))
        reveal(seconds);
    else if (shown !== null)
        placePlayhead();
}

export function reveal(seconds) {
    if (!inView(seconds))
        setView(seconds * shown.sampleRate - followMargin * shown.view.span, shown.view.span);
}

const inView = (seconds) => {
    const frame = seconds * shown.sampleRate, { start, span } = shown.view;
    return frame >= start && frame <= start + span;
};

// The view of span frames from start, kept within the take.
function setView(start, span) {
    const minimum = Math.min(shown.frames, Math.max(64, columnsOf(cssWidth())));
    span = Math.min(shown.frames, Math.max(minimum, span));
    shown.view = { start: Math.min(shown.frames - span, Math.max(0, start)), span };
    requestDraw();
}

function zoomAround(x, factor) {
    const { start, span } = shown.view, columns = columnsOf(cssWidth());
    const anchor = start + (x - look.left) / columns * span, newSpan = Math.min(shown.frames, Math.max(1, span * factor));
    setView(anchor - (x - look.left) / columns * newSpan, newSpan);
}

function requestDraw() {
    if (frameRequested || shown === null)
        return;
    frameRequested = true;
    requestAnimationFrame(() => {
        frameRequested = false;
        draw();
    });
}

//==============================================================================
// The wheel pans a zoomed-in view (a view of the whole take lets the page scroll);
// Ctrl or Cmd with it, as a trackpad's pinch arrives, zooms around the pointer.
function wheel(event) {
    if (shown === null)
        return;
    const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    const canvas = $('timeline'), x = event.clientX - canvas.getBoundingClientRect().left;
    if (event.ctrlKey || event.metaKey) {
        event.preventDefault();
        zoomAround(x, 2 ** (event.deltaY * lines / 300));
        return;
    }
    const delta = (Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY) * lines;
    if (shown.view.span >= shown.frames)
        return;
    event.preventDefault();
    const { start, span } = shown.view;
    setView(start + delta / columnsOf(cssWidth()) * span, span);
}

// A press that stays put is a click; one finger or the mouse dragged pans; two
// fingers pinch. A vertical swipe is left to the page (touch-action: pan-y).
const pointer = { down: new Map(), dragging: false, press: null, from: null };

function setUpPointer(canvas) {
    const gesture = () => {
        const points = [...pointer.down.values()];
        const x = points.reduce((sum, p) => sum + p.x, 0) / points.length;
        return { x, distance: points.length > 1 ? Math.abs(points[0].x - points[1].x) : 0, view: { ...shown.view } };
    };
    const local = (event) => ({ x: event.clientX - canvas.getBoundingClientRect().left, y: event.clientY - canvas.getBoundingClientRect().top });

    canvas.addEventListener('pointerdown', (event) => {
        if (shown === null || pointer.down.size >= 2)
            return;
        canvas.setPointerCapture(event.pointerId);
        pointer.down.set(event.pointerId, local(event));
        pointer.press = pointer.down.size === 1 ? local(event) : null;
        pointer.from = gesture();
    });
    canvas.addEventListener('pointermove', (event) => {
        if (!pointer.down.has(event.pointerId))
            return;
        pointer.down.set(event.pointerId, local(event));
        const now = gesture(), from = pointer.from, columns = columnsOf(cssWidth());
        if (pointer.press !== null && Math.abs(now.x - pointer.press.x) < dragPixels && !pointer.dragging)
            return;
        pointer.dragging = true;
        let span = from.view.span;
        if (pointer.down.size > 1 && from.distance > 0 && now.distance > 0)
            span = Math.min(shown.frames, from.view.span * from.distance / now.distance);
        // The frame under the gesture's first centre stays under its centre now.
        const anchor = from.view.start + (from.x - look.left) / columns * from.view.span;
        setView(anchor - (now.x - look.left) / columns * span, span);
    });
    const release = (event) => {
        if (!pointer.down.delete(event.pointerId))
            return;
        if (event.type === 'pointerup' && !pointer.dragging && pointer.press !== null)
            click(pointer.press);
        if (pointer.down.size === 0)
            pointer.dragging = false;
        pointer.press = null;
        pointer.from = pointer.down.size > 0 ? gesture() : null;
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
}

function click({ x, y }) {
    const label = drawn.labels.find((l) => x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height);
    const columns = columnsOf(cssWidth());
    if (label !== undefined)
        actions.playWord(label.index);
    else if (x >= look.left && x <= look.left + columns) {
        const { start, span } = shown.view;
        actions.seek((start + (x - look.left) / columns * span) / shown.sampleRate);
    }
}

//==============================================================================
function draw() {
    const began = performance.now();
    const canvas = $('timeline'), ratio = window.devicePixelRatio || 1;
    const width = cssWidth(), height = look.height, columns = columnsOf(width);
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
        canvas.width = Math.round(width * ratio);
        canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);

    const { title, sampleRate, thresholdDb, quietFraction, words, classes, frames } = shown;
    const { start, span } = shown.view;
    const xFor = (frame) => look.left + (frame - start) / span * columns;

    g.fillStyle = colours.background;
    g.fillRect(0, 0, width, height);
    g.fillStyle = colours.text;
    g.font = `bold ${look.titleFontHeight}px sans-serif`;
    g.textBaseline = 'middle';
    g.textAlign = 'left';
    g.fillText(title, look.left, 20);

    g.font = `${look.panelFontHeight}px sans-serif`;
    for (const [panel, label] of [[wave, 'in / out'], [detector, 'envelope'], [lanes, '']]) {
        g.fillStyle = colours.panel;
        g.fillRect(look.left, panel.y, columns, panel.h);
        g.fillStyle = colours.text;
        g.fillText(label, look.left + 6, panel.y + 11);
    }

    g.save();
    g.beginPath();
    g.rect(look.left, 0, columns, height);
    g.clip();

    g.fillStyle = alpha(colours.accent, look.noteAlpha);
    for (const word of words) {
        const x0 = xFor(word.noteStartFrame), x1 = xFor(word.noteEndFrame);
        if (x1 >= look.left && x0 <= look.left + columns)
            g.fillRect(x0, wave.y, Math.max(x1 - x0, 1), detector.y + detector.h - wave.y);
    }

    // One column a device pixel.
    const deviceColumns = Math.round(columns * ratio), framesPerColumn = span / deviceColumns;
    drawWaveform(g, shown.summaries[0], start, framesPerColumn, deviceColumns, ratio, alpha(colours.text, look.inputAlpha));
    drawWaveform(g, shown.summaries[1], start, framesPerColumn, deviceColumns, ratio, colours.accent);
    g.restore();

    drawEnvelope(g, { sampleRate, thresholdDb, quietFraction, columns, deviceColumns, ratio, xFor, start, span });
    drawWords(g, { words, classes, xFor, columns });
    drawTimeAxis(g, { sampleRate, frames, start, span, columns, xFor });

    drawn.start = start / sampleRate;
    drawn.end = (start + span) / sampleRate;
    placePlayhead();
    placeScrollbar();
    showHidden();
    drawn.drawMs = performance.now() - began;
}

function drawWaveform(g, summary, start, framesPerColumn, deviceColumns, ratio, colour) {
    const centre = wave.y + wave.h / 2, halfHeight = wave.h / 2 - 2, range = [0, 0];
    g.fillStyle = colour;
    for (let column = 0; column < deviceColumns; ++column) {
        const from = start + column * framesPerColumn;
        // Zoomed in past a sample a column, each column shows the sample it falls in.
        if (summary.range(from, Math.max(from + framesPerColumn, Math.floor(from) + 1), range)) {
            const top = centre - range[1] * halfHeight, bottom = centre - range[0] * halfHeight;
            g.fillRect(look.left + column / ratio, top, 1 / ratio, Math.max(bottom - top, 1));
        }
    }
}

// On the detector's scale; its value is read once a quantum, at the quantum's end.
function drawEnvelope(g, { sampleRate, thresholdDb, quietFraction, columns, deviceColumns, ratio, xFor, start, span }) {
    const scale = detectorScale(shown.envelopePeak, thresholdDb, detector.y, detector.h), { floorDb, yFor } = scale;
    drawDecibelLines(g, scale, look.left, columns);

    g.save();
    g.beginPath();
    g.rect(look.left, detector.y, columns, detector.h);
    g.clip();
    g.strokeStyle = g.fillStyle = colours.text;
    g.lineWidth = look.envelopeThickness;
    const envelope = shown.envelopeSummary.samples, quantum = 128;
    const quantumAt = (frame) => frame / quantum - 1;  // the point of quantum i is at its end, (i + 1) * 128
    const quantaPerColumn = span / quantum / deviceColumns;
    if (quantaPerColumn < 1) {
        g.beginPath();
        for (let i = Math.max(0, Math.floor(quantumAt(start))), end = Math.min(envelope.length - 1, Math.ceil(quantumAt(start + span)) + 1); i <= end; ++i)
            g.lineTo(xFor((i + 1) * quantum), yFor(decibels(envelope[i], floorDb - 1)));
        g.stroke();
    } else {
        // Denser than the columns, the line is each column's span of values.
        const range = [0, 0];
        for (let column = 0; column < deviceColumns; ++column) {
            const from = quantumAt(start + column * quantaPerColumn * quantum);
            if (shown.envelopeSummary.range(from, from + quantaPerColumn, range)) {
                const top = yFor(decibels(range[1], floorDb - 1)), bottom = yFor(decibels(range[0], floorDb - 1));
                g.fillRect(look.left + column / ratio, top - look.envelopeThickness / 2, 1 / ratio, bottom - top + look.envelopeThickness);
            }
        }
    }
    g.restore();

    drawThresholds(g, scale, thresholdDb, quietFraction, look.left, columns);
}

// Every word in the range has its mark. Its name is drawn unless it would run into the
// name before it in its lane; those left unnamed are counted under the picture, and
// named once the view is zoomed in far enough (the table names them all).
function drawWords(g, { words, classes, xFor, columns }) {
    const laneHeight = lanes.h / classes.length;
    g.font = `${look.scaleFontHeight}px sans-serif`;
    g.textAlign = 'right';
    classes.forEach((name, c) => {
        g.fillStyle = alpha(colours.text, scaleAlpha);
        g.fillText(name, look.left - 12, lanes.y + (c + 0.5) * laneHeight);
    });

    g.save();
    g.beginPath();
    g.rect(look.left, 0, columns, g.canvas.height);
    g.clip();
    g.textAlign = 'left';
    g.font = `bold ${look.wordFontHeight}px sans-serif`;
    const laneFreeFrom = classes.map(() => -Infinity);
    drawn.labels = [];
    drawn.hidden = 0;
    words.forEach((word, index) => {
        const x = Math.round(xFor(word.startFrame));
        if (x < look.left || x > look.left + columns)
            return;
        const lane = classes.indexOf(word.lengthClass), laneY = lanes.y + lane * laneHeight;
        g.fillStyle = alpha(colours.accent, look.markerAlpha);
        g.fillRect(x, wave.y, 1, laneY + laneHeight / 2 - wave.y);
        const textWidth = g.measureText(word.text).width;
        if (x + 4 < laneFreeFrom[lane]) {
            ++drawn.hidden;
            return;
        }
        g.fillStyle = colours.text;
        g.fillText(word.text, x + 4, laneY + laneHeight / 2);
        laneFreeFrom[lane] = x + 4 + textWidth + 8;
        drawn.labels.push({ index, text: word.text, x: x + 4, y: laneY, width: Math.min(textWidth, look.left + columns - x - 4), height: laneHeight });
    });
    g.restore();
}

// The time under the range: in seconds, or in m:ss on a take of more than a minute.
const tickSteps = [0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600];
const tickPixels = 90;

function clockTime(seconds, decimals, minutes) {
    if (!minutes)
        return `${seconds.toFixed(decimals)} s`;
    const tenths = Math.round(seconds * 10 ** decimals), whole = Math.floor(tenths / 10 ** decimals);
    const fraction = decimals > 0 ? `.${String(tenths % 10 ** decimals).padStart(decimals, '0')}` : '';
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}${fraction}`;
}

function drawTimeAxis(g, { sampleRate, frames, start, span, columns, xFor }) {
    const seconds = span / sampleRate;
    const step = tickSteps.find((s) => s / seconds * columns >= tickPixels) ?? tickSteps.at(-1);
    const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    const minutes = frames / sampleRate > 60, y = lanes.y + lanes.h + 4;
    g.font = `${look.scaleFontHeight}px sans-serif`;
    g.textAlign = 'center';
    g.fillStyle = alpha(colours.text, scaleAlpha);
    drawn.ticks = [];
    for (let i = Math.ceil(start / sampleRate / step - 1e-9); i * step * sampleRate <= start + span + 1e-6; ++i) {
        const x = Math.round(xFor(i * step * sampleRate)), time = clockTime(i * step, decimals, minutes);
        g.fillRect(x, y, 1, 5);
        g.fillText(time, x, y + 15);
        drawn.ticks.push(time);
    }
    g.textAlign = 'left';
}

//==============================================================================
function placePlayhead() {
    const line = $('playhead'), columns = columnsOf(cssWidth()), { start, span } = shown.view;
    const x = look.left + (playhead * shown.sampleRate - start) / span * columns;
    line.hidden = x < look.left || x > look.left + columns;
    line.style.transform = `translateX(${x}px)`;
}

// The scrollbar's track is the take, its thumb the view. Its scroll events from here
// on are the page's own until the user moves it elsewhere.
let placedScroll = 0;

function placeScrollbar() {
    const bar = $('timeline-scrollbar'), columns = columnsOf(cssWidth()), track = columns * shown.frames / shown.view.span;
    bar.style.width = `${columns}px`;
    bar.firstElementChild.style.width = `${track}px`;
    bar.scrollLeft = shown.view.start / shown.frames * track;
    placedScroll = bar.scrollLeft;
}

function showHidden() {
    const line = $('timeline-hidden'), { hidden } = drawn;
    const text = hidden === 0 ? '' : `${hidden} of the words in view ${hidden === 1 ? 'is' : 'are'} not named at this zoom: `
                                     + 'zoom in (Ctrl + wheel, a pinch or +) to name them, or see the table.';
    if (line.textContent !== text)
        line.textContent = text;
}
