// A long list that draws its first rows asks for more while the user can
// still scroll a little: within this many pixels of its end.
const NEAR_END_PX = 600;

export function nearEnd(el: HTMLElement): boolean {
  return el.scrollTop + el.clientHeight > el.scrollHeight - NEAR_END_PX;
}
