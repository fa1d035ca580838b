// Resident memory of a program and every process below it, found through
// /proc/<pid>/task/*/children (never by name): the web process, its sandbox, helpers.
import { readFileSync, readdirSync } from 'node:fs';

function children(pid) {
  const found = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return found;
  }
  for (const task of tasks) {
    try {
      for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/)) {
        if (child) found.push(Number(child));
      }
    } catch {
      // the task ended
    }
  }
  return found;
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
  return { rssMB: sum('rssMB'), pssMB: sum('pssMB'), processes: processes.length };
}
