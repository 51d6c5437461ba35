// Reads the samples of a 32-bit float WAV file (as `vek render --float`
// writes it): interleaved, as a Float32Array.
import fs from 'node:fs';

const WAVE_FORMAT_IEEE_FLOAT = 3;
const WAVE_FORMAT_EXTENSIBLE = 0xfffe;

export function readWavFloat(file) {
  const b = fs.readFileSync(file);
  if (b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE') throw new Error(`${file}: not a WAV file`);
  let format = null;
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    const body = at + 8;
    if (id === 'fmt ') {
      const tag = b.readUInt16LE(body);
      format = {
        float: tag === WAVE_FORMAT_IEEE_FLOAT || (tag === WAVE_FORMAT_EXTENSIBLE && b.readUInt16LE(body + 24) === WAVE_FORMAT_IEEE_FLOAT),
        channels: b.readUInt16LE(body + 2),
        bits: b.readUInt16LE(body + 14),
      };
    } else if (id === 'data') {
      if (!format?.float || format.bits !== 32 || format.channels !== 2) throw new Error(`${file}: not 32-bit float stereo`);
      const bytes = Math.min(size, b.length - body) & ~3;
      // A copy, aligned for the samples (little-endian, as on every host we run).
      return new Float32Array(b.buffer.slice(b.byteOffset + body, b.byteOffset + body + bytes));
    }
    at = body + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}
