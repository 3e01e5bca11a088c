// The page as an audio tool, in headless Chromium: the timeline's zoom, scroll, seeking
// and labels, the player's keys and its switch to the original, the marked word and
// the layout. One browser serves the file's tests.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { execFileSync } from 'node:child_process';
import {
    fixture, singleFile, render, work, seed, quantum, chromium, address, renderWords, waitForRender, setKnob, writeTake, holdModule,
} from './harness.mjs';

let browser;
before(async () => { browser = await puppeteer.launch(chromium); });
after(() => browser?.close());

// Each page in a context of its own, so that no knob another test moved is kept for it.
async function rendered(viewport, file = fixture, timeout = 60000) {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.setViewport(viewport);
    // The result comes into view at once, as it does for those who ask for less motion.
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await page.goto(`${address}?seed=${seed}`);
    await page.waitForSelector('body[data-ready]');
    await (await page.$('#file')).uploadFile(file);
    await waitForRender(page, 1, timeout);
    await nextFrame(page);
    return page;
}

const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
const shown = (page) => page.evaluate(() => ({ ...window.sayvelPage.timeline }));
const player = (page) => page.$eval('#player', (p) => ({ at: p.currentTime, playing: !p.paused, hearing: p.dataset.hearing, src: p.src }));
const canvasBox = (page) => page.$eval('#timeline', (c) => { const r = c.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width }; });
const columns = (box) => box.width - 90 - 20;  // Timeline.h's margins

// The client x of a time in the range shown, to the pixel, and the time at one.
async function xAt(page, seconds) {
    const box = await canvasBox(page), { start, end } = await shown(page);
    return Math.round(box.x + 90 + (seconds - start) / (end - start) * columns(box));
}

async function timeAt(page, x) {
    const box = await canvasBox(page), { start, end } = await shown(page);
    return start + (x - box.x - 90) / columns(box) * (end - start);
}

const near = (actual, expected, within, what) => assert.ok(Math.abs(actual - expected) <= within, `${what}: ${actual}, not within ${within} of ${expected}`);

//==============================================================================
test('on the fixture: clicks seek and play words, the keys and the switch act on the player, and the row under the playhead is marked', async () => {
    const page = await rendered({ width: 1280, height: 800 });
    // Three notes at -30 dB, for rows to click and mark.
    await setKnob(page, 'threshold', -30);
    await waitForRender(page, 2);
    await nextFrame(page);
    const { words, sampleRate } = await page.evaluate(() => window.sayvelPage.lastRender);
    assert.equal(words.length, 3);
    const startOf = (i) => words[i].startFrame / sampleRate;

    // The notes' extents the timeline shades are those of sayvel-render's transcript,
    // the first one's onset, in the knobs' first 20 ms, included.
    const out = path.join(work, 'fixture-30.wav');
    renderWords(fixture, out, -30);
    const notes = JSON.parse(readFileSync(`${out}.json`, 'utf8')).notes;
    assert.deepEqual(words.map((w) => [w.noteStartFrame, w.noteEndFrame]), notes.map((n) => [n.start_sample, n.end_sample]));

    const { y: top } = await canvasBox(page);
    const label = async (i) => (await shown(page)).labels.find((l) => l.index === i);
    const actions = [
        ['a click on the timeline at 1.25 s', async () => page.mouse.click(await xAt(page, 1.25), top + 120), { at: [1.25, 0.01], playing: false }],
        ['a click on the second row', async () => page.click('#words tbody tr:nth-child(2)'), { at: [startOf(1), 0.3], playing: true, from: startOf(1) }],
        ['Enter on the first row\'s word', async () => {
            await page.focus('#words tbody tr:nth-child(1) button');
            await page.keyboard.press('Enter');
            await page.focus('#timeline-view');
        }, { at: [startOf(0), 0.3], playing: true, from: startOf(0) }],
        ['Space', async () => page.keyboard.press('Space'), { playing: false }],
        ['Home', async () => page.keyboard.press('Home'), { at: [0, 0], playing: false }],
        ['Space', async () => page.keyboard.press('Space'), { playing: true }],
        ['Space', async () => page.keyboard.press('Space'), { playing: false }],
        ['End', async () => page.keyboard.press('End'), { at: [await page.$eval('#player', (p) => p.duration), 0.01] }],
        // A button keeps its Space (and a knob its Home, below).
        ['Space on the switch', async () => { await page.focus('#ab'); await page.keyboard.press('Space'); await page.focus('#timeline-view'); },
         { playing: false, hearing: 'original' }],
        ['B', async () => page.keyboard.press('b'), { playing: false, hearing: 'result' }],
        ['a click on the third word\'s label', async () => {
            const box = await label(2), canvas = await canvasBox(page);
            await page.mouse.click(canvas.x + box.x + box.width / 2, canvas.y + box.y + box.height / 2);
        }, { at: [startOf(2), 0.3], playing: true, from: startOf(2) }],
        // The words' level leaves the words as they are.
        ['Home in the Speech knob', async () => { await page.$eval('#player', (p) => p.pause()); await page.focus('#knob-level'); await page.keyboard.press('Home'); },
         { at: [startOf(2), 0.5], playing: false, knob: '-36 dB' }],
    ];
    await page.focus('#timeline-view');
    for (const [action, act, expected] of actions) {
        await act();
        await nextFrame(page);
        const now = await player(page);
        if (expected.at)
            near(now.at, expected.at[0], expected.at[1], `${action}: the player's time`);
        if (expected.from !== undefined)
            assert.ok(now.at >= expected.from - 1e-3, `${action}: from the word's start`);
        if (expected.playing !== undefined)
            assert.equal(now.playing, expected.playing, `${action}: playing`);
        if (expected.hearing)
            assert.equal(now.hearing, expected.hearing, `${action}: what it plays`);
        if (expected.knob)
            assert.equal(await page.$eval('#knob-level-value', (o) => o.textContent), expected.knob, `${action}: the knob`);
    }
    await waitForRender(page, 3);
    // The render's WAV loaded, so that the player's own resume is past before it is moved.
    await page.waitForFunction(() => document.getElementById('player').readyState >= 1);
    await nextFrame(page);

    // While it plays, the row of the word begun last is marked, and B changes what
    // it plays at the same place, playing on.
    await page.$eval('#player', (p, at) => { p.currentTime = at; return p.play(); }, startOf(1) + 0.05);
    await page.waitForFunction(() => document.querySelector('#words tr[aria-current]') !== null);
    assert.deepEqual(await page.$$eval('#words tbody tr', (rows) => rows.map((r) => r.getAttribute('aria-current'))), [null, 'true', null]);
    const bytes = (src) => page.evaluate(async (url) => (await (await fetch(url)).arrayBuffer()).byteLength, src);
    const sources = { original: statSync(fixture).size, result: await bytes(await page.$eval('#download', (a) => a.href)) };
    for (const hearing of ['original', 'result']) {
        const before = await player(page);
        await page.keyboard.press('b');
        await page.waitForFunction((h) => document.getElementById('player').dataset.hearing === h && !document.getElementById('player').paused
                                          && document.getElementById('player').readyState >= 2, {}, hearing);
        const now = await player(page);
        near(now.at, before.at, 0.4, `B to the ${hearing}: the place`);
        assert.equal(await bytes(now.src), sources[hearing], `B to the ${hearing}: what it plays`);
        assert.equal(await page.$eval('#ab', (b) => b.getAttribute('aria-pressed')), String(hearing === 'original'));
    }
    // Twice at once: the second switch, while the first source loads, resumes at its place.
    const before = await player(page);
    await page.keyboard.press('b');
    await page.keyboard.press('b');
    await page.waitForFunction(() => document.getElementById('player').dataset.hearing === 'result' && !document.getElementById('player').paused
                                     && document.getElementById('player').readyState >= 2);
    near((await player(page)).at, before.at, 0.4, 'B twice: the place');
    await page.$eval('#player', (p) => { p.pause(); p.currentTime = 0.1; });
    await page.waitForFunction(() => document.querySelector('#words tr[aria-current]') === null);

    // The canvas is drawn at the screen's pixel ratio, here 1.
    assert.deepEqual(await page.$eval('#timeline', (c) => [c.width, c.height]), [Math.round((await canvasBox(page)).width), 500]);
    await page.close();
});

test('zoom and pan: Ctrl + wheel around the pointer, the keys, the wheel and a drag; a new take comes into view', async () => {
    const page = await rendered({ width: 1280, height: 800 });
    assert.ok(await page.$eval('#timeline-view', (v) => Math.abs(v.getBoundingClientRect().top) < 20), 'the timeline is brought to the top of the window');
    const whole = await shown(page);
    const { y: top } = await canvasBox(page);
    const span = (s) => s.end - s.start;
    const x = await xAt(page, 2);
    const steps = [
        // [action, what follows from the range before]
        ['Ctrl + wheel up at 2 s', async () => { await page.mouse.move(x, top + 120); await page.keyboard.down('Control'); await page.mouse.wheel({ deltaY: -300 }); await page.keyboard.up('Control'); },
         (before, after) => near(span(after), span(before) / 2, 1e-3, 'the span')],
        ['the wheel, down', async () => page.mouse.wheel({ deltaY: 100 }),
         (before, after) => { near(span(after), span(before), 1e-6, 'the span'); assert.ok(after.start > before.start, 'moved on'); }],
        ['a drag to the right', async () => { await page.mouse.move(x, top + 120); await page.mouse.down(); await page.mouse.move(x + 200, top + 120, { steps: 4 }); await page.mouse.up(); },
         (before, after) => { near(span(after), span(before), 1e-6, 'the span'); assert.ok(after.start < before.start, 'moved back'); }],
        ['+', async () => { await page.focus('#timeline-view'); await page.keyboard.press('+'); },
         (before, after) => { near(span(after), span(before) / 2, 1e-3, 'the span'); near((after.start + after.end) / 2, (before.start + before.end) / 2, 1e-3, 'the centre'); }],
        ['-', async () => page.keyboard.press('-'),
         (before, after) => near(span(after), span(before) * 2, 1e-3, 'the span')],
        ['0', async () => page.keyboard.press('0'),
         (before, after) => assert.deepEqual([after.start, after.end], [whole.start, whole.end])],
    ];
    let before = whole;
    for (const [action, act, check] of steps) {
        await act();
        await nextFrame(page);
        const after = await shown(page);
        check(before, after);
        before = after;
    }
    // Ctrl + wheel keeps the time under the pointer where it was.
    const under = await timeAt(page, x);
    await page.mouse.move(x, top + 120);
    await page.keyboard.down('Control');
    await page.mouse.wheel({ deltaY: -600 });
    await page.keyboard.up('Control');
    await nextFrame(page);
    near(await timeAt(page, x), under, 1e-6, 'the pointer\'s time stays under it');
    near(span(await shown(page)), span(whole) / 4, 1e-3, 'the span');
    await page.close();
});

test('on a phone at a pixel ratio of 3: no sideways overflow, a sharp canvas, a pinch zooms, the scales read at 4.5:1, and the picker stays put while loading', async () => {
    const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const page = await rendered(phone);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, 'no sideways overflow');
    const [width, height, cssWidth] = await page.$eval('#timeline', (c) => [c.width, c.height, c.getBoundingClientRect().width]);
    assert.deepEqual([width, height], [Math.round(cssWidth * 3), 1500], 'the backing store at 3 pixels a CSS pixel');

    // Two fingers spread from 40 to 120 px apart show a third of the range.
    const box = await canvasBox(page), y = box.y + 120, centre = box.x + 90 + columns(box) / 2;
    const before = await shown(page), touch = await page.createCDPSession();
    const fingers = (gap) => [{ x: centre - gap / 2, y, id: 0 }, { x: centre + gap / 2, y, id: 1 }];
    await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(40) });
    for (const gap of [60, 80, 100, 120])
        await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(gap) });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await nextFrame(page);
    const after = await shown(page);
    near((after.end - after.start) / (before.end - before.start), 1 / 3, 0.01, 'the pinch\'s zoom');
    near((after.start + after.end) / 2, (before.start + before.end) / 2, 0.01 * (before.end - before.start), 'around the fingers');

    // The brightest pixel of the decibel names, their glyphs' solid core, against the ground.
    const ratio = await page.$eval('#timeline', (canvas) => {
        const g = canvas.getContext('2d'), pixels = g.getImageData(0, 214 * 3, 78 * 3, 160 * 3).data;
        const luminance = (i) => [0, 1, 2].map((c) => pixels[i + c] / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
            .reduce((sum, c, k) => sum + c * [0.2126, 0.7152, 0.0722][k], 0);
        let low = Infinity, high = 0;
        for (let i = 0; i < pixels.length; i += 4) {
            low = Math.min(low, luminance(i));
            high = Math.max(high, luminance(i));
        }
        return (high + 0.05) / (low + 0.05);
    });
    assert.ok(ratio >= 4.5, `the decibel names at ${ratio.toFixed(2)}:1`);
    await page.close();

    // Served, the module can be held back to see the page before the knobs come.
    if (singleFile)
        return;
    for (const viewport of [{ width: 1280, height: 800 }, phone]) {
        const loading = await browser.newPage();
        await loading.setViewport(viewport);
        const release = await holdModule(loading);
        await loading.goto(`${address}?seed=${seed}`);
        await loading.waitForSelector('#drop');
        const picker = () => loading.$eval('#drop', (d) => d.getBoundingClientRect().top);
        const top = await picker();
        release();
        await loading.waitForSelector('body[data-ready]');
        near(await picker(), top, 1, `the picker at ${viewport.width} px wide, loaded`);
        await loading.close();
    }
});

test('a 20-minute take: zoomed out no two labels overlap and the rest are counted; zoomed in every word in view is named; the axis in m:ss; the view follows the playhead', async () => {
    const take = path.join(work, 'long-take.wav');
    writeTake(take, 20 * 60);
    const page = await rendered({ width: 1280, height: 800 }, take, 180000);
    const overlapping = (labels) => labels.filter((a, i) => labels.some((b, j) => j > i && a.y === b.y && a.x < b.x + b.width && b.x < a.x + a.width));
    const words = await page.evaluate(() => window.sayvelPage.lastRender.words.map((w) => w.startFrame / 48000));

    // The notes the timeline shades are those of sayvel-render's transcript.
    const json = path.join(work, 'long-take.json');
    execFileSync(render, ['--seed', String(seed), '--block', String(quantum), '--json', json, take], { stdio: 'ignore' });
    const notes = JSON.parse(readFileSync(json, 'utf8')).notes.map((n) => [n.start_sample, n.end_sample]);
    assert.deepEqual(await page.evaluate(() => window.sayvelPage.lastRender.words.map((w) => [w.noteStartFrame, w.noteEndFrame])), notes);

    const whole = await shown(page);
    assert.deepEqual(overlapping(whole.labels), []);
    assert.equal(whole.labels.length + whole.hidden, words.length, 'each word named or counted');
    assert.ok(whole.hidden > 0);
    assert.match(await page.$eval('#timeline-hidden', (p) => p.textContent), new RegExp(`^${whole.hidden} of the words in view are not named`));
    assert.deepEqual(whole.ticks.slice(0, 3), ['0:00', '2:00', '4:00']);

    // Zoomed in to 1/128 of the take (some 9 s) in the middle.
    await page.focus('#timeline-view');
    for (let i = 0; i < 7; ++i)
        await page.keyboard.press('+');
    await nextFrame(page);
    const zoomed = await shown(page);
    const inView = words.filter((t) => t >= zoomed.start && t <= zoomed.end).length;
    assert.ok(inView > 3, `${inView} words in view`);
    assert.equal(zoomed.hidden, 0);
    assert.equal(zoomed.labels.length, inView, 'every word in view named');
    assert.deepEqual(overlapping(zoomed.labels), []);
    assert.match(zoomed.ticks[0], /^\d+:\d\d$/);
    assert.equal(await page.$eval('#timeline-hidden', (p) => p.textContent), '');

    // Played on past the view's right edge, the view pages on with it; Home takes it to the start.
    await page.$eval('#player', (p, at) => { p.currentTime = at; return p.play(); }, zoomed.end - 0.2);
    await page.waitForFunction((end) => window.sayvelPage.timeline.start > end - 1, { timeout: 5000 }, zoomed.end);
    near((await shown(page)).end - (await shown(page)).start, zoomed.end - zoomed.start, 1e-6, 'the span kept');
    await page.keyboard.press('Home');
    await page.waitForFunction(() => window.sayvelPage.timeline.start === 0, { timeout: 5000 });
    await page.close();
});
