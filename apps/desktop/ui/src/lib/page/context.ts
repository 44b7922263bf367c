// How the regions of the window reach the page state: the root component calls
// `providePage` once, and every component below it calls `usePage()` and takes
// the pieces it needs, e.g. `const { core, panes } = usePage();`.
//
// A new region (the canvas, the board, notes...) adds its own piece:
//  1. a class in `lib/page/<region>.svelte.ts` that owns the region's state in
//     private `$state` fields behind getters, with methods for every change,
//     and a constructor taking the `PageState` to reach other pieces at call
//     time (not in the constructor: they may not exist yet);
//  2. a `readonly` field on `PageState` (lib/page.svelte.ts), made in its
//     constructor;
//  3. if it listens to the core's events or runs timers: a `subscribe()`
//     and/or `start()` returning the stop, listed in `PageState.start()`;
//  4. values computed from state as `$derived` in the piece, never an
//     `$effect` that writes state back; a component that measures something
//     passes the measure in through a method or a function binding.
import { getContext, setContext } from 'svelte';
import type { PageState } from '../page.svelte';

const KEY = Symbol('page');

export function providePage(page: PageState): void {
  setContext(KEY, page);
}

export function usePage(): PageState {
  return getContext<PageState>(KEY);
}
