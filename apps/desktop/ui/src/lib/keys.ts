// The window's keyboard shortcuts: one handler on the window, in the capture
// phase, so that no element sees a key the page takes for itself.
import type { PageState } from './page.svelte';

function inTerminal(target: EventTarget | null): boolean {
  const el = target as Element | null;
  return !!el && typeof el.closest === 'function' && el.closest('.xterm, [data-terminal]') !== null;
}

function togglePalette(page: PageState): void {
  page.dialogs.palette = !page.dialogs.palette;
}

// Returns whether the key was taken (its default prevented, not passed on).
export function onKeyDown(page: PageState, e: KeyboardEvent): boolean {
  page.ctrlHeld = e.ctrlKey;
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
      page.dialogs.palette = false;
      return take();
    }
    return false;
  }

  if (key === 'Escape' && page.anyMenuOpen) {
    page.closeMenus();
    page.returnFocus();
    return take();
  }

  if (!ctrl || e.altKey) return false;
  const lanes = page.mode === 'lanes';
  const paneRoom = !lanes || page.drawerShowsTask;
  if (!e.shiftKey) {
    if (key === 'k') {
      if (term) return false;
      togglePalette(page);
      return take();
    }
    if (key === '0') {
      if (page.mode !== 'canvas') return false;
      page.showAll();
      return take();
    }
    if (key === ',') {
      page.dialogs.settings = true;
      return take();
    }
    return false;
  }
  // With Shift held the digit and punctuation keys change; letters go by key.
  switch (e.code === 'Space' ? ' ' : key) {
    case 'n':
      if (!page.dialogs.newTask) page.openNewTaskDialog(lanes ? page.lanesProject : page.currentProject);
      return take();
    case 't':
      if (paneRoom) page.newTerminal();
      return take();
    case 'm':
      if (paneRoom) page.newNote();
      return take();
    case 'w':
      if (!page.activePaneId || !paneRoom) return false;
      page.closePane(page.activePaneId);
      return take();
    case 'd':
      if (page.mode !== 'tabs') return false;
      page.splitToggle();
      return take();
    case ' ':
      if (e.repeat) return false;
      page.toggleVoice();
      return take();
    case 'l':
      page.cycleView();
      return take();
    case 'k':
      togglePalette(page);
      return take();
    case 'b':
      if (lanes) return false;
      page.setSidebarOpen(!page.sidebarOpen);
      return take();
    case 'j':
      if (lanes) page.setDrawerOpen(!page.lanesDrawerOpen);
      else page.setPanelOpen(!page.panelOpen);
      return take();
    default:
      return false;
  }
}

export function onKeyUp(page: PageState, e: KeyboardEvent): void {
  page.ctrlHeld = e.ctrlKey;
}
