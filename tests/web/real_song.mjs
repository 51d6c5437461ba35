// A real XM song for the browser test: the 32-channel song of one of
// Debian's game-music packages, which the native tests fetch into
// build/xm-songs; fetched the same way (apt-get download, dpkg-deb) into
// build-web/xm-songs when they have not. Null when it cannot be had
// (offline, no apt, or VEK_NO_NETWORK set).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const PACKAGE = 'criticalmass-data';
const SONG = 'usr/share/games/criticalmass/lg-criti.xm';

export function realSong(root) {
  for (const folder of ['build/xm-songs/files', 'build-web/xm-songs/files']) {
    const file = path.join(root, folder, SONG);
    if (fs.existsSync(file)) return file;
  }
  if (process.env.VEK_NO_NETWORK) return null;
  const home = path.join(root, 'build-web/xm-songs');
  const debs = path.join(home, 'debs');
  try {
    fs.mkdirSync(debs, { recursive: true });
    execFileSync('apt-get', ['download', '-q', '-o', 'Acquire::Retries=0', '-o', 'Acquire::http::Timeout=20', PACKAGE], {
      cwd: debs,
      stdio: 'ignore',
    });
    for (const deb of fs.readdirSync(debs).filter((n) => n.startsWith(`${PACKAGE}_`))) {
      execFileSync('dpkg-deb', ['-x', path.join(debs, deb), path.join(home, 'files')], { stdio: 'ignore' });
    }
  } catch {
    return null;
  }
  const file = path.join(home, 'files', SONG);
  return fs.existsSync(file) ? file : null;
}
