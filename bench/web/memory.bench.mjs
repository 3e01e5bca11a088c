// The page's memory over re-renders of a 20-minute 48 kHz stereo take: the JS heap
// (with the array buffers' backing stores) and the tab's resident memory, each after
// a forced garbage collection, after the first render and after ten more (a knob
// moved each time).
import { test } from 'node:test';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { chromium, work, withBrowser, openPage, writeTake, setKnob, waitForRender, heapMeter } from '../../tests/web/harness.mjs';

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;

// The resident memory of the largest renderer process that the browser started: the
// page's tab.
function tabResidentBytes(browserPid) {
    const processes = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
        try {
            const status = readFileSync(`/proc/${pid}/status`, 'utf8');
            return { pid: Number(pid), parent: Number(status.match(/^PPid:\s+(\d+)/m)[1]),
                     rssKb: Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0),
                     renderer: readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer') };
        } catch {
            return null;  // a process that ended meanwhile
        }
    }).filter(Boolean);
    const byPid = new Map(processes.map((p) => [p.pid, p]));
    const descends = (p) => p.parent === browserPid || (byPid.has(p.parent) && descends(byPid.get(p.parent)));
    return Math.max(...processes.filter((p) => p.renderer && descends(p)).map((p) => p.rssKb * 1024));
}

test('the page\'s memory after the first render of a 20-minute take and after ten re-renders', async (t) => {
    const take = path.join(work, 'twenty-minutes.wav');
    writeTake(take, 20 * 60);
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        const heap = heapMeter(await page.createCDPSession());
        const measure = async () => ({ heap: await heap(), tab: tabResidentBytes(browser.process().pid) });

        await (await page.$('#file')).uploadFile(take);
        await waitForRender(page, 1, 300000);
        const first = await measure();
        for (let i = 1; i <= 10; ++i) {
            await setKnob(page, 'level', -6 - i);
            await waitForRender(page, i + 1, 300000);
        }
        const tenth = await measure();
        for (const [what, key] of [['JS heap with array buffers', 'heap'], ['tab resident', 'tab']])
            t.diagnostic(`${what}: ${megabytes(first[key])} after the first render, ${megabytes(tenth[key])} after ten more `
                         + `(${(100 * (tenth[key] / first[key] - 1)).toFixed(1)} %)`);
    });
});
