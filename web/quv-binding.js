// The JavaScript side of quv.wasm: the C API of libquv called through the
// module's exports. It loads nothing itself, so the package (quv.js), the
// page's worker and the page opened as a file each hand it the module their
// own way. The format is the C library's alone; here are only buffers.

const QUV_OK = 0;
const QUV_DONE = 1;
const QUV_MDT_TO_MDC = 1;
const QUV_MDC_TO_MDT = 2;
const QUV_PACKED = 1;

// Input taken and output room given per call into the module.
const STREAM_IN_ROOM = 256 * 1024;
const STREAM_OUT_ROOM = 1024 * 1024;

const WASI_ENOSYS = 52;

// A status code of the C API other than success, with its sentence.
export class QuvError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'QuvError';
    this.status = status;
  }
}

// The WASI functions the module imports. It asks for the environment only to
// read QUV_CPU, and there is none here; it exits only through abort.
export function quvImports(memoryOf) {
  const view = () => new DataView(memoryOf().buffer);
  return {
    wasi_snapshot_preview1: {
      environ_sizes_get(countAt, sizeAt) {
        view().setUint32(countAt, 0, true);
        view().setUint32(sizeAt, 0, true);
        return 0;
      },
      environ_get() { return 0; },
      proc_exit(code) { throw new QuvError(`quv.wasm stopped (exit ${code})`, code); },
    },
  };
}

// Compiles quv.wasm from a fetch() response.
export async function compileQuvResponse(response) {
  if (!response.ok) throw new Error(`quv: cannot load ${response.url}: ${response.status}`);
  // Streaming compilation needs the wasm media type; not every server sends it.
  if (WebAssembly.compileStreaming && response.headers.get('content-type') === 'application/wasm')
    return WebAssembly.compileStreaming(response);
  return WebAssembly.compile(await response.arrayBuffer());
}

// The imports for a compiled quv.wasm, and what gives the API once it is
// instantiated with them. Any other import the C library might come to name
// is refused, not missing.
function prepareQuv(module) {
  let memory = null;
  const imports = quvImports(() => memory);
  for (const wanted of WebAssembly.Module.imports(module)) {
    const table = (imports[wanted.module] ??= {});
    table[wanted.name] ??= () => WASI_ENOSYS;
  }
  return {
    imports,
    bind(instance) {
      memory = instance.exports.memory;
      return bindQuv(instance.exports);
    },
  };
}

// Instantiates a compiled quv.wasm (a WebAssembly.Module) and gives the API.
export async function instantiateQuv(module) {
  const { imports, bind } = prepareQuv(module);
  return bind(await WebAssembly.instantiate(module, imports));
}

// The same at once, for require() in node, which cannot wait.
export function instantiateQuvSync(module) {
  const { imports, bind } = prepareQuv(module);
  return bind(new WebAssembly.Instance(module, imports));
}

function asBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  throw new TypeError('quv: the input must be a Uint8Array, an ArrayBuffer or a view of one');
}

// The packed switch of an options object: undefined, or an object whose
// packed is undefined or a boolean. Anything else is a mistake to say.
function packedOption(options) {
  if (options === undefined) return false;
  if (options === null || typeof options !== 'object')
    throw new TypeError(`quv: the options must be an object such as { packed: true }, not ${options === null ? 'null' : typeof options}`);
  const { packed } = options;
  if (packed === undefined) return false;
  if (typeof packed !== 'boolean') throw new TypeError(`quv: packed must be true or false, not ${typeof packed} ${String(packed)}`);
  return packed;
}

function directionCode(direction) {
  if (direction === 'mdt-to-mdc') return QUV_MDT_TO_MDC;
  if (direction === 'mdc-to-mdt') return QUV_MDC_TO_MDT;
  throw new TypeError(`quv: unknown direction ${String(direction)}: "mdt-to-mdc" or "mdc-to-mdt"`);
}

function concat(pieces, total) {
  if (pieces.length === 1) return pieces[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

export function bindQuv(exports) {
  exports._initialize?.();
  const c = exports;
  const decoder = new TextDecoder();
  const cString = (at) => {
    const bytes = new Uint8Array(c.memory.buffer, at);
    return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
  };
  // Views are made anew after every call: a malloc may grow the memory,
  // which detaches the old buffer.
  const heap = () => new Uint8Array(c.memory.buffer);
  const size_t = (at) => new DataView(c.memory.buffer).getUint32(at, true);
  const fail = (status) => new QuvError(`quv: ${cString(c.quv_status_string(status))}`, status);
  const allocate = (size) => {
    const at = c.malloc(Math.max(size, 1));
    if (at === 0) throw fail(-3);
    return at;
  };

  // One call over a whole buffer, in the output room the library says is enough.
  function convert(direction, input, packed) {
    const bytes = asBytes(input);
    const code = directionCode(direction);
    const flags = packed ? QUV_PACKED : 0;
    const bound = c.quv_convert_bound(code, flags, bytes.length) >>> 0;
    // 0 is also the true bound of an empty MDC input.
    if (bound === 0 && bytes.length > 0) throw new QuvError('quv: the input is too large for one call: use QuvStream', -5);
    const inAt = allocate(bytes.length);
    let outAt = 0;
    let sizeAt = 0;
    try {
      outAt = allocate(bound);
      sizeAt = allocate(4);
      heap().set(bytes, inAt);
      const status = c.quv_convert(code, flags, inAt, bytes.length, outAt, bound, sizeAt);
      if (status !== QUV_DONE) throw fail(status);
      return heap().slice(outAt, outAt + size_t(sizeAt));
    } finally {
      c.free(sizeAt);
      c.free(outAt);
      c.free(inAt);
    }
  }

  // Which way the bytes go, as the MDC reader sees them: 'mdc-to-mdt' when
  // they hold the MDC signature where the reader drops it, else
  // 'mdt-to-mdc'; sure is false when more bytes could change the answer.
  function detect(input) {
    const bytes = asBytes(input);
    const inAt = allocate(bytes.length);
    let directionAt = 0;
    try {
      directionAt = allocate(4);
      heap().set(bytes, inAt);
      const status = c.quv_detect(inAt, bytes.length, directionAt);
      if (status !== QUV_OK && status !== QUV_DONE) throw fail(status);
      const code = new DataView(c.memory.buffer).getUint32(directionAt, true);
      return { direction: code === QUV_MDC_TO_MDT ? 'mdc-to-mdt' : 'mdt-to-mdc', sure: status === QUV_DONE };
    } finally {
      c.free(directionAt);
      c.free(inAt);
    }
  }

  const streams = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((held) => { c.free(held.buffers); c.quv_stream_free(held.stream); })
    : null;

  // A conversion in pieces: push each piece of input in turn, then end().
  // Its memory is fixed when it is made, whatever the input's length.
  class QuvStream {
    #held;
    #ended = false;

    constructor(direction, options) {
      const code = directionCode(direction);
      const packed = packedOption(options);
      const streamAt = allocate(4);
      try {
        const status = c.quv_stream_new(streamAt, code, packed ? QUV_PACKED : 0);
        if (status !== QUV_OK) throw fail(status);
        const stream = size_t(streamAt);
        let buffers = 0;
        try {
          buffers = allocate(8 + STREAM_IN_ROOM + STREAM_OUT_ROOM);
        } catch (error) {
          c.quv_stream_free(stream);
          throw error;
        }
        this.#held = { stream, buffers };
      } finally {
        c.free(streamAt);
      }
      streams?.register(this, this.#held, this);
    }

    // Converts the next piece; gives the output it made (maybe none yet).
    push(input) {
      return this.#run(asBytes(input), false);
    }

    // Converts what is left after the last piece (given here, if any) and
    // frees the stream.
    end(input) {
      const out = this.#run(input === undefined ? new Uint8Array(0) : asBytes(input), true);
      this.free();
      return out;
    }

    // Frees the stream without converting further. Safe to call again.
    free() {
      if (this.#held === null || this.#held === undefined) return;
      streams?.unregister(this);
      c.free(this.#held.buffers);
      c.quv_stream_free(this.#held.stream);
      this.#held = null;
      this.#ended = true;
    }

    #run(bytes, last) {
      if (this.#ended || !this.#held) throw fail(-4);
      const { stream, buffers } = this.#held;
      const usedAt = buffers;
      const madeAt = buffers + 4;
      const inAt = buffers + 8;
      const outAt = inAt + STREAM_IN_ROOM;
      const pieces = [];
      let total = 0;
      let next = 0;
      for (;;) {
        const count = Math.min(STREAM_IN_ROOM, bytes.length - next);
        heap().set(bytes.subarray(next, next + count), inAt);
        // The last call of a piece given in parts says end_of_input only when
        // its part reaches the end.
        const endsHere = last && next + count === bytes.length;
        let taken = 0;
        for (;;) {
          const status = c.quv_stream_convert(stream, inAt + taken, count - taken, usedAt,
                                              outAt, STREAM_OUT_ROOM, madeAt, endsHere ? 1 : 0);
          if (status < 0) {
            this.free();
            throw fail(status);
          }
          const made = size_t(madeAt);
          taken += size_t(usedAt);
          if (made > 0) {
            pieces.push(heap().slice(outAt, outAt + made));
            total += made;
          }
          if (status === QUV_DONE) {
            this.#ended = true;
            return concat(pieces, total);
          }
          if (taken === count && made < STREAM_OUT_ROOM && !endsHere) break;
        }
        next += count;
        if (next === bytes.length && !last) return concat(pieces, total);
      }
    }
  }

  const stream = (direction, options) => {
    let converter = null;
    return new TransformStream({
      start() { converter = new QuvStream(direction, options); },
      transform(chunk, controller) {
        const out = converter.push(chunk);
        if (out.length > 0) controller.enqueue(out);
      },
      flush(controller) {
        const out = converter.end();
        if (out.length > 0) controller.enqueue(out);
      },
      cancel() { converter?.free(); },
    });
  };

  return {
    mdtToMdc: (bytes, options) => convert('mdt-to-mdc', bytes, packedOption(options)),
    mdcToMdt: (bytes) => convert('mdc-to-mdt', bytes, false),
    detect,
    QuvStream,
    mdtToMdcStream: (options) => stream('mdt-to-mdc', options),
    mdcToMdtStream: () => stream('mdc-to-mdt'),
    version: cString(c.quv_version()),
    cpuLevel: cString(c.quv_cpu_level()),
    QuvError,
  };
}
