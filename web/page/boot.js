// Pages opened as files may run no module script, worker or fetch in
// Chromium: there the page runs as one classic script with the module
// inside (page-file.js, made by scripts/build-web.sh). Served, the page
// also keeps its files for use offline, through its service worker.
const script = document.createElement('script');
if (location.protocol === 'file:') {
  script.src = 'page-file.js';
} else {
  script.type = 'module';
  script.src = 'page.js';
  // A page opened as a file may not fetch its manifest, and is no app.
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.append(manifest);
  navigator.serviceWorker?.register('sw.js').catch(() => {
    // Without it the page works as before, online only.
  });
}
document.head.append(script);
