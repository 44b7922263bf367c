// The microphone recording of voice input: 16 kHz mono samples, a level
// meter of the last 14 blocks, the seconds recorded, and the 300 s limit.
// The capture itself (the browser's media interfaces) comes from PageEnv.
import type { PageEnv } from './env';

export const LIMIT_SECONDS = 300;
export const BARS = 14;
const quiet = () => new Array<number>(BARS).fill(0);

export class VoiceRecorder {
  #levels = $state<number[]>(quiet());
  #seconds = $state(0);
  #chunks: Float32Array[] = [];
  #capture: { stop(): void } | null = null;
  #timer: ReturnType<typeof setInterval> | null = null;
  #started = 0;

  constructor(private env: PageEnv) {}

  // Oldest first, each from 0 to 1; all 0 when idle.
  get levels(): number[] { return this.#levels; }
  get seconds(): number { return this.#seconds; }

  // Asks for the microphone and records; `onLimit` runs once 300 s are in.
  // Rejects with the browser's error when there is no microphone to use.
  async start(onLimit: () => void): Promise<void> {
    this.#chunks = [];
    this.#capture = await this.env.capture((block) => this.#block(block));
    this.#started = this.env.now();
    this.#seconds = 0;
    this.#timer = setInterval(() => {
      this.#seconds = Math.floor((this.env.now() - this.#started) / 1000);
      if (this.#seconds >= LIMIT_SECONDS) onLimit();
    }, 250);
  }

  // Ends the recording and gives every sample in order.
  stop(): Float32Array {
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
    this.#capture?.stop();
    this.#capture = null;
    const all = new Float32Array(this.#chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of this.#chunks) {
      all.set(c, at);
      at += c.length;
    }
    this.#chunks = [];
    this.#levels = quiet();
    return all;
  }

  #block(samples: Float32Array): void {
    // The browser reuses its buffer: keep a copy.
    this.#chunks.push(samples.slice());
    let sum = 0;
    for (const s of samples) sum += s * s;
    const level = Math.min(1, Math.sqrt(sum / Math.max(1, samples.length)) * 6);
    this.#levels = [...this.#levels.slice(1), level];
  }
}
