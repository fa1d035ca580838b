// Reading and driving the page of a running program: texts of elements, real clicks and keys.
import { By, Key } from 'selenium-webdriver';

export { Key };

export const texts = (program, css) => program.exec(
  'return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent)', css);

export const visible = (program, css) => program.exec(
  'const e = document.querySelector(arguments[0]); return !!e && !e.closest("[hidden]") && e.getClientRects().length > 0', css);

// The tab strip and the chips are drawn anew on every state change, so an element found a moment
// ago may be gone: it is looked up again, a few times.
export async function click(program, css, index = 0) {
  for (let attempt = 1; ; attempt++) {
    try {
      const found = await program.session.findElements(By.css(css));
      if (!found[index]) throw new Error(`no element ${css} [${index}]`);
      await found[index].click();
      return;
    } catch (e) {
      if (attempt >= 5 || !/stale|not found/i.test(`${e.name} ${e.message}`)) throw e;
    }
  }
}

// A press of a key with modifiers, as real key events.
export async function press(program, ...keys) {
  const modifiers = keys.slice(0, -1);
  let actions = program.session.actions();
  for (const m of modifiers) actions = actions.keyDown(m);
  actions = actions.sendKeys(keys[keys.length - 1]);
  for (const m of modifiers.reverse()) actions = actions.keyUp(m);
  await actions.perform();
}

export async function typeText(program, text) {
  await program.session.actions().sendKeys(text).perform();
}

// Opens an element's context menu. WebDriver's own right click is followed by a stray left
// click at the same place, which would land on the menu's first item.
export function contextMenuOn(program, css, index = 0) {
  return program.exec(`
    const e = document.querySelectorAll(arguments[0])[arguments[1]];
    const r = e.getBoundingClientRect();
    e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 5, clientY: r.top + 5 }));`,
  css, index);
}

export async function menuItem(program, label) {
  const items = await program.session.findElements(By.css('#menu-root .mi'));
  for (const item of items) {
    if ((await item.findElement(By.css('.label')).getText()) === label) return item;
  }
  throw new Error(`no menu item ${label}`);
}

export async function chooseMenu(program, css, index, label) {
  await contextMenuOn(program, css, index);
  await (await menuItem(program, label)).click();
}

// The topmost dialog's button with that text.
export async function modalButton(program, label) {
  const boxes = await program.session.findElements(By.css('#modal-root .modal'));
  const top = boxes[boxes.length - 1];
  for (const b of await top.findElements(By.css('.modal-foot button'))) {
    if ((await b.getText()) === label) return b;
  }
  throw new Error(`no button ${label} in the top dialog`);
}

export const modalCount = (program) => program.exec('return document.querySelectorAll("#modal-root .modal").length');

export const toasts = (program) => program.exec(
  'return Array.from(document.querySelectorAll("#toast-root .toast"), (t) => ({ text: t.textContent, error: t.classList.contains("error") }))');

// Answers the prompt that is open: its field gets `text`, then OK.
export async function answerPrompt(program, text) {
  const field = '#modal-root .modal-back:last-child .modal input';
  await program.until('return document.querySelector(arguments[0]) === document.activeElement', 'the prompt field to take the focus', 5000, field);
  await program.exec('document.querySelector(arguments[0]).select()', field);
  await typeText(program, text === '' ? Key.BACK_SPACE : text);
  await (await modalButton(program, 'OK')).click();
}

// Gives a field a value as typing or choosing would, with the events its listeners wait for.
export const setValue = (program, css, value, events = ['input', 'change']) => program.exec(`
  const e = document.querySelector(arguments[0]);
  e.value = arguments[1];
  for (const type of arguments[2]) e.dispatchEvent(new Event(type, { bubbles: true }));`, css, value, events);
