// A real X11 drag of files onto the program's window: a small GTK drag source (drag_source.py)
// offers the files, and xdotool carries them with the mouse.
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { xdotool } from './app.js';

const SOURCE_X = 1650;
const SOURCE_Y = 100;

function startDragSource(paths) {
  const child = spawn('/usr/bin/python3', [new URL('./drag_source.py', import.meta.url).pathname, SOURCE_X, SOURCE_Y, ...paths], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { if (String(chunk).includes('ready')) resolve(); });
    child.on('exit', (code) => reject(new Error(`the drag source ended with ${code}`)));
    setTimeout(() => reject(new Error('the drag source did not start')), 10000);
  });
  return { ready, stop: () => { try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ } } };
}

// Drags `paths` from the drag source to a point inside `window` (its xdotool geometry) and
// drops them there. The drag source stays until `stop` is called.
export async function dragFilesOnto(window, paths) {
  const source = startDragSource(paths);
  try {
    await source.ready;
  } catch (e) {
    source.stop();
    throw e;
  }
  xdotool('mousemove', '--sync', SOURCE_X + 100, SOURCE_Y + 50);
  xdotool('mousedown', 1);
  for (let step = 1; step <= 10; step++) {
    xdotool('mousemove', '--sync', SOURCE_X + 100 - step * 100, SOURCE_Y + 50 + step * 30);
    await sleep(50);
  }
  xdotool('mousemove', '--sync', window.x + 600, window.y + 400);
  await sleep(200);
  xdotool('mouseup', 1);
  return source;
}
