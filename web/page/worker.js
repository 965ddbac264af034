// Converts the files the page sends, one message each, off the page's thread.
// The page may say { cancel: id } at any time: that conversion stops at its
// next piece and answers { id, cancelled: true }.
import { compileQuvResponse } from './quv-binding.js';
import { loadQuv, quvWasmFile } from './quv-wasm-choice.js';
import { convertFile, detectType } from './convert-file.js';

const quvReady = loadQuv((name) => fetch(name).then(compileQuvResponse));
quvReady.then(() => self.postMessage({ ready: true, module: quvWasmFile() }),
              (error) => self.postMessage({ failed: String(error?.message ?? error) }));

const cancelled = new Set();

// Listening from the start: messages that come while the module loads wait.
self.onmessage = async ({ data }) => {
  if (data.cancel !== undefined) {
    cancelled.add(data.cancel);
    return;
  }
  const { id, file, size, packed } = data;
  try {
    const quv = await quvReady;
    // 'detect': the type from the first bytes, told before the conversion.
    const type = data.type === 'detect' ? await detectType(quv, file, size) : data.type;
    if (data.type === 'detect') self.postMessage({ id, type });
    let shown = 0;
    const blob = await convertFile(quv, file, size, type, {
      packed: packed && type === 'MDT',
      cancelled: () => cancelled.has(id),
      onProgress(done, total) {
        // A progress message per percent at most.
        if (done === total || done - shown >= total / 100) {
          shown = done;
          self.postMessage({ id, done, total });
        }
      },
    });
    self.postMessage({ id, blob });
  } catch (error) {
    const { name = 'Error', message, kind, reason, read, made } = error ?? {};
    self.postMessage({ id, error: { name, message: String(message ?? error), kind, reason, read, made } });
  } finally {
    cancelled.delete(id);
  }
};
