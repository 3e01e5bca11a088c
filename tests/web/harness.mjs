// What the page's tests share: the page served (or the single file opened from disk)
// in headless Chromium, sayvel-render on the same recording, and the fixtures. Each
// tests/web/*.test.mjs imports it; run.sh runs them all, with SAYVEL_WEB_SITE (the
// built page), SAYVEL_RENDER (sayvel-render) and SAYVEL_WEB_WORK (a scratch folder).
// SAYVEL_WEB_SCREENSHOT, when set, names the PNG to save of the rendered page.
// SAYVEL_WEB_FILE, in place of SAYVEL_WEB_SITE, names the single-file page (sayvel.html),
// which the tests copy alone into an empty folder and open from disk.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const fixture = path.join(here, '..', 'fixtures', 'guit_harmonics.wav');
export const site = process.env.SAYVEL_WEB_SITE, singleFile = process.env.SAYVEL_WEB_FILE, render = process.env.SAYVEL_RENDER;
// Each test file, a process of its own, has a scratch folder of its own.
export const work = process.env.SAYVEL_WEB_WORK && path.join(process.env.SAYVEL_WEB_WORK, path.basename(process.argv[1], '.test.mjs'));
export const seed = 7, quantum = 128;
export const chromium = { executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] };
export const withSwitches = (...switches) => ({ ...chromium, args: [...chromium.args, ...switches] });
// A microphone that plays the fixture, allowed without asking.
export const fakeMicrophone = withSwitches('--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${fixture}`);

let server;
export let address;

before(async () => {
    for (const [name, value] of Object.entries({ 'SAYVEL_WEB_SITE or SAYVEL_WEB_FILE': site ?? singleFile, SAYVEL_RENDER: render, SAYVEL_WEB_WORK: work }))
        assert.ok(value, `${name} is not set`);
    mkdirSync(work, { recursive: true });
    if (singleFile) {
        const alone = path.join(work, 'alone');
        mkdirSync(alone);
        copyFileSync(singleFile, path.join(alone, 'sayvel.html'));
        address = pathToFileURL(path.join(alone, 'sayvel.html')).href;
        return;
    }
    server = spawn('python3', [path.join(here, '..', '..', 'apps', 'web', 'serve.py'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    address = await new Promise((resolve, reject) => {
        server.stdout.once('data', (data) => resolve(String(data).match(/http:\S+/)[0]));
        server.on('exit', (code) => reject(new Error(`the page's server stopped (${code})`)));
    });
});

after(() => server?.kill());

//==============================================================================
// A WAV's data chunk, and the format as sayvel-render and the page read it.
export function wavData(bytes) {
    for (let offset = 12; offset + 8 <= bytes.length; offset += 8 + bytes.readUInt32LE(offset + 4))
        if (bytes.toString('ascii', offset, offset + 4) === 'data')
            return bytes.subarray(offset + 8, offset + 8 + bytes.readUInt32LE(offset + 4));
    throw new Error('no data chunk');
}

// sayvel-render's words in blocks of one quantum: from its JSON, each word's text, class
// and the sample on which it starts; from its log ("    2.91 s   2865 ms  long    adventure"),
// the end of the block in which it was published and its note's length, as the page shows.
export function renderWords(input, output, threshold, rate = 44100) {
    const json = `${output}.json`;
    const started = process.hrtime.bigint();
    const text = execFileSync(render, ['--seed', String(seed), '--block', String(quantum), '--threshold', String(threshold),
                                       '--json', json, input, output],
                              { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const logged = text.trim().split('\n').filter(Boolean).map((line) => {
        const [, time, noteMs, lengthClass, word] = line.trim().match(/^([\d.]+) s +(\d+) ms +(\S+) +(\S+)$/);
        return { time, noteMs: Number(noteMs), lengthClass, text: word };
    });
    const report = JSON.parse(readFileSync(json, 'utf8'));
    assert.equal(report.input.sample_rate, rate);
    assert.equal(report.knobs.threshold, threshold);
    const words = report.words.map((word) => ({ text: word.text, lengthClass: word.class, start: word.start_sample }));
    assert.deepEqual(words.map(({ start, ...word }) => word), logged.map(({ text, lengthClass }) => ({ text, lengthClass })),
                     "sayvel-render's JSON and log name the same words");
    return { words: words.map((word, i) => ({ ...word, time: logged[i].time, noteMs: logged[i].noteMs })), seconds };
}

// Runs use(browser) in a headless Chromium launched with the given options, closed after.
export async function withBrowser(options, use) {
    const browser = await puppeteer.launch(options);
    try {
        return await use(browser);
    } finally {
        await browser.close();
    }
}

export async function openPage(browser, onResponse = () => {}) {
    const page = await browser.newPage();
    page.on('response', onResponse);
    await page.goto(`${address}?seed=${seed}`);
    await page.waitForSelector('body[data-ready]');
    return page;
}

export async function renderedPage(browser, viewport) {
    const page = await browser.newPage();
    if (viewport)
        await page.setViewport(viewport);
    await page.goto(`${address}?seed=${seed}`);
    await page.waitForSelector('body[data-ready]');
    await (await page.$('#file')).uploadFile(fixture);
    await waitForRender(page, 1);
    return page;
}

// A 16-bit WAV of silence, its data chunk declaring declaredBytes (its frames' bytes
// unless told otherwise).
export function silentWav(rate, channels, frames, declaredBytes = frames * channels * 2) {
    const wav = Buffer.alloc(44 + frames * channels * 2);
    wav.write('RIFF', 0); wav.writeUInt32LE(36 + declaredBytes, 4); wav.write('WAVEfmt ', 8);
    wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(channels, 22);
    wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * channels * 2, 28); wav.writeUInt16LE(channels * 2, 32); wav.writeUInt16LE(16, 34);
    wav.write('data', 36); wav.writeUInt32LE(declaredBytes, 40);
    return wav;
}

// A stereo take of the given length at 48 kHz: a run of tones of 0.1, 0.3, 0.8 and
// 2.5 s, each followed by 0.7 s of silence, the right channel at half the left's level.
export function writeTake(file, seconds) {
    const rate = 48000, frames = seconds * rate, lengths = [0.1, 0.3, 0.8, 2.5];
    const wav = silentWav(rate, 2, frames);
    const samples = new Int16Array(wav.buffer, wav.byteOffset + 44, frames * 2);
    for (let note = 0, at = rate; at < frames; ++note) {
        const length = Math.round(lengths[note % lengths.length] * rate), hertz = 196 * (1 + note % 5);
        for (let i = 0; i < length && at + i < frames; ++i) {
            const ramp = Math.min(1, i / 240, (length - i) / 240), value = Math.round(12000 * ramp * Math.sin(2 * Math.PI * hertz * i / rate));
            samples[2 * (at + i)] = value;
            samples[2 * (at + i) + 1] = value >> 1;
        }
        at += length + 0.7 * rate;
    }
    writeFileSync(file, wav);
}

export async function setKnob(page, id, value) {
    await page.$eval(`#knob-${id}`, (knob, v) => {
        knob.value = v;
        knob.dispatchEvent(new Event('input'));
        knob.dispatchEvent(new Event('change'));
    }, value);
}

export async function renderCount(page) { return Number(await page.$eval('body', (b) => b.dataset.rendered ?? 0)); }

export async function waitForRender(page, count, timeout = 60000) {
    await page.waitForFunction((n) => Number(document.body.dataset.rendered) >= n, { timeout }, count);
}

export async function pageWords(page) {
    return page.$$eval('#words tbody tr', (rows) => rows.map((row) => {
        const cells = [...row.cells].map((cell) => cell.textContent);
        return { time: cells[0].replace(' s', ''), noteMs: parseInt(cells[1]), lengthClass: cells[2], text: cells[3],
                 start: Number(cells[4]), endFrame: Number(row.dataset.endFrame) };
    }));
}

export async function downloadedWav(page) {
    const base64 = await page.$eval('#download', async (link) => {
        const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
    });
    return Buffer.from(base64, 'base64');
}

// The page's JS heap with its array buffers' backing stores (where its audio lies),
// after a forced garbage collection: heapBytes() for a page's CDP session.
export function heapMeter(session) {
    return async () => {
        await session.send('HeapProfiler.collectGarbage');
        const { usedSize, backingStorageSize = 0 } = await session.send('Runtime.getHeapUsage');
        return usedSize + backingStorageSize;
    };
}

// Holds the served page's module back until the function it resolves to is called.
export async function holdModule(page) {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.setRequestInterception(true);
    page.on('request', async (request) => {
        if (request.url().endsWith('/sayvel.wasm'))
            await held;
        request.continue();
    });
    return release;
}
