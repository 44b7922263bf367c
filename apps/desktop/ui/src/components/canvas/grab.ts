// A card's head or corner handle pressed with the primary button: the
// pointer's travel goes to the canvas's grab until the button is released.
import { drag } from '../../lib/drag';
import type { Canvas, Grab } from '../../lib/page/canvas.svelte';

export function follow(e: PointerEvent, grab: () => Grab | null): void {
  if (e.button !== 0) return;
  const g = grab();
  if (!g) return;
  const x0 = e.clientX;
  const y0 = e.clientY;
  drag(e, (x, y, ev) => g.to(x - x0, y - y0, ev.altKey), () => g.end());
}

// A card's head: dragging it moves the card and a double click maximises
// it, except from its controls (`controls`, a selector). Spread on the head.
export function headGrab(canvas: Canvas, id: string, controls = 'button') {
  const onControl = (e: Event) => (e.target as Element).closest(controls) !== null;
  return {
    onpointerdown: (e: PointerEvent) => { if (!onControl(e)) follow(e, () => canvas.grab(id, 'move')); },
    ondblclick: (e: MouseEvent) => { if (!onControl(e)) canvas.maximise(id); },
  };
}

// Where a card sits on the stage, in px, at a pan and zoom: those the canvas's
// layer is laid out at.
export function placeStyle(r: { x: number; y: number; w: number; h: number }, pan: { x: number; y: number },
                           zoom: number): { left: string; top: string; width: string; height: string } {
  return {
    left: `${pan.x + r.x * zoom}px`, top: `${pan.y + r.y * zoom}px`,
    width: `${r.w * zoom}px`, height: `${r.h * zoom}px`,
  };
}
