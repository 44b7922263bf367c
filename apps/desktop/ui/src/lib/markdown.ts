// The Markdown of notes, written by hand: the preview's HTML, the tick of a
// task box clicked in the preview, and the highlighted mirror behind the
// editor's text area. The rules here are the whole of the Markdown the preview
// understands; anything else shows as the text it is. Every piece of note text
// passes through `escapeHtml` exactly once, so markup in a note is never markup
// in the page, and links only ever lead to http or https addresses.

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

// ---- inline --------------------------------------------------------------------

// A finished fragment stands in the text as NUL, its index, NUL; the note's own
// NULs are removed first, so a placeholder cannot be forged. No address takes
// a NUL either, so a placeholder never lands inside an attribute.
const CODE = /`([^`]+)`/g;
// The text holds no "[" either: on "[[[[" each bracket would otherwise scan
// the rest of the line again.
const LINK = /\[([^[\]]*)\]\((https?:\/\/[^\s()\0]+)\)/g;
const BARE = /(^|[\s(])(https?:\/\/[^\s<>()"'\0]*[^\s<>()"'\0.,;:!?])/g;
const STRONG = /\*\*([^*]+)\*\*|__([^_]+)__/g;
const EM_STAR = /(^|[^*\p{L}\p{N}_])\*([^*\s][^*]*?)\*(?![\p{L}\p{N}_])/gu;
const EM_LINE = /(^|[^_\p{L}\p{N}_])_([^_\s][^_]*?)_(?![\p{L}\p{N}_])/gu;
const STRIKE = /~~([^~]+)~~/g;
const PLACEHOLDER = /\0(\d+)\0/g;

function anchor(url: string, text: string): string {
  const u = escapeHtml(url);
  return `<a href="${u}" data-url="${u}">${escapeHtml(text)}</a>`;
}

export function renderInline(source: string): string {
  const parts: string[] = [];
  const keep = (html: string) => `\0${parts.push(html) - 1}\0`;
  let s = source.replace(/\0/g, '');
  s = s.replace(CODE, (_, code: string) => keep(`<code>${escapeHtml(code)}</code>`));
  s = s.replace(LINK, (_, text: string, url: string) => keep(anchor(url, text)));
  s = s.replace(BARE, (_, before: string, url: string) => before + keep(anchor(url, url)));
  s = escapeHtml(s);
  s = s.replace(STRONG, (_, a: string | undefined, b: string | undefined) => `<strong>${a ?? b}</strong>`);
  s = s.replace(EM_STAR, '$1<em>$2</em>');
  s = s.replace(EM_LINE, '$1<em>$2</em>');
  s = s.replace(STRIKE, '<del>$1</del>');
  // Twice: a link's text can hold a code span.
  for (let i = 0; i < 2; i++) s = s.replace(PLACEHOLDER, (_, n: string) => parts[Number(n)]);
  return s;
}

// ---- blocks --------------------------------------------------------------------

const FENCE = /^\s*(```|~~~)/;
const BLANK = /^\s*$/;
const ITEM_START = /^\s*(?:[-*+]|\d+[.)])\s/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^ {0,3}([-*_])(?:\s*\1){2,}\s*$/;
const QUOTE = /^\s*> ?(.*)$/;
const QUOTE_MORE = /^\s*>/;
const ITEM = /^(\s*)([-*+]|\d+[.)])\s+(.*)$/;
const TASK = /^\[([ xX])\]\s*(.*)$/;
const CONTINUATION = /^\s+\S/;

function indentOf(ws: string): number {
  let n = 0;
  for (const c of ws) n += c === '\t' ? 2 : 1;
  return n;
}

function headingText(text: string): string {
  return text.replace(/\s+$/, '').replace(/(^|\s)#+$/, '').replace(/\s+$/, '');
}

export function renderMarkdown(note: string): string {
  const lines = note.replace(/\r\n?/g, '\n').split('\n');
  const out: string[] = [];
  let para: string[] = [];
  const lists: { tag: 'ul' | 'ol'; indent: number }[] = [];

  const flush = () => {
    if (para.length) out.push(`<p>${para.map(renderInline).join('<br>')}</p>`);
    para = [];
  };
  const closeTo = (depth: number) => {
    while (lists.length > depth) out.push(`</li></${lists.pop()!.tag}>`);
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    let m: RegExpExecArray | null;
    if ((m = FENCE.exec(line))) {
      flush();
      closeTo(0);
      const fence = m[1];
      const code: string[] = [];
      while (i + 1 < lines.length && !lines[i + 1].trimStart().startsWith(fence)) code.push(lines[++i]);
      i++;  // the closing fence, when there is one
      out.push(`<pre><code>${code.map(escapeHtml).join('\n')}</code></pre>`);
    } else if (BLANK.test(line)) {
      flush();
      if (lists.length && !(i + 1 < lines.length && ITEM_START.test(lines[i + 1]))) closeTo(0);
    } else if ((m = HEADING.exec(line))) {
      flush();
      closeTo(0);
      const n = m[1].length;
      out.push(`<h${n}>${renderInline(headingText(m[2]))}</h${n}>`);
    } else if (RULE.test(line)) {
      flush();
      closeTo(0);
      out.push('<hr>');
    } else if ((m = QUOTE.exec(line))) {
      flush();
      closeTo(0);
      const quoted = [m[1]];
      while (i + 1 < lines.length && QUOTE_MORE.test(lines[i + 1])) quoted.push(lines[++i].replace(/^\s*> ?/, ''));
      out.push(`<blockquote>${quoted.map(renderInline).join('<br>')}</blockquote>`);
    } else if ((m = ITEM.exec(line))) {
      flush();
      const indent = indentOf(m[1]);
      const tag = /\d/.test(m[2]) ? 'ol' : 'ul';
      while (lists.length && lists[lists.length - 1].indent > indent) closeTo(lists.length - 1);
      const inner = lists[lists.length - 1];
      if (!inner || indent > inner.indent) {
        out.push(`<${tag}>`);
        lists.push({ tag, indent });
      } else if (inner.tag !== tag) {
        closeTo(lists.length - 1);
        out.push(`<${tag}>`);
        lists.push({ tag, indent });
      } else {
        out.push('</li>');
      }
      const task = TASK.exec(m[3]);
      if (task) {
        const checked = task[1] === ' ' ? '' : ' checked';
        out.push(`<li class="task"><input type="checkbox" data-line="${i}"${checked}><span>${renderInline(task[2])}</span>`);
      } else {
        out.push(`<li>${renderInline(m[3])}`);
      }
    } else if (lists.length && CONTINUATION.test(line)) {
      out.push(' ' + renderInline(line.trim()));
    } else {
      closeTo(0);
      para.push(line.trim());
    }
  }
  flush();
  closeTo(0);
  return out.join('');
}

// ---- the task box --------------------------------------------------------------

const BOX = /^(\s*(?:[-*+]|\d+[.)])\s+)\[([ xX])\]/;

// The box on line `line` (from 0) switched. Line ends become line feeds, as the
// preview counts lines, so the line ticked is the line clicked.
export function toggleBox(note: string, line: number): string {
  const lines = note.replace(/\r\n?/g, '\n').split('\n');
  if (line < 0 || line >= lines.length) return lines.join('\n');
  lines[line] = lines[line].replace(BOX, (_, mark: string, box: string) => `${mark}[${box === ' ' ? 'x' : ' '}]`);
  return lines.join('\n');
}

// ---- the mirror ----------------------------------------------------------------

export const MIRROR_LIMIT = 200000;

const MIRROR_MARK = /^(\s*)([-*+]|\d+[.)])(\s+)(\[[ xX]\])?/;
const MIRROR_RUN = /`[^`]*`|\*\*[^*]+\*\*/g;

const span = (cls: string, text: string) => `<span class="${cls}">${escapeHtml(text)}</span>`;

function mirrorLine(line: string): string {
  let head = '';
  let rest = line;
  const m = MIRROR_MARK.exec(line);
  if (m) {
    head = escapeHtml(m[1]) + span('m', m[2]) + escapeHtml(m[3]) + (m[4] ? span('k', m[4]) : '');
    rest = line.slice(m[0].length);
  }
  let body = '';
  let at = 0;
  for (const run of rest.matchAll(MIRROR_RUN)) {
    body += escapeHtml(rest.slice(at, run.index)) + span(run[0][0] === '`' ? 'c' : 'b', run[0]);
    at = run.index + run[0].length;
  }
  return head + body + escapeHtml(rest.slice(at));
}

// The mirror's HTML: the note's text exactly, with marks, plus one line feed so
// the mirror is as tall as the text area when the text ends with a line break.
export function highlightMarkdown(note: string): string {
  if (note.length > MIRROR_LIMIT) return escapeHtml(note) + '\n';
  let code = false;
  const out = note.split('\n').map((line) => {
    if (FENCE.test(line)) {
      code = !code;
      return span('m', line);
    }
    if (code) return span('c', line);
    if (/^#{1,6}\s/.test(line)) return span('h', line);
    if (QUOTE_MORE.test(line)) return span('q', line);
    return mirrorLine(line);
  });
  return out.join('\n') + '\n';
}
