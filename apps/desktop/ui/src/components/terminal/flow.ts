// The terminal view's logic that does not need a widget on screen: the output
// queue with its flow-control acknowledgements, the renderer choice, the font
// options, image extensions, which links may open, and which Ctrl keys the
// view keeps.

// The core stops reading a terminal while more than 1 MiB is unacknowledged;
// acknowledging in steps of 128 KiB keeps a busy terminal flowing at the cost
// of one call per step.
export const BATCH_BYTES = 131072;

// What the queue needs of the widget: a write whose callback fires once the
// widget has processed the data.
export interface OutputSink {
  write(data: Uint8Array, done?: () => void): void;
}

// Schedules the next batch as a task of its own, so the page can paint and
// handle input between batches.
export interface Hop {
  post(fn: () => void): void;
  close(): void;
}

export function messageChannelHop(): Hop {
  const ch = new MessageChannel();
  let next: (() => void) | null = null;
  ch.port1.onmessage = () => {
    const fn = next;
    next = null;
    fn?.();
  };
  return {
    post(fn) {
      next = fn;
      ch.port2.postMessage(0);
    },
    close() {
      next = null;
      ch.port1.onmessage = null;
      ch.port1.close();
      ch.port2.close();
    },
  };
}

export class OutputQueue {
  private pending: Uint8Array[] = [];
  private busy = false;
  private shown = 0;
  private stopped = false;

  constructor(private sink: OutputSink, private ack: (bytes: number) => void,
              private hop: Hop = messageChannelHop()) {}

  push(chunk: Uint8Array): void {
    if (this.stopped || chunk.length === 0) return;
    this.pending.push(chunk);
    if (!this.busy) this.batch();
  }

  // Closing the view drops what is still queued; a write already in the widget
  // may still call back once, and its acknowledgement is harmless.
  stop(): void {
    this.stopped = true;
    this.pending = [];
    this.hop.close();
  }

  private batch(): void {
    this.busy = this.pending.length > 0;
    let bytes = 0;
    while (this.pending.length > 0 && bytes < BATCH_BYTES) {
      const chunk = this.pending.shift()!;
      bytes += chunk.length;
      const last = this.pending.length === 0 || bytes >= BATCH_BYTES;
      this.sink.write(chunk, last ? () => this.written(bytes) : undefined);
    }
  }

  private written(bytes: number): void {
    this.shown += bytes;
    if (this.shown >= BATCH_BYTES) {
      const n = this.shown;
      this.shown = 0;
      this.ack(n);
    }
    if (this.stopped) return;
    if (this.pending.length > 0) this.hop.post(() => this.batch());
    else this.busy = false;
  }
}

// WebGL drawn by the processor (no GPU, a virtual machine, Xvfb) is slower
// than the widget's DOM renderer; these renderer names are the software ones.
export function softwareRenderer(name: string): boolean {
  return /llvmpipe|softpipe|swiftshader/i.test(name);
}

// "JetBrains Mono" is carried as a variable web font under its own name.
export function termFontFamily(font: string): string {
  const head = font === 'JetBrains Mono'
    ? '"JetBrains Mono Variable", "JetBrains Mono"'
    : `"${font.replace(/["\\]/g, '\\$&')}"`;
  return `${head}, "Cascadia Mono", Consolas, monospace`;
}

// Quarter-pixel steps keep glyphs crisp at any canvas zoom; below 4 px nothing
// is legible.
export function termFontSize(size: number, scale: number): number {
  return Math.max(4, Math.round(size * scale * 4) / 4);
}

// The file extension a pasted image is stored under.
export function imageExtension(type: string): string {
  const i = type.indexOf('/');
  let ext = i >= 0 ? type.slice(i + 1) : '';
  if (ext === '') ext = 'png';
  if (ext === 'jpeg') ext = 'jpg';
  ext = ext.toLowerCase().replace(/[^a-z0-9]/g, '');
  return ext || 'png';
}

// Only web addresses open; the scheme is lower-cased because the core's
// opener accepts "http" and "https" exactly.
export function openableLink(uri: string): string | null {
  const m = /^(https?):\/\//i.exec(uri);
  return m ? m[1].toLowerCase() + uri.slice(m[1].length) : null;
}

export type KeyAction = 'pass' | 'copy' | 'paste' | 'page';

// Chords of the page's own shortcuts that the terminal must not swallow.
const PAGE_KEYS = new Set(['n', 't', 'w', 'd', ',', ' ']);

// What the view does with a key event before the widget sees it.
export function keyAction(e: { type: string; ctrlKey: boolean; shiftKey: boolean; key: string; code?: string },
                          hasSelection: boolean): KeyAction {
  if (e.type !== 'keydown' || !e.ctrlKey) return 'pass';
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (!e.shiftKey && key === 'c') return hasSelection ? 'copy' : 'pass';
  if (!e.shiftKey && key === 'v') return 'paste';
  if (e.shiftKey && (PAGE_KEYS.has(key) || e.code === 'Space' || e.code === 'Comma')) return 'page';
  return 'pass';
}
