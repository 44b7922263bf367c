// Asks the core for the page's first state while the page's own script still
// loads and compiles; src/lib/host.ts hands the answer to the page.
if (window.__zentaHost) window.__zentaFirstState = window.__zentaHost.invoke('get_state', {});
