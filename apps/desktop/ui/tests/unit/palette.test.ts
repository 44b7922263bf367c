// The command palette: how a query picks and orders items, the items each
// view offers, the selection as the results change, and the settings editor's
// snapshot, OK and Cancel.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../src/lib/i18n.svelte';
import { onKeyDown } from '../../src/lib/keys';
import { PageState } from '../../src/lib/page.svelte';
import { FIRST_ROWS } from '../../src/lib/page/palette.svelte';
import { keyCaps, matchItems } from '../../src/lib/palette';
import { settings } from '../../src/lib/settings.svelte';
import { toasts } from '../../src/lib/toast.svelte';
import { installHost, settle } from './fake-host';
import { fakeEnv, freshWorld, project, snapshot, task, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let env: ReturnType<typeof fakeEnv>;

const item = (label: string, hint = '', group = 'Tasks') => ({ label, hint, group });

describe('matching', () => {
  const items = [
    item('Renovar contrato', 'api · Codex'),
    item('Nova tela de pagamento', 'web · Claude Code'),
    item('Corrigir ação do botão', 'web · Codex · não iniciada'),
    item('Tela nova', 'web · Claude Code'),
    item('Pagamento', 'nova-loja · Claude Code'),
    item('Configurações', '', 'Ações'),
  ];
  const labels = (q: string) => matchItems(items, q).map((x) => x.label);

  it.each([
    ['no accents find a label written with them', 'acao', ['Corrigir ação do botão']],
    ['capitals with accents find it too', 'AÇÃO', ['Corrigir ação do botão']],
    ['prefix, then containment, then hint', 'nova', ['Nova tela de pagamento', 'Renovar contrato', 'Tela nova', 'Pagamento']],
    ['every word is required: one through the hint, one through the label', 'codex botao', ['Corrigir ação do botão']],
    ['a word through the group', 'acoes config', ['Configurações']],
    ['a word that matches nothing', 'nova xyz', []],
    ['blanks alone are no words: everything in order', '   ', items.map((x) => x.label)],
  ])('%s', (_name, q, want) => expect(labels(q)).toEqual(want));

  it('splits a shortcut into its key caps', () => {
    expect(keyCaps('Ctrl+Shift+N')).toEqual(['Ctrl', 'Shift', 'N']);
    expect(keyCaps('Ctrl+,')).toEqual(['Ctrl', ',']);
  });
});

const state = () => snapshot({
  projects: [project('p1'), project('wsl', true, { name: 'Loja', location: { kind: 'wsl', distro: 'Ubuntu', path: '/src' } as any })],
  tasks: [task('a1', 'p1', { title: 'Ação de pagamento' }), task('b1', 'wsl', { agent: 'codex' }),
          task('d1', 'p1', { draft: { branch: null, existing_branch: false, install_deps: false }, column: 'backlog' })],
  statuses: { a1: 'working' },
});

beforeEach(() => {
  ({ fake, env } = freshWorld({ get_state: () => state(), voice_state: () => ({ model: null, size_mb: 0, cpu_ok: true }) }));
});
afterEach(() => vi.useRealTimers());

async function started() {
  const { page } = await startedPage(env);
  fake.calls.length = 0;
  return page;
}
const actions = (page: PageState) => page.palette.items.filter((x) => x.group === 'Actions').map((x) => x.label);

describe('items', () => {
  it('lists tasks with their hints and dots, then actions, then a new task per project', async () => {
    const page = await started();
    const tasks = page.palette.items.filter((x) => x.group === 'Tasks');
    expect(tasks.map((x) => [x.label, x.hint, x.dot])).toEqual([
      ['Ação de pagamento', 'p1 · Claude Code · working', 'working'],
      ['Task d1', 'p1 · Claude Code · not started', 'idle'],
      ['Task b1', 'Loja · Codex · idle', 'idle'],
    ]);
    expect(page.palette.items.filter((x) => x.group === 'Projects').map((x) => [x.label, x.hint]))
      .toEqual([['New task in p1', 'Linux'], ['New task in Loja', 'WSL · Ubuntu']]);
  });

  it.each([
    ['tabs without an active tab', 'tabs', false,
      ['New task', 'New terminal', 'New note', 'Add project', 'Switch to lanes', 'Switch to canvas', 'Hide sidebar', 'Show task panel',
        'Settings', 'Check for updates']],
    ['tabs with an active tab', 'tabs', true,
      ['New task', 'New terminal', 'New note', 'Add project', 'Switch to lanes', 'Switch to canvas', 'Hide sidebar', 'Show task panel',
        'Split view', 'Settings', 'Check for updates']],
    ['lanes with a project', 'lanes', false,
      ['New task', 'Add project', 'Switch to tabs', 'Switch to canvas', 'Jot down a task', 'Edit columns', 'Settings',
        'Check for updates']],
    ['canvas', 'canvas', false,
      ['New task', 'New terminal', 'New note', 'Add project', 'Switch to tabs', 'Switch to lanes', 'Hide sidebar', 'Show task panel',
        'New canvas note', 'New preview', 'Show all', 'Zoom to 100%', 'Arrange cards', 'Settings', 'Check for updates']],
  ])('actions in %s', async (_name, mode, withTab, want) => {
    const page = await started();
    page.layout.setPanelOpen(false);
    if (withTab) page.panes.newTerminal();
    page.views.switchView(mode as any);
    expect(actions(page)).toEqual(want);
  });

  it('offers no column editor in the lanes view without a project', async () => {
    fake.answers.get_state = () => snapshot({ projects: [], tasks: [] });
    const page = await started();
    page.views.switchView('lanes');
    expect(actions(page)).not.toContain('Edit columns');
    expect(actions(page)).toContain('Jot down a task');
  });

  it('follows the language', async () => {
    const page = await started();
    i18n.lang = 'pt';
    expect(page.palette.items.find((x) => x.key === 'action:settings')!.label).toBe('Configurações');
  });
});

describe('selection and choosing', () => {
  it('wraps at both ends, resets with the query, and runs the chosen item after closing', async () => {
    const page = await started();
    page.palette.open();
    const n = page.palette.results.length;
    page.palette.move(-1);
    expect(page.palette.selected).toBe(n - 1);
    page.palette.move(1);
    expect(page.palette.selected).toBe(0);
    page.palette.move(1);
    page.palette.setQuery('acao');
    expect(page.palette.selected).toBe(0);
    expect(page.palette.selectedItem!.label).toBe('Ação de pagamento');
    page.palette.choose();
    expect(page.dialogs.palette).toBe(false);
    expect(page.panes.list.map((p) => p.taskId)).toEqual(['a1']);
  });

  it('opens a draft in the start dialog, and a task in the lanes view in its drawer', async () => {
    const page = await started();
    page.palette.choose(page.palette.items.find((x) => x.key === 'task:d1'));
    expect(page.dialogs.newTask).toMatchObject({ variant: 'start', draft: { id: 'd1' } });
    page.dialogs.closeNewTask();
    page.views.switchView('lanes');
    page.palette.choose(page.palette.items.find((x) => x.key === 'task:b1'));
    expect(page.views.lanesProjectId).toBe('wsl');
    expect(page.views.drawerOpen).toBe(true);
  });

  it('stays inside the results when they shrink while open, and Enter on nothing does nothing', async () => {
    const page = await started();
    page.palette.open();
    page.palette.setQuery('task');
    page.palette.move(-1);
    const n = page.palette.results.length;
    expect(page.palette.selected).toBe(n - 1);
    page.core.forgetTasks(new Set(['b1']));
    expect(page.palette.results).toHaveLength(n - 1);
    expect(page.palette.selectedItem!.key).toBe(page.palette.results[n - 2].key);
    page.palette.setQuery('nothing at all');
    expect(page.palette.selectedItem).toBeUndefined();
    page.palette.move(1);
    page.palette.choose();
    expect(page.dialogs.palette).toBe(true);
  });

  it('draws the first rows, more as it is scrolled and always down to the selected row', async () => {
    const page = await started();
    page.core.apply(snapshot({ tasks: Array.from({ length: 3 * FIRST_ROWS }, (_, i) => task(`m${i}`, 'p1')) }));
    page.palette.open();
    const rows = () => page.palette.rows.map((x) => x.key);
    expect(rows()).toEqual(page.palette.results.slice(0, FIRST_ROWS).map((x) => x.key));
    page.palette.showMore();
    expect(rows()).toHaveLength(2 * FIRST_ROWS);
    page.palette.setQuery('task m');
    expect(rows()).toHaveLength(FIRST_ROWS);
    page.palette.move(-1);
    expect(rows().at(-1)).toBe(page.palette.selectedItem!.key);
    expect(rows()).toHaveLength(3 * FIRST_ROWS);
    page.palette.showMore();
    expect(rows()).toHaveLength(3 * FIRST_ROWS);
  });

  it('reopens with an empty query; Ctrl+K closes it from inside a dialog', async () => {
    const page = await started();
    page.palette.open();
    page.palette.setQuery('x');
    env.dialog = true;
    const key = (init: Partial<KeyboardEvent>) => onKeyDown(page, {
      code: '', shiftKey: false, altKey: false, metaKey: false, repeat: false, target: null,
      preventDefault() {}, stopPropagation() {}, ...init,
    } as unknown as KeyboardEvent);
    expect(key({ key: 'k', ctrlKey: true })).toBe(true);
    expect(page.dialogs.palette).toBe(false);
    env.dialog = false;
    expect(key({ key: 'K', ctrlKey: true, shiftKey: true })).toBe(true);
    expect(page.dialogs.palette).toBe(true);
    expect(page.palette.query).toBe('');
  });

  it('check for updates opens the settings with a check under way, also with automatic updates off', async () => {
    settings.auto_update = false;
    let answer!: (v: unknown) => void;
    fake.answers.update_check = () => new Promise((r) => { answer = r; });
    const page = await started();
    page.palette.choose(page.palette.items.find((x) => x.key === 'action:check-updates'));
    expect(page.dialogs.settings).toBe(true);
    expect(page.updates.phase).toBe('checking');
    answer(null);
    await settle();
    expect(page.updates.phase).toBe('uptodate');
  });
});

describe('settings editor', () => {
  it('applies every change at once, and Cancel puts the snapshot back, telling the core only the language', async () => {
    const page = await started();
    settings.language = 'pt';
    page.dialogs.openSettings();
    const ed = page.settingsEditor;
    ed.set('language', 'en');
    ed.set('term_font_size', 17);
    ed.set('agent_hooks', false);
    expect([i18n.lang, settings.term_font_size, settings.agent_hooks]).toEqual(['en', 17, false]);
    ed.cancel();
    expect([i18n.lang, settings.language, settings.term_font_size, settings.agent_hooks]).toEqual(['pt', 'pt', 13, true]);
    expect(page.dialogs.settings).toBe(false);
    expect(new Set(fake.names())).toEqual(new Set(['voice_state', 'set_language']));
  });

  it.each([
    ['on to off removes the hooks', true, false, true],
    ['off to on does not', false, true, false],
    ['off stays off', false, false, false],
    ['on stays on', true, true, false],
  ])('OK: %s', async (_name, before, after, removes) => {
    settings.agent_hooks = before;
    const page = await started();
    page.dialogs.openSettings();
    page.settingsEditor.set('agent_hooks', after);
    page.settingsEditor.set('term_font_size', 15);
    await page.settingsEditor.ok();
    const sent = fake.calls.filter((c) => c.name === 'save_settings' || c.name === 'agent_hooks_remove');
    expect(sent.map((c) => c.name)).toEqual(removes ? ['save_settings', 'agent_hooks_remove'] : ['save_settings']);
    expect(Object.keys(sent[0].args.settings)).toHaveLength(10);
    expect(sent[0].args.settings.term_font_size).toBe(15);
    expect(page.dialogs.settings).toBe(false);
    expect(toasts.current).toMatchObject({ text: 'Settings saved.', bad: false });
  });

  it('a failed save keeps the dialog open with the values applied', async () => {
    fake.answers.save_settings = () => { throw 'disco cheio'; };
    const page = await started();
    page.dialogs.openSettings();
    page.settingsEditor.set('ui_font', 'system');
    await page.settingsEditor.ok();
    expect(page.dialogs.settings).toBe(true);
    expect(settings.ui_font).toBe('system');
    expect(toasts.current).toMatchObject({ text: 'disco cheio', bad: true });
    page.settingsEditor.cancel();
    expect(settings.ui_font).toBe('Inter');
  });

  it('after a saved record whose hooks removal failed, Cancel shows what was saved and the next OK removes again', async () => {
    fake.answers.agent_hooks_remove = () => { throw 'sem acesso a ~/.claude'; };
    const page = await started();
    page.dialogs.openSettings();
    const ed = page.settingsEditor;
    ed.set('agent_hooks', false);
    ed.set('claude_usage', false);
    await ed.ok();
    expect(page.dialogs.settings).toBe(true);
    expect(toasts.current).toMatchObject({ text: 'sem acesso a ~/.claude', bad: true });
    fake.answers.agent_hooks_remove = () => null;
    await ed.ok();
    expect(fake.names().filter((n) => n === 'agent_hooks_remove')).toHaveLength(2);
    expect(page.dialogs.settings).toBe(false);

    fake.answers.agent_hooks_remove = () => { throw 'again'; };
    settings.agent_hooks = true;
    page.dialogs.openSettings();
    ed.set('agent_hooks', false);
    ed.set('claude_usage', true);
    await ed.ok();
    ed.cancel();
    expect([settings.agent_hooks, settings.claude_usage]).toEqual([false, true]);
  });

  it('shows the speech model and removes it, keeping the row on a failure', async () => {
    fake.answers.voice_state = () => ({ model: 'light', size_mb: 59.7, cpu_ok: true });
    fake.answers.voice_remove = () => { throw 'ocupado'; };
    const page = await started();
    page.dialogs.openSettings();
    await settle();
    expect(page.settingsEditor.voice).toMatchObject({ model: 'light' });
    await page.settingsEditor.removeVoice();
    expect(page.settingsEditor.voice).not.toBeNull();
    fake.answers.voice_remove = () => null;
    await page.settingsEditor.removeVoice();
    expect(page.settingsEditor.voice).toBeNull();
    expect(toasts.current).toMatchObject({ text: 'Voice model removed.', bad: false });
    expect(page.dialogs.settings).toBe(true);
  });
});
