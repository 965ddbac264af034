// Converts the files the page sends, one message each, off the page's thread.
import { compileQuvResponse } from './quv-binding.js';
import { loadQuv } from './quv-wasm-choice.js';
import { convertFile } from './convert-file.js';

const quvReady = loadQuv((name) => fetch(name).then(compileQuvResponse));
quvReady.then(() => self.postMessage({ ready: true }),
              (error) => self.postMessage({ failed: String(error?.message ?? error) }));

// Listening from the start: messages that come while the module loads wait.
self.onmessage = async ({ data: { id, file, type, packed } }) => {
  try {
    const quv = await quvReady;
    let shown = 0;
    const blob = await convertFile(quv, file, type, packed, (done, total) => {
      // A progress message per percent at most.
      if (done === total || done - shown >= total / 100) {
        shown = done;
        self.postMessage({ id, done, total });
      }
    });
    self.postMessage({ id, blob });
  } catch (error) {
    self.postMessage({ id, error: { name: error?.name ?? 'Error', message: String(error?.message ?? error) } });
  }
};
