// The mixed log the page benchmarks read (mixedlog.mjs), written to a file.
//
//   node bench/page/fixture.mjs PATH [LINES]     (default 1,000,000)
import { createWriteStream } from 'node:fs';
import { mixedLines } from './mixedlog.mjs';

export { mixedLines, mixedBatches } from './mixedlog.mjs';

export async function writeMixedLog(path, count, seed = 42) {
  const out = createWriteStream(path);
  let chunk = [];
  for (const { text } of mixedLines(count, seed)) {
    chunk.push(text);
    if (chunk.length >= 10000) {
      if (!out.write(chunk.join('\n') + '\n')) await new Promise((r) => out.once('drain', r));
      chunk = [];
    }
  }
  if (chunk.length) out.write(chunk.join('\n') + '\n');
  await new Promise((resolve, reject) => out.end((e) => (e ? reject(e) : resolve())));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  await writeMixedLog(process.argv[2], Number(process.argv[3] ?? 1000000));
}
