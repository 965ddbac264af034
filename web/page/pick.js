// What was picked or dropped, as { file, path, size } with the path relative
// to what was given (a folder's own name first) and the size taken now:
// Chromium measures a picked file when it is first asked, and a file changed
// later must not pass for what was picked.

// From a file input, plain or webkitdirectory.
export function pickedFromInput(fileList) {
  return [...fileList].map((file) => ({ file, path: file.webkitRelativePath || file.name, size: file.size }));
}

const entryFile = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
const readBatch = (reader) => new Promise((resolve, reject) => reader.readEntries(resolve, reject));

// Every file under entry, to any depth; a file that cannot be opened comes
// as { path, error } so that it still gets its row.
async function walk(entry, into) {
  const path = entry.fullPath.replace(/^\//, '');
  if (entry.isFile) {
    try {
      const file = await entryFile(entry);
      into.push({ file, path, size: file.size });
    } catch (error) {
      into.push({ path, error });
    }
    return;
  }
  const reader = entry.createReader();
  const children = [];
  // A folder's entries come in batches until an empty one.
  for (let batch = await readBatch(reader); batch.length > 0; batch = await readBatch(reader)) children.push(...batch);
  children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const child of children) await walk(child, into);
}

// A folder dropped where the browser lets no page read it (Chromium, for a
// page opened as a file).
export class FolderNotReadable extends Error {
  constructor(path) {
    super(`${path} is a folder, and this browser lets a page opened as a file read no dropped folder`);
    this.name = 'FolderNotReadable';
  }
}

// The entries of a drop must be taken while its event runs; walking them
// may come after. Gives a function that walks them.
export function takeDropped(dataTransfer) {
  const files = pickedFromInput(dataTransfer.files);
  const entries = [...dataTransfer.items]
    .filter((item) => item.kind === 'file')
    .map((item) => item.webkitGetAsEntry?.() ?? null);
  // Files made by script have no entry: take them as files.
  if (entries.length === 0 || entries.some((entry) => entry === null)) return async () => files;
  return async () => {
    const into = [];
    for (const [index, entry] of entries.entries()) {
      const start = into.length;
      try {
        await walk(entry, into);
      } catch {
        // The browser gives no entry's content: a file is taken as dropped,
        // a folder says what to do instead.
        into.length = start;
        if (entry.isFile && files[index]) into.push(files[index]);
        else into.push({ path: entry.name, error: new FolderNotReadable(entry.name) });
      }
    }
    return into;
  };
}
