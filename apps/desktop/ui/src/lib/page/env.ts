// What the page needs of the document; the default is the real one, tests
// give a stand-in.
export interface PageEnv {
  hidden(): boolean;
  windowWidth(): number;
  windowHeight(): number;
  // Focus the input of a pane's terminal, when it has not got it already.
  focusTerminal(paneId: string): void;
  nextFrame(fn: () => void): void;
  pixelRatio(): number;
  reducedMotion(): boolean;
  // The pane under a point of the window, by its id.
  paneAt(x: number, y: number): string | null;
  // An element with the dialog role inside the dialog backdrop.
  dialogOpen(): boolean;
  on(target: 'window' | 'document', type: string, handler: (e: Event) => void, capture?: boolean): () => void;
  now(): number;
  // The microphone as 16 kHz mono blocks of 4,096 samples, with the
  // browser's echo cancellation, noise suppression and gain control; rejects
  // with the browser's error (NotAllowedError, NotFoundError, ...).
  capture(onBlock: (samples: Float32Array) => void): Promise<{ stop(): void }>;
}

export const browserEnv: PageEnv = {
  hidden: () => document.visibilityState === 'hidden',
  windowWidth: () => window.innerWidth,
  windowHeight: () => window.innerHeight,
  focusTerminal: (paneId) => {
    const pane = document.querySelector(`[data-pane-id="${CSS.escape(paneId)}"]`);
    const input = pane?.querySelector<HTMLElement>('.xterm-helper-textarea, [data-terminal-input]');
    if (input && document.activeElement !== input) input.focus();
  },
  nextFrame: (fn) => { requestAnimationFrame(() => fn()); },
  pixelRatio: () => window.devicePixelRatio || 1,
  reducedMotion: () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
  paneAt: (x, y) => {
    const el = document.elementFromPoint(x, y)?.closest('[data-pane-id]');
    return el ? el.getAttribute('data-pane-id') : null;
  },
  dialogOpen: () => document.querySelector('.modal-backdrop [role="dialog"]') !== null,
  on: (target, type, handler, capture = false) => {
    const t = target === 'window' ? window : document;
    t.addEventListener(type, handler, capture);
    return () => t.removeEventListener(type, handler, capture);
  },
  now: () => Date.now(),
  capture: async (onBlock) => {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    const stopTracks = () => { for (const track of stream.getTracks()) track.stop(); };
    let ctx: AudioContext;
    try {
      // The context runs at the speech library's rate; the browser converts.
      ctx = new AudioContext({ sampleRate: 16000 });
    } catch (e) {
      stopTracks();
      throw e;
    }
    // Recording may start from a promise callback (after a download), which
    // leaves a new context suspended.
    await ctx.resume().catch(() => {});
    const source = ctx.createMediaStreamSource(stream);
    const node = ctx.createScriptProcessor(4096, 1, 1);
    node.onaudioprocess = (e) => onBlock(e.inputBuffer.getChannelData(0));
    // The node writes nothing to its output, so nothing is heard.
    source.connect(node);
    node.connect(ctx.destination);
    return {
      stop: () => {
        node.onaudioprocess = null;
        node.disconnect();
        source.disconnect();
        stopTracks();
        ctx.close().catch(() => {});
      },
    };
  },
};
