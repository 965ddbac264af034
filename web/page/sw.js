// Keeps the page's own files, so that once visited it opens and converts
// with no network, and streams the archive of "Download all" to a download.
// scripts/build-web.sh puts the site's files and their hash in the lines
// below.
const SITE_FILES = [];
const CACHE = 'quv-site';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(['./', ...SITE_FILES])).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('quv-') && name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// Archives the page offers, until their download asks for them. The bytes
// come over the page's port one piece per request, so that neither side
// holds more than a piece: { pull } asks, { piece, end } or { failed }
// answers.
const downloads = new Map();

// Of the two modules, only the one this engine runs is fetched and kept,
// when the page says which.
const MODULES = ['quv.wasm', 'quv-simd.wasm'];

self.addEventListener('message', ({ data, ports }) => {
  if (MODULES.includes(data?.keep)) {
    caches.open(CACHE).then(async (cache) => (await cache.match(data.keep)) ?? cache.add(data.keep)).catch(() => {});
    return;
  }
  if (!data?.download) return;
  downloads.set(data.download, { name: data.name, port: ports[0] });
  ports[0].postMessage({ taken: true });
});

function downloadResponse(token) {
  const held = downloads.get(token);
  if (!held) return new Response('This download has already been taken.', { status: 404 });
  downloads.delete(token);
  const { name, port } = held;
  let answer = null;
  port.onmessage = ({ data }) => answer?.(data);
  const stream = new ReadableStream({
    async pull(controller) {
      const data = await new Promise((resolve) => {
        answer = resolve;
        port.postMessage({ pull: true });
      });
      if (data.failed) controller.error(new Error(data.failed));
      if (data.piece) controller.enqueue(data.piece);
      if (data.end) controller.close();
    },
    cancel() { port.postMessage({ cancel: true }); },
  }, { highWaterMark: 0 });
  port.postMessage({ started: true });
  return new Response(stream, {
    headers: {
      'content-type': 'application/zip',
      'content-disposition': `attachment; filename*=UTF-8''${encodeURIComponent(name)}`,
    },
  });
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || event.request.method !== 'GET') return;
  const download = url.pathname.match(/\/download\/([0-9a-f-]+)$/);
  if (download) {
    event.respondWith(downloadResponse(download[1]));
    return;
  }
  // The kept copy first: the files change only with a new service worker.
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const kept = await cache.match(event.request, { ignoreSearch: true });
    return kept ?? fetch(event.request);
  }));
});
