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
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
