// A recording rendered in the page against sayvel-render on the same file, seed and
// knobs: each WAV format going in as it is, the files the page offers byte for byte
// sayvel-render's, and the cases around a render (the same file again, a WAV cut short,
// silence, a file that fails, a typed seed, memory let go).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fixture, render, work, seed, quantum, chromium, withBrowser, openPage, renderCount, waitForRender, pageWords, setKnob,
         heapMeter } from './harness.mjs';

// A WAV of the given format holding samples(frame, channel), values in -1..1 that the
// format holds exactly or rounds; extensible writes WAVE_FORMAT_EXTENSIBLE.
function writeWav(file, { rate, channels, bits, float = false, extensible = false }, frames, samples, declaredBytes) {
    const sampleBytes = bits / 8, dataBytes = frames * channels * sampleBytes, fmtBytes = extensible ? 40 : 16;
    const wav = Buffer.alloc(12 + 8 + fmtBytes + 8 + dataBytes);
    wav.write('RIFF', 0); wav.writeUInt32LE(wav.length - 8, 4); wav.write('WAVEfmt ', 8);
    wav.writeUInt32LE(fmtBytes, 16); wav.writeUInt16LE(extensible ? 0xfffe : float ? 3 : 1, 20); wav.writeUInt16LE(channels, 22);
    wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * channels * sampleBytes, 28); wav.writeUInt16LE(channels * sampleBytes, 32); wav.writeUInt16LE(bits, 34);
    if (extensible) {
        wav.writeUInt16LE(22, 36); wav.writeUInt16LE(bits, 38); wav.writeUInt32LE(channels === 1 ? 4 : 3, 40);
        Buffer.from(`${float ? '03' : '01'}00000000001000800000aa00389b71`, 'hex').copy(wav, 44);  // KSDATAFORMAT_SUBTYPE_PCM, _IEEE_FLOAT
    }
    const data = 12 + 8 + fmtBytes;
    wav.write('data', data); wav.writeUInt32LE(declaredBytes ?? dataBytes, data + 4);
    const full = 2 ** (bits - 1);
    for (let i = 0, at = data + 8; i < frames; ++i)
        for (let c = 0; c < channels; ++c, at += sampleBytes) {
            const value = samples(i, c);
            const integer = Math.max(-full, Math.min(full - 1, Math.round(value * full)));
            if (float) wav.writeFloatLE(value, at);
            else if (bits === 8) wav.writeUInt8(integer + 128, at);
            else wav.writeIntLE(integer, at, sampleBytes);
        }
    writeFileSync(file, wav);
}

// Plucked notes of 0.1, 0.3 and 0.8 s with 0.6 s between, the right channel at two
// thirds of the left; level is the peak, in full scale.
const notes = [0.1, 0.3, 0.8];
const takeSeconds = 0.5 + notes.reduce((sum, length) => sum + length + 0.6, 0);
function pluck(rate, level) {
    const starts = notes.map((_, n) => 0.5 + notes.slice(0, n).reduce((sum, length) => sum + length + 0.6, 0));
    return (frame, channel) => {
        const t = frame / rate, n = starts.findLastIndex((start) => start <= t);
        if (n < 0 || t - starts[n] >= notes[n])
            return 0;
        const into = t - starts[n], ramp = Math.min(1, into / 0.005, (notes[n] - into) / 0.005);
        return level * ramp * Math.sin(2 * Math.PI * 220 * (n + 1) * into) * (channel === 0 ? 1 : 2 / 3);
    };
}

// The take in the format; asFloat writes the samples of that format as 32-bit float.
function takeOf(name, format, { level = 0.4, seconds = takeSeconds, declaredBytes, asFloat = false } = {}) {
    const file = path.join(work, name), full = 2 ** (format.bits - 1), samples = pluck(format.rate, level);
    writeWav(file, asFloat ? { ...format, bits: 32, float: true } : format, Math.round(seconds * format.rate),
             asFloat ? (frame, channel) => Math.round(samples(frame, channel) * full) / full : samples, declaredBytes);
    return file;
}

// What sayvel-render writes for the file: its WAV, JSON, labels and both captions.
// The JSON names the input by its full path, the page by its name.
function renderFiles(input, { seedUsed = seed, knobs = [] } = {}) {
    const out = `${input}.out`, run = (captions) => {
        const { status, stderr } = spawnSync(render, [...knobs, '--seed', String(seedUsed), '--block', String(quantum), '--json', `${out}.json`,
                                                      '--labels', `${out}.txt`, '--captions', `${out}.${captions}`, input, `${out}.wav`],
                                             { encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'] });
        assert.equal(status, 0, stderr);
        return stderr;
    };
    const log = run('vtt');
    run('srt');
    const json = readFileSync(`${out}.json`, 'utf8').replace(JSON.stringify(path.resolve(input)), JSON.stringify(path.basename(input)));
    return { log, wav: readFileSync(`${out}.wav`), json, labels: readFileSync(`${out}.txt`, 'utf8'),
             vtt: readFileSync(`${out}.vtt`, 'utf8'), srt: readFileSync(`${out}.srt`, 'utf8') };
}

// The page's files of the render shown, as sayvel-render's names them.
async function pageFiles(page) {
    const files = await page.evaluate(async () => {
        const text = async (id) => (await fetch(document.getElementById(id).href)).text();
        const bytes = new Uint8Array(await (await fetch(document.getElementById('download').href)).arrayBuffer());
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return { wav: btoa(binary), json: await text('download-json'), labels: await text('download-labels'),
                 vtt: await text('download-vtt'), srt: await text('download-srt') };
    });
    return { ...files, wav: Buffer.from(files.wav, 'base64') };
}

async function renderInPage(page, file) {
    const count = await renderCount(page);
    await (await page.$('#file')).uploadFile(file);
    await waitForRender(page, count + 1);
}

const fileInfo = (page) => page.$eval('#file-info', (info) => info.textContent);

//==============================================================================
test('each WAV format goes in as it is: the page writes what sayvel-render writes, byte for byte', async () => {
    const formats = [
        ['8-bit, stereo, 44.1 kHz', { rate: 44100, channels: 2, bits: 8 }],
        ['16-bit, mono, 48 kHz', { rate: 48000, channels: 1, bits: 16 }],
        ['24-bit, stereo, 48 kHz', { rate: 48000, channels: 2, bits: 24 }],
        ['32-bit integer, mono, 44.1 kHz', { rate: 44100, channels: 1, bits: 32 }],
        ['32-bit float, stereo, 44.1 kHz', { rate: 44100, channels: 2, bits: 32, float: true }],
        ['extensible 24-bit, mono, 44.1 kHz', { rate: 44100, channels: 1, bits: 24, extensible: true }],
        ['extensible float, stereo, 48 kHz', { rate: 48000, channels: 2, bits: 32, float: true, extensible: true }],
    ];
    // The guitar sounds from its first samples, where the knobs start at their values
    // (the instance prepared once they are set, as sayvel-render prepares it), not
    // on a ramp from the defaults; it speaks one word at these knobs, the plucks three.
    const guitar = path.join(work, 'guitar.wav');
    copyFileSync(fixture, guitar);
    const takes = [...formats.map(([name, format]) => [name, takeOf(`${name.replace(/[^\w]+/g, '-')}.wav`, format), 3]),
                   ['the guitar, 16-bit, mono, 44.1 kHz, from its first sample', guitar, 1]];
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        // Half the guitar in the output, so that every input sample shows in it.
        await setKnob(page, 'dry', 50);
        for (const [name, file, words] of takes) {
            await renderInPage(page, file);
            const expected = renderFiles(file, { knobs: ['--dry', '50'] }), shown = await pageFiles(page);
            assert.ok(JSON.parse(expected.json).words.length >= words, `${name}: the take speaks its words`);
            assert.ok(shown.wav.equals(expected.wav), `${name}: the downloaded WAV is sayvel-render's OUT.wav`);
            for (const kind of ['json', 'labels', 'vtt', 'srt'])
                assert.equal(shown[kind], expected[kind], `${name}: the ${kind} is sayvel-render's`);
            assert.deepEqual((await pageWords(page)).map((word) => [word.text, word.start]),
                             JSON.parse(expected.json).words.map((word) => [word.text, word.start_sample]), `${name}: the table's words`);
        }
    });
});

test('around a render: the same file again, a WAV cut short, silence, a failed file, a typed seed', async () => {
    const format = { rate: 44100, channels: 2, bits: 16 };
    const good = takeOf('good.wav', format);
    const frames = Math.round(takeSeconds * format.rate);
    const cut = takeOf('cut.wav', format, { declaredBytes: 3 * frames * 4 });
    const quiet = takeOf('quiet.wav', format, { level: 0.004 });
    const silent = takeOf('silent.wav', format, { level: 0 });
    const broken = path.join(work, 'broken.wav');
    writeFileSync(broken, 'RIFF....WAVEnot a recording');

    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        const words = () => pageWords(page).then((shown) => shown.map((word) => word.text));

        // The same file chosen again renders again.
        await renderInPage(page, good);
        const first = await words();
        await renderInPage(page, good);
        assert.deepEqual(await words(), first, 'the same file again: the same words');

        // Beside the WAV in the input's format, the same as 32-bit float: what sayvel-render
        // writes for the take's samples in a float WAV.
        const float = await page.$eval('#download-float', async (link) => {
            link.click();
            return [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())];
        });
        assert.ok(Buffer.from(float).equals(renderFiles(takeOf('good-float.wav', format, { asFloat: true })).wav), 'the float WAV is sayvel-render\'s');

        // A file that fails keeps the result on screen, with the error beside the picker.
        const shownInfo = await fileInfo(page);
        await (await page.$('#file')).uploadFile(broken);
        await page.waitForSelector('#error:not([hidden])');
        assert.deepEqual(await page.evaluate(() => [document.getElementById('error').previousElementSibling.id,
                                                    document.getElementById('result').hidden]), ['file-info', false]);
        assert.equal(await fileInfo(page), shownInfo, 'the line under the picker still tells of the last render');
        assert.deepEqual(await words(), first, 'a failed file: the words stay');

        // A WAV cut short renders what it holds, and says so as sayvel-render does.
        await renderInPage(page, cut);
        const expected = renderFiles(cut);
        const said = expected.log.match(/cut\.wav: (the header declares .*)\n/)[1];
        assert.ok((await fileInfo(page)).endsWith(`; ${said}`), `${await fileInfo(page)} ends with "${said}"`);
        assert.ok((await pageFiles(page)).wav.equals(expected.wav), "a WAV cut short: sayvel-render's OUT.wav");

        // No note reached the Threshold: the loudest level, and what to change.
        await renderInPage(page, silent);
        assert.match(await fileInfo(page), /: 0 words\. No note reached the Threshold \(-42 dB\): the recording is silent\. Lower the Threshold, or raise Input\.$/);
        await renderInPage(page, quiet);
        const loudest = Number((await fileInfo(page)).match(/0 words\. No note reached the Threshold \(-42 dB\): the loudest the detector heard was (-[\d.]+) dB\. Lower the Threshold, or raise Input\.$/)[1]);
        assert.ok(Math.abs(loudest - 20 * Math.log10(0.004)) < 1.5, `the loudest level, ${loudest} dB, is the take's peak`);
        for (const [input, spoken] of [[Math.ceil(-42 - loudest) + 3, 3], [0, 0]]) {
            const rendered = await renderCount(page);
            await setKnob(page, 'input', input);
            await waitForRender(page, rendered + 1);
            assert.equal((await pageWords(page)).length, spoken, `Input at ${input} dB: ${spoken} words`);
        }

        // A typed seed gives sayvel-render --seed's words, and the address keeps it.
        await renderInPage(page, good);
        const typed = 424242;
        const rendered = await renderCount(page);
        await page.$eval('#seed', (input, value) => {
            input.value = value;
            input.dispatchEvent(new Event('change'));
        }, typed);
        await waitForRender(page, rendered + 1);
        const reference = renderFiles(good, { seedUsed: typed });
        assert.equal((await pageFiles(page)).json, reference.json, `seed ${typed}: the JSON of sayvel-render --seed ${typed}`);
        assert.deepEqual(await page.evaluate(() => [new URLSearchParams(location.search).get('seed'), document.getElementById('seed-command').textContent]),
                         [String(typed), `sayvel-render --seed ${typed}`]);
    });
});

test('a re-render lets the previous one go: the heap after five is within one render of the heap after the first', async () => {
    const format = { rate: 48000, channels: 2, bits: 16 }, seconds = 30;
    const take = takeOf('memory.wav', format, { seconds });
    const renderBytes = seconds * format.rate * 2 * 4;
    await withBrowser(chromium, async (browser) => {
        const page = await openPage(browser);
        const heap = heapMeter(await page.createCDPSession());
        await renderInPage(page, take);
        const afterFirst = await heap();
        for (let i = 1; i <= 5; ++i) {
            await setKnob(page, 'level', -i);
            await waitForRender(page, i + 1);
        }
        const afterFive = await heap();
        console.log(`# heap after the first render ${(afterFirst / 1e6).toFixed(1)} MB, after five more ${(afterFive / 1e6).toFixed(1)} MB (a render: ${(renderBytes / 1e6).toFixed(1)} MB)`);
        assert.ok(afterFive - afterFirst < renderBytes, `the heap grew by ${((afterFive - afterFirst) / 1e6).toFixed(1)} MB`);
    });
});
