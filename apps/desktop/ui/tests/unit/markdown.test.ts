// The notes' Markdown: preview, task box and mirror, as tables of cases, and
// random notes checked for what the page relies on.
import { describe, expect, it } from 'vitest';
import { escapeHtml, highlightMarkdown, MIRROR_LIMIT, renderMarkdown, toggleBox } from '../../src/lib/markdown';

describe('preview', () => {
  const cases: [string, string, string][] = [
    ['plain paragraph lines joined by line breaks', 'one\ntwo', '<p>one<br>two</p>'],
    ['a word between stars inside a word stays plain', 'a*b*c', '<p>a*b*c</p>'],
    ['strong, emphasis and deletion', '**b** *i* _u_ ~~s~~', '<p><strong>b</strong> <em>i</em> <em>u</em> <del>s</del></p>'],
    ['underscores inside a word stay plain', 'snake_case_name', '<p>snake_case_name</p>'],
    ['tags show as text', '<script>alert(1)</script> <img src=x onerror=y>',
      '<p>&lt;script&gt;alert(1)&lt;/script&gt; &lt;img src=x onerror=y&gt;</p>'],
    ['an entity shows as written', 'a &amp; b', '<p>a &amp;amp; b</p>'],
    ['a line over dashes is a paragraph and a rule', 'Title\n---', '<p>Title</p><hr>'],
    ['rules of stars and underscores with spaces', '* * *\n___', '<hr><hr>'],
    ['headings drop a closing run of marks', '## Plan ##\n###### six', '<h2>Plan</h2><h6>six</h6>'],
    ['a mark glued to the word is no heading', '#tag C#', '<p>#tag C#</p>'],
    ['four spaces in are paragraph text, not code', '    code?', '<p>code?</p>'],
    ['a blank line between items keeps one list without paragraphs', '- a\n\n- b', '<ul><li>a</li><li>b</li></ul>'],
    ['a blank line and a paragraph end the list', '- a\n\nafter', '<ul><li>a</li></ul><p>after</p>'],
    ['numbered lists carry no start', '3. c\n4. d', '<ol><li>c</li><li>d</li></ol>'],
    ['two numbers then a bullet: two lists', '1. a\n2. b\n- c', '<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>'],
    ['a deeper item opens a list inside the item', '- a\n  - b\n- c', '<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>'],
    ['a tab counts two spaces', '- a\n\t- b', '<ul><li>a<ul><li>b</li></ul></li></ul>'],
    ['an indented line continues the item', '- a\n  more', '<ul><li>a more</li></ul>'],
    ['task items', '- [ ] todo\n- [x] done\n* [X]',
      '<ul><li class="task"><input type="checkbox" data-line="0"><span>todo</span></li>' +
      '<li class="task"><input type="checkbox" data-line="1" checked><span>done</span></li>' +
      '<li class="task"><input type="checkbox" data-line="2" checked><span></span></li></ul>'],
    ['quotes join their lines', '> one\n>two\n  > three\nafter',
      '<blockquote>one<br>two<br>three</blockquote><p>after</p>'],
    ['a fence keeps its lines as code, escaped', '```js\n<b>*x*</b>\n  ```\ntext',
      '<pre><code>&lt;b&gt;*x*&lt;/b&gt;</code></pre><p>text</p>'],
    ['a tilde fence ends only with tildes', '~~~\n```\n~~~', '<pre><code>```</code></pre>'],
    ['an unclosed fence takes the rest of the note', '```\na\n\n# b', '<pre><code>a\n\n# b</code></pre>'],
    ['code spans keep stars and tags as text', 'x `**<b>**` y', '<p>x <code>**&lt;b&gt;**</code> y</p>'],
    ['links to http and https', '[a](https://x.org/p?q=1&r=2) [b](http://y)',
      '<p><a href="https://x.org/p?q=1&amp;r=2" data-url="https://x.org/p?q=1&amp;r=2">a</a> ' +
      '<a href="http://y" data-url="http://y">b</a></p>'],
    ['other schemes stay text', '[a](javascript:alert(1)) [b](ftp://x) [c](mailto:a@b)',
      '<p>[a](javascript:alert(1)) [b](ftp://x) [c](mailto:a@b)</p>'],
    ['an image is "!" and a link', '![a](https://x/i.png)',
      '<p>!<a href="https://x/i.png" data-url="https://x/i.png">a</a></p>'],
    ['a link whose text is a code span', '[`run`](https://x)',
      '<p><a href="https://x" data-url="https://x"><code>run</code></a></p>'],
    ['a bare address loses its final full stop', 'See https://x.org/a.',
      '<p>See <a href="https://x.org/a" data-url="https://x.org/a">https://x.org/a</a>.</p>'],
    ['a bare address after a parenthesis', '(http://x.org)',
      '<p>(<a href="http://x.org" data-url="http://x.org">http://x.org</a>)</p>'],
    ['a quote cannot leave the address attribute', 'https://x.org/"onmouseover="y',
      '<p><a href="https://x.org/" data-url="https://x.org/">https://x.org/</a>&quot;onmouseover=&quot;y</p>'],
    ['a code span never lands inside an address', '[a](http://x`b`)',
      '<p>[a](<a href="http://x" data-url="http://x">http://x</a><code>b</code>)</p>'],
    ['a NUL of the note cannot forge a placeholder', '`a` \u00000\u0000', '<p><code>a</code> 0</p>'],
    ['CR LF and lone CR end lines', 'a\r\nb\rc', '<p>a<br>b<br>c</p>'],
    ['an empty note is nothing', '', ''],
  ];
  it.each(cases)('%s', (_, note, html) => {
    expect(renderMarkdown(note)).toBe(html);
  });
});

describe('task box', () => {
  const cases: [string, string, number, string][] = [
    ['ticks an indented box on its line only', '- [ ] a\n    - [ ] b\n- [ ] c', 1, '- [ ] a\n    - [x] b\n- [ ] c'],
    ['unticks x and X', '1) [X] a\n* [x] b', 0, '1) [ ] a\n* [x] b'],
    ['leaves a line without a box', '- a [ ]', 0, '- a [ ]'],
    ['counts lines as the preview does', 'x\r\n- [ ] a\r- [ ] b', 2, 'x\n- [ ] a\n- [x] b'],
    ['ignores a line past the end', '- [ ] a', 5, '- [ ] a'],
  ];
  it.each(cases)('%s', (_, note, line, after) => {
    expect(toggleBox(note, line)).toBe(after);
  });

  it('ticks the box whose data-line the preview gave it', () => {
    const note = 'intro\n\n- [ ] one\n  text\n\n> q\n- [ ] two';
    const lines = [...renderMarkdown(note).matchAll(/data-line="(\d+)"/g)].map((m) => Number(m[1]));
    expect(lines).toEqual([2, 6]);
    expect(toggleBox(note, 6).split('\n')[6]).toBe('- [x] two');
  });
});

describe('mirror', () => {
  const cases: [string, string, string][] = [
    ['headings, quotes and plain lines', '# T\n> q\nplain', '<span class="h"># T</span>\n<span class="q">&gt; q</span>\nplain\n'],
    ['list marks, boxes, code and strong runs', '  - [x] a `b` **c**',
      '  <span class="m">-</span> <span class="k">[x]</span> a <span class="c">`b`</span> <span class="b">**c**</span>\n'],
    ['fenced lines', '```\n# not\n```', '<span class="m">```</span>\n<span class="c"># not</span>\n<span class="m">```</span>\n'],
    ['tags as text', '<script>', '&lt;script&gt;\n'],
  ];
  it.each(cases)('%s', (_, note, html) => {
    expect(highlightMarkdown(note)).toBe(html);
  });

  it('gives a long note without marks', () => {
    const note = '# h\n'.repeat(MIRROR_LIMIT / 4 + 1);
    expect(note.length).toBeGreaterThan(MIRROR_LIMIT);
    expect(highlightMarkdown(note)).toBe(note + '\n');
  });
});

// ---- random notes ----------------------------------------------------------------

function random(seed: number): () => number {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

const PIECES = ['*', '**', '_', '__', '~~', '`', '[', ']', '(', ')', '](', 'http://', 'https://', 'javascript:',
  '<', '>', '"', "'", '&', '&amp;', '#', '## ', '- ', '1. ', '2) ', '[ ] ', '[x] ', '> ', '```', '~~~', '---',
  '\n', '\n\n', '\r\n', '\r', '\t', '  ', ' ', 'a', 'b', 'x.org', '.', '!', '\u0000', 'é', '<script>', 'onerror='];

function randomNote(next: () => number): string {
  let s = '';
  const n = Math.floor(next() * 60);
  for (let i = 0; i < n; i++) s += PIECES[Math.floor(next() * PIECES.length)];
  return s;
}

const ALLOWED: Record<string, string[]> = {
  p: [], br: [], hr: [], blockquote: [], ul: [], ol: [], li: ['class'], span: [], pre: [], code: [],
  strong: [], em: [], del: [], h1: [], h2: [], h3: [], h4: [], h5: [], h6: [],
  a: ['href', 'data-url'], input: ['type', 'data-line', 'checked'],
};

const MIRROR: Record<string, string[]> = { span: ['class'] };

// Every "<" of the HTML opens a tag; each tag and attribute is one the preview
// (or the mirror) may write, and every attribute value is quoted without a
// quote inside. Gives what is wrong, or null.
function badMarkup(html: string, allowed = ALLOWED, classes = ['task']): string | null {
  const tag = /<(\/?)([a-z0-9]+)((?:\s+[a-z-]+(?:="[^"<>]*")?)*)>/y;
  for (let i = html.indexOf('<'); i >= 0; i = html.indexOf('<', i + 1)) {
    tag.lastIndex = i;
    const m = tag.exec(html);
    if (!m) return `not a tag: ${html.slice(i, i + 40)}`;
    const name = m[2];
    if (!Object.hasOwn(allowed, name)) return `tag ${name}`;
    for (const a of m[3].matchAll(/([a-z-]+)(?:="([^"]*)")?/g)) {
      if (!allowed[name].includes(a[1])) return `attribute ${a[1]} on ${name}`;
      if ((a[1] === 'href' || a[1] === 'data-url') && !/^https?:\/\//.test(a[2] ?? '')) return `address ${a[2]}`;
      if (a[1] === 'class' && !classes.includes(a[2] ?? '')) return `class ${a[2]}`;
    }
  }
  return null;
}

const unescape = (html: string) => html.replace(/<[^>]*>/g, '')
  .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');

// CPU work only: the limit is for a machine busy with other builds.
it('random notes give only allowed markup, http(s) links and a faithful mirror', { timeout: 60000 }, () => {
  const next = random(20260101);
  for (let i = 0; i < 3000; i++) {
    const note = randomNote(next);
    const mirror = highlightMarkdown(note);
    const problem = badMarkup(renderMarkdown(note)) ?? badMarkup(mirror, MIRROR, ['m', 'c', 'h', 'q', 'k', 'b'])
      ?? (unescape(mirror) === note + '\n' ? null : 'the mirror is not the note');
    if (problem) expect({ note, problem }).toEqual({ note, problem: null });
  }
});

it('escapes the five characters', () => {
  expect(escapeHtml(`&<>"'`)).toBe('&amp;&lt;&gt;&quot;&#39;');
});
