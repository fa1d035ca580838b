import test from 'node:test';
import assert from 'node:assert/strict';
import { renderLine, rowWindow, colToIndex, wrapRows, wrapIndexAt, RENDER_CAP } from '../../src/view/linerender.js';
import { compileRules, compilePattern } from '../../src/model/rules.js';

const rule = (pattern, extra = {}) => ({ enabled: true, pattern, regex: true, ...extra });
const search = (pattern) => compilePattern({ pattern, regex: false });

test('a style text is escaped inside its attribute', () => {
  const rules = { lineRules: [], matchRules: [{ re: /x/g, style: 1 }], styles: ['', 'color:red" onmouseover="alert(1)'] };
  assert.equal(renderLine('x', rules, null, null, null).html, '<span style="color:red&quot; onmouseover=&quot;alert(1)">x</span>');
});

test('paint layering', async (t) => {
  const rules = compileRules([rule('abcd', { fg: '#111111' }), rule('cdef', { fg: '#222222' })]);
  const s1 = '<span style="color:#111111;">';
  const s2 = '<span style="color:#222222;">';
  const cases = [
    ['the earlier rule wins where matches overlap', [rules, null, null, null], `${s1}abcd</span>${s2}ef</span>g`],
    ['a search hit shows over both rules', [rules, search('DE'), null, null], `${s1}abc</span><mark>de</mark>${s2}f</span>g`],
    ['the current hit shows over the search hit', [rules, search('de'), { start: 3, end: 5 }, null], `${s1}abc</span><mark class="cur">de</mark>${s2}f</span>g`],
    ['selected characters keep their paint', [rules, null, null, { start: 3, end: 5 }],
      `${s1}abc</span><span class="tsel">${s1}d</span></span><span class="tsel">${s2}e</span></span>${s2}f</span>g`],
    ['a selection past the end adds a selected blank', [null, null, null, { start: 5, end: Infinity }],
      'abcde<span class="tsel">fg</span><span class="tsel"> </span>'],
    ['a finite end past the text adds nothing', [null, null, null, { start: 5, end: 99 }], 'abcde<span class="tsel">fg</span>'],
    ['nothing painted', [rules, search('zz'), null, null], `${s1}abcd</span>${s2}ef</span>g`],
  ];
  for (const [name, args, html] of cases) await t.test(name, () => assert.equal(renderLine('abcdefg', ...args).html, html));
});

test('line rules', async (t) => {
  await t.test('the first true line rule gives the style, without rounded corners', () => {
    const rules = compileRules([
      rule('nomatch', { scope: 'line', fg: '#000000' }),
      rule('at', { scope: 'line', fg: '#7d8590', bg: '#010101', bold: true, italic: true }),
      rule('at', { scope: 'line', fg: '#999999' }),
    ]);
    assert.equal(renderLine('\tat x', rules, null, null, null).style, 'color:#7d8590;background:#010101;font-weight:600;font-style:italic;');
  });
  await t.test('no line rule, no style', () => assert.equal(renderLine('x', null, null, null, null).style, ''));
});

test('long lines', async (t) => {
  const long = 'x'.repeat(5500) + 'Z' + 'x'.repeat(499);
  const rules = compileRules([rule('Z', { scope: 'line', fg: '#123456' })]);
  const r = renderLine(long, rules, null, null, null);
  await t.test('the first 5000 characters and a note', () => {
    assert.equal(r.html, 'x'.repeat(RENDER_CAP) + '<span class="trunc"> … (+1000 chars, see details)</span>');
  });
  await t.test('the line rule is tested on the whole text', () => assert.equal(r.style, 'color:#123456;'));
  await t.test('a current hit ending beyond the cut is not shown', () => {
    assert.ok(!renderLine(long, null, null, { start: 4999, end: 5001 }, null).html.includes('<mark'));
    assert.ok(renderLine(long, null, null, { start: 4999, end: 5000 }, null).html.includes('<mark class="cur">x</mark>'));
  });
  await t.test('the selection is capped at the cut', () => {
    const html = renderLine(long, null, null, null, { start: 4990, end: 6000 }).html;
    assert.ok(html.includes('<span class="tsel">' + 'x'.repeat(10) + '</span><span class="trunc">'));
  });
});

// An unwrapped long row written as the window of it that the text column shows.
test('row windows', async (t) => {
  const long = (n) => 'abcdefghij'.repeat(Math.ceil(n / 10)).slice(0, n);
  const cases = [
    ['a row of 1024 characters is written whole', [long(1024), 500, 700], null],
    ['a row shown entirely is written whole', [long(1500), -2, 1600], null],
    ['at the start', [long(3000), -2, 200], { from: 0, to: 384 }],
    ['sideways, from a chunk before the first column', [long(3000), 1000, 1200], { from: 896, to: 1280 }],
    ['a first column on a chunk keeps the column before it', [long(3000), 1024, 1224], { from: 896, to: 1280 }],
    ['past the row\'s end, its last chunk', [long(6000), 7000, 7200], { from: 4992, to: RENDER_CAP }],
    ['Latin-1 takes one cell', [long(2000) + '\u00e9', 1000, 1100], { from: 896, to: 1152 }],
    ['a tab moves what follows: whole', [long(2000) + '\t', 1000, 1100], null],
    ['a wide character: whole', [long(2000) + '\u4e00', 1000, 1100], null],
    ['a combining mark: whole', [long(2000) + 'e\u0301', 1000, 1100], null],
    ['a control character, drawn as its escape: whole', [long(2000) + '\x1b', 1000, 1100], null],
    ['a soft hyphen, drawn as nothing: whole', [long(2000) + '\u00ad', 1000, 1100], null],
    ['only the shown characters are looked at', [long(RENDER_CAP) + '\t', 1000, 1100], { from: 896, to: 1152 }],
  ];
  for (const [name, args, want] of cases) await t.test(name, () => assert.deepEqual(rowWindow(...args), want));
  await t.test('every window reaches a column beyond each end of what is shown', () => {
    const text = long(5000);
    for (let first = -2; first < 5100; first += 37) {
      for (const width of [10, 133, 260]) {
        const win = rowWindow(text, first, first + width);
        const { from, to } = win ?? { from: 0, to: 5000 };
        assert.ok(from <= Math.max(0, Math.min(first - 1, 4999)), `${first}+${width}: starts at ${from}`);
        assert.ok(to >= Math.min(5000, first + width + 2), `${first}+${width}: ends at ${to}`);
      }
    }
  });
});

test('a window of a row', async (t) => {
  const text = 'x'.repeat(2000) + 'ERROR' + 'y'.repeat(4000);
  const rules = compileRules([rule('ERROR', { fg: '#ff0000' })]);
  const red = '<span style="color:#ff0000;">';
  const off = (s) => `<span class="off">${s}</span>`;
  const note = '<span class="trunc"> … (+1005 chars, see details)</span>';
  const cases = [
    ['only its characters are drawn', [text, null, null, null, null, { from: 1000, to: 1010 }],
      `${off('x'.repeat(1000))}${'x'.repeat(10)}${off('x'.repeat(990) + 'ERROR' + 'y'.repeat(2995))}${note}`],
    ['a run cut at both edges keeps its paint', [text, rules, null, null, null, { from: 2001, to: 2003 }],
      `${off('x'.repeat(2000) + 'E')}${red}RR</span>${off('OR' + 'y'.repeat(2995))}${note}`],
    ['at the start and at the end', [text, rules, null, null, null, { from: 0, to: 5000 }],
      `${'x'.repeat(2000)}${red}ERROR</span>${'y'.repeat(2995)}${note}`],
    ['a selection to the line\'s end keeps its blank', [text, null, null, null, { start: 4998, end: Infinity }, { from: 4990, to: 5000 }],
      `${off('x'.repeat(2000) + 'ERROR' + 'y'.repeat(2985))}${'y'.repeat(8)}<span class="tsel">yy</span><span class="tsel"> </span>${note}`],
  ];
  for (const [name, args, html] of cases) {
    await t.test(name, () => {
      const out = renderLine(...args);
      assert.equal(out.html, html);
      assert.equal(out.text, null);
    });
  }
});

test('match caps', () => {
  const a = 'a'.repeat(1200);
  const ruled = renderLine(a, compileRules([rule('a', { fg: '#111111' })]), null, null, null).html;
  assert.equal(ruled, '<span style="color:#111111;">' + 'a'.repeat(500) + '</span>' + 'a'.repeat(700));
  const searched = renderLine(a, null, search('a'), null, null).html;
  assert.equal(searched, '<mark>' + 'a'.repeat(1000) + '</mark>' + 'a'.repeat(200));
});

test('empty lines keep their height', () => {
  assert.equal(renderLine('', null, null, null, null).html, '&#8203;');
  assert.equal(renderLine('', null, null, null, { start: 0, end: Infinity }).html, '<span class="tsel"> </span>');
  assert.equal(renderLine(null, null, null, null, null).html, '&#8203;');
});

// A row whose `text` is given goes into the page as a text node, unparsed: only a line shown
// exactly as its characters may take that way, and it must keep every character.
test('plain rows carry their text; anything drawn otherwise carries none', async (t) => {
  const rules = compileRules([rule('ERROR', { fg: '#ff0000' })]);
  const plain = [
    ['plain text', 'INFO all fine', null],
    ['markup characters stay literal', '<img src=x onerror=alert(1)> & "q"', null],
    ['a tab', '\tat a.B(B.java:1)', null],
    ['a line rule only colours the row', 'INFO x', compileRules([rule('INFO', { scope: 'line', fg: '#010101' })])],
    ['rules that match nothing', 'INFO x', rules],
  ];
  for (const [name, line, r] of plain) {
    await t.test(name, () => assert.equal(renderLine(line, r, null, null, null).text, line));
  }
  const drawn = [
    ['a rule match', ['2024 ERROR boom', rules, null, null, null]],
    ['a search hit', ['find me', null, search('me'), null, null]],
    ['the current hit', ['find me', null, null, { start: 0, end: 4 }, null]],
    ['a character selection', ['find me', null, null, null, { start: 1, end: 2 }]],
    ['a control character, shown as its escape', ['a\x1bb', null, null, null, null]],
    ['a bidirectional override', ['file \u202Etxt.exe', null, null, null, null]],
    ['an empty line, kept one row high', ['', null, null, null, null]],
    ['a line longer than a row shows', ['y'.repeat(RENDER_CAP + 1), null, null, null, null]],
  ];
  for (const [name, args] of drawn) await t.test(name, () => assert.equal(renderLine(...args).text, null));
});

test('tabs stay tabs', () => assert.equal(renderLine('\ta', null, null, null, null).html, '\ta'));

test('cells and columns', async (t) => {
  const cases = [
    ['colToIndex: first half of a tab', () => colToIndex('\tabc', 3.9), 0],
    ['colToIndex: second half of a tab', () => colToIndex('\tabc', 4), 1],
    ['colToIndex: first half of the character behind the tab', () => colToIndex('\tabc', 8.4), 1],
    ['colToIndex: its second half', () => colToIndex('\tabc', 8.5), 2],
    ['colToIndex: below 9.5', () => colToIndex('\tabc', 9.4), 2],
    ['colToIndex: tab stop after text', () => colToIndex('ab\tc', 7.9), 3],
    ['colToIndex: past the end', () => colToIndex('abc', 100), 3],
    ['colToIndex: empty', () => colToIndex('', 5), 0],
    ['colToIndex: counts only the shown characters', () => colToIndex('x'.repeat(6000), 10000), 5000],
    ['wrapRows: 25 characters at 10 columns', () => wrapRows('x'.repeat(25), 10), 3],
    ['wrapRows: exactly one row', () => wrapRows('x'.repeat(10), 10), 1],
    ['wrapRows: one character more', () => wrapRows('x'.repeat(11), 10), 2],
    ['wrapRows: empty', () => wrapRows('', 10), 1],
    ['wrapRows: the truncation note counts', () => wrapRows('x'.repeat(6000), 100), Math.ceil((5000 + ' … (+1000 chars, see details)'.length) / 100)],
    ['wrapRows: a tab that does not fit starts a row', () => wrapRows('\t\t', 10), 2],
    ['wrapRows: each row restarts its tab stops', () => wrapRows('abcdefghi\tx', 10), 2],
    ['wrapRows: a tab wider than the row', () => wrapRows('\tx', 4), 2],
    ['wrapIndexAt: second row', () => wrapIndexAt('x'.repeat(250), 100, 1, 0), 100],
    ['wrapIndexAt: inside the second row', () => wrapIndexAt('x'.repeat(250), 100, 1, 50.4), 150],
    ['wrapIndexAt: past a row\'s end gives the next row\'s first', () => wrapIndexAt('x'.repeat(250), 100, 1, 200), 200],
    ['wrapIndexAt: past the last row\'s end', () => wrapIndexAt('x'.repeat(250), 100, 2, 99), 250],
    ['wrapIndexAt: a row that does not exist', () => wrapIndexAt('x'.repeat(250), 100, 5, 0), 250],
    ['wrapIndexAt: tab in a new row', () => wrapIndexAt('\t\tx', 10, 1, 3), 1],
    ['wrapIndexAt: character behind a wrapped tab', () => wrapIndexAt('\t\tx', 10, 1, 8.2), 2],
    ['wrapIndexAt: a break while in the wanted row', () => wrapIndexAt('\t\tx', 10, 0, 9), 1],
  ];
  for (const [name, fn, want] of cases) await t.test(name, () => assert.equal(fn(), want));
});

test('a wrapped row count agrees with the walk of wrapIndexAt', () => {
  for (const text of ['x'.repeat(37), 'ab\tcdefgh\t\tij\tk'.repeat(5), '\t'.repeat(9)]) {
    for (const cols of [1, 7, 8, 10, 33]) {
      const rows = wrapRows(text, cols);
      assert.ok(wrapIndexAt(text, cols, rows - 1, 0) < text.length, `${cols}: last row starts inside`);
      assert.equal(wrapIndexAt(text, cols, rows, 0), text.length, `${cols}: no row behind the last`);
    }
  }
});
