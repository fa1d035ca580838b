// The host's script API: injected into the top frame before any page file runs. bridge.js is its
// only user; the rest of the page knows only window.api.
//
// window.__VELMORA_HOST__ (frozen, not writable):
//   invoke(cmd, args) -> Promise
//       Invokes an application command ("call" with {ch, args}, "prompt_reply" with {reqId, value}).
//       Resolves with the answer (any JSON value); rejects with an Error whose message is the
//       back end's text, unchanged. An unknown command is rejected.
//   listen(event, handler) -> unlisten()
//       Calls handler(payload) for each back-end event of that name: "src:lines", "src:status",
//       "prompt", and "window:closing" (payload null; the window closes once calls in flight
//       have answered, at most 2 s later).
//   onDragDrop(handler) -> unlisten()
//       Calls handler({type, paths}) while files are dragged onto the window: type "enter" once,
//       then "over"; "leave" when the drag leaves or just before a drop; "drop" with the dropped
//       files' paths (only local files). The web view never navigates to a dropped file.
//   setTheme(theme) -> Promise<null>
//       "dark" or "light": the window frame, the native dialogs and prefers-color-scheme follow.
(() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  const listeners = new Map();
  const dropHandlers = new Set();

  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd, args });
    } catch (e) {
      return Promise.reject(e);
    }
    if (!handler) return Promise.reject(new Error('The host bridge is not available'));
    return handler.postMessage(message).then((reply) => JSON.parse(reply));
  }

  function subscribe(set, fn) {
    set.add(fn);
    return () => set.delete(fn);
  }

  function listen(event, fn) {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    return subscribe(set, fn);
  }

  function callEach(set, payload) {
    for (const fn of Array.from(set)) {
      try {
        fn(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The native side calls this with each queued event, in the order the back end emitted them.
  function dispatch(name, payload) {
    if (name === 'host:drag') {
      callEach(dropHandlers, payload);
    } else {
      const set = listeners.get(name);
      if (set) callEach(set, payload);
    }
  }

  // The lines of a batch as the page's log store keeps them, without a string per line:
  // {text, count, apart, apartAt}, the text as sent, the wide lines (array) and their indices
  // (array, ascending); null for none. The store counts the lines of the text itself.
  function joinedLines(text, count, wide, wideAt) {
    if (count <= 0) return null;
    return { text, count, apart: wideAt ? wide.split('\n') : [], apartAt: wideAt ? wideAt.split(',').map(Number) : [] };
  }

  // A batch of lines as the native side sends it: one text of the lines joined by LF, their
  // count, the marks as a text of '0' and '1' (empty for none), and the lines with characters
  // above U+00FF apart (wide, joined by LF; wideAt, their indices), their places in the text left
  // empty: the engine keeps a text holding one of them at two bytes per character. Listeners get
  // {id, lines, marks} as from a JSON payload, `lines` in the joined form above rather than an
  // array.
  function dispatchLines(id, text, count, marks, wide = '', wideAt = '') {
    const lines = joinedLines(text, count, wide, wideAt);
    let flags = null;
    if (marks) {
      flags = new Array(marks.length);
      for (let i = 0; i < marks.length; i++) flags[i] = marks.charCodeAt(i) === 49 ? 1 : 0;
    }
    dispatch('src:lines', { id, lines: lines ?? [], marks: flags });
  }

  const api = Object.freeze({
    invoke,
    listen,
    onDragDrop: (fn) => subscribe(dropHandlers, fn),
    setTheme: (theme) => invoke('host:setTheme', { theme }),
  });
  Object.defineProperty(window, '__VELMORA_HOST__', { value: api, enumerable: false });
  Object.defineProperty(window, '__velmoraDispatch__', { value: dispatch, enumerable: false });
  Object.defineProperty(window, '__velmoraDispatchLines__', { value: dispatchLines, enumerable: false });
})();
