// Updates in the real program: the feed and the package come from a server
// on 127.0.0.1 (the test settings that --automation lets in), signed with a
// key pair minisign makes for this run. The card offers the update with its
// notes in the page's language; the install replaces the stand-in AppImage
// named by APPIMAGE and the program restarts into it, which records its
// start and arguments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, openWindow, picture, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const notes = '- Correções no terminal\n- Prévia mais rápida\n---\n- Terminal fixes\n- Faster preview';

let world, drv, s, server, appimage, pkg;
const hits = { feed: 0, pkg: 0 };
before(async () => {
  world = await startEnv();
  const keys = path.join(world.root, 'keys');
  fs.mkdirSync(keys);
  execFileSync('minisign', ['-G', '-W', '-p', path.join(keys, 'k.pub'), '-s', path.join(keys, 'k.key')], { stdio: 'ignore' });
  // The new "AppImage": it writes down how it was started, then ends.
  pkg = Buffer.from('#!/bin/sh\nprintf \'%s\\n\' "$0" "$@" > "$0.started"\n' + '#'.repeat(400000) + '\n');
  const pkgFile = path.join(keys, 'zenta.AppImage');
  fs.writeFileSync(pkgFile, pkg);
  execFileSync('minisign', ['-S', '-s', path.join(keys, 'k.key'), '-m', pkgFile], { stdio: 'ignore' });
  const signature = fs.readFileSync(pkgFile + '.minisig').toString('base64');
  const pubkey = fs.readFileSync(path.join(keys, 'k.pub')).toString('base64');

  server = http.createServer((req, res) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/updates/latest.json') {
      hits.feed++;
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end(JSON.stringify({
        version: '0.9.0', notes, pub_date: '2026-01-01T00:00:00Z',
        platforms: { 'linux-x86_64-appimage': { url: `${base}/zenta.AppImage`, signature } },
      }));
    }
    if (req.url === '/zenta.AppImage') {
      hits.pkg++;
      res.writeHead(200, { 'content-length': pkg.length });
      return res.end(pkg);
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));

  appimage = path.join(world.root, 'apps', 'Zenta.AppImage');
  fs.mkdirSync(path.dirname(appimage));
  fs.writeFileSync(appimage, '#!/bin/sh\necho the old one\n', { mode: 0o755 });
  drv = await startDriver(world, {
    APPIMAGE: appimage,
    ZENTA_UPDATE_FEED: `http://127.0.0.1:${server.address().port}/updates/latest.json`,
    ZENTA_UPDATE_PUBKEY: pubkey,
  });
  s = await openWindow(drv, zenta);
});
after(async () => {
  await s?.close();
  server?.close();
  await world?.close();
});

const card = () => s.run(() => {
  const c = document.querySelector('section.card[role="status"]');
  if (!c) return null;
  const r = c.getBoundingClientRect();
  return {
    title: c.querySelector('h2').textContent.trim(),
    label: document.getElementById(c.getAttribute('aria-labelledby'))?.textContent.trim(),
    current: c.querySelector('.current')?.textContent.trim(),
    notes: [...c.querySelectorAll('.notes li')].map((li) => li.textContent.trim()),
    buttons: [...c.querySelectorAll('footer button')].map((b) => b.textContent.trim()),
    inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
  };
});

test('the card offers the update in the page language, and the install restarts into the new AppImage', async () => {
  const shown = await until(card, 'the update card', 20000);
  assert.equal(shown.title, 'Zenta 0.9.0 is available');
  assert.equal(shown.label, shown.title);
  assert.equal(shown.current, 'You have 0.8.6');
  assert.deepEqual(shown.notes, ['Terminal fixes', 'Faster preview']);
  assert.deepEqual(shown.buttons, ['Later', 'Update']);
  assert.ok(shown.inside, 'the card lies inside the window');
  await new Promise((r) => setTimeout(r, 400));  // after its slide-in
  await picture(s, 'update-card-1440.png');
  await s.setRect({ width: 960, height: 600 });
  assert.ok((await card()).inside, 'the card lies inside the small window');
  await picture(s, 'update-card-960.png');

  // In Portuguese the Portuguese notes.
  await s.run(async () => {
    const h = window.__zentaHost;
    const st = await h.invoke('get_state', {});
    await h.invoke('save_settings', { settings: { ...st.settings, language: 'pt' } });
  });
  await s.refresh();
  const pt = await until(async () => { const c = await card(); return c?.title.includes('disponível') && c; }, 'the card in Portuguese', 20000);
  assert.deepEqual(pt.notes, ['Correções no terminal', 'Prévia mais rápida']);
  assert.equal(hits.pkg, 0);

  const started = appimage + '.started';
  // Clicked after the script returns: the install may restart the program
  // before the driver has its answer.
  await s.run(() => { const b = [...document.querySelectorAll('section.card footer button')].at(-1); setTimeout(() => b.click(), 50); });
  await until(() => fs.existsSync(started), 'the restart into the new AppImage', 30000);
  assert.equal(hits.pkg, 1);
  assert.ok(fs.readFileSync(appimage).equals(pkg), 'the AppImage is the package');
  assert.equal(fs.statSync(appimage).mode & 0o777, 0o755);
  const args = fs.readFileSync(started, 'utf8').trim().split('\n');
  assert.equal(args[0], appimage);
  assert.ok(args.includes('--automation'), args.join(' '));
  assert.deepEqual(fs.readdirSync(path.dirname(appimage)).sort(), ['Zenta.AppImage', 'Zenta.AppImage.started']);
});
