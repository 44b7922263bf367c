import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  // Relative asset paths: the page is served from zenta://localhost/.
  base: './',
  plugins: [svelte()],
  build: {
    // The desktop web view is WebKitGTK 2.50, about Safari 18.
    target: 'safari18',
    outDir: 'dist',
    emptyOutDir: true,
    // The message tables, the command client with the tooltip, and the dialog
    // frame each go into a script of their own that the entry preloads.
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            { name: 'messages', test: /src[\\/]lib[\\/](messages[\\/]|i18n\.svelte)/ },
            { name: 'client', test: /src[\\/]lib[\\/](api|host|tooltip)\.ts/ },
            { name: 'modal', test: /src[\\/]components[\\/](Modal|Icon)\.svelte/ },
          ],
        },
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
