// The page: opens a song (file, drop or the demo), shows what the library
// says about it, and plays it through the AudioWorklet in vek_worklet.js.
// The page's own instance of the module checks and describes songs; the
// worklet has its own, which renders.
import { VekLibrary, VekError, moduleFile } from './vek_module.js';
import { PatternView } from './pattern_view.js';

const $ = (id) => document.getElementById(id);

const SEEK_STEP_SECONDS = 5;

export function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Replaces a list's items with one per text.
function fillList(list, texts) {
  list.replaceChildren(
    ...texts.map((text) => {
      const li = document.createElement('li');
      li.textContent = text;
      return li;
    }),
  );
}

function hex2(n) {
  return n.toString(16).toUpperCase().padStart(2, '0');
}

class App {
  constructor() {
    this.module = null; // the compiled vek.wasm, shared with the worklets
    this.lib = null;
    this.song = null; // {bytes, name, info}
    this.player = null; // the page's player of the song (info, patterns)
    this.context = null;
    this.node = null;
    this.playing = false;
    this.last = null; // the latest readings from the worklet
    this.seeking = false;
    this.patternView = new PatternView($('pattern'));
  }

  async start() {
    // ?module=plain or ?module=simd picks a module (the test renders with both).
    this.moduleFile = moduleFile(new URLSearchParams(location.search).get('module') ?? 'best');
    this.module = await VekLibrary.compile(fetch(this.moduleFile));
    this.lib = await VekLibrary.instantiate(this.module);
    $('version').textContent = `${this.lib.version} (${this.moduleFile})`;
    this.wire();
    document.body.dataset.ready = '1';
  }

  wire() {
    $('file').addEventListener('change', async (e) => {
      const file = e.target.files[0];
      if (file) await this.openFile(file);
      e.target.value = '';
    });
    $('demo').addEventListener('click', () => this.openSong(this.lib.demoSong(), 'demo song'));
    $('play').addEventListener('click', () => this.togglePlay());
    $('stop').addEventListener('click', () => this.stop());
    $('seek').addEventListener('input', () => {
      this.seeking = true;
      $('position').textContent = `${clock(Number($('seek').value))} / ${clock(this.duration())}`;
    });
    $('seek').addEventListener('change', () => {
      this.seeking = false;
      this.seek(Number($('seek').value));
    });
    $('volume').addEventListener('input', () => this.send({ type: 'volume', value: Number($('volume').value) }));
    $('loop').addEventListener('change', () => this.send({ type: 'loop', on: $('loop').checked }));
    document.addEventListener('keydown', (e) => {
      if (e.target instanceof HTMLInputElement && e.target.type !== 'range' && e.target.type !== 'checkbox') return;
      if (!this.song) return;
      if (e.code === 'Space') this.togglePlay();
      else if (e.code === 'ArrowLeft') this.seek(this.position() - SEEK_STEP_SECONDS);
      else if (e.code === 'ArrowRight') this.seek(this.position() + SEEK_STEP_SECONDS);
      else return;
      e.preventDefault();
    });
    const drop = $('drop');
    drop.addEventListener('dragover', (e) => {
      e.preventDefault();
      drop.classList.add('dragging');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('dragging'));
    drop.addEventListener('drop', async (e) => {
      e.preventDefault();
      drop.classList.remove('dragging');
      const file = e.dataTransfer.files[0];
      if (file) await this.openFile(file);
    });
  }

  async openFile(file) {
    this.openSong(new Uint8Array(await file.arrayBuffer()), file.name);
  }

  // Checks and describes a song; a damaged one shows its message and
  // nothing plays.
  openSong(bytes, name) {
    this.release();
    $('message').hidden = true;
    try {
      this.player = this.lib.open(bytes);
      const info = this.player.info();
      this.song = { bytes, name, info };
    } catch (error) {
      this.song = null;
      this.showInfo(null);
      $('message').textContent = error instanceof VekError ? error.message : String(error);
      $('message').hidden = false;
      this.updateControls();
      return;
    }
    this.showInfo(this.song.info);
    this.patternView.load(this.lib, bytes);
    this.updateControls();
    this.showReadings(null);
  }

  release() {
    if (this.node) {
      this.node.port.postMessage({ type: 'close' });
      const old = this.node;
      // Disconnected after its ramp down, so that it ends without a click.
      setTimeout(() => old.disconnect(), 50);
      this.node = null;
    }
    this.playing = false;
    this.last = null;
    this.pendingSeek = null;
    if (this.player) this.player.close();
    this.player = null;
    this.patternView.close();
  }

  showInfo(info) {
    $('title').textContent = info ? info.title || this.song.name : 'VEK player';
    document.title = info ? `${info.title || this.song.name} - VEK player` : 'VEK player';
    fillList($('instruments'), info?.instrumentNames ?? []);
    const approximations = (info?.approximationList ?? []).map((a) => (a.count > 1 ? `${a.text} (${a.count}×)` : a.text));
    fillList($('approximations'), approximations);
    $('approximations-box').hidden = approximations.length === 0;
    fillList($('warnings'), info?.warningList ?? []);
    $('warnings-box').hidden = !info?.warningList.length;
    const meters = $('meters');
    meters.replaceChildren();
    for (let c = 0; c < (info?.channels ?? 0); ++c) {
      const m = document.createElement('div');
      m.className = 'meter';
      m.innerHTML = `<span>${c + 1}</span><div style="height:0%"></div>`;
      meters.append(m);
    }
    $('seek').max = String(info ? Math.max(info.pass_seconds, 0.01) : 1);
    $('seek').value = '0';
  }

  updateControls() {
    const has = this.song !== null;
    $('play').disabled = !has;
    $('stop').disabled = !has;
    $('seek').disabled = !has;
    $('play').textContent = this.playing ? 'Pause' : 'Play';
  }

  duration() {
    return this.song ? this.song.info.pass_seconds : 0;
  }

  // Seconds into the pass playing now.
  position() {
    if (!this.last) return this.pendingSeek ?? 0;
    const d = this.duration();
    let s = this.last.seconds;
    if (this.last.passes > 0 && d > 0) s -= this.last.passes * d;
    return Math.min(Math.max(s, 0), d);
  }

  async ensureContext() {
    if (!this.context) {
      this.context = new AudioContext({ latencyHint: 'playback' });
      await this.context.audioWorklet.addModule('vek_worklet.js');
    }
    if (this.context.state !== 'running') await this.context.resume();
  }

  processorOptions(playing) {
    return {
      module: this.module,
      song: this.song.bytes,
      playing,
      volume: Number($('volume').value),
      loop: $('loop').checked,
    };
  }

  async ensureNode(playing) {
    await this.ensureContext();
    if (this.node) return false;
    this.node = new AudioWorkletNode(this.context, 'vek-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: this.processorOptions(playing),
    });
    const node = this.node;
    node.port.onmessage = (e) => {
      if (node === this.node) this.onMessage(e.data);
    };
    node.connect(this.context.destination);
    if (this.pendingSeek) node.port.postMessage({ type: 'seek', seconds: this.pendingSeek });
    this.pendingSeek = null;
    return true;
  }

  send(message) {
    this.node?.port.postMessage(message);
  }

  async togglePlay() {
    if (!this.song) return;
    if (this.playing) {
      this.playing = false;
      this.send({ type: 'pause' });
    } else {
      this.playing = true;
      if (!(await this.ensureNode(true))) this.send({ type: 'play' });
    }
    this.updateControls();
  }

  stop() {
    this.playing = false;
    this.send({ type: 'stop' });
    this.pendingSeek = null;
    this.updateControls();
  }

  seek(seconds) {
    if (!this.song) return;
    const s = Math.min(Math.max(seconds, 0), this.duration());
    if (this.node) this.send({ type: 'seek', seconds: s });
    else this.pendingSeek = s;
    $('seek').value = String(s);
    $('position').textContent = `${clock(s)} / ${clock(this.duration())}`;
  }

  onMessage(m) {
    if (m.type === 'readings') {
      this.last = m;
      this.showReadings(m);
    } else if (m.type === 'ended') {
      this.playing = false;
      this.updateControls();
    } else if (m.type === 'error') {
      $('message').textContent = m.message;
      $('message').hidden = false;
      this.playing = false;
      this.updateControls();
    }
  }

  showReadings(r) {
    const d = this.duration();
    if (!this.seeking) {
      const p = r ? this.position() : 0;
      $('seek').value = String(p);
      $('position').textContent = `${clock(p)} / ${clock(d)}`;
    }
    $('order').textContent = r ? hex2(r.order) : '--';
    $('row').textContent = r ? hex2(r.row) : '--';
    $('speed').textContent = r ? String(r.speed) : '--';
    $('tempo').textContent = r ? String(r.tempo) : '--';
    $('sync').textContent = r ? hex2(r.sync) : '--';
    $('pattern-number').textContent = r ? String(r.pattern) : '--';
    const meters = $('meters').children;
    for (let c = 0; c < meters.length; ++c) {
      const level = r?.channels[c]?.level ?? 0;
      // -48 dB .. full scale over the meter's height.
      const db = level > 0 ? 20 * Math.log10(level / 32767) : -48;
      meters[c].lastChild.style.height = `${Math.max(0, (db + 48) / 48) * 100}%`;
    }
    this.patternView.show(r ? r.pattern : null, r ? r.row : 0);
  }

  // ---- for the browser test and the benchmark ----------------------------

  // Renders the opened song's first `seconds` through the page's own
  // AudioWorkletProcessor in an OfflineAudioContext: interleaved frames.
  async renderOffline(seconds, rate) {
    const frames = Math.round(seconds * rate);
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: rate });
    await context.audioWorklet.addModule('vek_worklet.js');
    const node = new AudioWorkletNode(context, 'vek-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { module: this.module, song: this.song.bytes, playing: true, volume: 64, loop: false },
    });
    node.connect(context.destination);
    const failed = new Promise((resolve, reject) => {
      node.port.onmessage = (e) => e.data.type === 'error' && reject(new Error(e.data.message));
      node.onprocessorerror = () => reject(new Error('the worklet failed'));
    });
    const buffer = await Promise.race([context.startRendering(), failed]);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const out = new Float32Array(2 * frames);
    for (let i = 0; i < frames; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    return out;
  }

  // Renders a song whole on this thread as fast as it goes: times real time.
  bench(bytes, rate = 44100) {
    const player = this.lib.open(bytes ?? this.lib.demoSong());
    try {
      player.setOutputRate(rate);
      const start = performance.now();
      let frames = 0;
      for (;;) {
        const got = player.render(4096);
        if (got === 0) break;
        frames += got;
      }
      const seconds = (performance.now() - start) / 1000;
      return { audioSeconds: frames / rate, seconds, timesRealTime: frames / rate / seconds };
    } finally {
      player.close();
    }
  }

  // The worklet's work per render quantum for a song, timed here with the
  // same calls and copies the processor makes: mean and worst against the
  // quantum's time budget.
  benchBlocks(bytes, seconds = 30, rate = 48000) {
    const player = this.lib.open(bytes);
    const quantum = 128;
    const left = new Float32Array(quantum);
    const right = new Float32Array(quantum);
    try {
      player.setOutputRate(rate);
      const all = new Float64Array(Math.ceil((seconds * rate) / quantum));
      let blocks = 0;
      while (blocks < all.length) {
        const t = performance.now();
        const got = player.render(quantum);
        const f = player.output;
        for (let i = 0; i < got; ++i) {
          left[i] = f[2 * i];
          right[i] = f[2 * i + 1];
        }
        all[blocks++] = performance.now() - t;
        if (got < quantum) break;
      }
      const times = all.subarray(0, blocks);
      const budget = (1000 * quantum) / rate;
      const mean = times.reduce((a, b) => a + b, 0) / times.length;
      // The first block sets up the rate conversion's filter; the worklet
      // renders it before the song is heard.
      const firstMs = times[0];
      const rest = times.slice(1).sort();
      return {
        blocks,
        budgetMs: budget,
        meanMs: mean,
        firstMs,
        p99Ms: rest[Math.floor(rest.length * 0.99)],
        worstMs: rest[rest.length - 1],
      };
    } finally {
      player.close();
    }
  }
}

const app = new App();
window.vekApp = app;
app.start().catch((error) => {
  $('message').textContent = `The player could not start: ${error.message ?? error}`;
  $('message').hidden = false;
});
