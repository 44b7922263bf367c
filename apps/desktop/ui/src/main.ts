import '@fontsource-variable/inter';
import '@fontsource-variable/jetbrains-mono';
import './styles/theme.css';
import { mount } from 'svelte';
import PageRoot from './PageRoot.svelte';
import { askStateEarly } from './lib/page/core.svelte';
import { loadView } from './lib/stageViews';
import { KEYS, parseMode, readKey } from './lib/storage';

await Promise.all([askStateEarly(), loadView(parseMode(readKey(KEYS.mode))).catch(() => {})]);

mount(PageRoot, { target: document.getElementById('app')! });
