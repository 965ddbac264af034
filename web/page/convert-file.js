// Converting one picked file, shared by the worker and the page opened as a
// file: the file is read in pieces and its output kept in a Blob, so neither
// the whole input nor the whole output is held in memory at once.

// Input read per step; output gathered in memory before it joins the Blob.
const PIECE_SIZE = 1024 * 1024;
const PENDING_LIMIT = 8 * 1024 * 1024;

function asciiLower(text) {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

// 'MDT' or 'MDC' from the extension, in any case; null for any other.
export function typeFromName(name) {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return null;
  const extension = asciiLower(name.slice(dot + 1));
  if (extension === 'mdt') return 'MDT';
  if (extension === 'mdc') return 'MDC';
  return null;
}

// The program's output name: the extension after the last '.' becomes mdc
// for an MDT input and mdt for an MDC one; a name without '.' gets one.
export function outputName(name, type) {
  const dot = name.lastIndexOf('.');
  const stem = dot < 0 ? `${name}.` : name.slice(0, dot + 1);
  return stem + (type === 'MDT' ? 'mdc' : 'mdt');
}

// Converts file as type ('MDT' or 'MDC'); calls onProgress(done, total) after
// each piece, and pause() (if given) between pieces. Resolves to the output
// Blob; rejects when a piece cannot be read, and then nothing is kept.
export async function convertFile(quv, file, type, packed, onProgress, pause) {
  const stream = new quv.QuvStream(type === 'MDT' ? 'mdt-to-mdc' : 'mdc-to-mdt', { packed });
  try {
    let output = new Blob([]);
    let pending = [];
    let pendingSize = 0;
    const keep = (bytes) => {
      if (bytes.length === 0) return;
      pending.push(bytes);
      pendingSize += bytes.length;
      if (pendingSize >= PENDING_LIMIT) {
        output = new Blob([output, ...pending]);
        pending = [];
        pendingSize = 0;
      }
    };
    for (let at = 0; at < file.size; at += PIECE_SIZE) {
      const piece = new Uint8Array(await file.slice(at, at + PIECE_SIZE).arrayBuffer());
      keep(stream.push(piece));
      onProgress(Math.min(at + PIECE_SIZE, file.size), file.size);
      if (pause) await pause();
    }
    keep(stream.end());
    return new Blob([output, ...pending]);
  } finally {
    stream.free();
  }
}
