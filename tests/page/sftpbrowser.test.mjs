import test from 'node:test';
import assert from 'node:assert/strict';
import { fmtSize, joinPath, parentPath, listingRows } from '../../src/dialogs/sftpbrowser.js';

test('sizes read in the largest unit below the number', () => {
  const cases = [[undefined, ''], [null, ''], [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1048575, '1024.0 KB'], [1048576, '1.0 MB'], [1073741824, '1.00 GB'], [5 * 1073741824 + 1, '5.00 GB']];
  for (const [n, want] of cases) assert.equal(fmtSize(n), want, String(n));
});

test('paths: joined with one slash, ".." strips the last component and stops at the root', () => {
  for (const [folder, name, want] of [['/opt', 'a.log', '/opt/a.log'], ['/', 'etc', '/etc'], ['/opt/', 'x', '/opt/x']]) {
    assert.equal(joinPath(folder, name), want);
  }
  for (const [folder, want] of [['/opt', '/'], ['/', '/'], ['/opt/ibm/logs', '/opt/ibm'], ['/opt/ibm/', '/opt'], ['relative', '/']]) {
    assert.equal(parentPath(folder), want, folder);
  }
});

test('listing rows: ".." first, hidden names only when asked, malformed entries dropped', () => {
  const listing = { path: '/h', entries: [{ name: 'dir', dir: true }, { name: '.cache', dir: true }, { name: 'a.log', size: 3 }, null, { size: 1 }] };
  assert.deepEqual(listingRows(listing, false).map((r) => r.name), ['..', 'dir', 'a.log']);
  assert.deepEqual(listingRows(listing, true).map((r) => r.name), ['..', 'dir', '.cache', 'a.log']);
  assert.deepEqual(listingRows(null, false).map((r) => r.name), ['..']);
});
