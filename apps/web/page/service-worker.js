// The served page's service worker: it keeps the page's files on the first visit, so
// that the page opens and renders offline. The web build's CMake writes the version in,
// and apps/web/build puts the list of files (pageFiles) ahead of this. Each release has
// a cache of its own, and a new one replaces the old once no tab holds the old page.
const cacheName = 'sayvel-@PROJECT_VERSION@';

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(pageFiles.map((file) => new Request(file, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys().then((names) => Promise.all(
        names.filter((name) => name.startsWith('sayvel-') && name !== cacheName).map((name) => caches.delete(name)))));
});

// The kept file, whatever the address asks of it (?seed=N), else the network.
self.addEventListener('fetch', (event) => {
    if (event.request.method === 'GET')
        event.respondWith(caches.open(cacheName)
            .then((cache) => cache.match(event.request, { ignoreSearch: true }))
            .then((kept) => kept ?? fetch(event.request)));
});
