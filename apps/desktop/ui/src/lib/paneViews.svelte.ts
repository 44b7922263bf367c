// What draws a pane's content: the terminal view and the note editor register
// themselves here, so the stage need not know them.
import type { Component } from 'svelte';
import type { Tab } from './page.svelte';

export interface PaneViewProps {
  tab: Tab;
  // On the stage now (a hidden pane keeps running).
  visible: boolean;
  // The active pane.
  focused: boolean;
}

export const paneViews = $state<{ terminal: Component<PaneViewProps> | null; note: Component<PaneViewProps> | null }>({
  terminal: null,
  note: null,
});
