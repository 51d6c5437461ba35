// The pattern view: the rows of the pattern playing, around the playing
// row, in the notation of XM trackers (note, instrument, volume column,
// effect). The cells come unpacked from the module (song_patterns.cpp).

const ROWS_AROUND = 12;
const CELL_BYTES = 6;
const HAS_NOTE = 0x20;
const HAS_VOLUME = 0x40;
const HAS_EFFECT = 0x80;
const KEY_OFF = 97;
const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
// Volume-column commands 6..F by their high nibble.
const VOLUME_SIGNS = '......-+dusvp<>m';
// VEK effect codes: the XM letters keep their numbers (0..Z); the extended
// commands E0..EF follow from 0x24.
const EFFECT_LETTERS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const EXTENDED_BASE = 0x24;

const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, '0');

function noteText(note) {
  if (note === KEY_OFF) return '===';
  if (note < 1 || note > 96) return '???';
  return NOTE_NAMES[(note - 1) % 12] + Math.floor((note - 1) / 12);
}

function volumeText(v) {
  if (v >= 0x10 && v <= 0x50) return hex(v - 0x10, 2);
  if (v >= 0x60) return VOLUME_SIGNS[v >> 4] + hex(v & 15, 1);
  return '..';
}

function effectText(code, parameter) {
  if (code >= EXTENDED_BASE && code < EXTENDED_BASE + 16) return `E${hex(code - EXTENDED_BASE, 1)}${hex(parameter & 15, 1)}`;
  if (code < EFFECT_LETTERS.length) return EFFECT_LETTERS[code] + hex(parameter, 2);
  return '?' + hex(parameter, 2);
}

export function cellText(b, at) {
  const fields = b[at];
  const note = fields & HAS_NOTE ? noteText(b[at + 1]) : '...';
  const instrument = fields & HAS_NOTE && b[at + 2] ? hex(b[at + 2], 2) : '..';
  const volume = fields & HAS_VOLUME ? volumeText(b[at + 3]) : '..';
  const effect = fields & HAS_EFFECT ? effectText(b[at + 4], b[at + 5]) : '...';
  return `${note} ${instrument} ${volume} ${effect}`;
}

export class PatternView {
  constructor(element) {
    this.element = element;
    this.lib = null;
    this.song = 0;
    this.channels = 0;
    this.pattern = null;
    this.lines = [];
    this.row = -1;
  }

  // The song's patterns, from its bytes as the page opened them.
  load(lib, bytes) {
    this.close();
    this.lib = lib;
    const p = lib.alloc(bytes.length);
    lib.bytes().set(bytes, p);
    this.song = lib.exports.vek_web_patterns_open(p, bytes.length);
    lib.free(p);
    this.channels = this.song ? lib.exports.vek_web_patterns_channels(this.song) : 0;
    this.element.textContent = '';
  }

  close() {
    if (this.song) this.lib.exports.vek_web_patterns_close(this.song);
    this.song = 0;
    this.pattern = null;
    this.lines = [];
    this.row = -1;
  }

  unpack(pattern) {
    const lib = this.lib;
    const rows = lib.exports.vek_web_patterns_unpack(this.song, pattern);
    const p = lib.exports.vek_web_patterns_cells(this.song);
    const b = lib.bytes();
    this.lines = [];
    for (let r = 0; r < rows; ++r) {
      const cells = [];
      for (let c = 0; c < this.channels; ++c) cells.push(cellText(b, p + (r * this.channels + c) * CELL_BYTES));
      this.lines.push(`${hex(r, 2)} │ ${cells.join(' │ ')}`);
    }
    const width = cellText(new Uint8Array(CELL_BYTES), 0).length;
    const labels = [];
    for (let c = 0; c < this.channels; ++c) labels.push(`${c + 1}`.padStart((width + 2) >> 1).padEnd(width));
    this.header = `   │ ${labels.join(' │ ')}`;
    this.pattern = pattern;
  }

  show(pattern, row) {
    if (!this.song || pattern === null) {
      if (this.pattern !== null) this.element.textContent = '';
      this.pattern = null;
      return;
    }
    if (pattern !== this.pattern) {
      this.unpack(pattern);
      this.row = -1;
    }
    if (row === this.row) return;
    this.row = row;
    const out = [`<span class="head">${this.header}</span>`];
    for (let r = row - ROWS_AROUND; r <= row + ROWS_AROUND; ++r) {
      const line = r >= 0 && r < this.lines.length ? this.lines[r] : '';
      out.push(r === row ? `<span class="now">${line}</span>` : line);
    }
    this.element.innerHTML = out.join('\n');
  }
}
