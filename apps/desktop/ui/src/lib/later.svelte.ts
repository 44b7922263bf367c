// Regions the first screen never shows live in chunks of their own, so that
// the page's first script is only what that screen needs. Each is fetched the
// first time its `component` is asked for (it is null until then), and all of
// them once the first frame is up (`fetchLater`), so that opening one seldom
// waits for its fetch.
const all: Later<unknown>[] = [];

export class Later<C> {
  #component = $state.raw<C | null>(null);
  #loading: Promise<C> | null = null;

  constructor(private load: () => Promise<{ default: C }>) {
    all.push(this);
  }

  get component(): C | null {
    if (!this.#component) this.fetch().catch(() => {});
    return this.#component;
  }

  fetch(): Promise<C> {
    // A failed fetch is tried again the next time.
    this.#loading ??= this.load().then((m) => (this.#component = m.default), (e) => {
      this.#loading = null;
      throw e;
    });
    return this.#loading;
  }
}

export function fetchLater(): void {
  for (const l of all) l.fetch().catch(() => {});
}
