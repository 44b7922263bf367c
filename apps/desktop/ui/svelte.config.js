export default {
  compilerOptions: {
    // The page's tooltip is an action on purpose (one shared element, set up
    // and torn down with its host element); the notice only fills build logs.
    warningFilter: (w) => w.code !== 'action_deprecated',
  },
};
