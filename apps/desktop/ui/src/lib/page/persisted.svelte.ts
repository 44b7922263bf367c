// One local-storage key as a reactive value: read and parsed once when made,
// written back as text when set (or only held, while a drag is under way).
import { readKey, writeKey } from '../storage';

export class Persisted<T> {
  #value = $state() as T;

  constructor(private key: string, parse: (stored: string | null) => T,
              private text: (value: T) => string = String) {
    this.#value = parse(readKey(key));
  }

  get value(): T {
    return this.#value;
  }

  set(value: T, store = true): void {
    this.#value = value;
    if (store) writeKey(this.key, this.text(value));
  }
}
