// A page that mounts the shared components on their own so the browser tests can
// drive them: the tooltip action, the dialog frame and the agent marks; the
// notes' Markdown functions are there for the notes benchmark.
import '../../../src/styles/theme.css';
import { mount } from 'svelte';
import Harness from './Harness.svelte';
import { tooltip } from '../../../src/lib/tooltip';
import { i18n } from '../../../src/lib/i18n.svelte';
import { escapeHtml, highlightMarkdown, renderMarkdown } from '../../../src/lib/markdown';

const state = $state({ modal: false, tall: false, closes: 0, agents: [] as string[] });
(window as any).__harness = {
  state,
  i18n,
  tip(el: HTMLElement, text: string) {
    return tooltip(el, text);
  },
  markdown: { escapeHtml, highlightMarkdown, renderMarkdown },
};
mount(Harness, { target: document.getElementById('app')!, props: { state } });
