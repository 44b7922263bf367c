import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  // Relative asset paths: the page is served from zenta://localhost/.
  base: './',
  plugins: [svelte()],
  // JSON (the interface texts) ships as JSON text given to JSON.parse: the web
  // view reads that much faster than it compiles the same data as an object
  // literal. Named exports would turn it back into one.
  json: { stringify: true, namedExports: false },
  build: {
    // The desktop web view is WebKitGTK 2.50, about Safari 18.
    target: 'safari18',
    outDir: 'dist',
    emptyOutDir: true,
    // What the first screen needs is the entry and one script of the modules
    // it shares with the chunks loaded later, rather than a dozen small ones
    // (each another request and module for the web view before the first frame).
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [{ name: 'shared', test: /src[\\/]/, minShareCount: 2 }],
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
