// Notes in the real program: Ctrl+Shift+M makes a note in the project folder,
// typing reaches the file, a change made outside shows as a conflict and stays
// on disk until the user keeps their own text, and a box ticked in the preview
// writes "[x]" on its own line. Pictures of the window are kept under the
// build folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, gitRepo, openWindow, pageHelpers, picture, startDriver, startEnv, until } from '../e2e/harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');

describe('a note from the shortcut to its file', () => {
  let world, drv, s, folder;
  before(async () => {
    world = await startEnv();
    drv = await startDriver(world);
    s = await openWindow(drv, zenta);
    folder = path.join(world.dirs.home, 'site');
    gitRepo(folder, '# site\n');
    await s.run((p) => window.__zentaHost.invoke('add_project', { path: p, distro: null, mode: null }), folder);
    await s.refresh();
    await until(() => s.run(() => document.querySelector('.sidebar [data-project-id]') !== null), 'the project');
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  // A real click on the element, and keys pressed together.
  async function click(css) {
    const el = await s.send('POST', '/element', { using: 'css selector', value: css });
    await s.send('POST', `/element/${Object.values(el)[0]}/click`, {});
  }
  const { chord } = pageHelpers(() => s);
  const file = () => path.join(folder, 'notes.md');
  const onDisk = () => (fs.existsSync(file()) ? fs.readFileSync(file(), 'utf8') : null);
  const phase = () => s.run(() => document.querySelector('.pane:not(.hidden) .note .bar')?.textContent ?? '');

  test('Ctrl+Shift+M makes notes.md in the project folder, and typing reaches the file', async () => {
    await s.run(() => window.__zentaHost.invoke('set_language', { lang: 'en' }));
    await chord('\uE009', '\uE008', 'm');
    await until(() => onDisk() === '', 'an empty notes.md');
    await until(() => s.run(() => {
      const area = document.querySelector('.pane:not(.hidden) .note textarea');
      return area && !area.readOnly && document.activeElement === area;
    }), 'the note loaded and focused');
    assert.equal(await s.run(() => document.querySelector('.tab.active .name').textContent), 'notes.md');
    await s.typeKeys('# Plan\uE007- [ ] one\uE007two');
    await until(() => onDisk() === '# Plan\n- [ ] one\n- [ ] two', 'the typed text on disk');
    await until(async () => (await phase()).includes('Saved'), 'the note saved');
    await picture(s, 'note-edit.png');
  });

  test('a change made outside is a conflict and stays on disk until "Keep mine"', async () => {
    fs.writeFileSync(file(), 'outside\n');
    // A time of its own, whatever the file system's clock granularity.
    const later = new Date(Date.now() + 60000);
    fs.utimesSync(file(), later, later);
    await s.typeKeys('!');
    await until(async () => (await phase()).includes('Changed outside Zenta'), 'the conflict bar');
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(onDisk(), 'outside\n');
    await picture(s, 'note-conflict.png');
    await s.setRect({ width: 960, height: 600 });
    await picture(s, 'note-conflict-960.png');
    await s.setRect({ width: 1440, height: 900 });
    await click('.pane:not(.hidden) .note .bar .small:last-of-type');
    await until(() => onDisk() === '# Plan\n- [ ] one\n- [ ] two!', 'the editor text kept');
  });

  test('a box ticked in the preview writes "[x]" on its line only', async () => {
    await click('.pane:not(.hidden) .note .mode [role="tab"]:last-child');
    await until(() => s.run(() => document.querySelectorAll('.pane:not(.hidden) .preview input[type="checkbox"]').length === 2),
                'the preview with two boxes');
    await click('.pane:not(.hidden) .preview input[data-line="2"]');
    await until(() => onDisk() === '# Plan\n- [ ] one\n- [x] two!', 'the second box ticked on disk');
    assert.equal(await s.run(() => document.querySelector('.pane:not(.hidden) .preview input[data-line="2"]').checked), true);
    await picture(s, 'note-preview.png');
    await s.setRect({ width: 960, height: 600 });
    await picture(s, 'note-preview-960.png');
    await click('.pane:not(.hidden) .note .mode [role="tab"]:first-child');
    await picture(s, 'note-edit-960.png');
    await click('.strip .new');
    await picture(s, 'note-menu-960.png');
    // Split beside a terminal: the bar wraps in the narrow pane.
    await chord('\uE00C');
    await s.run(() => document.querySelector('.strip .split').click());
    await until(() => s.run(() => document.querySelectorAll('.pane:not(.hidden)').length === 2), 'the split');
    await picture(s, 'note-split-960.png');
  });
});
