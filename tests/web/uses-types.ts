// Compiled with tsc --noEmit against the installed tarball: the package's
// types must take these uses and refuse the marked ones.
import { mdtToMdc, mdcToMdt, QuvStream, mdtToMdcStream, QuvError, version } from 'quv-wasm';

const score: Uint8Array = new TextEncoder().encode('T120 L8 O4 C D E\r\n');
const mdc: Uint8Array = mdtToMdc(score, { packed: true });
const back: Uint8Array = mdcToMdt(mdc);
const empty: Uint8Array = mdtToMdc(new ArrayBuffer(0));
// The output's buffer is an ArrayBuffer of its own, as a transfer or a
// Blob needs it, not ArrayBufferLike.
const owned: ArrayBuffer = mdtToMdc(score).buffer;
const buffers: ArrayBuffer[] = [mdcToMdt(mdc).buffer, new QuvStream('mdc-to-mdt').end(mdc).buffer];

const stream = new QuvStream('mdt-to-mdc', { packed: false });
const parts: Uint8Array[] = [stream.push(score), stream.end()];

const web: TransformStream<Uint8Array | ArrayBuffer | ArrayBufferView, Uint8Array> = mdtToMdcStream();

function statusOf(error: unknown): number | null {
  return error instanceof QuvError ? error.status : null;
}

// @ts-expect-error: text is not bytes
mdtToMdc('T120 C');
// @ts-expect-error: no such direction
new QuvStream('mdc-to-mdc');

// @ts-expect-error: packed is a boolean
mdtToMdc(score, { packed: 1 });

export const used = [back, empty, owned, buffers, parts, web, statusOf, version.length];
