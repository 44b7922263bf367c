// The window's layout: the sidebar and panel, their widths, the split ratio,
// each kept in its own local-storage key; and where the panes sit on the
// stage, as the view that shows them says.
import {
  KEYS, boundSideW, parseDrawerW, parseOpen, parseSideW, parseSplit,
} from '../storage';
import { Persisted } from './persisted.svelte';
import type { PageState } from '../page.svelte';

// Insets from the top and bottom of the stage, and a width from its right
// edge (null: all of it).
export interface PaneArea { top: number; bottom: number; width: number | null }

const WHOLE_STAGE = (): PaneArea => ({ top: 0, bottom: 0, width: null });
const openText = (open: boolean) => (open ? 'open' : 'closed');

// The lanes drawer keeps at least 320 px and leaves the board 380 px.
export function boundDrawerW(w: number, windowWidth: number): number {
  return Math.round(Math.max(320, Math.min(windowWidth - 380, w)));
}

export class Layout {
  readonly #sidebar = new Persisted(KEYS.sidebar, parseOpen, openText);
  readonly #panel = new Persisted(KEYS.panel, parseOpen, openText);
  readonly #sideW: Persisted<number>;
  readonly #split = new Persisted(KEYS.split, parseSplit);
  readonly #drawerW = new Persisted(KEYS.drawerW, parseDrawerW);
  #area = $state<() => PaneArea>(WHOLE_STAGE);
  #stageWidth = $state(0);

  constructor(private page: PageState) {
    this.#sideW = new Persisted(KEYS.sideW, (v) => parseSideW(v, page.env.windowWidth()));
  }

  get sidebarOpen(): boolean { return this.#sidebar.value; }
  get panelOpen(): boolean { return this.#panel.value; }
  get sideW(): number { return this.#sideW.value; }
  get split(): number { return this.#split.value; }
  get drawerW(): number { return this.#drawerW.value; }
  get paneArea(): PaneArea { return this.#area(); }
  get stageWidth(): number { return this.#stageWidth; }

  setSidebarOpen(open: boolean): void {
    this.#sidebar.set(open);
  }

  setPanelOpen(open: boolean): void {
    const views = this.page.views;
    const shown = views.panelShown;
    this.page.menus.close('more');
    this.#panel.set(open);
    if (views.panelShown !== shown) this.page.changes.follow();
  }

  // `store` is false while a drag is under way: only its end is remembered.
  setSideW(w: number, store: boolean): void {
    this.#sideW.set(boundSideW(w, this.page.env.windowWidth()), store);
  }

  setSplit(r: number, store: boolean): void {
    this.#split.set(r, store);
  }

  setDrawerW(w: number, store: boolean): void {
    this.#drawerW.set(w, store);
  }

  setStageWidth(w: number): void {
    this.#stageWidth = w;
  }

  // The view that shows the panes says where they sit, as a value derived
  // from its own measures; returns the undo for the view's teardown.
  placePanes(area: () => PaneArea): () => void {
    this.#area = area;
    return () => {
      if (this.#area === area) this.#area = WHOLE_STAGE;
    };
  }
}
