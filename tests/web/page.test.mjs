// Sayvel's page (make web) in headless Chromium, against sayvel-render on the same
// recording: node --test tests/web/page.test.mjs, with SAYVEL_WEB_SITE (the built
// page), SAYVEL_RENDER (sayvel-render) and SAYVEL_WEB_WORK (a scratch folder).
// SAYVEL_WEB_SCREENSHOT, when set, names the PNG to save of the rendered page.
// SAYVEL_WEB_FILE, in place of SAYVEL_WEB_SITE, names the single-file page (sayvel.html),
// which the tests copy alone into an empty folder and open from disk.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { floatWav } from '../../web/wav.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, '..', 'fixtures', 'guit_harmonics.wav');
const site = process.env.SAYVEL_WEB_SITE, singleFile = process.env.SAYVEL_WEB_FILE, render = process.env.SAYVEL_RENDER, work = process.env.SAYVEL_WEB_WORK;
const seed = 7, quantum = 128;
const chromium = { executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] };

let server, address;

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
    server = spawn('python3', [path.join(here, '..', '..', 'tools', 'web', 'serve.py'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    address = await new Promise((resolve, reject) => {
        server.stdout.once('data', (data) => resolve(String(data).match(/http:\S+/)[0]));
        server.on('exit', (code) => reject(new Error(`the page's server stopped (${code})`)));
    });
});

after(() => server?.kill());

//==============================================================================
// A WAV's data chunk, and the format as sayvel-render and the page read it.
function wavData(bytes) {
    for (let offset = 12; offset + 8 <= bytes.length; offset += 8 + bytes.readUInt32LE(offset + 4))
        if (bytes.toString('ascii', offset, offset + 4) === 'data')
            return bytes.subarray(offset + 8, offset + 8 + bytes.readUInt32LE(offset + 4));
    throw new Error('no data chunk');
}

// The 16-bit fixture as 32-bit float, written as the page writes its result, so
// that sayvel-render writes float as the page does.
async function floatCopyOf(file) {
    const pcm = wavData(readFileSync(file));
    const samples = Float32Array.from({ length: pcm.length / 2 }, (_, i) => pcm.readInt16LE(2 * i) / 32768);
    const copy = path.join(work, 'guit_harmonics-float.wav');
    writeFileSync(copy, Buffer.from(await floatWav([samples], 44100).arrayBuffer()));
    return copy;
}

// sayvel-render's words in blocks of one quantum: from its JSON, each word's text, class
// and the sample on which it starts; from its log ("    2.91 s   2865 ms  long    adventure"),
// the end of the block in which it was published and its note's length, as the page shows.
function renderWords(input, output, threshold) {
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
    assert.equal(report.input.sample_rate, 44100);
    assert.equal(report.knobs.threshold, threshold);
    const words = report.words.map((word) => ({ text: word.text, lengthClass: word.class, start: word.start_sample }));
    assert.deepEqual(words.map(({ start, ...word }) => word), logged.map(({ text, lengthClass }) => ({ text, lengthClass })),
                     "sayvel-render's JSON and log name the same words");
    return { words: words.map((word, i) => ({ ...word, time: logged[i].time, noteMs: logged[i].noteMs })), seconds };
}

async function openPage(browser, onResponse = () => {}) {
    const page = await browser.newPage();
    page.on('response', onResponse);
    await page.goto(`${address}?seed=${seed}`);
    await page.waitForSelector('body[data-ready]');
    return page;
}

async function setKnob(page, id, value) {
    await page.$eval(`#knob-${id}`, (knob, v) => {
        knob.value = v;
        knob.dispatchEvent(new Event('input'));
        knob.dispatchEvent(new Event('change'));
    }, value);
}

async function renderCount(page) { return Number(await page.$eval('body', (b) => b.dataset.rendered ?? 0)); }

async function waitForRender(page, count) {
    await page.waitForFunction((n) => Number(document.body.dataset.rendered) >= n, { timeout: 60000 }, count);
}

async function pageWords(page) {
    return page.$$eval('#words tbody tr', (rows) => rows.map((row) => {
        const cells = [...row.cells].map((cell) => cell.textContent);
        return { time: cells[0].replace(' s', ''), noteMs: parseInt(cells[1]), lengthClass: cells[2], text: cells[3],
                 start: Number(cells[4]), endFrame: Number(row.dataset.endFrame) };
    }));
}

async function downloadedWav(page) {
    const base64 = await page.$eval('#download', async (link) => {
        const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
    });
    return Buffer.from(base64, 'base64');
}

//==============================================================================
test('the fixture in the page: the words, classes and samples of sayvel-render, and the knobs move what it hears', async () => {
    const floatFixture = await floatCopyOf(fixture);
    const browser = await puppeteer.launch(chromium);
    const transferred = [], fetched = [];
    try {
        const page = await openPage(browser, async (response) => {
            fetched.push(response.url());
            try { transferred.push(gzipSync(await response.buffer()).length); } catch { /* a response without a body */ }
        });
        await (await page.$('#file')).uploadFile(fixture);
        await waitForRender(page, 1);
        let shown = 1;

        // The default Threshold hears one long note; 12 dB higher, the ring and the touch
        // before the harmonics become notes of their own.
        let previous = null;
        for (const threshold of [-42, -30]) {
            if (threshold !== -42) {
                await setKnob(page, 'threshold', threshold);
                await waitForRender(page, ++shown);
            }
            const out = path.join(work, `render${threshold}.wav`);
            const expected = renderWords(floatFixture, out, threshold);
            const words = await pageWords(page);
            // Each word, its class and the sample it starts on, as sayvel-render's JSON has them.
            assert.deepEqual(words.map(({ endFrame, ...word }) => word), expected.words, `threshold ${threshold} dB`);

            // sayvel-render prints the end of the block in which each word was published.
            for (const word of words)
                assert.equal((word.endFrame / 44100).toFixed(2), word.time);

            const downloaded = wavData(await downloadedWav(page)), rendered = wavData(readFileSync(out));
            assert.equal(downloaded.length, rendered.length, 'the length of the downloaded WAV');
            assert.ok(downloaded.equals(rendered), `the downloaded WAV equals sayvel-render's, sample for sample (threshold ${threshold} dB)`);
            if (previous !== null)
                assert.ok(!downloaded.equals(previous), 'moving Threshold changes what the page hears');
            previous = downloaded;

            if (threshold === -42) {
                const msPerQuantum = await page.evaluate(() => window.sayvelPage.lastRender.msPerQuantum);
                const quanta = rendered.length / 8 / quantum;
                console.log(`# per 128-frame quantum: the page's offline render ${(msPerQuantum * 1000).toFixed(1)} us, `
                            + `sayvel-render --block 128 ${(expected.seconds / quanta * 1e6).toFixed(1)} us (the whole run, its file I/O included)`);
            }
        }

        if (singleFile)
            assert.deepEqual(fetched.filter((url) => !/^(data|blob):/.test(url) && url !== `${address}?seed=${seed}`), [],
                             'the single file loads nothing from outside itself');
        console.log(`# the page's transfer, gzip'd: ${(transferred.reduce((a, b) => a + b, 0) / 1e6).toFixed(2)} MB in ${transferred.length} files`);
        if (process.env.SAYVEL_WEB_SCREENSHOT) {
            await page.setViewport({ width: 1280, height: 800 });
            await page.screenshot({ path: process.env.SAYVEL_WEB_SCREENSHOT, fullPage: true });
        }
    } finally {
        await browser.close();
    }
});

test('a file that is not audio, dropped on the page, gives its message in the page', async () => {
    const browser = await puppeteer.launch(chromium);
    try {
        const page = await openPage(browser);
        await page.$eval('#drop', (drop) => {
            const dropped = new DataTransfer();
            dropped.items.add(new File(['{ "not": "audio" }'], 'notes.json', { type: 'application/json' }));
            drop.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
        });
        await page.waitForSelector('#error:not([hidden])');
        assert.match(await page.$eval('#error', (e) => e.textContent), /"notes\.json" is not a recording this browser can read/);
        assert.equal(await renderCount(page), 0);
    } finally {
        await browser.close();
    }
});

test('a refused microphone gives its message in the page', async () => {
    const browser = await puppeteer.launch({ ...chromium, args: [...chromium.args, '--use-fake-device-for-media-stream', '--deny-permission-prompts'] });
    try {
        const page = await openPage(browser);
        await page.click('#live-start');
        await page.waitForSelector('#error:not([hidden])');
        assert.match(await page.$eval('#error', (e) => e.textContent), /The microphone was refused/);
        if (singleFile)
            assert.match(await page.$eval('#error', (e) => e.textContent), /Opened from disk, this page gets the microphone in Chrome and Edge/);
        assert.equal(await page.$eval('#live-start', (b) => b.disabled), false);
    } finally {
        await browser.close();
    }
});

test('live: the fixture on the fake microphone gives the classes of sayvel-render, in order', async () => {
    const threshold = -30;
    const expected = renderWords(await floatCopyOf(fixture), path.join(work, 'live-reference.wav'), threshold).words.map((w) => w.lengthClass);
    const browser = await puppeteer.launch({ ...chromium, args: [...chromium.args, '--use-fake-device-for-media-stream',
                                                                 '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${fixture}`] });
    try {
        const page = await openPage(browser);
        await setKnob(page, 'threshold', threshold);
        await page.click('#live-start');
        // The fake device plays the file over and over, from wherever it was when the
        // page connected: two passes' words hold one whole pass.
        await page.waitForFunction((n) => document.querySelectorAll('#live-words li').length >= n, { timeout: 30000 }, 2 * expected.length);
        const classes = await page.$$eval('#live-words li', (items) => items.map((item) => item.dataset.lengthClass));
        assert.ok(classes.join(' ').includes(expected.join(' ')), `live: ${classes.join(' ')}; sayvel-render: ${expected.join(' ')}`);
        assert.notEqual(await page.$eval('#status-word', (e) => e.textContent), '-');
        await page.click('#live-stop');
    } finally {
        await browser.close();
    }
});
