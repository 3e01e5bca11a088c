// The knobs as a musician handles them: the wheel, a double click or Delete to the
// default, touch that scrolls the page unless it drags sideways, the values kept for
// the next visit, and one announcement once a knob rests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { address, seed, chromium, withBrowser, openPage, setKnob } from './harness.mjs';

const knobIds = ['input', 'threshold', 'level', 'dry'];
const shownValue = (page, id) => page.$eval(`#knob-${id}-value`, (e) => e.textContent);
const shownValues = (page) => Promise.all(knobIds.map((id) => shownValue(page, id)));
// A swipe flings the page on: the top, once the page has come to rest.
const scrollToTop = async (page) => {
    const scrolled = () => page.evaluate(() => scrollY);
    let y = await scrolled();
    do {
        await new Promise((resolve) => setTimeout(resolve, 100));
    } while (y !== (y = await scrolled()));
    await page.evaluate(() => scrollTo(0, 0));
};

test('the wheel steps each knob, Shift finer, and a double click or Delete takes it back to its default', async () => {
    // Each knob from its default: [action, what it shows after].
    const cases = {
        input: ['0 dB', [['up', '0.5 dB'], ['up', '1 dB'], ['Shift+up', '1.01 dB'], ['down', '1 dB'], ['dblclick', '0 dB'], ['down', '-0.5 dB'], ['Delete', '0 dB']]],
        threshold: ['-42 dB', [['up', '-41.5 dB'], ['Shift+down', '-41.51 dB'], ['down', '-42 dB'], ['down', '-42.5 dB'], ['Delete', '-42 dB'], ['up', '-41.5 dB'], ['dblclick', '-42 dB']]],
        level: ['-6 dB', [['down', '-6.5 dB'], ['Shift+up', '-6.49 dB'], ['up', '-6 dB'], ['up', '-5.5 dB'], ['dblclick', '-6 dB'], ['up', '-5.5 dB'], ['Delete', '-6 dB']]],
        dry: ['0 %', [['up', '1 %'], ['up', '2 %'], ['Shift+up', '2.01 %'], ['down', '2 %'], ['Delete', '0 %'], ['down', '0 %'], ['up', '1 %'], ['dblclick', '0 %']]],
    };
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        for (const [id, [start, steps]] of Object.entries(cases)) {
            assert.equal(await shownValue(page, id), start, `${id} at its default`);
            const knob = await page.$(`#knob-${id}`);
            const box = await knob.boundingBox();
            // The middle of the track is the default's place on none of the knobs: a click there moves it.
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
            for (const [action, shown] of steps) {
                const [modifier, what] = action.includes('+') ? action.split('+') : [null, action];
                if (modifier)
                    await page.keyboard.down(modifier);
                if (what === 'dblclick')
                    await knob.click({ count: 2 });
                else if (what === 'Delete') {
                    await knob.focus();
                    await page.keyboard.press('Delete');
                } else
                    await page.mouse.wheel({ deltaY: what === 'up' ? -100 : 100 });
                if (modifier)
                    await page.keyboard.up(modifier);
                assert.equal(await shownValue(page, id), shown, `${id} after ${action}`);
            }
        }
        assert.equal(await page.evaluate(() => scrollY), 0, 'the wheel over a knob does not scroll the page');
    });
});

test('on a phone the picker is on the first screen; on touch a vertical swipe over a knob scrolls the page and a tap leaves it; a sideways drag moves it', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await browser.newPage();
        await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
        await page.goto(`${address}?seed=${seed}`);
        await page.waitForSelector('body[data-ready]');
        assert.ok(await page.$eval('#drop', (box) => box.getBoundingClientRect().bottom) <= 844, 'the file picker is on the first screen');
        const defaults = await shownValues(page);
        for (const id of knobIds) {
            await scrollToTop(page);
            const box = await (await page.$(`#knob-${id}`)).boundingBox();
            // Off the thumb, where the browser's own slider would jump to.
            const x = box.x + box.width * 0.85, y = box.y + box.height / 2;
            await page.touchscreen.tap(x, y);
            assert.deepEqual(await shownValues(page), defaults, `a tap on ${id}`);

            await page.touchscreen.touchStart(x, y);
            for (let step = 1; step <= 8; ++step)
                await page.touchscreen.touchMove(x, y - 25 * step);
            await page.touchscreen.touchEnd();
            assert.deepEqual(await shownValues(page), defaults, `an upward swipe over ${id}`);
            assert.ok(await page.evaluate(() => scrollY) > 50, `an upward swipe over ${id} scrolls the page`);
        }

        // A drag of a quarter of the track's width moves Threshold by a quarter of its range.
        await scrollToTop(page);
        const box = await (await page.$('#knob-threshold')).boundingBox();
        const x = box.x + box.width * 0.2, y = box.y + box.height / 2;
        await page.touchscreen.touchStart(x, y);
        for (let step = 1; step <= 5; ++step)
            await page.touchscreen.touchMove(x + box.width / 20 * step, y);
        await page.touchscreen.touchEnd();
        const range = await page.$eval('#knob-threshold', (k) => Number(k.max) - Number(k.min));
        assert.equal(await shownValue(page, 'threshold'), `${-42 + Math.round(range / 4 / 0.5) * 0.5} dB`);
    });
});

test('the knobs are kept across a reload, "Reset the knobs" takes them all back, and a knob at rest is announced once', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        const defaults = await shownValues(page);
        assert.equal(await page.$eval('#knobs-said', (e) => e.getAttribute('aria-live')), 'polite');
        assert.deepEqual(await page.$$eval('.knob output', (outputs) => outputs.map((o) => o.getAttribute('aria-live'))), knobIds.map(() => 'off'),
                         'the readouts are no live regions');

        // A drag says nothing until the knob is let go.
        await page.$eval('#knob-threshold', (knob) => {
            for (const value of [-40, -35, -30]) {
                knob.value = value;
                knob.dispatchEvent(new Event('input'));
            }
        });
        assert.equal(await page.$eval('#knobs-said', (e) => e.textContent), '');
        await page.$eval('#knob-threshold', (knob) => knob.dispatchEvent(new Event('change')));
        await page.waitForFunction(() => document.getElementById('knobs-said').textContent !== '');
        assert.equal(await page.$eval('#knobs-said', (e) => e.textContent), 'Threshold (dB): -30 dB');

        await setKnob(page, 'dry', 25);
        await page.reload();
        await page.waitForSelector('body[data-ready]');
        const kept = await shownValues(page);
        assert.deepEqual(kept, [defaults[0], '-30 dB', defaults[2], '25 %']);
        assert.deepEqual(await page.evaluate(() => window.sayvelPage.values), [0, -30, -6, 25]);

        await page.click('#knobs-reset');
        assert.deepEqual(await shownValues(page), defaults);
        await page.reload();
        await page.waitForSelector('body[data-ready]');
        assert.deepEqual(await shownValues(page), defaults, 'after the reset and a reload');
    });
});
