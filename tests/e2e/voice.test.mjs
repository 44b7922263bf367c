// Voice input in the real window: the first press offers a model, the
// download comes from a server on 127.0.0.1 (the test sources and presets
// that --automation lets in), recording starts without another press, and
// stopping transcribes with the speech library in its child process. There is
// no microphone under Xvfb: the page's getUserMedia is replaced by a stream
// from an oscillator through a MediaStreamAudioDestinationNode. The model is
// a generated one without tensors, which the library runs and finds nothing
// in, so the walk ends with the "nothing recognised" toast.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openProgram, openTask, picture, startEnv, until } from './harness.mjs';

// A whisper.cpp model file with its header, mel filters and vocabulary but no
// tensors (as apps/desktop/voice/tests/model_file.h writes it).
function emptyModel() {
  const parts = [];
  const i32 = (...v) => { const b = Buffer.alloc(4 * v.length); v.forEach((x, i) => b.writeInt32LE(x, 4 * i)); parts.push(b); };
  i32(0x67676d6c, 51865, 1500, 64, 1, 1, 32, 64, 1, 1, 80, 1, 80, 201);
  parts.push(Buffer.alloc(80 * 201 * 4));
  i32(50257);
  for (let id = 0; id < 50257; id++) {
    const word = Buffer.from(id === 220 ? ' ' : `t${id}`);
    i32(word.length);
    parts.push(word);
  }
  return Buffer.concat(parts);
}

const model = emptyModel();
let world, s, server, hits = 0;
before(async () => {
  server = http.createServer((req, res) => {
    if (req.url !== '/models/small.bin') return res.writeHead(404).end();
    hits++;
    res.writeHead(200, { 'content-length': model.length });
    res.end(model);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  world = await startEnv();
  const sha256 = crypto.createHash('sha256').update(model).digest('hex');
  const presets = path.join(world.root, 'presets.json');
  fs.writeFileSync(presets, JSON.stringify([
    { name: 'balanced', file: 'small.bin', size: model.length, sha256 },
    { name: 'light', file: 'base.bin', size: model.length, sha256 },
  ]));
  ({ s } = await openProgram(world, {
    FAKE_AGENT_EVENTS: 'prompt', FAKE_AGENT_READ: '1',
    ZENTA_VOICE_SOURCES: `http://127.0.0.1:${server.address().port}/models`, ZENTA_VOICE_PRESETS: presets,
  }));
});
after(async () => {
  await s?.close();
  server?.close();
  for (let i = 0; ; i++) {
    try {
      await world?.close();
      break;
    } catch (e) {
      if (i === 20) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
});

const button = () => s.run(() => {
  const b = document.querySelector('button.voice');
  return b && { text: b.textContent.trim(), pressed: b.getAttribute('aria-pressed'), disabled: b.disabled };
});

test('a first press offers the model, the download verifies it, and recording starts by itself', async () => {
  await openTask(s, world, 'Listen');
  await until(async () => (await button())?.disabled === false, 'the voice button');

  // The microphone: an oscillator's stream, and the constraints asked for.
  await s.run(() => {
    window.__toasts = [];
    new MutationObserver(() => {
      const t = document.querySelector('.toast')?.textContent.trim();
      if (t && window.__toasts.at(-1) !== t) window.__toasts.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__micAsks = [];
    // On the prototype: WebKit may drop and remake the wrapper of
    // navigator.mediaDevices, and with it a property set on the object.
    MediaDevices.prototype.getUserMedia = async (constraints) => {
      window.__micAsks.push(constraints);
      const ctx = new AudioContext();
      const dest = ctx.createMediaStreamDestination();
      const osc = ctx.createOscillator();
      osc.frequency.value = 220;
      osc.connect(dest);
      osc.start();
      return dest.stream;
    };
  });

  await s.run(() => document.querySelector('button.voice').click());
  await until(() => s.run(() => document.querySelector('[role="dialog"].offer') !== null), 'the offer');
  const offer = await s.run(() => {
    const o = document.querySelector('.offer');
    const r = o.getBoundingClientRect();
    const b = document.querySelector('button.voice').getBoundingClientRect();
    return { picked: o.querySelector('[aria-checked="true"]').textContent, top: r.top, bottom: r.bottom,
             right: r.right, buttonBottom: b.bottom, buttonRight: b.right, width: innerWidth, height: innerHeight };
  });
  assert.match(offer.picked, /190 MB/);
  assert.equal(Math.round(offer.top), Math.round(offer.buttonBottom + 8));
  assert.equal(Math.round(offer.right), Math.round(offer.buttonRight));
  assert.ok(offer.bottom <= offer.height, 'the offer fits in the window');
  await picture(s, 'voice-offer-1440.png');
  await s.setRect({ width: 960, height: 600 });
  await s.run(() => document.querySelector('.offer .btn.ghost').click());  // not now
  await s.run(() => document.querySelector('button.voice').click());
  await until(() => s.run(() => document.querySelector('.offer') !== null), 'the offer again');
  await picture(s, 'voice-offer-960.png');

  await s.run(() => document.querySelector('.offer .btn.primary').click());
  await until(async () => (await button())?.pressed === 'true', 'recording after the download', 30000).catch(async (e) => {
    const seen = await s.run(() => ({ toasts: window.__toasts, asks: window.__micAsks.length, offer: !!document.querySelector('.offer'),
                                      button: document.querySelector('button.voice')?.textContent }));
    throw new Error(`${e.message}; hits ${hits}; ${JSON.stringify(seen)}`);
  });
  assert.equal(hits, 1);
  const models = path.join(world.dirs['xdg-data'], 'dev.zenta.Zenta', 'whisper');
  assert.deepEqual(fs.readdirSync(models), ['small.bin']);
  assert.ok(fs.readFileSync(path.join(models, 'small.bin')).equals(model));
  assert.deepEqual(await s.run(() => window.__micAsks), [
    { audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true } },
  ]);

  // The meter moves and the clock runs.
  await until(() => s.run(() => [...document.querySelectorAll('button.voice .bar')].some((b) => parseFloat(b.style.height) > 3)),
              'the level meter');
  await until(async () => (await button())?.text.startsWith('0:01'), 'a second recorded');
  await picture(s, 'voice-recording-960.png');
  await s.setRect({ width: 1440, height: 900 });
  await picture(s, 'voice-recording-1440.png');

  await s.run(() => document.querySelector('button.voice').click());
  const toast = await until(() => s.run(() => document.querySelector('.toast')?.textContent.trim()), 'the outcome', 60000);
  assert.match(toast, /No speech was recognized|Nenhuma fala/);
  assert.equal((await button()).pressed, 'false');
});
