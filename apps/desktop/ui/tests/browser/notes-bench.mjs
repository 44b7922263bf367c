// Benchmark of the notes' Markdown in headless Chromium: the preview of a
// 1 MB note against one escape-only pass over the same text, and 1 MB
// against ten times 100 KB, also for lines that could make a pattern scan
// again and again (stars, brackets without their close, backquotes,
// underscores); the mirror at 200,000 characters against ten times 20,000.
// A ratio near 1 against the pieces says the work grows with the text, not
// faster. Prints the figures; `--out FILE` also writes them as Markdown.
import { join } from 'node:path';
import { report, startBench } from './bench-kit.mjs';
import { harnessDist, ui } from './kit.mjs';

const { browser, url, close } = await startBench(harnessDist, ['--config', join(ui, 'tests', 'browser', 'harness.vite.js')]);
const page = await browser.newPage();
await page.goto(url);
await page.waitForFunction(() => window.__harness?.markdown);

const r = await page.evaluate(() => {
  const { escapeHtml, highlightMarkdown, renderMarkdown } = window.__harness.markdown;
  const RUNS = 7;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => {
    const xs = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      fn();
      xs.push(performance.now() - t0);
    }
    return median(xs);
  };
  const para = '## Plan for the **release**\n- [ ] write the `notes` and _check_ them\n- [x] see https://example.org/a.\n'
    + '  1. a [link](https://example.org/b) and ~~old~~ text\n> quoted *line* here\n\nPlain text with <tags> & more.\n'
    + '```\ncode <b> block\n```\n';
  const note = (size) => para.repeat(Math.ceil(size / para.length)).slice(0, size);
  const mb = note(1e6);
  const kb100 = note(1e5);
  const out = {};
  out.escape = time(() => escapeHtml(mb));
  out.preview = time(() => renderMarkdown(mb));
  out.previewTen = time(() => { for (let i = 0; i < 10; i++) renderMarkdown(kb100); });
  out.lines = {};
  for (const [name, c] of [['stars', '*'], ['brackets', '['], ['backquotes', '`'], ['underscores', '_']]) {
    const long = c.repeat(100000);
    const short = c.repeat(10000);
    out.lines[name] = {
      whole: time(() => renderMarkdown(`x ${long}`)),
      ten: time(() => { for (let i = 0; i < 10; i++) renderMarkdown(`x ${short}`); }),
    };
  }
  out.mirror = time(() => highlightMarkdown(note(200000)));
  out.mirrorTen = time(() => { const t = note(20000); for (let i = 0; i < 10; i++) highlightMarkdown(t); });
  return out;
});
await close();

const ms = (x) => `${x.toFixed(1)} ms`;
const ratio = (a, b) => (a / b).toFixed(2);
const lines = [
  'Notes Markdown (headless Chromium, median of 7):',
  `- preview of 1 MB: ${ms(r.preview)}; one escape-only pass: ${ms(r.escape)} (${ratio(r.preview, r.escape)}x)`,
  `- preview of 1 MB against ten of 100 KB: ${ms(r.preview)} / ${ms(r.previewTen)} (${ratio(r.preview, r.previewTen)})`,
  ...Object.entries(r.lines).map(([name, t]) =>
    `- a line of 100,000 ${name} against ten of 10,000: ${ms(t.whole)} / ${ms(t.ten)} (${ratio(t.whole, t.ten)})`),
  `- mirror of 200,000 characters against ten of 20,000: ${ms(r.mirror)} / ${ms(r.mirrorTen)} (${ratio(r.mirror, r.mirrorTen)})`,
];
report('the notes\' Markdown', lines);
