import { describe, expect, it } from 'vitest';
import {
  BATCH_BYTES, OutputQueue, imageExtension, keyAction, openableLink, softwareRenderer, termFontFamily, termFontSize, type Hop,
} from '../../src/components/terminal/flow';
import { dataChannel } from '../../src/lib/api';
import { installHost } from './fake-host';

const KiB = 1024;

// A widget whose writes complete only when the test says so, and a hop that
// runs the next batch only when the test says so: the order of everything is
// the test's own.
function rig() {
  const writes: { n: number; done?: () => void }[] = [];
  const acks: number[] = [];
  const hops: (() => void)[] = [];
  let closed = false;
  const hop: Hop = { post: (fn) => hops.push(fn), close: () => { closed = true; } };
  const q = new OutputQueue({ write: (d, done) => writes.push({ n: d.length, done }) }, (n) => acks.push(n), hop);
  // Completes the widget's pending callback and runs the posted batch.
  const settle = () => {
    for (let guard = 0; guard < 100000; guard++) {
      const w = writes.find((x) => x.done);
      if (w) {
        const done = w.done!;
        w.done = undefined;
        done();
        continue;
      }
      const h = hops.shift();
      if (!h) return;
      h();
    }
  };
  return { q, writes, acks, hops, settle, closed: () => closed };
}

const chunk = (n: number) => new Uint8Array(n);

describe('output queue', () => {
  it('writes a 3 MiB burst of 32 KiB chunks in 128 KiB batches, one callback each', () => {
    const r = rig();
    for (let i = 0; i < 96; i++) r.q.push(chunk(32 * KiB));
    // The first push started a batch of one chunk; the rest queued behind it.
    expect(r.writes.length).toBe(1);
    r.settle();
    expect(r.writes.length).toBe(96);
    expect(r.acks.every((n) => n >= BATCH_BYTES)).toBe(true);
    // The first chunk went alone (the queue was idle), so 96 KiB stay unacknowledged.
    expect(3 * 1024 * KiB - r.acks.reduce((a, b) => a + b, 0)).toBe(96 * KiB);
  });

  it('sends nothing for 100 KiB, then one acknowledgement covering all once 28 KiB more came', () => {
    const r = rig();
    r.q.push(chunk(100 * KiB));
    r.settle();
    expect(r.acks).toEqual([]);
    r.q.push(chunk(27 * KiB));
    r.settle();
    expect(r.acks).toEqual([]);
    r.q.push(chunk(1 * KiB));
    r.settle();
    expect(r.acks).toEqual([128 * KiB]);
  });

  it('ends a batch with the chunk that reaches the batch size, and puts only one callback on it', () => {
    const r = rig();
    r.q.push(chunk(10));
    for (const n of [100 * KiB, 20 * KiB, 30 * KiB, 5 * KiB]) r.q.push(chunk(n));
    r.settle();
    // Batch 1: the first chunk alone (queue was idle); batch 2: 100+20+30 KiB
    // passes 128 KiB on its third chunk; batch 3: the rest.
    const sizes = r.writes.map((w) => w.n);
    expect(sizes).toEqual([10, 100 * KiB, 20 * KiB, 30 * KiB, 5 * KiB]);
    expect(r.acks).toEqual([10 + 150 * KiB]);
  });

  it('writes at most one batch at a time and waits for its callback', () => {
    const r = rig();
    for (let i = 0; i < 8; i++) r.q.push(chunk(32 * KiB));
    expect(r.writes.length).toBe(1);
    r.writes[0].done!();
    // The next batch waits for its own task.
    expect(r.writes.length).toBe(1);
    expect(r.hops.length).toBe(1);
    r.hops.shift()!();
    expect(r.writes.map((w) => w.n)).toEqual([32 * KiB, 32 * KiB, 32 * KiB, 32 * KiB, 32 * KiB]);
  });

  it('drops the queue on stop; a late callback sends at most one more acknowledgement', () => {
    const r = rig();
    r.q.push(chunk(120 * KiB));
    r.q.push(chunk(64 * KiB));
    r.q.push(chunk(64 * KiB));
    r.writes[0].done!();
    r.hops.shift()!();
    const late = r.writes[2].done!;
    r.writes[2].done = undefined;
    r.q.stop();
    expect(r.closed()).toBe(true);
    late();
    r.q.push(chunk(64 * KiB));
    r.settle();
    expect(r.acks).toEqual([120 * KiB + 128 * KiB]);
    expect(r.writes.length).toBe(3);
  });

  it('ignores empty messages', () => {
    const r = rig();
    r.q.push(chunk(0));
    expect(r.writes).toEqual([]);
  });
});

describe('output channel messages', () => {
  it('turns byte buffers, arrays of byte values and texts into bytes, and drops anything else', () => {
    installHost();
    const got: number[][] = [];
    const ch = dataChannel((b) => got.push([...b])) as any;
    ch.handler([104, 105]);
    ch.handler('é');
    ch.handler({ not: 'bytes' });
    ch.handler([1, 300]);
    expect(got).toEqual([[104, 105], [0xc3, 0xa9], [], []]);
  });
});

describe('terminal options', () => {
  it.each([
    ['JetBrains Mono', '"JetBrains Mono Variable", "JetBrains Mono", "Cascadia Mono", Consolas, monospace'],
    ['Consolas', '"Consolas", "Cascadia Mono", Consolas, monospace'],
    ['My "odd" font', '"My \\"odd\\" font", "Cascadia Mono", Consolas, monospace'],
  ])('font %s', (font, family) => {
    expect(termFontFamily(font)).toBe(family);
  });

  it.each([
    [13, 1, 13], [13, 0.4, 5.25], [9, 0.4, 4], [14, 1.6, 22.5], [13, 0.77, 10],
  ])('size %d at scale %d is %d px', (size, scale, px) => {
    expect(termFontSize(size, scale)).toBe(px);
  });
});

describe('renderer choice', () => {
  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['Google SwiftShader', true],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)', false],
    ['virgl (Apple M1)', false],
  ])('%s is drawn in software: %s', (name, soft) => {
    expect(softwareRenderer(name)).toBe(soft);
  });
});

describe('pasted images and links', () => {
  it.each([
    ['image/png', 'png'], ['image/jpeg', 'jpg'], ['image/svg+xml', 'svgxml'], ['image/', 'png'],
    ['image/***', 'png'], ['image/WebP', 'webp'], ['', 'png'],
  ])('%s is stored as .%s', (type, ext) => {
    expect(imageExtension(type)).toBe(ext);
  });

  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    ['HTTPS://Example.com/A', 'https://Example.com/A'],
    ['Http://x', 'http://x'],
    ['ftp://example.com', null],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['httpsx://a', null],
  ])('link %s opens as %s', (uri, url) => {
    expect(openableLink(uri)).toBe(url);
  });
});

describe('key filter', () => {
  const key = (k: string, extra: Partial<{ shiftKey: boolean; ctrlKey: boolean; type: string; code: string }> = {}) =>
    ({ type: 'keydown', ctrlKey: true, shiftKey: false, key: k, ...extra });
  it.each([
    ['Ctrl+C with a selection copies', key('c'), true, 'copy'],
    ['Ctrl+C without one reaches the program', key('c'), false, 'pass'],
    ['Ctrl+V pastes through the page', key('v'), false, 'paste'],
    ['Ctrl+Shift+N is the page\'s', key('N', { shiftKey: true }), false, 'page'],
    ['Ctrl+Shift+, is the page\'s', key('<', { shiftKey: true, code: 'Comma' }), false, 'page'],
    ['Ctrl+Shift+Space is the page\'s', key(' ', { shiftKey: true, code: 'Space' }), false, 'page'],
    ['Ctrl+Shift+D is the page\'s', key('D', { shiftKey: true }), false, 'page'],
    ['Ctrl+D goes to the program', key('d'), false, 'pass'],
    ['keyup is the widget\'s', key('v', { type: 'keyup' }), false, 'pass'],
    ['a plain key is the widget\'s', key('v', { ctrlKey: false }), false, 'pass'],
  ])('%s', (_name, e, sel, action) => {
    expect(keyAction(e, sel as boolean)).toBe(action);
  });
});
