import '@fontsource-variable/inter';
import '@fontsource-variable/jetbrains-mono';
import './styles/theme.css';
import { mount } from 'svelte';
import PageRoot from './PageRoot.svelte';
import { askStateEarly } from './lib/page/core.svelte';

await askStateEarly();

mount(PageRoot, { target: document.getElementById('app')! });
