// What the browser tests and the benchmark share: building the page, finding
// Chromium and serving a folder.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ui = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const dist = join(ui, 'dist');
export const harnessDist = join(ui, 'dist-harness');

function newest(dir) {
  let t = 0;
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules' || name.startsWith('dist')) continue;
    const p = join(dir, name);
    const s = statSync(p);
    t = Math.max(t, s.isDirectory() ? newest(p) : s.mtimeMs);
  }
  return t;
}

export function build(out, args) {
  const index = join(out, 'index.html');
  const sources = Math.max(newest(join(ui, 'src')), newest(join(ui, 'tests', 'browser')),
                           statSync(join(ui, 'index.html')).mtimeMs);
  if (existsSync(index) && statSync(index).mtimeMs >= sources) return;
  const r = spawnSync(process.execPath, [join(ui, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--bypass-lock', ...args],
                      { cwd: ui, stdio: 'inherit' });
  if (r.status !== 0) {
    console.error('page build failed');
    process.exit(1);
  }
}

export function findChromium() {
  for (const name of ['ZENTA_CHROMIUM', 'CHROMIUM_PATH', 'CHROME_PATH']) {
    if (process.env[name]) return process.env[name];
  }
  for (const dir of (process.env.PATH ?? '').split(':')) {
    for (const exe of ['chromium', 'chromium-browser', 'google-chrome']) {
      const p = join(dir, exe);
      if (dir && existsSync(p)) return p;
    }
  }
  return '/usr/bin/chromium';
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };

export function serve(root) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(root, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

