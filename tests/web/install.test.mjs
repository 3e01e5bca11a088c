// The page as an app and around it: the served page installs and, after a first visit,
// opens and renders with the network cut; the install instructions open in the page;
// a file dropped anywhere opens there, and its table of words is named.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fixture, here, site, singleFile, address, seed, chromium, withBrowser, openPage, waitForRender } from './harness.mjs';

const fixtureInfo = 'guit_harmonics.wav: 3.53 s, 44100 Hz, mono: 1 word';
const release = readFileSync(path.join(here, '..', '..', 'CMakeLists.txt'), 'utf8').match(/^project\(Sayvel VERSION ([\d.]+)/m)[1];

test('the served page installs, and after a first visit reloads and renders a file with the network cut',
    { skip: singleFile && 'the single-file page has no service worker: it is on disk already' }, async () => {
    // A server of its own, to stop after the first visit.
    const server = spawn('python3', [path.join(here, '..', '..', 'apps', 'web', 'serve.py'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
        const origin = await new Promise((resolve) => server.stdout.once('data', (data) => resolve(String(data).match(/http:\S+/)[0])));
        await withBrowser(chromium, async (browser) => {
            const page = await browser.newPage();
            await page.goto(`${origin}?seed=${seed}`);
            await page.waitForSelector('body[data-ready]');
            // The worker has kept the files once it is active.
            await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated',
                                       { timeout: 20000, polling: 100 });
            const cdp = await page.createCDPSession();
            assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);
            assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
            assert.deepEqual(await page.evaluate(() => caches.keys()), [`sayvel-${release}`]);

            server.kill();
            await page.setOfflineMode(true);
            const fromNetwork = [];
            page.on('response', (response) => { if (!response.fromServiceWorker() && !/^(data|blob):/.test(response.url())) fromNetwork.push(response.url()); });
            await page.reload();
            await page.waitForSelector('body[data-ready]');
            await (await page.$('#file')).uploadFile(fixture);
            await waitForRender(page, 1);
            assert.equal(await page.$eval('#file-info', (e) => e.textContent), fixtureInfo);
            assert.deepEqual(fromNetwork, [], 'offline, every file comes from the cache');
        });
    } finally {
        server.kill();
    }
});

test('the install instructions open in a dialog in the page', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        await page.click('#install-link');
        await page.waitForSelector('#install[open]');
        const shown = await page.$eval('#install', (dialog) => ({
            heading: dialog.querySelector('h2').textContent, code: [...dialog.querySelectorAll('pre code')].map((c) => c.textContent.split('\n')[0]),
        }));
        assert.deepEqual(shown, { heading: 'Install', code: [`sudo apt install ./build/sayvel_${release}-1_amd64.deb`, `tar -xzf sayvel-${release}-linux-x86_64.tar.gz`] });
        assert.equal(page.url(), `${address}?seed=${seed}`, 'the page stays where it is');
        await page.click('#install button');
        assert.equal(await page.$eval('#install', (dialog) => dialog.open), false);
    });
});

test('a file dropped outside the box opens in the page, and the accessibility tree names its table of words', async () => {
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        // A drop as the browser makes it, on the page's heading: unless the page takes
        // it, the browser opens the file in the page's place.
        const on = await page.$eval('h1', (h) => { const box = h.getBoundingClientRect(); return { x: box.x + 10, y: box.y + box.height / 2 }; });
        const dragged = { items: [], files: [fixture], dragOperationsMask: 1 };
        await page.mouse.dragEnter(on, dragged);
        await page.mouse.dragOver(on, dragged);
        await page.mouse.drop(on, dragged);
        await waitForRender(page, 1);
        assert.equal(await page.$eval('#file-info', (e) => e.textContent), fixtureInfo);
        assert.equal(page.url(), `${address}?seed=${seed}`);

        const tables = [];
        const walk = (node) => { if (node.role === 'table') tables.push(node.name); (node.children ?? []).forEach(walk); };
        walk(await page.accessibility.snapshot({ interestingOnly: false }));
        assert.deepEqual(tables, ['The words Sayvel said, one at the end of each note']);
    });
});
