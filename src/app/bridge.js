// window.api: the page's only way to the back end, built on the host's script API before the page's
// modules (main.js) run. No other page file touches window.__VELMORA_HOST__.
//
// Arguments and answers are never written to the console: some channels carry secrets, and the
// shell may pass console messages to the program's standard output.
(() => {
  'use strict';
  const host = window.__VELMORA_HOST__;

  // The back end's error text reaches the page unchanged as `message`.
  function asError(value) {
    if (typeof value === 'string') return new Error(value);
    if (value && typeof value.message === 'string' && value.message !== '') return new Error(value.message);
    return new Error(String(value));
  }

  function invoke(cmd, args) {
    if (!host) return Promise.reject(new Error('The host bridge is not available'));
    let pending;
    try {
      pending = Promise.resolve(host.invoke(cmd, args));
    } catch (e) {
      pending = Promise.reject(e);
    }
    return pending.catch((e) => { throw asError(e); });
  }

  function on(event) {
    return (handler) => {
      if (host && typeof handler === 'function') host.listen(event, handler);
    };
  }

  function call(ch, ...args) {
    return invoke('call', { ch, args });
  }

  function onFileDrop(handlers) {
    if (!host || !handlers) return;
    host.onDragDrop((e) => {
      const type = e && e.type;
      if (type === 'enter' || type === 'over') handlers.over?.();
      else if (type === 'leave') handlers.leave?.();
      else if (type === 'drop') handlers.drop?.(Array.isArray(e.paths) ? e.paths : []);
    });
  }

  async function setWindowTheme(theme, caption, text) {
    try {
      if (host) await host.setTheme(theme);
    } catch (e) {
      console.warn('setTheme failed:', asError(e).message);
    }
    try {
      await call('window:titleBar', caption, text);
    } catch (e) {
      console.warn('title bar colours failed:', e.message);
    }
  }

  // Not frozen: tests wrap its members to watch what the page sends.
  window.api = {
    call,
    onLines: on('src:lines'),
    onStatus: on('src:status'),
    onPrompt: on('prompt'),
    onWindowClosing: on('window:closing'),
    replyPrompt: (reqId, value) => invoke('prompt_reply', { reqId, value }),
    onFileDrop,
    setWindowTheme,
  };
})();
