// Writes GitHub's emoji shortcodes, from the installed gemoji package, as a
// sorted C++ table: { "name", "utf-8 bytes" }, one line each.
// Usage: node generate-emoji-table.mjs <gemoji/index.js> <output file>
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [source, output] = process.argv.slice(2);
const { gemoji } = await import(pathToFileURL(source).href);

const octal = (text) =>
  [...Buffer.from(text, 'utf8')]
    .map((byte) => (byte >= 0x20 && byte < 0x7f && byte !== 0x22 && byte !== 0x5c && byte !== 0x3f
      ? String.fromCharCode(byte)
      : '\\' + byte.toString(8).padStart(3, '0')))
    .join('');

const rows = [];
for (const entry of gemoji) {
  for (const name of entry.names) rows.push([name, entry.emoji]);
}
rows.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
const lines = rows.map(([name, emoji]) => `{"${octal(name)}", "${octal(emoji)}"},`);
writeFileSync(output, `// Generated from the gemoji package; do not edit.\n${lines.join('\n')}\n`);
