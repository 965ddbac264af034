// Types of quv-wasm: MDT <-> MDC conversion through libquv in WebAssembly.

/** Bytes to convert: a Uint8Array (a node Buffer is one), an ArrayBuffer or a view of one. */
export type QuvInput = Uint8Array | ArrayBuffer | ArrayBufferView;

/**
 * What the calls give: a Uint8Array over an ArrayBuffer of its own (never a
 * SharedArrayBuffer), so its .buffer can be handed on as an ArrayBuffer.
 * Written so, it is Uint8Array<ArrayBuffer> where TypeScript's Uint8Array
 * is generic (5.7 and later) and a plain Uint8Array before.
 */
export type QuvBytes = ReturnType<Uint8Array['slice']>;

export type QuvDirection = 'mdt-to-mdc' | 'mdc-to-mdt';

export interface MdtToMdcOptions {
  /** Keep only what the compact form needs; a value other than a boolean is a TypeError. */
  packed?: boolean;
}

/** MDT score to MDC, in one call. */
export function mdtToMdc(bytes: QuvInput, options?: MdtToMdcOptions): QuvBytes;

/** MDC back to MDT text, in one call. */
export function mdcToMdt(bytes: QuvInput): QuvBytes;

/**
 * Which way bytes are to be converted, as the MDC reader sees them:
 * 'mdc-to-mdt' when they hold the MDC signature where the reader drops it
 * (at the start or after comment lines), else 'mdt-to-mdc'. sure is false
 * when the bytes end before the answer is certain (more could change it).
 */
export function detect(bytes: QuvInput): { direction: QuvDirection; sure: boolean };

/**
 * A conversion in pieces of any size; its memory does not grow with the input.
 * Push each piece in order, then call end(). Any split gives the same bytes as one call.
 */
export class QuvStream {
  constructor(direction: QuvDirection, options?: MdtToMdcOptions);
  /** Converts the next piece and returns the output made so far (maybe empty). */
  push(bytes: QuvInput): QuvBytes;
  /** Converts a last piece, if given, and what is left; frees the stream. */
  end(bytes?: QuvInput): QuvBytes;
  /** Frees the stream without converting further. */
  free(): void;
}

/** The same conversions as web streams: file.stream().pipeThrough(mdtToMdcStream()). */
export function mdtToMdcStream(options?: MdtToMdcOptions): TransformStream<QuvInput, QuvBytes>;
export function mdcToMdtStream(): TransformStream<QuvInput, QuvBytes>;

/** The library's version, as "1.20.0". */
export const version: string;
/** The level the converters run: "wasm-simd128" where the engine has WebAssembly SIMD, else "scalar". */
export const cpuLevel: string;

/** A failure reported by the C library; status is its status code. */
export class QuvError extends Error {
  status: number;
}
