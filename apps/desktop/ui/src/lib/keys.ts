// The window's keyboard shortcuts: one handler on the window, in the capture
// phase, so that no element sees a key the page takes for itself.
import type { PageState } from './page.svelte';

function inTerminal(target: EventTarget | null): boolean {
  const el = target as Element | null;
  return !!el && typeof el.closest === 'function' && el.closest('.xterm, [data-terminal]') !== null;
}

function togglePalette(page: PageState): void {
  page.dialogs.setPalette(!page.dialogs.palette);
}

// Returns whether the key was taken (its default prevented, not passed on).
export function onKeyDown(page: PageState, e: KeyboardEvent): boolean {
  page.frame.onKey(e);
  const take = () => {
    e.preventDefault();
    e.stopPropagation();
    return true;
  };
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const term = inTerminal(e.target);
  const ctrl = e.ctrlKey && !e.metaKey;

  // The keyboard never reloads the page; a terminal gets these keys as its own.
  if (key === 'F5' || (ctrl && !e.altKey && key === 'r')) return term ? false : take();

  if (page.env.dialogOpen()) {
    if (page.dialogs.palette && ctrl && !e.shiftKey && !e.altKey && key === 'k') {
      page.dialogs.setPalette(false);
      return take();
    }
    return false;
  }

  if (key === 'Escape' && page.menus.anyOpen) {
    page.menus.closeAll();
    page.panes.focusActive();
    return take();
  }

  if (!ctrl || e.altKey) return false;
  const { dialogs, layout, panes, views } = page;
  const lanes = views.mode === 'lanes';
  const paneRoom = !lanes || views.drawerShowsTask;
  if (!e.shiftKey) {
    if (key === 'k') {
      if (term) return false;
      togglePalette(page);
      return take();
    }
    if (key === '0') {
      if (views.mode !== 'canvas') return false;
      page.canvas.showAll();
      return take();
    }
    if (key === ',') {
      dialogs.openSettings();
      return take();
    }
    return false;
  }
  // With Shift held the digit and punctuation keys change; letters go by key.
  switch (e.code === 'Space' ? ' ' : key) {
    case 'n':
      if (!dialogs.newTask) dialogs.openNewTask(lanes ? views.lanesProject : page.selection.project);
      return take();
    case 't':
      if (paneRoom) panes.newTerminal();
      return take();
    case 'm':
      if (paneRoom) void page.notes.newNote();
      return take();
    case 'w':
      if (!panes.activeId || !paneRoom) return false;
      panes.close(panes.activeId);
      return take();
    case 'd':
      if (views.mode !== 'tabs') return false;
      panes.splitToggle();
      return take();
    // Voice input's key: taken here so that no terminal sees it.
    case ' ':
      if (e.repeat) return false;
      void page.voice.toggle();
      return take();
    case 'l':
      views.cycleView();
      return take();
    case 'k':
      togglePalette(page);
      return take();
    case 'b':
      if (lanes) return false;
      layout.setSidebarOpen(!layout.sidebarOpen);
      return take();
    case 'j':
      if (lanes) views.setDrawerOpen(!views.drawerOpen);
      else layout.setPanelOpen(!layout.panelOpen);
      return take();
    default:
      return false;
  }
}
