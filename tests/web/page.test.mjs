// Sayvel's page in headless Chromium, against sayvel-render on the same recording:
// loading, a take rendered, the knobs, the live session, the layout and the footer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { wavFormat } from '../../apps/web/page/wav.js';
import {
    fixture, site, singleFile, render, work, seed, quantum, chromium,
    withSwitches, fakeMicrophone, address, wavData, renderWords, withBrowser, openPage,
    renderedPage, silentWav, writeTake, setKnob, renderCount, waitForRender, pageWords, downloadedWav, holdModule,
} from './harness.mjs';

//==============================================================================
test('the fixture in the page: the words, classes and samples of sayvel-render, and the knobs move what it hears', async () => {
    const transferred = [], fetched = [];
    await withBrowser(chromium, async (browser) => {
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
            const expected = renderWords(fixture, out, threshold);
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
    });
});

test('a file that is not audio, dropped on the page, gives its message in the page', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        await page.$eval('#drop', (drop) => {
            const dropped = new DataTransfer();
            dropped.items.add(new File(['{ "not": "audio" }'], 'notes.json', { type: 'application/json' }));
            drop.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
        });
        await page.waitForSelector('#error:not([hidden])');
        assert.match(await page.$eval('#error', (e) => e.textContent), /"notes\.json" is not a recording this browser can read/);
        assert.equal(await renderCount(page), 0);
    });
});

test('a refused microphone gives its message in the page', async () => {
    await withBrowser(withSwitches('--use-fake-device-for-media-stream', '--deny-permission-prompts'), async (browser) => {
        const page = await openPage(browser);
        await page.click('#live-start');
        await page.waitForSelector('#error:not([hidden])');
        assert.match(await page.$eval('#error', (e) => e.textContent), /The microphone was refused/);
        if (singleFile)
            assert.match(await page.$eval('#error', (e) => e.textContent), /Opened from disk, this page gets the microphone in Chrome and Edge/);
        assert.equal(await page.$eval('#live-start', (b) => b.disabled), false);
    });
});

test('live: the fixture on the fake microphone gives the classes of sayvel-render, in order', async () => {
    const threshold = -30;
    const expected = renderWords(fixture, path.join(work, 'live-reference.wav'), threshold).words.map((w) => w.lengthClass);
    await withBrowser(fakeMicrophone, async (browser) => {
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
    });
});

test('a 20-minute take renders, with its progress shown, to the words of sayvel-render', async () => {
    const take = path.join(work, 'long-take.wav');
    writeTake(take, 20 * 60);
    const expected = renderWords(take, path.join(work, 'long-take-render.wav'), -42, 48000).words;
    // 184 rounds of 6.5 s after the first second, and 3 tones of the next.
    assert.equal(expected.length, 739, 'the take has a word for each of its tones');
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        await (await page.$('#file')).uploadFile(take);
        await page.waitForFunction(() => !document.getElementById('progress').hidden && document.getElementById('progress').value > 0,
                                   { timeout: 60000, polling: 50 });
        // Some 10 s on a quiet machine; a busy one with two cores may take several times that.
        await waitForRender(page, 1, 180000);
        assert.deepEqual((await pageWords(page)).map(({ endFrame, ...word }) => word), expected);
        assert.match(await page.$eval('#file-info', (e) => e.textContent), /1200\.00 s, 48000 Hz, stereo: 739 words$/);
        assert.equal(await page.$eval('#progress', (e) => e.hidden), true, 'the progress bar goes once the render is shown');
    });
});

test('a file chosen while the processor loads is rendered once it has loaded',
    { skip: singleFile && 'the single-file page carries its module inside, with no request to hold back' }, async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await browser.newPage();
        const release = await holdModule(page);
        await page.goto(`${address}?seed=${seed}`);
        assert.match(await page.$eval('#loading', (e) => (e.hidden ? '' : e.textContent)), /^Loading Sayvel's processor/);
        assert.equal(await page.$eval('#live-start', (b) => b.disabled), true, 'the microphone waits for the processor');

        await (await page.$('#file')).uploadFile(fixture);
        await page.waitForFunction(() => /waiting for Sayvel's processor to load/.test(document.getElementById('file-info').textContent));
        release();
        await waitForRender(page, 1);
        const expected = renderWords(fixture, path.join(work, 'loading.wav'), -42).words;
        assert.deepEqual((await pageWords(page)).map(({ endFrame, ...word }) => word), expected);
        assert.equal(await page.$eval('#loading', (e) => e.hidden), true);
        assert.equal(await page.$eval('#live-start', (b) => b.disabled), false);
    });
});

test('the knobs from the keyboard: whole steps, fine ones with Shift, and one render for the latest value', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await renderedPage(browser);
        const steps = [
            ['threshold', 'ArrowUp', '-41.5 dB'], ['threshold', 'Shift+ArrowUp', '-41.49 dB'], ['threshold', 'ArrowUp', '-41 dB'],
            ['threshold', 'Shift+ArrowDown', '-41.01 dB'], ['threshold', 'ArrowDown', '-41.5 dB'], ['threshold', 'PageUp', '-36.5 dB'],
            ['threshold', 'PageUp', '-31.5 dB'], ['threshold', 'ArrowRight', '-31 dB'], ['threshold', 'ArrowUp', '-30.5 dB'],
            ['threshold', 'ArrowUp', '-30 dB'], ['dry', 'End', '100 %'], ['dry', 'ArrowLeft', '99 %'], ['dry', 'Home', '0 %'],
        ];
        for (const [id, keys, shown] of steps) {
            await page.focus(`#knob-${id}`);
            const [modifier, key] = keys.includes('+') ? keys.split('+') : [null, keys];
            if (modifier)
                await page.keyboard.down(modifier);
            await page.keyboard.press(key);
            if (modifier)
                await page.keyboard.up(modifier);
            const knob = await page.$eval(`#knob-${id}`, (k) => [k.nextElementSibling.textContent, k.getAttribute('aria-valuetext')]);
            assert.deepEqual(knob, [shown, shown], `${id} after ${keys}`);
        }
        // Each press above goes through the browser on its own, and on a loaded machine
        // they may come more than the pause apart: the renders they gave come to an end.
        await waitForRender(page, 2);
        const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
        let before;
        do {
            before = await renderCount(page);
            await sleep(1000);
        } while (await renderCount(page) !== before || !(await page.$eval('#progress', (p) => p.hidden)));

        // Keys that come within the pause of each other give one render, of the last value.
        await page.$eval('#knob-threshold', (knob) => {
            for (const key of ['PageDown', 'PageDown', 'PageUp', 'ArrowDown', 'ArrowDown'])
                knob.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
        });
        assert.equal(await page.$eval('#knob-threshold-value', (output) => output.textContent), '-36 dB');
        await waitForRender(page, before + 1);
        await sleep(1500);
        assert.equal(await renderCount(page), before + 1, 'the key presses gave one render');
        const expected = renderWords(fixture, path.join(work, 'keys.wav'), -36).words;
        assert.deepEqual((await pageWords(page)).map(({ endFrame, ...word }) => word), expected);
    });
});

test('a file rendered again keeps its words and the player its place, with no seed given', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await browser.newPage();
        await page.goto(address);
        await page.waitForSelector('body[data-ready]');
        await (await page.$('#file')).uploadFile(fixture);
        await waitForRender(page, 1);
        await setKnob(page, 'threshold', -30);
        await waitForRender(page, 2);
        const words = (await pageWords(page)).map((word) => word.text);
        assert.equal(words.length, 3);
        await page.waitForFunction(() => document.getElementById('player').readyState >= 1);
        await page.$eval('#player', (player) => { player.currentTime = 1.5; });

        // Louder words are the same words.
        await setKnob(page, 'level', -12);
        await waitForRender(page, 3);
        assert.deepEqual((await pageWords(page)).map((word) => word.text), words);
        await page.waitForFunction(() => document.getElementById('player').currentTime > 0, { timeout: 5000 });
        assert.equal(await page.$eval('#player', (player) => player.currentTime), 1.5);
    });
});

test('a double click on Start opens one microphone session, and Stop ends it', async () => {
    await withBrowser(fakeMicrophone, async (browser) => {
        const page = await browser.newPage();
        // Every stream and audio context the page opens, to see what Stop leaves.
        await page.evaluateOnNewDocument(() => {
            const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            window.opened = { streams: [], contexts: [] };
            navigator.mediaDevices.getUserMedia = async (constraints) => {
                const stream = await getUserMedia(constraints);
                window.opened.streams.push(stream);
                return stream;
            };
            window.AudioContext = class extends AudioContext {
                constructor(...options) { super(...options); window.opened.contexts.push(this); }
            };
        });
        await page.goto(`${address}?seed=${seed}`);
        await page.waitForSelector('body[data-ready]');
        await page.click('#live-start', { clickCount: 2 });
        await page.waitForFunction(() => window.sayvelPage.live?.node !== undefined);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'live-stop');

        await page.click('#live-stop');
        await page.waitForFunction(() => window.opened.contexts.every((c) => c.state === 'closed'), { timeout: 5000 });
        const opened = await page.evaluate(() => {
            return { streams: window.opened.streams.length, contexts: window.opened.contexts.map((c) => c.state),
                     tracks: window.opened.streams.flatMap((s) => s.getTracks().map((t) => t.readyState)) };
        });
        assert.deepEqual(opened, { streams: 1, contexts: ['closed'], tracks: ['ended'] });
        assert.equal(await page.evaluate(() => document.activeElement.id), 'live-start');
        assert.equal(await page.$eval('#status-measuring', (e) => e.textContent), 'no');
    });
});

test('on a phone the page is no wider than the screen, and the timeline fits it (it zooms to a scale its labels can be read at)', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await renderedPage(browser, { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
        const sizes = await page.evaluate(() => ({
            page: document.documentElement.scrollWidth,
            view: document.getElementById('timeline-view').getBoundingClientRect().right <= 390,
            canvas: document.getElementById('timeline').getBoundingClientRect().width
                    / document.getElementById('timeline-view').getBoundingClientRect().width,
        }));
        assert.equal(sizes.page, 390);
        assert.equal(sizes.view, true, 'the timeline\'s frame fits the screen');
        assert.equal(sizes.canvas, 1, 'the timeline inside it is as wide as its frame');
    });
});

test('the accessibility tree names every control, and the knobs say their units', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await renderedPage(browser);
        const nodes = [];
        const walk = (node) => { nodes.push(node); (node.children ?? []).forEach(walk); };
        walk(await page.accessibility.snapshot({ interestingOnly: false }));
        const controls = nodes.filter((n) => ['button', 'slider', 'link', 'image', 'region'].includes(n.role));
        assert.deepEqual(controls.filter((n) => !n.name).map((n) => n.role), [], 'controls without a name');
        // A knob's description begins with its value and unit.
        const knobs = controls.filter((n) => n.role === 'slider' && /\((dB|%)\)$/.test(n.name)).map((n) => [n.name, n.description.match(/^\S+ \S+/)[0]]);
        assert.deepEqual(knobs, [['Input (dB)', '0 dB'], ['Threshold (dB)', '-42 dB'], ['Speech (dB)', '-6 dB'], ['Guitar (%)', '0 %']]);
        const roles = new Set(controls.map((n) => n.role));
        for (const role of ['button', 'link', 'image', 'region'])
            assert.ok(roles.has(role), `a ${role} in the tree`);
    });
});

test('the format the page reads from a WAV before decoding it', () => {
    const arrayBuffer = (wav) => wav.buffer.slice(wav.byteOffset, wav.byteOffset + wav.length);
    const pcm16 = { bitsPerSample: 16, sampleFormat: 'integer', dataStart: 44 };
    const cases = [
        [[48000, 6, 10], { sampleRate: 48000, channels: 6, bytesPerFrame: 12, frames: 10, ...pcm16, declaredBytes: 120, bytesInFile: 120 }],
        [[2000, 1, 3], { sampleRate: 2000, channels: 1, bytesPerFrame: 2, frames: 3, ...pcm16, declaredBytes: 6, bytesInFile: 6 }],
        // A file cut short holds fewer frames than its header declares.
        [[44100, 2, 10, 4000000], { sampleRate: 44100, channels: 2, bytesPerFrame: 4, frames: 10, ...pcm16, declaredBytes: 4000000, bytesInFile: 40 }],
    ];
    for (const [wav, expected] of cases)
        assert.deepEqual(wavFormat(arrayBuffer(silentWav(...wav))), expected, JSON.stringify(wav));
    assert.equal(wavFormat(new TextEncoder().encode('{ "not": "audio" }').buffer), null);
});

test('a take longer than the page can hold is refused with the length it can hold', async () => {
    // 2^31 bytes over 22 a frame (the file's 2, the decoded channel's 4, the render's
    // and its WAV's 8 each) hold 508.4 s at 192 kHz.
    const take = path.join(work, 'too-long.wav');
    writeFileSync(take, silentWav(192000, 1, 510 * 192000));
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        await (await page.$('#file')).uploadFile(take);
        await page.waitForSelector('#error:not([hidden])', { timeout: 30000 });
        assert.equal(await page.$eval('#error', (e) => e.textContent),
                     '"too-long.wav" is 8 min 30 s long: this page can hold up to 8 min 28 s of a mono take at 192000 Hz.');
        assert.equal(await page.$eval('#error', (e) => e.previousElementSibling.id), 'file-info', 'the error stands under the picker');
        assert.equal(await renderCount(page), 0);
    });
});

test('the line under the picker says what the page made of each file', async () => {
    const files = [['six.wav', silentWav(48000, 6, 48000)], ['slow.wav', silentWav(2000, 1, 2000)]];
    files.forEach(([name, wav]) => writeFileSync(path.join(work, name), wav));
    const six = 'six.wav: 1.00 s, 48000 Hz, 6 channels, of which Sayvel hears the first two: 0 words. '
                + 'No note reached the Threshold (-42 dB): the recording is silent. Lower the Threshold, or raise Input.';
    const cases = [
        [path.join(work, 'six.wav'), six, ''],
        // A file refused leaves the line of the last render.
        [path.join(work, 'slow.wav'), six, '"slow.wav" is at 2000 Hz, a rate this browser cannot play: convert it to 44100 or 48000 Hz.'],
        [fixture, 'guit_harmonics.wav: 3.53 s, 44100 Hz, mono: 1 word', ''],
    ];
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        for (const [file, info, error] of cases) {
            const rendered = await renderCount(page);
            await (await page.$('#file')).uploadFile(file);
            await page.waitForFunction((n) => !document.getElementById('error').hidden || Number(document.body.dataset.rendered) > n, {}, rendered);
            const shown = await page.evaluate(() => [document.getElementById('file-info').textContent,
                                                     document.getElementById('error').hidden ? '' : document.getElementById('error').textContent]);
            assert.deepEqual(shown, [info, error], path.basename(file));
        }
    });
});

test('the footer links the licence and the install section as text a browser shows', async () => {
    const pages = [['install.txt', /^## Install\n/], ['LICENSE.txt', /^\s*GNU AFFERO GENERAL PUBLIC LICENSE/]];
    if (singleFile) {
        // Inside the one file each is plain text in a data: URL, downloaded under its name.
        const links = [...readFileSync(singleFile, 'utf8').matchAll(/<a download="([^"]+)" href="data:([^;]+);base64,([^"]+)"/g)];
        assert.deepEqual(links.map(([, name, type]) => [name, type]).filter(([name]) => pages.some(([p]) => p === name)),
                         [['install.txt', 'text/plain'], ['LICENSE.txt', 'text/plain']]);
        for (const [name, start] of pages)
            assert.match(Buffer.from(links.find(([, n]) => n === name)[3], 'base64').toString(), start, name);
        return;
    }
    for (const [name, start] of pages) {
        const response = await fetch(new URL(name, address));
        assert.equal(response.status, 200, name);
        assert.match(response.headers.get('Content-Type'), /^text\/plain/, name);
        assert.match(await response.text(), start, name);
    }
    const links = readFileSync(path.join(site, 'index.html'), 'utf8').match(/href="(LICENSE\.txt|install\.txt)"/g);
    assert.deepEqual(links, ['href="install.txt"', 'href="LICENSE.txt"']);
});
