// The page's own text: pattern cells in tracker notation, and the UTF-8
// decoding the worklet uses where there is no TextDecoder.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { cellText } from '../../web/page/pattern_view.js';
import { utf8 } from '../../web/page/vek_module.js';

const NOTE = 0x20;
const VOLUME = 0x40;
const EFFECT = 0x80;

test('pattern cells read as in an XM tracker', () => {
  const cases = [
    // fields, note, instrument, volume, effect, parameter -> text
    [[0, 0, 0, 0, 0, 0], '... .. .. ...'],
    [[NOTE, 1, 1, 0, 0, 0], 'C-0 01 .. ...'],
    [[NOTE, 49, 0x1f, 0, 0, 0], 'C-4 1F .. ...'],
    [[NOTE, 96, 0, 0, 0, 0], 'B-7 .. .. ...'],
    [[NOTE, 97, 0, 0, 0, 0], '=== .. .. ...'],
    [[VOLUME, 0, 0, 0x10, 0, 0], '... .. 00 ...'],
    [[VOLUME, 0, 0, 0x50, 0, 0], '... .. 40 ...'],
    [[VOLUME, 0, 0, 0x6a, 0, 0], '... .. -A ...'],
    [[VOLUME, 0, 0, 0xf3, 0, 0], '... .. m3 ...'],
    [[EFFECT, 0, 0, 0, 0x0f, 0x7d], '... .. .. F7D'],
    [[EFFECT, 0, 0, 0, 0x1c, 0x01], '... .. .. S01'],
    [[EFFECT, 0, 0, 0, 0x24 + 0xc, 0x05], '... .. .. EC5'],
    [[EFFECT, 0, 0, 0, 0x24 + 0xf, 0x02], '... .. .. EF2'],
    [[NOTE | VOLUME | EFFECT, 50, 2, 0x30, 0x0a, 0x0f], 'C#4 02 20 A0F'],
  ];
  for (const [bytes, text] of cases) assert.equal(cellText(Uint8Array.from([9, ...bytes]), 1), text, String(bytes));
});

test('UTF-8 decodes without a TextDecoder as with one', () => {
  const saved = globalThis.TextDecoder;
  const cases = [
    [[0x41, 0x62], 'Ab'],
    [[0x47, 0x72, 0xc3, 0xbc, 0xc3, 0x9f, 0x65], 'Grüße'],
    [[0xe2, 0x99, 0xab], '♫'],
    [[0xf0, 0x9f, 0x8e, 0xb5], '🎵'],
    [[0x41, 0xff, 0x42], 'A\ufffdB'],
    [[0xc3], '\ufffd'],
    [[0xe2, 0x41], '\ufffdA'],
  ];
  try {
    delete globalThis.TextDecoder;
    for (const [bytes, text] of cases) assert.equal(utf8(Uint8Array.from(bytes)), text, String(bytes));
  } finally {
    globalThis.TextDecoder = saved;
  }
  for (const [bytes, text] of cases) assert.equal(utf8(Uint8Array.from(bytes)), text, `with TextDecoder: ${bytes}`);
});
