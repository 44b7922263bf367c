// The page's one tooltip: `use:tooltip={text}` on any element. It shows 450 ms
// after the pointer enters, centred under the element (above it when there is
// no room below), kept 8 px inside the window.

export const SHOW_DELAY_MS = 450;

// The usual tooltip text of a control with a shortcut: "Hide sidebar · Ctrl+Shift+B".
export function withShortcut(label: string, keys: string): string {
  return `${label} · ${keys}`;
}
const MARGIN = 8;

let tip: HTMLDivElement | null = null;
let pending: ReturnType<typeof setTimeout> | undefined;
let owner: HTMLElement | null = null;

function element(): HTMLDivElement {
  if (!tip || !tip.isConnected) {
    tip = document.createElement('div');
    tip.className = 'zenta-tip';
    tip.setAttribute('role', 'tooltip');
    document.body.appendChild(tip);
  }
  return tip;
}

function hide(): void {
  clearTimeout(pending);
  pending = undefined;
  tip?.classList.remove('on');
  owner = null;
}

// Where the tooltip goes for an anchor rectangle, in window coordinates.
export function placeTip(anchor: { left: number; top: number; width: number; bottom: number },
                         tipW: number, tipH: number, winW: number, winH: number): { left: number; top: number } {
  const centred = anchor.left + anchor.width / 2 - tipW / 2;
  const left = Math.max(MARGIN, Math.min(centred, winW - MARGIN - tipW));
  const below = anchor.bottom + MARGIN;
  const top = below + tipH < winH ? below : anchor.top - MARGIN - tipH;
  return { left, top };
}

function show(node: HTMLElement, text: string): void {
  const el = element();
  el.textContent = text;
  const r = node.getBoundingClientRect();
  const pos = placeTip(r, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight);
  el.style.left = `${Math.round(pos.left)}px`;
  el.style.top = `${Math.round(pos.top)}px`;
  el.classList.add('on');
  owner = node;
}

export function tooltip(node: HTMLElement, initial: string) {
  let text = initial;
  if (!node.hasAttribute('aria-label') && text) node.setAttribute('aria-label', text);

  const enter = () => {
    clearTimeout(pending);
    pending = setTimeout(() => {
      pending = undefined;
      if (text) show(node, text);
    }, SHOW_DELAY_MS);
  };
  node.addEventListener('pointerenter', enter);
  node.addEventListener('pointerleave', hide);
  node.addEventListener('pointerdown', hide);

  return {
    update(next: string) {
      text = next;
    },
    destroy() {
      node.removeEventListener('pointerenter', enter);
      node.removeEventListener('pointerleave', hide);
      node.removeEventListener('pointerdown', hide);
      hide();
    },
  };
}
