// The timeline on a 20-minute take: how long a frame takes to draw while it is zoomed
// and panned, each frame moved by one wheel event as a pointer sends them, at pixel
// ratios 1 and 2; and how long the min/max summaries take to build once a render is in.
import { test } from 'node:test';
import path from 'node:path';
import { address, chromium, seed, waitForRender, withBrowser, work, writeTake } from '../../tests/web/harness.mjs';

const statistics = (values) => {
    const sorted = [...values].sort((a, b) => a - b), at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return `median ${at(0.5).toFixed(2)} ms, 95th percentile ${at(0.95).toFixed(2)} ms, longest ${sorted.at(-1).toFixed(2)} ms`;
};

// In the page: count wheel events, one a display frame, each given by wheel(i), on the
// canvas's centre; gives each frame's drawing time and the time between frames.
function wheelFrames(count, wheel) {
    return new Promise((resolve) => {
        const canvas = document.getElementById('timeline'), box = canvas.getBoundingClientRect();
        const drawMs = [], frameMs = [];
        let i = 0, last = performance.now();
        const step = () => {
            const now = performance.now();
            if (i > 0) {
                drawMs.push(window.sayvelPage.timeline.drawMs);
                frameMs.push(now - last);
            }
            last = now;
            if (i === count)
                return resolve({ drawMs, frameMs, range: [window.sayvelPage.timeline.start, window.sayvelPage.timeline.end] });
            canvas.dispatchEvent(new WheelEvent('wheel', { clientX: box.x + 90 + (box.width - 110) / 2, clientY: box.y + 120, cancelable: true, ...wheel(i) }));
            ++i;
            requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
    });
}

test('the timeline of a 20-minute take zoomed and panned, frame by frame', async (t) => {
    const take = path.join(work, 'long-take.wav');
    writeTake(take, 20 * 60);
    await withBrowser(chromium, async (browser) => {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(`${address}?seed=${seed}`);
    await page.waitForSelector('body[data-ready]');
    await (await page.$('#file')).uploadFile(take);
    await waitForRender(page, 1, 180000);
    t.diagnostic(`the summaries of the input and output (2 x 57.6 M samples) and the envelope: ${(await page.evaluate(() => window.sayvelPage.timeline.summaryMs)).toFixed(0)} ms`);

    for (const ratio of [1, 2]) {
        await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: ratio });
        await page.focus('#timeline-view');
        await page.keyboard.press('0');
        const scenes = [
            // From the whole take in to the closest zoom (a sample a CSS pixel) and back,
            // by 2^(-40 / 300) a frame.
            ['zoom in, Ctrl + wheel', 150, () => ({ ctrlKey: true, deltaY: -40 })],
            ['pan at the closest zoom', 120, () => ({ deltaX: 40 })],
            ['zoom out, Ctrl + wheel', 150, () => ({ ctrlKey: true, deltaY: 40 })],
            ['zoom to 1/64 of the take', 30, () => ({ ctrlKey: true, deltaY: -60 })],
            ['pan at 1/64 of the take a screen', 120, () => ({ deltaX: 40 })],
        ];
        for (const [scene, count, wheel] of scenes) {
            const { drawMs, frameMs, range } = await page.evaluate(`(${wheelFrames})(${count}, ${wheel})`);
            if (!scene.startsWith('zoom to'))
                t.diagnostic(`pixel ratio ${ratio}, ${scene} (${count} frames, ending at ${range.map((s) => s.toFixed(2)).join(' to ')} s): `
                             + `drawing ${statistics(drawMs)}; between frames ${statistics(frameMs)}`);
        }
    }
    });
});
