// The player's WebAssembly module (vek.wasm) and a thin JavaScript face on
// its C API. The module is standalone: it imports only a handful of system
// calls, answered here, so it runs alike on the page, inside the
// AudioWorklet (which has no fetch and no script loading) and under node.

const ENOSYS = 52;

// UTF-8 bytes as text. The AudioWorklet's scope has no TextDecoder, so the
// decoding is our own there; a byte that does not decode becomes U+FFFD.
export function utf8(bytes) {
  if (typeof TextDecoder !== 'undefined') return new TextDecoder().decode(bytes);
  let out = '';
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    const length = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    let code = length === 1 ? b : b & (0xff >> (length + 1));
    let ok = length > 0 && i + length <= bytes.length;
    for (let k = 1; ok && k < length; ++k) {
      ok = (bytes[i + k] & 0xc0) === 0x80;
      code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    if (!ok) {
      out += '\ufffd';
      ++i;
      continue;
    }
    out += String.fromCodePoint(code);
    i += length;
  }
  return out;
}

// Answers for the system calls the module may import. Nothing in the
// player prints or reads files in the browser; what is not answered here
// reports "not supported".
function systemImports(state) {
  const wasi = {
    proc_exit(code) {
      throw new Error(`the player's module stopped (exit ${code})`);
    },
    fd_write(fd, iovs, count, written) {
      const view = new DataView(state.memory.buffer);
      let total = 0;
      let text = '';
      for (let i = 0; i < count; ++i) {
        const base = view.getUint32(iovs + 8 * i, true);
        const length = view.getUint32(iovs + 8 * i + 4, true);
        text += utf8(new Uint8Array(state.memory.buffer, base, length));
        total += length;
      }
      if (text) state.log(fd, text);
      view.setUint32(written, total, true);
      return 0;
    },
    environ_sizes_get(count, bytes) {
      const view = new DataView(state.memory.buffer);
      view.setUint32(count, 0, true);
      view.setUint32(bytes, 0, true);
      return 0;
    },
    environ_get() {
      return 0;
    },
    clock_time_get(id, precision, out) {
      const nanoseconds = BigInt(Math.round(state.now() * 1e6));
      new DataView(state.memory.buffer).setBigUint64(out, nanoseconds, true);
      return 0;
    },
  };
  const env = {
    emscripten_notify_memory_growth() {},
  };
  return { wasi, env };
}

function importObject(module, state) {
  const known = systemImports(state);
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') throw new Error(`the player's module needs ${from}.${name}, a ${kind}`);
    imports[from] ??= {};
    const table = from === 'wasi_snapshot_preview1' ? known.wasi : known.env;
    // System calls not answered: WASI ones return the error code, the
    // others (negative errno) its negation.
    imports[from][name] =
      table[name] ?? (from === 'wasi_snapshot_preview1' ? () => ENOSYS : () => -ENOSYS);
  }
  return imports;
}

// Structure layouts as the module reports them: name -> {size, fields}.
function parseLayouts(text) {
  const layouts = {};
  for (const line of text.split('\n')) {
    const [name, size, ...fields] = line.split(' ');
    const layout = { size: Number(size), fields: {} };
    for (const f of fields) {
      const [field, offset, type] = f.split(':');
      layout.fields[field] = { offset: Number(offset), type };
    }
    layouts[name] = layout;
  }
  return layouts;
}

// (module (func (result v128) (v128.const i32x4 0 0 0 0))): valid only
// where the browser has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 0, 0, 11,
]);

// The module for this browser: with SIMD where it has it. Both give the
// same frames.
export function moduleFile(choice = 'best') {
  if (choice === 'plain') return 'vek-plain.wasm';
  if (choice === 'simd') return 'vek.wasm';
  return WebAssembly.validate(SIMD_PROBE) ? 'vek.wasm' : 'vek-plain.wasm';
}

export class VekError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const OK = 0;

// One instance of the module: players opened in it share its memory.
export class VekLibrary {
  constructor(instance) {
    this.exports = instance.exports;
    this.memory = instance.exports.memory;
    this.exports._initialize?.();
    this.layouts = parseLayouts(this.string(this.exports.vek_web_layouts()));
    this.version = this.string(this.exports.vek_version_string());
  }

  // The module compiled, from its bytes or a fetch of them.
  static async compile(source) {
    const bytes = await source;
    if (typeof Response !== 'undefined' && bytes instanceof Response) {
      if (!bytes.ok) throw new Error(`${bytes.url}: ${bytes.status} ${bytes.statusText}`);
      return WebAssembly.compileStreaming(bytes);
    }
    return WebAssembly.compile(bytes);
  }

  static async instantiate(module, state = {}) {
    const s = VekLibrary.state(state);
    const instance = await WebAssembly.instantiate(module, importObject(module, s));
    return VekLibrary.bind(instance, s);
  }

  // At once, where synchronous instantiation is allowed (worklets, workers,
  // node).
  static instantiateNow(module, state = {}) {
    const s = VekLibrary.state(state);
    return VekLibrary.bind(new WebAssembly.Instance(module, importObject(module, s)), s);
  }

  static state(state) {
    return {
      memory: null,
      log: state.log ?? ((fd, text) => console.log(text)),
      now: state.now ?? (() => (typeof performance !== 'undefined' ? performance.now() : Date.now())),
    };
  }

  static bind(instance, state) {
    state.memory = instance.exports.memory;
    return new VekLibrary(instance);
  }

  bytes() {
    return new Uint8Array(this.memory.buffer);
  }

  view() {
    return new DataView(this.memory.buffer);
  }

  string(pointer) {
    if (!pointer) return null;
    const bytes = this.bytes();
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    return utf8(bytes.subarray(pointer, end));
  }

  alloc(size) {
    const p = this.exports.vek_web_alloc(size);
    if (!p) throw new VekError(7, 'out of memory');
    return p;
  }

  free(pointer) {
    this.exports.vek_web_free(pointer);
  }

  // Reads a structure the API filled, by the module's own layout.
  readStruct(name, pointer) {
    const layout = this.layouts[name];
    const view = this.view();
    const out = {};
    for (const [field, { offset, type }] of Object.entries(layout.fields)) {
      const at = pointer + offset;
      if (type === 'u32') out[field] = view.getUint32(at, true);
      else if (type === 'i32') out[field] = view.getInt32(at, true);
      else if (type === 'u64') out[field] = Number(view.getBigUint64(at, true));
      else if (type === 'f64') out[field] = view.getFloat64(at, true);
      else if (type === 'ptr') out[field] = this.string(view.getUint32(at, true)) ?? '';
    }
    return out;
  }

  // A zeroed structure with its size member set; freed by the caller.
  newStruct(name) {
    const { size } = this.layouts[name];
    const p = this.alloc(size);
    this.bytes().fill(0, p, p + size);
    this.view().setUint32(p, size, true);
    return p;
  }

  // The demo song the module carries, as a copy.
  demoSong() {
    const p = this.exports.vek_web_demo_song();
    const n = this.exports.vek_web_demo_song_size();
    return this.bytes().slice(p, p + n);
  }

  // Opens a song (VEK or XM bytes). Throws VekError with the checker's or
  // the reader's message when it cannot be played.
  open(data, { cardMemoryKb = 1024, delta = 1 } = {}) {
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
    const messageSize = 1024;
    const dataPointer = this.alloc(bytes.length);
    const options = this.newStruct('vek_open_options');
    const out = this.alloc(4 + messageSize);
    try {
      this.bytes().set(bytes, dataPointer);
      const fields = this.layouts.vek_open_options.fields;
      this.view().setUint32(options + fields.card_memory_kb.offset, cardMemoryKb, true);
      this.view().setInt32(options + fields.delta.offset, delta, true);
      const status = this.exports.vek_open_memory(dataPointer, bytes.length, options, out, out + 4, messageSize);
      if (status !== OK) throw new VekError(status, this.string(out + 4) || this.statusText(status));
      return new VekPlayer(this, this.view().getUint32(out, true));
    } finally {
      this.free(dataPointer);
      this.free(options);
      this.free(out);
    }
  }

  statusText(status) {
    return this.string(this.exports.vek_status_text(status));
  }
}

// One song being played: renders frames and reports the engine's readings.
export class VekPlayer {
  constructor(library, handle) {
    this.lib = library;
    this.handle = handle;
    this.exports = library.exports;
    this.bufferFrames = 0;
    this.buffer = 0;
    this.scratch = library.alloc(16);
    this.readingsStruct = library.newStruct('vek_readings');
  }

  check(status) {
    if (status !== OK) {
      throw new VekError(status, this.lib.string(this.exports.vek_error_message(this.handle)) || this.lib.statusText(status));
    }
  }

  close() {
    if (!this.handle) return;
    this.exports.vek_close(this.handle);
    this.lib.free(this.scratch);
    this.lib.free(this.readingsStruct);
    if (this.buffer) this.lib.free(this.buffer);
    this.handle = 0;
  }

  info() {
    const p = this.lib.newStruct('vek_info');
    try {
      this.check(this.exports.vek_get_info(this.handle, p));
      const info = this.lib.readStruct('vek_info', p);
      info.instrumentNames = [];
      for (let i = 1; i <= info.instruments; ++i) {
        info.instrumentNames.push(this.lib.string(this.exports.vek_instrument_name(this.handle, i)) ?? '');
      }
      info.approximationList = [];
      for (let i = 0; i < info.approximations; ++i) {
        const text = this.lib.string(this.exports.vek_approximation(this.handle, i, this.scratch));
        info.approximationList.push({ text, count: this.lib.view().getUint32(this.scratch, true) });
      }
      info.warningList = [];
      for (let i = 0; i < info.warnings; ++i) info.warningList.push(this.lib.string(this.exports.vek_warning(this.handle, i)));
      return info;
    } finally {
      this.lib.free(p);
    }
  }

  setOutputRate(hz) {
    this.check(this.exports.vek_set_output_rate(this.handle, hz));
  }

  setMasterVolume(volume) {
    this.check(this.exports.vek_set_master_volume(this.handle, volume));
  }

  setPasses(passes) {
    this.check(this.exports.vek_set_passes(this.handle, passes));
  }

  fadeOut(seconds) {
    this.check(this.exports.vek_fade_out(this.handle, seconds));
  }

  seek(seconds) {
    this.check(this.exports.vek_seek(this.handle, seconds));
  }

  // Renders up to `frames` interleaved float frames into this.output (a
  // view on the module's memory, valid until the next call into the module)
  // and returns how many it rendered: fewer than asked only at the song's
  // end. Nothing is allocated while the size and the module's memory stay
  // the same, so an audio callback makes no garbage.
  render(frames) {
    if (frames > this.bufferFrames) {
      if (this.buffer) this.lib.free(this.buffer);
      this.buffer = this.lib.alloc(8 * frames);
      this.bufferFrames = frames;
      this.output = null;
    }
    this.check(this.exports.vek_render_f32(this.handle, this.buffer, frames, this.scratch));
    if (!this.output || this.output.buffer !== this.lib.memory.buffer) {
      this.output = new Float32Array(this.lib.memory.buffer, this.buffer, 2 * this.bufferFrames);
      this.counts = new Uint32Array(this.lib.memory.buffer, this.scratch, 1);
    }
    return this.counts[0];
  }

  // The same, as a copy of the frames rendered.
  renderF32(frames) {
    const got = this.render(frames);
    return this.output.slice(0, 2 * got);
  }

  readings() {
    const p = this.readingsStruct;
    this.check(this.exports.vek_get_readings(this.handle, p));
    const r = this.lib.readStruct('vek_readings', p);
    const channel = this.lib.layouts.vek_channel_reading;
    const base = p + this.lib.layouts.vek_readings.fields.channel.offset;
    r.channel = [];
    for (let c = 0; c < r.channels; ++c) r.channel.push(this.lib.readStruct('vek_channel_reading', base + c * channel.size));
    return r;
  }
}
