// The page as an app and as a guide to the plug-in: the service worker that keeps the
// served page for offline use (the single file needs none), and the install
// instructions shown in a dialog, in both forms of the page.
import { $ } from './dom.js';
import { fileBytes, singleFile } from './files.js';

export function setUpInstalling() {
    if (!singleFile && 'serviceWorker' in navigator)
        navigator.serviceWorker.register('service-worker.js').catch((error) => console.warn('Sayvel works online only:', error.message));

    let written = null;
    $('install-link').addEventListener('click', async (event) => {
        event.preventDefault();
        written ??= fileBytes('install.txt').then((bytes) => $('install-text').append(...markdown(new TextDecoder().decode(bytes))));
        await written;
        if (!$('install').open)
            $('install').showModal();
    });
}

// The README's Markdown as far as its install section uses it: headings, paragraphs,
// lists, code blocks, inline code, bold and links (their text: they point into the source).
function markdown(text) {
    return text.split(/^```\w*\n([\s\S]*?)^```$/m).flatMap((part, i) => {
        if (i % 2 === 1) {
            const pre = document.createElement('pre');
            pre.append(Object.assign(document.createElement('code'), { textContent: part.trimEnd() }));
            return [pre];
        }
        return part.split(/\n\s*\n/).map((b) => b.trim()).filter(Boolean).map(block);
    });
}

function block(text) {
    const heading = text.match(/^(#+) (.*)/);
    if (heading)
        return withText(`h${Math.min(6, heading[1].length)}`, heading[2]);
    if (!/^[-*] /.test(text))
        return withText('p', text);
    const list = document.createElement('ul');
    list.append(...text.split(/\n(?=[-*] )/).map((item) => withText('li', item.slice(2))));
    return list;
}

function withText(tag, text) {
    const element = document.createElement(tag);
    element.append(...inline(text));
    return element;
}

function inline(text) {
    const parts = [];
    for (const [whole, code, bold, link] of text.replace(/\s*\n\s*/g, ' ').matchAll(/`([^`]+)`|\*\*([^*]+)\*\*|\[([^\]]+)\]\([^)]*\)|[^`*[]+|./g)) {
        if (code !== undefined)
            parts.push(Object.assign(document.createElement('code'), { textContent: code }));
        else if (bold !== undefined)
            parts.push(Object.assign(document.createElement('strong'), { textContent: bold }));
        else
            parts.push(link ?? whole);
    }
    return parts;
}
