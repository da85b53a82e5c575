// Lists a PST file as pst-extractor reads it, one line each: "folder PATH COUNT" (the path of
// display names from the root, the messages the reader found), "message SUBJECT", and
// "attachment NAME SIZE" (long file name, else short; bytes of its data).
// Usage: node list.js FILE  (with node_modules holding pst-extractor beside or above it)
'use strict';
const {PSTFile} = require('pst-extractor');

// The library reports message classes it does not model on the console; the listing alone goes
// to stdout.
console.log = console.warn = console.error = () => {};

function attachmentSize(a) {
    const s = a.fileInputStream;
    if (!s) return -1;
    let n = 0;
    const buf = Buffer.alloc(8176);
    for (let got = s.read(buf); got > 0; got = s.read(buf)) n += got;
    return n;
}

function walk(folder, path, out) {
    const messages = [];
    if (folder.contentCount > 0) {
        for (let m = folder.getNextChild(); m != null; m = folder.getNextChild()) messages.push(m);
    }
    out.push(`folder ${path} ${messages.length}`);
    for (const m of messages) {
        out.push(`message ${m.subject}`);
        for (let i = 0; i < m.numberOfAttachments; i++) {
            const a = m.getAttachment(i);
            out.push(`attachment ${a.longFilename || a.filename} ${attachmentSize(a)}`);
        }
    }
    if (folder.hasSubfolders) {
        for (const f of folder.getSubFolders()) walk(f, `${path}/${f.displayName}`, out);
    }
}

const out = [];
walk(new PSTFile(process.argv[2]).getRootFolder(), '', out);
process.stdout.write(out.join('\n') + '\n');
