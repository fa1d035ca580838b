// Asynchronous work kept in order: saves and calls one after another, and listings whose late
// answers are dropped.

// Settings saves, in the order they were asked for. A patch given as a function is computed from
// the settings current when its turn comes, so two changes in a row both survive. Each caller gets
// its own result; a rejected save rejects only its caller and the queue goes on.
export function createSaveQueue({ current, send, apply }) {
  let tail = Promise.resolve();
  return function save(patchOrFn) {
    const run = async () => {
      const settings = current();
      if (!settings) throw new Error('The settings were not read, so nothing can be saved.');
      const patch = typeof patchOrFn === 'function' ? patchOrFn(settings) : patchOrFn;
      const view = await send(patch);
      apply(view);
      return view;
    };
    const result = tail.then(run);
    tail = result.catch(() => {});
    return result;
  };
}

// Calls grouped by a key (a source id): each runs only after the previous one of its key has
// answered, whatever the answer was. Other keys are not held up. A call with none of its key
// before it starts at once, not after the caller's turn: a new tab's sources start reading while
// the page lays the tab out.
export function createKeyedChain() {
  const tails = new Map();
  return function run(key, fn) {
    const previous = tails.get(key);
    // The executor runs now, and a throw in it becomes a rejection.
    const result = previous ? previous.then(() => fn()) : new Promise((resolve) => resolve(fn()));
    const settled = result.then(() => {}, () => {});
    tails.set(key, settled);
    settled.then(() => {
      if (tails.get(key) === settled) tails.delete(key);
    });
    return result;
  };
}

// Listings are not cancelled, so answers can arrive out of order: only the answer (or error) of
// the latest request is drawn, never one for a host, cluster, namespace or folder left behind.
export function latestOnly() {
  let latest = 0;
  const run = async (request, draw, fail) => {
    const mine = ++latest;
    let value;
    try {
      value = await request();
    } catch (e) {
      if (mine === latest) fail(e);
      return;
    }
    if (mine === latest) draw(value);
  };
  run.forget = () => { latest++; };
  return run;
}
