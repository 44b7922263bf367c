// The page's state, in pieces: each piece is a small class in page/ that owns
// one concern, keeps its fields private behind getters, and reaches the other
// pieces through the page it is given. The root component makes one
// `PageState`, calls `start()` when mounted and the returned stop function when
// torn down; regions reach the pieces through `usePage()` (page/context.ts).
import { api, hasGitWork, type Unlisten } from './api';
import { fetchLater } from './later.svelte';
import { t } from './i18n.svelte';
import { errorToast } from './toast.svelte';
import { Board } from './page/board.svelte';
import { Canvas } from './page/canvas.svelte';
import { Changes } from './page/changes.svelte';
import { Checks } from './page/checks.svelte';
import { Core } from './page/core.svelte';
import { Delivery } from './page/delivery.svelte';
import { Dialogs } from './page/dialogs.svelte';
import { browserEnv, type PageEnv } from './page/env';
import { Frame } from './page/frame.svelte';
import { Layout } from './page/layout.svelte';
import { Menus } from './page/menus.svelte';
import { Meters } from './page/meters.svelte';
import { Palette } from './page/palette.svelte';
import { Notes } from './page/notes.svelte';
import { Panel } from './page/panel.svelte';
import { Panes } from './page/panes.svelte';
import { Previews } from './page/previews.svelte';
import { Rename } from './page/renaming.svelte';
import { Selection } from './page/selection.svelte';
import { SettingsEditor } from './page/settingsEditor.svelte';
import { SideList } from './page/sidebar.svelte';
import { TaskActions } from './page/tasks.svelte';
import { Updates } from './page/updates.svelte';
import { Views } from './page/views.svelte';
import { Voice } from './page/voice.svelte';

export type { PageEnv } from './page/env';
export type { Tab } from './page/panes.svelte';

export class PageState {
  readonly env: PageEnv;
  readonly core: Core;
  readonly selection: Selection;
  readonly panes: Panes;
  readonly layout: Layout;
  readonly views: Views;
  readonly sidebar: SideList;
  readonly menus: Menus;
  readonly dialogs: Dialogs;
  readonly renaming: Rename;
  readonly changes: Changes;
  readonly panel: Panel;
  readonly delivery: Delivery;
  readonly checks: Checks;
  readonly tasks: TaskActions;
  readonly meters: Meters;
  readonly frame: Frame;
  readonly notes: Notes;
  readonly board: Board;
  readonly canvas: Canvas;
  readonly previews: Previews;
  readonly voice: Voice;
  readonly settingsEditor: SettingsEditor;
  readonly palette: Palette;
  readonly updates: Updates;

  constructor(env: PageEnv = browserEnv) {
    this.env = env;
    this.core = new Core(this);
    this.selection = new Selection(this);
    this.panes = new Panes(this);
    this.layout = new Layout(this);
    this.views = new Views(this);
    this.sidebar = new SideList(this);
    this.menus = new Menus(this);
    this.dialogs = new Dialogs(this);
    this.renaming = new Rename(this);
    this.changes = new Changes(this);
    this.panel = new Panel(this);
    this.delivery = new Delivery(this);
    this.checks = new Checks(this);
    this.tasks = new TaskActions(this);
    this.meters = new Meters(this);
    this.frame = new Frame(this);
    this.notes = new Notes(this);
    this.board = new Board(this);
    this.canvas = new Canvas(this);
    this.previews = new Previews(this);
    this.voice = new Voice(this);
    this.settingsEditor = new SettingsEditor(this);
    this.palette = new Palette(this);
    this.updates = new Updates(this);
    this.core.applyArrived();
  }

  start(): () => void {
    const stops: (() => void)[] = [];
    let stopped = false;

    stops.push(this.updates.start());

    api.crashReport().then((text) => {
      if (!stopped && typeof text === 'string' && text) errorToast(t('crash.last', { e: text }));
    }, () => {});

    this.core.load().then((ok) => {
      // What the first screen does not show is fetched once its frame is up.
      this.env.nextFrame(() => setTimeout(fetchLater));
      if (!ok || stopped) return;
      for (const p of this.core.projects) if (hasGitWork(p)) this.checks.baseCheck(p.id, true);
      // A page that opens on the lanes view has just got its board's project.
      this.views.requestPrStates();
      void this.notes.restore();
    });

    api.stateSetAside().then((copy) => {
      if (!stopped && typeof copy === 'string' && copy) errorToast(t('state.setAside', { where: copy }));
    }, () => {});

    const subscriptions: Promise<Unlisten>[] = [
      ...this.core.subscribe(), ...this.panes.subscribe(), ...this.frame.subscribe(), ...this.canvas.subscribe(),
    ];
    for (const s of subscriptions) {
      s.then((off) => { if (stopped) off(); else stops.push(off); });
    }

    stops.push(this.meters.start(), this.changes.start(), this.frame.start(), this.notes.start());
    stops.push(() => this.sidebar.stop(), () => this.views.stop(), () => this.canvas.stop(), () => this.previews.stop(), () => this.voice.stop());

    return () => {
      stopped = true;
      for (const stop of stops.splice(0)) stop();
    };
  }
}
