// A drag with the primary button: `move` gets every pointer position (and the
// event, for its modifier keys) until the button is released, the pointer
// cancelled or the window loses focus; then `end`.
export function drag(e: PointerEvent, move: (x: number, y: number, ev: PointerEvent) => void, end: () => void): void {
  if (e.button !== 0) return;
  e.preventDefault();
  const el = e.currentTarget as Element | null;
  try {
    el?.setPointerCapture?.(e.pointerId);
  } catch {
    // Capture is a nicety; the window listeners below still follow the pointer.
  }
  const onMove = (ev: PointerEvent) => move(ev.clientX, ev.clientY, ev);
  const stop = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', stop);
    window.removeEventListener('pointercancel', stop);
    window.removeEventListener('blur', stop);
    end();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', stop);
  window.addEventListener('pointercancel', stop);
  window.addEventListener('blur', stop);
}
