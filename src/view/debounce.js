// Calls spread out in time: `debounce` waits for the last of a burst, `throttle` paces them.

// A function that runs `fn` once, with the latest arguments, `ms` after the last call.

export function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn(...args);
    }, ms);
  };
}

// A function that runs `fn` at most once per `ms`: a call after a quiet spell runs at once, later
// ones wait for the rest of the interval and then run once. `fn` takes no arguments: it reads the
// state it shows when it runs, so that the held call shows the latest one.
export function throttle(fn, ms) {
  let timer = null;
  let last = -Infinity;
  const run = () => {
    timer = null;
    last = performance.now();
    fn();
  };
  return () => {
    if (timer !== null) return;
    const wait = last + ms - performance.now();
    if (wait <= 0) run();
    else timer = setTimeout(run, wait);
  };
}
