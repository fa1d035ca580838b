// A real OpenSSH sshd on 127.0.0.1 for journeys, in a private mount namespace (sshd needs
// /run/sshd; root's password comes from a bind-mounted shadow copy; root's home is an empty
// tmpfs, or a folder the journey prepared). Its SFTP is sshd's own. Stopped by its own pid.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './app.js';

export const SSHD_PASSWORD = 'velmora-journey-pw';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function shadowCopy() {
  const hash = execFileSync('openssl', ['passwd', '-6', SSHD_PASSWORD], { encoding: 'utf8' }).trim();
  return readFileSync('/etc/shadow', 'utf8').split('\n')
    .map((line) => (line.startsWith('root:') ? `root:${hash}:${line.split(':').slice(2).join(':')}` : line)).join('\n');
}

function config(dir, port) {
  return [
    'ListenAddress 127.0.0.1', `Port ${port}`, `HostKey ${dir}/host_key`, 'PidFile none', 'StrictModes no',
    `AuthorizedKeysFile ${dir}/authorized_keys`, 'LogLevel VERBOSE', 'UsePAM yes', 'PermitRootLogin yes',
    'PasswordAuthentication yes', 'KbdInteractiveAuthentication yes', 'Subsystem sftp internal-sftp', '',
  ].join('\n');
}

// `home`: a folder shown to the server's root as its home (bound, so changes show on both sides).
export async function startSshd({ home = null } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-journey-sshd-'));
  const port = await freePort();
  writeFileSync(join(dir, 'shadow.test'), shadowCopy(), { mode: 0o600 });
  writeFileSync(join(dir, 'authorized_keys'), '');
  writeFileSync(join(dir, 'sshd_config'), config(dir, port));
  const log = join(dir, 'sshd.log');
  let child = null;

  const newHostKey = () => {
    rmSync(join(dir, 'host_key'), { force: true });
    rmSync(join(dir, 'host_key.pub'), { force: true });
    execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(dir, 'host_key')]);
  };
  const start = async () => {
    rmSync(log, { force: true });
    const rootHome = home ? `mount --bind '${home}' /root` : 'mount -t tmpfs tmpfs /root';
    const script = `mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && ${rootHome} && `
      + `mount --bind '${dir}/shadow.test' /etc/shadow && exec /usr/sbin/sshd -D -E '${log}' -f '${dir}/sshd_config'`;
    child = spawn('unshare', ['-m', 'sh', '-c', script], { stdio: 'ignore' });
    await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes('Server listening on 127.0.0.1'),
      { timeout: 10000, what: 'sshd to listen' });
  };
  const stop = async () => {
    if (!child || child.exitCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await ended;
  };

  newHostKey();
  await start();
  return {
    port,
    hostPort: `127.0.0.1:${port}`,
    fingerprint: () => execFileSync('ssh-keygen', ['-lf', join(dir, 'host_key.pub')], { encoding: 'utf8' }).split(/\s+/)[1],
    async restartWithNewHostKey() {
      await stop();
      newHostKey();
      await start();
    },
    async remove() {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
