// The command palette: the items built from the page's state (every task, the
// actions that fit the current view, a new task per project), the query and
// the selected row. The items follow every change of state while the palette
// is open, so the selection is clamped to the results as they are now, not
// only reset when the query changes.
import { agentName } from '../agents';
import { locationLabel, taskTitle } from '../api';
import { t } from '../i18n.svelte';
import { matchSearchable, searchable, type PaletteItem } from '../palette';
import type { ViewMode } from '../storage';
import type { PageState } from '../page.svelte';

const TO_VIEW: Record<ViewMode, string> = { tabs: 'pal.toTabs', lanes: 'pal.toLanes', canvas: 'pal.toCanvas' };

// The list draws its first rows, more as it is scrolled down and always down
// to the selected row: a key typed over thousands of tasks then redraws a few
// dozen rows, not every match.
export const FIRST_ROWS = 50;

export class Palette {
  #query = $state('');
  #selected = $state(0);
  #drawn = $state(FIRST_ROWS);

  constructor(private page: PageState) {}

  get query(): string { return this.#query; }

  readonly items = $derived.by((): PaletteItem[] => [...this.#tasks(), ...this.#actions(), ...this.#projects()]);
  readonly #searchable = $derived(searchable(this.items));
  readonly results = $derived(matchSearchable(this.#searchable, this.#query));

  // Past the end after the results shrank, it stands on the last row.
  get selected(): number {
    return Math.max(0, Math.min(this.#selected, this.results.length - 1));
  }

  get selectedItem(): PaletteItem | undefined {
    return this.results[this.selected];
  }

  // The results the list draws.
  readonly rows = $derived(this.results.slice(0, Math.max(this.#drawn, this.selected + 1)));

  // The list was scrolled near its end.
  showMore(): void {
    if (this.#drawn < this.results.length) this.#drawn += FIRST_ROWS;
  }

  // Each opening starts with an empty query on the first row.
  open(): void {
    this.#query = '';
    this.#selected = 0;
    this.#drawn = FIRST_ROWS;
    this.page.dialogs.setPalette(true);
  }

  close(): void {
    this.page.dialogs.setPalette(false);
  }

  toggle(): void {
    if (this.page.dialogs.palette) this.close();
    else this.open();
  }

  setQuery(q: string): void {
    this.#query = q;
    this.#selected = 0;
    this.#drawn = FIRST_ROWS;
  }

  select(i: number): void {
    if (i >= 0 && i < this.results.length) this.#selected = i;
  }

  // Wraps at both ends; nothing to move on an empty list.
  move(by: 1 | -1): void {
    const n = this.results.length;
    if (n === 0) return;
    this.#selected = (this.selected + by + n) % n;
  }

  choose(item: PaletteItem | undefined = this.selectedItem): void {
    if (!item) return;
    this.close();
    item.run();
  }

  #tasks(): PaletteItem[] {
    const { core, panes, views } = this.page;
    const lanes = views.mode === 'lanes';
    const out: PaletteItem[] = [];
    for (const p of core.projects) {
      for (const task of core.tasksByProject[p.id] ?? []) {
        const status = core.status(task.id);
        const state = task.draft ? t('board.notStarted') : t(`status.${status}`);
        out.push({
          key: `task:${task.id}`, group: t('pal.tasks'), label: taskTitle(task),
          hint: `${p.name} · ${agentName(task.agent)} · ${state}`, dot: status,
          run: () => { if (lanes) views.openInLanes(task); else panes.openTask(task); },
        });
      }
    }
    return out;
  }

  #actions(): PaletteItem[] {
    const { canvas, dialogs, layout, panes, selection, views } = this.page;
    const mode = views.mode;
    const lanes = mode === 'lanes';
    const group = t('pal.actions');
    const out: PaletteItem[] = [];
    const add = (key: string, label: string, run: () => void, kbd?: string) => {
      out.push({ key: `action:${key}`, group, label, run, ...(kbd ? { kbd } : {}) });
    };
    add('new-task', t('side.newTask'), () => dialogs.openNewTask(lanes ? views.lanesProject : selection.project),
      'Ctrl+Shift+N');
    if (!lanes || views.drawerShowsTask) {
      add('new-terminal', t('pal.newTerminal'), () => panes.newTerminal(), 'Ctrl+Shift+T');
      add('new-note', t('pal.newNote'), () => { void this.page.notes.newNote(); }, 'Ctrl+Shift+M');
    }
    add('add-project', t('side.addProject'), () => dialogs.openAddProject());
    for (const v of views.offered) {
      if (v !== mode) add(`view:${v}`, t(TO_VIEW[v]), () => views.switchView(v));
    }
    if (lanes) {
      add('add-draft', t('board.addDraft'), () => dialogs.openNewTask(views.lanesProject, 'draft'));
      const shown = views.lanesProject;
      if (shown) add('edit-columns', t('board.editColumns'), () => dialogs.openColumns(shown.id));
    } else {
      add('sidebar', t(layout.sidebarOpen ? 'side.hide' : 'side.show'),
        () => layout.setSidebarOpen(!layout.sidebarOpen), 'Ctrl+Shift+B');
      add('panel', t(layout.panelOpen ? 'panel.hide' : 'panel.show'),
        () => layout.setPanelOpen(!layout.panelOpen), 'Ctrl+Shift+J');
    }
    if (mode === 'tabs' && panes.activeId) {
      add('split', t(panes.splitPair ? 'tabs.unsplit' : 'tabs.split'), () => panes.splitToggle(), 'Ctrl+Shift+D');
    }
    if (mode === 'canvas') {
      add('canvas-note', t('cv.newNote'), () => { canvas.newNote(); });
      add('canvas-preview', t('cv.newPreview'), () => { this.page.previews.newPreview(); });
      add('show-all', t('cv.showAll'), () => canvas.showAll(), 'Ctrl+0');
      add('zoom-100', t('cv.zoom100'), () => canvas.zoomTo(1));
      add('arrange', t('cv.arrange'), () => canvas.arrange());
    }
    add('settings', t('side.settings'), () => dialogs.openSettings(), 'Ctrl+,');
    add('check-updates', t('pal.checkUpdates'), () => {
      dialogs.openSettings();
      void this.page.updates.check(true);
    });
    return out;
  }

  #projects(): PaletteItem[] {
    const group = t('pal.projects');
    return this.page.core.projects.map((p) => ({
      key: `project:${p.id}`, group, label: t('pal.newTaskIn', { name: p.name }), hint: locationLabel(p.location),
      run: () => this.page.dialogs.openNewTask(p),
    }));
  }
}
