// scripts/check-layers against small trees: each breach of the layering or of the length limit is
// found and named.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const checker = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'check-layers');

// A tree that keeps every rule; each case below adds or changes a few files of it.
const CLEAN = {
  'src/app.js': "import { start } from './app/start.js';\nimport('./dialogs/help.js');",
  'src/app/start.js': "import { h } from '../view/ui.js';\nexport const start = () => h;",
  'src/dialogs/help.js': "import { start } from '../app/start.js';\nimport { rules } from '../model/rules.js';",
  'src/view/ui.js': "import { rules } from '../model/rules.js';\nexport const h = rules;",
  'src/model/rules.js': "// import { h } from '../view/ui.js'; a comment is not an import\nexport const rules = [];",
  'backend/src/base/error.h': '#pragma once\n#include <string>',
  'backend/src/platform/files.h': '#include "base/error.h"',
  'backend/src/ssh/connection.h': '#include "base/error.h"\n#include "platform/files.h"',
  'backend/src/ssh/connection.cpp': '#include "ssh/connection.h"\n#include "ssh/inbox.h"',
  'backend/src/ssh/inbox.h': '#include "base/error.h"',
  'backend/src/lib/app_state.cpp': '#include "ssh/connection.h"\n#include "generated/table.inc"',
  'backend/tools/headless/main.cpp': '#include "lib/app_state.h"\n#include "headless/host.h"',
  'backend/tools/headless/host.h': '#include "base/error.h"',
  'backend/tests/ssh/connection_test.cpp': '#include "lib/app_state.h"',
};

const lines = (n) => 'x;\n'.repeat(n);

const CASES = [
  { name: 'a tree that keeps the layers', files: {}, found: [] },
  {
    name: 'a page import cycle',
    files: { 'src/app/tabs.js': "import './session.js';", 'src/app/session.js': "export * from './tabs.js';" },
    found: ['page: import cycle among app/session.js, app/tabs.js'],
  },
  {
    name: 'a page import from a higher folder',
    files: { 'src/model/rules.js': "import { h } from '../view/ui.js';" },
    found: ['page: model/rules.js imports view/ui.js from a higher layer', 'page: import cycle among model/rules.js, view/ui.js'],
  },
  {
    name: 'a dynamic import upward',
    files: { 'src/view/ui.js': "export const open = () => import('../dialogs/help.js');" },
    found: [
      'page: view/ui.js imports dialogs/help.js from a higher layer',
      'page: import cycle among app/start.js, dialogs/help.js, view/ui.js',
    ],
  },
  {
    name: 'a back-end unit cycle through a .cpp',
    files: { 'backend/src/ssh/inbox.h': '#include "ssh/connection.h"' },
    found: ['back end: include cycle among backend/src/ssh/connection, backend/src/ssh/inbox'],
  },
  {
    name: 'a back-end include that goes up',
    files: { 'backend/src/platform/files.h': '#include "ssh/inbox.h"' },
    found: [
      'back end: backend/src/platform/files.h includes ssh/inbox.h, which is not below platform',
      'back end: include cycle among the folders platform, ssh',
    ],
  },
  {
    name: 'an include between folders of one layer',
    files: { 'backend/src/store/settings.cpp': '#include "ssh/connection.h"' },
    found: ['back end: backend/src/store/settings.cpp includes ssh/connection.h, which is not below store'],
  },
  {
    name: 'source files at and over the length limit',
    files: {
      'src/view/long.js': lines(600),
      'src/model/longer.js': lines(601),
      'backend/src/base/long.h': lines(600),
      'backend/tools/headless/longer.cpp': `${lines(600)}x;`,
      'backend/tests/ssh/long_test.cpp': lines(900),
    },
    found: [
      'src/model/longer.js has 601 lines, more than 600',
      'backend/tools/headless/longer.cpp has 601 lines, more than 600',
    ],
  },
];

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'velmora-layers-'));
  for (const [path, text] of Object.entries({ ...CLEAN, ...files })) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

for (const { name, files, found } of CASES) {
  test(`check-layers: ${name}`, () => {
    const root = tree(files);
    try {
      const run = spawnSync(process.execPath, [checker, '--root', root], { encoding: 'utf8' });
      const lines = run.stdout.trim().split('\n');
      assert.deepEqual(lines.slice(0, -1).sort(), [...found].sort(), run.stdout);
      assert.equal(run.status, found.length ? 1 : 0, run.stdout + run.stderr);
      assert.match(lines.at(-1), found.length ? /^check-layers: \d+ problems?$/ : /^check-layers: ok/);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}
