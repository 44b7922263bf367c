import '@fontsource-variable/inter';
import '@fontsource-variable/jetbrains-mono';
import './styles/theme.css';
import { mount } from 'svelte';
import PageRoot from './PageRoot.svelte';

mount(PageRoot, { target: document.getElementById('app')! });
