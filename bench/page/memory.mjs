// Resident memory of a program and every process below it, found with `pgrep -P` (never by
// name): the web process a few levels down under its bwrap sandbox, the network process, helpers.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

function children(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return []; // pgrep exits 1 when there is none
  }
}

function kib(text, field) {
  const match = text.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : 0;
}

// RSS and PSS in MB, summed over the tree, with one row per process.
export function processTreeMemory(root) {
  const seen = new Set();
  const queue = [root];
  const processes = [];
  while (queue.length) {
    const pid = queue.shift();
    if (seen.has(pid)) continue;
    seen.add(pid);
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      let pss = 0;
      try {
        pss = kib(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
      } catch {
        // not readable
      }
      processes.push({ pid, name: (status.match(/^Name:\s+(.*)$/m) || [])[1], rssMB: kib(status, 'VmRSS') / 1024, pssMB: pss / 1024 });
    } catch {
      continue;
    }
    queue.push(...children(pid));
  }
  const sum = (k) => Math.round(processes.reduce((a, p) => a + p[k], 0));
  const each = processes.map((p) => ({ pid: p.pid, name: p.name, rssMB: Math.round(p.rssMB) }));
  return { rssMB: sum('rssMB'), pssMB: sum('pssMB'), processes: processes.length, each };
}
