// The files the page loads while it runs. Served, each lies beside the page. In the
// single-file page, which apps/web/one-file makes for opening from disk, each is
// inside it: a <script data-file="NAME"> element holds a module's data: URL (a
// worklet from a file page may come from a data: URL, not from a blob:) or a file's
// bytes in base64.
const inside = (name) => document.querySelector(`script[data-file="${name}"]`)?.textContent;
export const singleFile = document.querySelector('script[data-file]') !== null;

export function moduleUrl(name) {
    return inside(name) ?? name;
}

// A file's bytes. Fetched, progress (bytes received, bytes in all or 0) is told each
// time another whole megabyte has arrived.
export async function fileBytes(name, progress = () => {}) {
    const base64 = inside(name);
    if (base64 !== undefined) {
        const text = atob(base64), bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i)
            bytes[i] = text.charCodeAt(i);
        return bytes;
    }

    const response = await fetch(name);
    if (!response.ok)
        throw new Error(`${name}: ${response.status} ${response.statusText}`);

    const total = Number(response.headers.get('Content-Length')) || 0, chunks = [];
    let received = 0;
    for (const reader = response.body.getReader(); ;) {
        const { done, value } = await reader.read();
        if (done)
            break;
        chunks.push(value);
        const wholeBefore = Math.floor(received / 1e6);
        received += value.length;
        if (Math.floor(received / 1e6) > wholeBefore)
            progress(received, total);
    }
    return new Blob(chunks).arrayBuffer();
}

// A browser that refuses the microphone to a page opened from disk says no more than a
// refusal: the page adds which browsers allow it there.
export const microphoneFromDisk = location.protocol !== 'file:' ? ''
    : ' Opened from disk, this page gets the microphone in Chrome and Edge once you allow it when they ask;'
      + ' where another browser refuses it to a file, open sayvel.html in Chrome or Edge.';
