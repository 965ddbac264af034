// Bytes gathered into a Blob a few MiB at a time, so that the browser may
// keep a large result on disk, and the Blob checked before it is handed on:
// its length, and its last piece read back. Chromium keeps only part of a
// large Blob for a page opened as a file, and says so only when it is read.

// Output gathered in memory before it joins the Blob; the end kept to check.
const PENDING_LIMIT = 8 * 1024 * 1024;
const TAIL_SIZE = 64 * 1024;

// The Blob could not be kept whole; made is the length it should have had.
export class NotKept extends Error {
  constructor(made, reason) {
    super(`the browser could not keep all ${made} bytes (${reason})`);
    this.name = 'NotKept';
    this.made = made;
    this.reason = reason;
  }
}

export class GatheredBlob {
  #parts = [];
  #pending = [];
  #pendingSize = 0;
  // The last pieces, enough of them to cover TAIL_SIZE bytes.
  #last = [];
  #lastSize = 0;
  size = 0;

  add(bytes) {
    if (bytes.length === 0) return;
    this.#pending.push(bytes);
    this.#pendingSize += bytes.length;
    this.size += bytes.length;
    this.#last.push(bytes);
    this.#lastSize += bytes.length;
    while (this.#lastSize - this.#last[0].length >= TAIL_SIZE) this.#lastSize -= this.#last.shift().length;
    if (this.#pendingSize >= PENDING_LIMIT) {
      this.#parts = [new Blob([...this.#parts, ...this.#pending])];
      this.#pending = [];
      this.#pendingSize = 0;
    }
  }

  // The Blob, once it has been read back; rejects with NotKept otherwise.
  async finish(type = '') {
    const made = this.size;
    let blob;
    try {
      blob = new Blob([...this.#parts, ...this.#pending], { type });
    } catch (error) {
      throw new NotKept(made, error.name);
    }
    this.#parts = [];
    this.#pending = [];
    if (blob.size !== made) throw new NotKept(made, `${blob.size} bytes held`);
    const tail = this.#tail();
    let back;
    try {
      back = new Uint8Array(await blob.slice(made - tail.length).arrayBuffer());
    } catch (error) {
      throw new NotKept(made, error.name);
    }
    if (back.length !== tail.length || back.some((byte, i) => byte !== tail[i])) throw new NotKept(made, 'its end reads back otherwise');
    return blob;
  }

  #tail() {
    const tail = new Uint8Array(Math.min(TAIL_SIZE, this.#lastSize));
    let at = tail.length;
    for (let i = this.#last.length - 1; i >= 0 && at > 0; i--) {
      const piece = this.#last[i];
      const take = Math.min(at, piece.length);
      tail.set(piece.subarray(piece.length - take), at - take);
      at -= take;
    }
    return tail;
  }
}
