import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: `${here}harness`,
  base: './',
  plugins: [svelte()],
  logLevel: 'warn',
  build: { target: 'safari18', outDir: `${here}../../dist-harness`, emptyOutDir: true },
});
