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

// The entries of a drop must be taken while its event runs; walking them
// may come after. Gives a function that walks them.
export function takeDropped(dataTransfer) {
  const entries = [...dataTransfer.items]
    .filter((item) => item.kind === 'file')
    .map((item) => item.webkitGetAsEntry?.() ?? null);
  // Files made by script have no entry: take them as files.
  if (entries.length === 0 || entries.some((entry) => entry === null)) {
    const picked = pickedFromInput(dataTransfer.files);
    return async () => picked;
  }
  return async () => {
    const into = [];
    for (const entry of entries) await walk(entry, into);
    return into;
  };
}
