// The AudioWorkletProcessor that plays a song: the player's module renders
// in the audio thread itself, at the context's rate, one render quantum at
// a time. The frames are the library's own, untouched, except for short
// gain ramps when playing pauses, resumes, stops or seeks, so that none of
// those clicks.
//
// processorOptions: module (the compiled vek.wasm), song (its bytes),
// playing (start at once), volume (0..64), loop (play for ever).
// Messages in: {type: 'play' | 'pause' | 'stop'}, {type: 'seek', seconds},
// {type: 'volume', value}, {type: 'loop', on}, and {type: 'close'}, after
// which the processor ends and its player is freed.
// Messages out: {type: 'ready', rate} or {type: 'error', message}, then
// {type: 'readings', ...} about every 20 ms while playing, and
// {type: 'ended'}.
import { VekLibrary } from './vek_module.js';

// Frames of a gain ramp: about 5 ms, enough to take away a click.
const RAMP_FRAMES = 256;
// Frames between two readings sent to the page.
const READINGS_FRAMES = 1024;

class VekProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.playing = false;
    this.gain = 0; // the ramp's gain now
    this.target = 0; // where the ramp goes
    this.pending = null; // what to do once a ramp down has ended
    this.consumed = 0; // frames handed to the context since the open or seek
    this.sinceReadings = 0;
    this.ended = false;
    this.port.onmessage = (e) => this.command(e.data);
    try {
      this.lib = VekLibrary.instantiateNow(o.module, { now: () => 0 });
      this.player = this.lib.open(o.song);
      this.player.setOutputRate(sampleRate);
      this.player.setMasterVolume(o.volume ?? 64);
      this.player.setPasses(o.loop ? 0 : 1);
      this.port.postMessage({ type: 'ready', rate: sampleRate });
      if (o.playing) this.play(false);
    } catch (error) {
      this.player = null;
      this.port.postMessage({ type: 'error', message: String(error.message ?? error) });
    }
  }

  command(m) {
    if (!this.player) return;
    try {
      if (m.type === 'play') this.play(true);
      else if (m.type === 'pause') this.rampDown(() => (this.playing = false));
      else if (m.type === 'stop') this.rampDown(() => this.stop());
      else if (m.type === 'close') this.rampDown(() => this.close());
      else if (m.type === 'seek') this.whenSilent(() => this.seekTo(m.seconds));
      else if (m.type === 'volume') this.player.setMasterVolume(m.value);
      else if (m.type === 'loop') this.player.setPasses(m.on ? 0 : 1);
    } catch (error) {
      this.port.postMessage({ type: 'error', message: String(error.message ?? error) });
    }
  }

  play(ramp) {
    // Played again after its end, the song starts over.
    if (this.ended) this.seekTo(0);
    this.playing = true;
    this.pending = null;
    this.target = 1;
    // The song starts from its own silence: no ramp is needed there.
    if (!ramp) this.gain = 1;
  }

  rampDown(then) {
    if (!this.playing || this.gain === 0) {
      then();
      this.sendReadings();
      return;
    }
    this.target = 0;
    this.pending = then;
  }

  // Runs `action` where nothing is heard: at once when paused, else
  // between a ramp down and a ramp up.
  whenSilent(action) {
    if (!this.playing) {
      action();
      this.sendReadings();
      return;
    }
    this.rampDown(() => {
      action();
      if (!this.ended) this.play(true);
    });
  }

  seekTo(seconds) {
    this.player.seek(seconds);
    const r = this.player.readings();
    this.consumed = r.frames;
    this.ended = r.ended !== 0;
  }

  stop() {
    this.playing = false;
    this.seekTo(0);
  }

  close() {
    this.playing = false;
    this.player.close();
    this.player = null;
    this.closed = true;
  }

  sendReadings() {
    if (!this.player) return;
    const r = this.player.readings();
    this.port.postMessage({
      type: 'readings',
      consumed: this.consumed,
      playing: this.playing,
      seconds: r.seconds,
      frames: r.frames,
      order: r.order,
      row: r.row,
      pattern: r.pattern,
      patternRows: r.pattern_rows,
      speed: r.speed,
      tempo: r.tempo,
      sync: r.sync,
      masterVolume: r.master_volume,
      passes: r.passes,
      ended: r.ended !== 0,
      channels: r.channel.map((c) => ({ note: c.note, instrument: c.instrument, volume: c.volume, level: c.level })),
    });
    this.sinceReadings = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] ?? out[0];
    if (this.closed) return false;
    if (!this.player || !this.playing) return true;
    const n = left.length;
    const got = this.player.render(n);
    const frames = this.player.output;
    if (this.gain === 1 && this.target === 1) {
      for (let i = 0; i < got; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
      }
    } else {
      const step = 1 / RAMP_FRAMES;
      for (let i = 0; i < got; ++i) {
        if (this.gain < this.target) this.gain = Math.min(this.target, this.gain + step);
        else if (this.gain > this.target) this.gain = Math.max(this.target, this.gain - step);
        left[i] = frames[2 * i] * this.gain;
        right[i] = frames[2 * i + 1] * this.gain;
      }
    }
    this.consumed += got;
    this.sinceReadings += got;
    if (got < n) {
      this.ended = true;
      this.playing = false;
      this.sendReadings();
      this.port.postMessage({ type: 'ended' });
      return true;
    }
    if (this.gain === 0 && this.target === 0 && this.pending) {
      const then = this.pending;
      this.pending = null;
      then();
      this.sendReadings();
    } else if (this.sinceReadings >= READINGS_FRAMES) {
      this.sendReadings();
    }
    return true;
  }
}

registerProcessor('vek-player', VekProcessor);
