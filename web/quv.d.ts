// Types of quv-wasm: MDT <-> MDC conversion through libquv in WebAssembly.

/** Bytes to convert: a Uint8Array (a node Buffer is one), an ArrayBuffer or a view of one. */
export type QuvInput = Uint8Array | ArrayBuffer | ArrayBufferView;

export type QuvDirection = 'mdt-to-mdc' | 'mdc-to-mdt';

export interface MdtToMdcOptions {
  /** Keep only what the compact form needs. */
  packed?: boolean;
}

/** MDT score to MDC, in one call. */
export function mdtToMdc(bytes: QuvInput, options?: MdtToMdcOptions): Uint8Array;

/** MDC back to MDT text, in one call. */
export function mdcToMdt(bytes: QuvInput): Uint8Array;

/**
 * A conversion in pieces of any size; its memory does not grow with the input.
 * Push each piece in order, then call end(). Any split gives the same bytes as one call.
 */
export class QuvStream {
  constructor(direction: QuvDirection, options?: MdtToMdcOptions);
  /** Converts the next piece and returns the output made so far (maybe empty). */
  push(bytes: QuvInput): Uint8Array;
  /** Converts a last piece, if given, and what is left; frees the stream. */
  end(bytes?: QuvInput): Uint8Array;
  /** Frees the stream without converting further. */
  free(): void;
}

/** The same conversions as web streams: file.stream().pipeThrough(mdtToMdcStream()). */
export function mdtToMdcStream(options?: MdtToMdcOptions): TransformStream<QuvInput, Uint8Array>;
export function mdcToMdtStream(): TransformStream<QuvInput, Uint8Array>;

/** The library's version, as "1.20.0". */
export const version: string;
/** The level the converters run: "wasm-simd128" where the engine has WebAssembly SIMD, else "scalar". */
export const cpuLevel: string;

/** A failure reported by the C library; status is its status code. */
export class QuvError extends Error {
  status: number;
}
