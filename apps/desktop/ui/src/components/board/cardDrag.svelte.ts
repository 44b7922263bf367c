// Dragging a card to another column with the primary button. Nothing moves
// until the pointer has travelled 5 px; then a ghost follows the pointer (at
// most once a frame) and the column under it is marked. Releasing over a
// column asks for the move; a cancelled pointer or Escape ends without one.
// The click that follows a drag is not a click on the card.

export const DRAG_THRESHOLD_PX = 5;

export interface Ghost { title: string; width: number; left: number; top: number }

interface Press {
  taskId: string;
  title: string;
  pointerId: number;
  el: Element;
  x: number;
  y: number;
  // The grabbed point inside the card, and the card's width.
  dx: number;
  dy: number;
  width: number;
}

function columnAt(x: number, y: number): string | null {
  return document.elementFromPoint(x, y)?.closest('[data-column-id]')?.getAttribute('data-column-id') ?? null;
}

export class CardDrag {
  #press: Press | null = null;
  #dragging = $state(false);
  #taskId = $state<string | null>(null);
  #ghost = $state<Ghost | null>(null);
  #over = $state<string | null>(null);
  #point = { x: 0, y: 0 };
  #frame = 0;
  // The click after a drag is swallowed: until the next turn after a release,
  // or, after Escape, until the button is released.
  #swallow = false;
  #untilRelease = false;
  #listening: (() => void) | null = null;

  constructor(private drop: (taskId: string, columnId: string) => void) {}

  get dragging(): boolean { return this.#dragging; }
  get taskId(): string | null { return this.#taskId; }
  get ghost(): Ghost | null { return this.#ghost; }
  get over(): string | null { return this.#over; }

  press(e: PointerEvent, taskId: string, title: string): void {
    if (e.button !== 0 || this.#press) return;
    const el = e.currentTarget as Element;
    const box = el.getBoundingClientRect();
    this.#press = {
      taskId, title, pointerId: e.pointerId, el, x: e.clientX, y: e.clientY,
      dx: e.clientX - box.left, dy: e.clientY - box.top, width: box.width,
    };
    this.#listen();
  }

  // Whether a click on a card is the end of a drag rather than a click.
  swallows(): boolean {
    return this.#swallow;
  }

  stop(): void {
    this.#end();
    this.#listening?.();
    this.#listening = null;
  }

  #listen(): void {
    if (this.#listening) return;
    const move = (e: Event) => this.#move(e as PointerEvent);
    const up = (e: Event) => this.#up(e as PointerEvent);
    const cancel = (e: Event) => this.#cancel(e as PointerEvent);
    const key = (e: Event) => this.#key(e as KeyboardEvent);
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up, true);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('keydown', key, true);
    this.#listening = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up, true);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('keydown', key, true);
    };
  }

  #move(e: PointerEvent): void {
    const p = this.#press;
    if (!p || e.pointerId !== p.pointerId) return;
    this.#point = { x: e.clientX, y: e.clientY };
    if (!this.#dragging) {
      if (Math.abs(e.clientX - p.x) + Math.abs(e.clientY - p.y) < DRAG_THRESHOLD_PX) return;
      try {
        p.el.setPointerCapture(p.pointerId);
      } catch {
        // Without the capture the window still follows the pointer.
      }
      this.#dragging = true;
      this.#taskId = p.taskId;
      this.#apply();
      return;
    }
    if (!this.#frame) this.#frame = requestAnimationFrame(() => { this.#frame = 0; this.#apply(); });
  }

  #apply(): void {
    const p = this.#press;
    if (!p) return;
    const { x, y } = this.#point;
    this.#ghost = { title: p.title, width: p.width, left: x - p.dx, top: y - p.dy };
    this.#over = columnAt(x, y);
  }

  #up(e: PointerEvent): void {
    if (this.#untilRelease) {
      this.#untilRelease = false;
      this.#swallowThisTurn();
    }
    const p = this.#press;
    if (!p || e.pointerId !== p.pointerId) return;
    const dragged = this.#dragging;
    const target = dragged ? columnAt(e.clientX, e.clientY) : null;
    this.#end();
    if (!dragged) return;
    this.#swallowThisTurn();
    if (target) this.drop(p.taskId, target);
  }

  #cancel(e: PointerEvent): void {
    if (this.#press && e.pointerId === this.#press.pointerId) this.#end();
  }

  #key(e: KeyboardEvent): void {
    if (e.key !== 'Escape' || !this.#dragging) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    this.#end();
    this.#swallow = true;
    this.#untilRelease = true;
  }

  #swallowThisTurn(): void {
    this.#swallow = true;
    setTimeout(() => {
      if (!this.#untilRelease) this.#swallow = false;
    });
  }

  #end(): void {
    if (this.#frame) cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    const p = this.#press;
    // Once the drag is over, the release goes where the pointer is.
    try {
      if (p && p.el.hasPointerCapture?.(p.pointerId)) p.el.releasePointerCapture(p.pointerId);
    } catch {
      // The pointer is gone already.
    }
    this.#press = null;
    this.#dragging = false;
    this.#taskId = null;
    this.#ghost = null;
    this.#over = null;
  }
}
