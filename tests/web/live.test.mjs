// The live view with the fixture on the fake microphone, on a phone's screen: the
// input meter follows the level Sayvel hears and crosses the Threshold with each
// note, "Measuring" holds still between its changes, each word has its time, and
// Threshold and Input stay in view beside the meter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import {
    fixture, work, address, seed, fakeMicrophone, wavData, renderWords, withBrowser, setKnob, waitForRender,
} from './harness.mjs';

const decibels = (gain) => 20 * Math.log10(gain);

test('live on a phone: the meter follows the microphone across the Threshold, the words have their times, the knobs stay in view', async () => {
    const threshold = -30, inputDb = 6, half = threshold + decibels(0.5);
    const expected = renderWords(fixture, path.join(work, 'live-reference.wav'), threshold).words;
    const fixtureSeconds = wavData(readFileSync(fixture)).length / 2 / 44100;

    await withBrowser(fakeMicrophone, async (browser) => {
        const page = await browser.newPage();
        await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
        await page.goto(`${address}?seed=${seed}`);
        await page.waitForSelector('body[data-ready]');
        await setKnob(page, 'threshold', threshold);
        await setKnob(page, 'input', inputDb);
        // A take rendered above, as when a player comes to the live view from one.
        await (await page.$('#file')).uploadFile(fixture);
        await waitForRender(page, 1);
        // Each display frame: the meter's newest level and what "Measuring" shows.
        await page.evaluate(() => {
            window.frames = [];
            const look = () => {
                const live = window.sayvelPage.live;
                if (live?.meter)
                    window.frames.push([live.meter.latest(), document.getElementById('status-measuring').textContent]);
                requestAnimationFrame(look);
            };
            requestAnimationFrame(look);
        });
        await page.click('#live-start');
        await page.waitForFunction((n) => document.querySelectorAll('#live-words li').length >= n, { timeout: 30000 }, 2 * expected.length);

        // Threshold and Input, and the meter, in view together.
        const inView = await page.evaluate(() => ['knob-threshold', 'knob-input', 'live-meter'].map((id) => {
            const box = document.getElementById(id).getBoundingClientRect();
            return [id, box.top >= 0 && box.bottom <= innerHeight && box.height > 0];
        }));
        assert.deepEqual(inView, [['knob-threshold', true], ['knob-input', true], ['live-meter', true]]);

        const frames = await page.evaluate(() => window.frames);
        const levels = frames.map(([level]) => decibels(level));
        const quietest = Math.min(...levels);
        assert.ok(quietest < half, `the meter falls below half the Threshold (${quietest.toFixed(1)} dB)`);
        // The meter goes over the Threshold with each note the words name.
        const crossings = levels.filter((db, i) => i > 0 && db >= threshold && levels[i - 1] < threshold).length;
        assert.ok(crossings >= expected.length, `${crossings} crossings of the Threshold for ${expected.length} words a pass`);

        // "Measuring" changes only where a note starts or ends, and each state holds for frames.
        const shown = frames.map(([, measuring]) => measuring);
        const changes = shown.filter((text, i) => i > 0 && text !== shown[i - 1]).length;
        assert.ok(changes <= 2 * (crossings + 1), `"Measuring" changed ${changes} times for ${crossings} notes`);
        assert.ok(shown.includes('yes') && shown.includes('no'));

        // The same word a pass later, a pass's length later.
        const words = await page.$$eval('#live-words li', (items) => items.map((item) => {
            const [minutes, seconds] = item.querySelector('time').textContent.split(':');
            return { seconds: 60 * Number(minutes) + Number(seconds), endFrame: Number(item.dataset.endFrame), text: item.textContent };
        }));
        const rate = await page.evaluate(() => window.sayvelPage.live.context.sampleRate);
        for (const word of words)
            assert.equal(word.seconds.toFixed(1), (word.endFrame / rate).toFixed(1), word.text);
        const n = expected.length;
        for (let i = 0; i + n < words.length; ++i)
            assert.ok(Math.abs(words[i + n].seconds - words[i].seconds - fixtureSeconds) < 0.15,
                      `${words[i].text} and ${words[i + n].text}: one pass (${fixtureSeconds.toFixed(2)} s) apart`);

        // The meter holds the last 4 s, a whole pass: its loudest falls by as much as Input does,
        // within what reading the envelope once a quantum gives: a pass is no whole number of
        // quanta, so each pass's peak is read at another phase of it (seen: up to 0.6 dB).
        const loudest = () => page.evaluate(() => 20 * Math.log10(Math.max(...window.sayvelPage.live.meter.levels)));
        const loudestBefore = await loudest();
        await setKnob(page, 'input', inputDb - 12);
        const written = await page.evaluate(() => window.sayvelPage.live.meter.written);
        await page.waitForFunction((w) => window.sayvelPage.live.meter.written >= w + window.sayvelPage.live.meter.levels.length, { timeout: 10000 }, written);
        const loudestAfter = await loudest();
        assert.ok(Math.abs(loudestBefore - loudestAfter - 12) < 1.5, `the meter's loudest: ${loudestBefore.toFixed(2)} dB, with Input 12 dB lower ${loudestAfter.toFixed(2)} dB`);
        await page.click('#live-stop');
    });
});
