// Notes on the page: the editor's save chain and its stamps, the text edits
// of the editor, and note tabs (making, opening, renaming, restoring and the
// stored list), over a fake host that keeps notes the way the core does.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enterInList, link, linePrefix, wrap, type Edit } from '../../src/components/notes/editing';
import { Note, SAVE_DELAY_MS } from '../../src/components/notes/note.svelte';
import { i18n } from '../../src/lib/i18n.svelte';
import { PageState } from '../../src/lib/page.svelte';
import { clearToast, toasts } from '../../src/lib/toast.svelte';
import { installHost, installStorage } from './fake-host';
import { fakeEnv, project, snapshot, task, startedPage } from './fixtures';

// ---- text edits --------------------------------------------------------------------

const applied = (text: string, e: Edit | null) => (e ? text.slice(0, e.start) + e.text + text.slice(e.end) : null);

describe('Enter in a list', () => {
  const cases: [string, string, string | null][] = [
    ['continues a bullet', '- a|', '- a\n- |'],
    ['keeps indentation and spacing', '  *   a|', '  *   a\n  *   |'],
    ['numbers the next item with the same delimiter', '3) c|', '3) c\n4) |'],
    ['an item with a ticked box continues with an empty box', '- [x] done|', '- [x] done\n- [ ] |'],
    ['an item holding only its mark loses it', 'x\n- |', 'x\n|'],
    ['an empty box alone ends the list too', '1. [ ] |', '|'],
    ['text after the cursor keeps the item', '- |rest', '- \n- |rest'],
    ['a line that is no item is a plain Enter', 'plain|', null],
    ['a mark without a space is no item', '-a|', null],
  ];
  it.each(cases)('%s', (_, before, after) => {
    const at = before.indexOf('|');
    const text = before.replace('|', '');
    const e = enterInList(text, at);
    if (after === null) {
      expect(e).toBe(null);
      return;
    }
    const out = applied(text, e)!;
    const cursor = e!.text === '' ? e!.start : e!.start + e!.text.length;
    expect(out.slice(0, cursor) + '|' + out.slice(cursor)).toBe(after);
  });
});

describe('toolbar edits', () => {
  it.each([
    ['a heading on a plain line', 'one\ntwo', 5, '## ', 'one\n## two'],
    ['a heading off again', '## two', 2, '## ', 'two'],
    ['a list mark replaces a heading', '# t', 0, '- ', '- t'],
    ['a checklist item replaces a ticked one', '  - [x] t', 0, '- [ ] ', '- [ ] t'],
    ['a list item off again', '- t', 1, '- ', 't'],
  ])('%s', (_, text, at, prefix, want) => {
    expect(applied(text, linePrefix(text, at, prefix))).toBe(want);
  });

  it('wraps the selection or a placeholder, the inner text selected', () => {
    expect(wrap('a bc d', 2, 4, '**', 'bold')).toEqual({ start: 2, end: 4, text: '**bc**', select: [4, 6] });
    expect(wrap('ab', 1, 1, '*', 'italic')).toEqual({ start: 1, end: 1, text: '*italic*', select: [2, 8] });
  });

  it('makes a link with its address selected', () => {
    const e = link('see x', 4, 5, 'link text');
    const out = applied('see x', e)!;
    expect(out).toBe('see [x](https://)');
    expect(out.slice(...e.select!)).toBe('https://');
  });
});

// ---- a fake folder of notes -----------------------------------------------------

let fake: ReturnType<typeof installHost>;
let storage: ReturnType<typeof installStorage>;
// path -> text and stamp; stamps grow with every write.
let files: Map<string, { text: string; stamp: string }>;
let clock: number;
let fail: Record<string, unknown>;

const folderOf = (a: { projectId: string; taskId: string | null }) => (a.taskId ? `/w/${a.taskId}` : `/src/${a.projectId}`);
const pathOf = (a: { projectId: string; taskId: string | null; name: string }) => `${folderOf(a)}/${a.name}`;
const outsideWrite = (path: string, text: string) => files.set(path, { text, stamp: String(++clock) });

function notesHost() {
  const guard = (name: string) => { if (name in fail) throw fail[name]; };
  return {
    md_create: (a: any) => {
      guard('md_create');
      for (let n = 1; ; n++) {
        const name = n === 1 ? `${a.base}.md` : `${a.base}-${n}.md`;
        const path = pathOf({ ...a, name });
        if (!files.has(path)) {
          files.set(path, { text: '', stamp: String(++clock) });
          return { name, path };
        }
      }
    },
    md_list: (a: any) => {
      guard('md_list');
      const dir = folderOf(a) + '/';
      return [...files.keys()].filter((p) => p.startsWith(dir)).map((p) => ({ name: p.slice(dir.length), path: p }));
    },
    md_read: (a: any) => {
      guard('md_read');
      const f = files.get(pathOf(a));
      if (!f) throw 'MD_GONE';
      return { text: f.text, stamp: f.stamp };
    },
    md_write: (a: any) => {
      guard('md_write');
      const path = pathOf(a);
      const f = files.get(path);
      if (a.expected !== null && f && f.stamp !== a.expected) throw 'MD_CHANGED';
      files.set(path, { text: a.text, stamp: String(++clock) });
      return String(clock);
    },
    md_rename: (a: any) => {
      guard('md_rename');
      const from = pathOf({ ...a, name: a.from });
      const to = pathOf({ ...a, name: a.to });
      if (files.has(to)) throw 'MD_EXISTS';
      const f = files.get(from);
      if (!f) throw 'MD_IO';
      files.delete(from);
      files.set(to, f);
      return { name: a.to, path: to };
    },
    md_discard_if_empty: (a: any) => {
      if (files.get(pathOf(a))?.text === '') files.delete(pathOf(a));
      return null;
    },
  };
}

const writes = () => fake.calls.filter((c) => c.name === 'md_write').map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  files = new Map();
  clock = 100;
  fail = {};
  fake = installHost({
    get_state: () => snapshot({ projects: [project('p1'), project('p2')], tasks: [task('t1', 'p1'), task('b1', 'p2')] }),
    ...notesHost(),
  });
  storage = installStorage();
  clearToast();
  i18n.lang = 'en';
});
afterEach(() => vi.useRealTimers());

// ---- the editor's note ------------------------------------------------------------

async function loadedNote(text = 'start', name = 'n.md') {
  outsideWrite(`/src/p1/${name}`, text);
  const errors: unknown[] = [];
  let current = name;
  const note = new Note({ projectId: 'p1', taskId: null, name: () => current }, (e) => errors.push(e));
  await note.load();
  return { note, errors, rename: (n: string) => { current = n; } };
}

describe('the save chain', () => {
  it('typing never writes; a second after the last key the whole text goes once, with the stamp read', async () => {
    const { note } = await loadedNote();
    for (const text of ['s1', 's12', 's123']) {
      note.change(text);
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    }
    expect(writes()).toEqual([]);
    expect(note.phase).toBe('saving');
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toEqual([{ projectId: 'p1', taskId: null, name: 'n.md', text: 's123', expected: '101' }]);
    expect(note.phase).toBe('saved');
  });

  it('each queued write takes the stamp the write before it returned', async () => {
    const { note } = await loadedNote();
    note.change('a');
    const first = note.save();
    note.change('ab');
    const second = note.save();
    await first;
    await second;
    expect(writes().map((w) => [w.text, w.expected])).toEqual([['a', '101'], ['ab', '102']]);
    expect(note.phase).toBe('saved');
    expect(files.get('/src/p1/n.md')!.text).toBe('ab');
  });

  it('an outside change is a conflict: nothing is written until the user keeps theirs', async () => {
    const { note, errors } = await loadedNote();
    outsideWrite('/src/p1/n.md', 'theirs');
    note.change('mine');
    await note.save();
    expect(note.phase).toBe('conflict');
    note.change('mine, more');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(note.phase).toBe('conflict');
    expect(files.get('/src/p1/n.md')!.text).toBe('theirs');
    expect(writes().length).toBe(1);
    await note.keepMine();
    expect(writes().at(-1)).toMatchObject({ text: 'mine, more', expected: null });
    expect(files.get('/src/p1/n.md')!.text).toBe('mine, more');
    expect(note.phase).toBe('saved');
    expect(errors).toEqual([]);
  });

  it('reload after a conflict shows the file', async () => {
    const { note } = await loadedNote();
    outsideWrite('/src/p1/n.md', 'theirs');
    note.change('mine');
    await note.save();
    await note.reload(true);
    expect([note.text, note.phase, note.dirty]).toEqual(['theirs', 'saved', false]);
    note.change('theirs+');
    await note.save();
    expect(files.get('/src/p1/n.md')!.text).toBe('theirs+');
  });

  it('another failure is shown, and the text is written by the next save', async () => {
    const { note, errors } = await loadedNote();
    fail.md_write = 'MD_IO';
    note.change('x');
    await note.save();
    expect([note.phase, note.dirty, errors]).toEqual(['failed', true, ['MD_IO']]);
    delete fail.md_write;
    await note.save();
    expect([note.phase, files.get('/src/p1/n.md')!.text]).toEqual(['saved', 'x']);
  });

  it('a note that could not be read is never written', async () => {
    fail.md_read = 'MD_ENCODING';
    const errors: unknown[] = [];
    const note = new Note({ projectId: 'p1', taskId: null, name: () => 'bad.md' }, (e) => errors.push(e));
    await note.load();
    note.change('typed');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await note.save();
    expect([note.loaded, writes(), errors]).toEqual([false, [], ['MD_ENCODING']]);
  });

  it('saving waits while held and writes under the name it has then', async () => {
    const { note, rename } = await loadedNote();
    note.hold(true);
    note.change('during');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + 1000);
    expect(writes()).toEqual([]);
    rename('m.md');
    note.hold(false);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes()).toEqual([{ projectId: 'p1', taskId: null, name: 'm.md', text: 'during', expected: '101' }]);
  });
});

describe('reload on coming back', () => {
  it('shows an outside change when nothing is unsaved', async () => {
    const { note } = await loadedNote();
    outsideWrite('/src/p1/n.md', 'theirs');
    await note.reload();
    expect([note.text, note.phase]).toEqual(['theirs', 'saved']);
  });

  it('never replaces unsaved text or an edit made while the file was read', async () => {
    const { note } = await loadedNote();
    outsideWrite('/src/p1/n.md', 'theirs');
    note.change('mine');
    await note.reload();
    expect(note.text).toBe('mine');
    await note.keepMine();
    fake.answers.md_read = async (a: any) => {
      note.change('typed meanwhile');
      return notesHost().md_read(a);
    };
    await note.reload();
    expect(note.text).toBe('typed meanwhile');
  });
});

// ---- note tabs ----------------------------------------------------------------------

async function started(store: Record<string, string> = {}) {
  for (const [k, v] of Object.entries(store)) storage.data.set(k, v);
  const { page } = await startedPage(fakeEnv(), 30);
  return page;
}
const noteTabs = (page: PageState) => page.panes.list.filter((p) => p.kind === 'md').map((p) => p.md);
const stored = () => JSON.parse(storage.data.get('zenta.notes.v1') ?? 'null');

describe('note tabs', () => {
  it('a new note goes into the selected task\'s folder, else the project\'s', async () => {
    const page = await started();
    await page.notes.newNote();
    page.selection.select('t1');
    await page.notes.newNote();
    page.selection.select('b1');
    page.selection.showProject('p1');
    await page.notes.newNote();
    expect(noteTabs(page)).toEqual([
      { name: 'notes.md', path: '/src/p1/notes.md', fresh: true },
      { name: 'notes.md', path: '/w/t1/notes.md', fresh: true },
      { name: 'notes-2.md', path: '/src/p1/notes-2.md', fresh: true },
    ]);
    expect(page.panes.pane(page.panes.activeId)?.md?.path).toBe('/src/p1/notes-2.md');
  });

  it('opening a listed note that is open already activates its tab', async () => {
    outsideWrite('/src/p1/a.md', 'x');
    const page = await started();
    page.menus.openNewPane({ left: 100, bottom: 40 });
    await page.notes.listFolder();
    expect(page.menus.notes).toEqual([{ name: 'a.md', path: '/src/p1/a.md' }]);
    await page.notes.open(page.menus.notes![0]);
    expect(page.menus.newPane).toBe(null);
    await page.notes.newNote();
    await page.notes.open({ name: 'a.md', path: '/src/p1/a.md' });
    expect(noteTabs(page).map((n) => n!.name)).toEqual(['a.md', 'notes.md']);
    expect(page.panes.pane(page.panes.activeId)?.md?.name).toBe('a.md');
  });

  it('without a project the add project dialog opens; a failure is a toast', async () => {
    fake.answers.get_state = () => snapshot({ projects: [], tasks: [] });
    let page = await started();
    await page.notes.newNote();
    expect(page.dialogs.addProject).toBe(true);
    fake.answers.get_state = () => snapshot({ projects: [project('p1')], tasks: [] });
    page = await started();
    fail.md_create = 'MD_GONE';
    await page.notes.newNote();
    expect(toasts.current).toMatchObject({ text: 'The file or its folder is not there anymore.', bad: true });
    fail.md_list = 'MD_IO';
    page.menus.openNewPane({ left: 0, bottom: 0 });
    await page.notes.listFolder();
    expect([page.menus.newPane, toasts.current?.text]).toEqual([null, 'Could not read or save the file.']);
  });

  it('the new menu sits 6 px under its button, inside the window', async () => {
    const page = await started();
    page.menus.openNewPane({ left: 1300, bottom: 40 });
    expect(page.menus.newPane).toEqual({ top: 46, left: 1440 - 308 });
    page.menus.openNewPane({ left: 2, bottom: 40 });
    expect(page.menus.newPane).toEqual({ top: 46, left: 8 });
  });

  it('renaming saves first, holds saves meanwhile, and names the file Plan.md', async () => {
    const page = await started();
    await page.notes.newNote();
    const tab = page.panes.list[0];
    const order: string[] = [];
    page.notes.register(tab.id, {
      save: async () => { order.push('save'); },
      hold: (on) => { order.push(on ? 'hold' : 'release'); },
    });
    fake.answers.md_rename = (a: any) => { order.push('rename'); return notesHost().md_rename(a); };
    page.renaming.start('tab', tab.id);
    expect(page.renaming.current?.text).toBe('notes');
    page.renaming.setText(' Plan ');
    await page.renaming.commit();
    expect(order).toEqual(['save', 'hold', 'rename', 'release']);
    expect([tab.title, tab.md]).toEqual(['Plan.md', { name: 'Plan.md', path: '/src/p1/Plan.md', fresh: false }]);
  });

  it.each([
    ['the same name does nothing', 'Plan', null],
    ['an ending in any case is kept', 'Other.MD', 'Other.MD'],
    ['a taken name keeps the old one', 'taken', 'MD_EXISTS'],
  ])('renaming: %s', async (_, to, outcome) => {
    outsideWrite('/src/p1/Plan.md', 'x');
    outsideWrite('/src/p1/taken.md', 'y');
    const page = await started();
    await page.notes.open({ name: 'Plan.md', path: '/src/p1/Plan.md' });
    const tab = page.panes.list[0];
    await page.notes.rename(tab.id, to);
    const renames = fake.calls.filter((c) => c.name === 'md_rename');
    if (outcome === null) {
      expect(renames).toEqual([]);
    } else if (outcome === 'MD_EXISTS') {
      expect([tab.md!.name, toasts.current?.text]).toEqual(['Plan.md', 'A file with that name is already in this folder.']);
    } else {
      expect(tab.md!.name).toBe(outcome);
    }
  });

  it('restores the saved tabs: gone files dropped, unlisted folders kept for later, the active one activated', async () => {
    outsideWrite('/src/p1/a.md', '');
    outsideWrite('/src/p1/b.md', '');
    fake.answers.md_list = (a: any) => { if (a.taskId === 't1') throw 'MD_GONE'; return notesHost().md_list(a); };
    const saved = [
      { projectId: 'p1', taskId: null, name: 'a.md', path: '/src/p1/a.md', fresh: true, active: false },
      { projectId: 'p1', taskId: 't1', name: 'w.md', path: '/w/t1/w.md', fresh: false, active: true },
      { projectId: 'p1', taskId: null, name: 'gone.md', path: '/src/p1/gone.md', fresh: false, active: false },
      { projectId: 'p1', taskId: null, name: 'b.md', path: '/src/p1/b.md', fresh: false, active: true },
      { projectId: 'nope', taskId: null, name: 'x.md', path: '/src/nope/x.md', fresh: false, active: false },
      { projectId: 'p2', taskId: 't1', name: 'y.md', path: '/w/t1/y.md', fresh: false, active: false },
    ];
    const page = await started({ 'zenta.notes.v1': JSON.stringify(saved) });
    expect(noteTabs(page)).toEqual([
      { name: 'a.md', path: '/src/p1/a.md', fresh: true },
      { name: 'b.md', path: '/src/p1/b.md', fresh: false },
    ]);
    // One listing per folder.
    expect(fake.calls.filter((c) => c.name === 'md_list').map((c) => c.args)).toEqual([
      { projectId: 'p1', taskId: null }, { projectId: 'p1', taskId: 't1' },
    ]);
    expect(page.panes.pane(page.panes.activeId)?.md?.name).toBe('b.md');
    page.notes.store();
    expect(stored()).toEqual([
      { ...saved[0], active: false }, { ...saved[3], active: true }, { ...saved[1], active: false },
    ]);

    // The list follows the tabs.
    page.panes.close(page.panes.list[0].id);
    page.notes.store();
    expect(stored().map((n: { name: string }) => n.name)).toEqual(['b.md', 'w.md']);
  });

  it('a stored value that is no list counts as empty, and nothing is written before the restore', async () => {
    const page = await started({ 'zenta.notes.v1': '{"not":"a list"}' });
    expect(noteTabs(page)).toEqual([]);
    page.notes.store();
    expect(stored()).toEqual([]);
    fake.answers.get_state = () => { throw 'no state'; };
    storage.data.set('zenta.notes.v1', '[{"projectId":"p1"}]');
    (await started()).notes.store();
    expect(storage.data.get('zenta.notes.v1')).toBe('[{"projectId":"p1"}]');
  });

  it('the window waits for the editors\' saves, at most 2 s', async () => {
    const page = await started();
    await page.notes.newNote();
    let done = 0;
    page.notes.register('x', { save: () => new Promise((ok) => setTimeout(() => { done++; ok(); }, 500)), hold() {} });
    page.notes.register('y', { save: () => new Promise(() => {}), hold() {} });
    let closed = false;
    void page.frame.onCloseRequested().then(() => { closed = true; });
    await vi.advanceTimersByTimeAsync(1999);
    expect([done, closed]).toEqual([1, false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(closed).toBe(true);
  });
});
