// Writes the development script of scripts/run's no-display path: the page opens the sample log
// as a user would (a tab for a local file), waits until its rows are drawn, and the window is
// photographed. Each step's result is printed as a "[js] " line.
// Usage: node scripts/sample-script.mjs SAMPLE SHOT SCRIPT
import { writeFileSync } from 'node:fs';

// The runner does not wait for an expression's promise, so the picture step waits out the rows
// check: long enough for a sanitizer build on a busy machine, short enough for scripts/run.
const ROWS_WAIT_MS = 6000;
const SHOT_WAIT_MS = ROWS_WAIT_MS + 500;

const [sample, shot, script] = process.argv.slice(2);
if (!sample || !shot || !script) {
  console.error('usage: node scripts/sample-script.mjs SAMPLE SHOT SCRIPT');
  process.exit(2);
}

// The page's main module may still be loading on a busy machine: it is waited for, with a bound.
const open = `new Promise((resolve) => {
  const end = Date.now() + ${ROWS_WAIT_MS};
  const check = () => {
    if (window.app && typeof window.app.openLocalFiles === "function") {
      window.app.openLocalFiles([${JSON.stringify(sample)}]).then(() => resolve("opened the sample log"), (e) => resolve("ERROR: " + e.message));
    } else if (Date.now() > end) resolve("this page cannot open files yet");
    else setTimeout(check, 100);
  };
  check();
})`;

// Answers once the active tab has lines and two frames have passed, so the rows are on screen;
// else, when the source fails or after a while, what its chip says.
const rows = `new Promise((resolve) => {
  const end = Date.now() + ${ROWS_WAIT_MS};
  const shown = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    resolve(document.querySelector("#st-main").textContent + " | " + document.querySelector("#st-right").textContent)));
  const check = () => {
    const chips = document.querySelector("#source-chips");
    // The status bar is refreshed on a throttle: wait until it shows the lines and the live source.
    const status = () => document.querySelector("#st-main").textContent + "|" + document.querySelector("#st-right").textContent;
    if (window.app && app.active && app.active.store.size > 0 && !status().startsWith("0 lines") && !status().includes("|0/")) shown();
    else if (chips && chips.querySelector(".dot.error")) resolve("no rows: " + chips.textContent);
    else if (Date.now() > end) resolve("no rows after ${ROWS_WAIT_MS / 1000} s: " + (chips ? chips.textContent : "no page"));
    else setTimeout(check, 100);
  };
  check();
})`;

writeFileSync(script, JSON.stringify([
  { wait: 500, js: open },
  { wait: 0, js: rows },
  { wait: SHOT_WAIT_MS, shot },
], null, 2));
