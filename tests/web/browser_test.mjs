// The page in a real browser: the system's chromium, headless, driven by
// puppeteer-core, loading the page from the local server. Frames rendered
// by the page's own AudioWorkletProcessor in an OfflineAudioContext must be
// the native `vek render` frames to the bit; playing moves the position by
// the frames the worklet handed out; a damaged file shows its message and
// nothing plays. Prints the in-page benchmark and keeps a screenshot.
//
//   node --test tests/web/browser_test.mjs
//
// VEK_WEB_SITE (build-web/site), VEK_BIN (build/vek) and VEK_WEB_OUTPUT
// (build-web/test-output) name the folders and the native tool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

import { serve } from '../../web/serve.mjs';
import { realSong } from './real_song.mjs';
import { readWavFloat } from './wav.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.VEK_WEB_SITE ?? path.join(root, 'build-web/site');
const vek = process.env.VEK_BIN ?? path.join(root, 'build/vek');
const output = process.env.VEK_WEB_OUTPUT ?? path.join(root, 'build-web/test-output');
const demoSong = path.join(path.dirname(vek), 'demo.vek');

const SECONDS = 10;

let server;
let url;
let browser;
let page;

async function openPage(query = '') {
  const p = await browser.newPage();
  p.on('pageerror', (e) => console.error('page error:', e.message));
  await p.goto(url + query);
  await p.waitForSelector('body[data-ready="1"]', { timeout: 30000 });
  return p;
}

before(async () => {
  fs.mkdirSync(output, { recursive: true });
  const served = await serve(site);
  server = served.server;
  url = served.url;
  const args = ['--autoplay-policy=no-user-gesture-required'];
  // The sandbox needs user namespaces that root in a container lacks.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args,
  });
  page = await openPage();
  await page.setViewport({ width: 1200, height: 900 });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Renders the page's song through its worklet: interleaved frames.
async function renderInPage(seconds, rate, on = page) {
  const base64 = await on.evaluate(async (s, r) => {
    const frames = await window.vekApp.renderOffline(s, r);
    const bytes = new Uint8Array(frames.buffer);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }, seconds, rate);
  const bytes = Buffer.from(base64, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}

// The same from the native tool: a little longer, so that the frames
// compared are not the end of a render (where the rate conversion's filter
// runs out on silence).
function renderNative(song, seconds, rate) {
  const wav = path.join(output, `native-${path.basename(song)}-${rate}.wav`);
  execFileSync(vek, ['render', song, '-o', wav, '--float', '--rate', String(rate), '--seconds', String(seconds + 0.1), '--force'], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return readWavFloat(wav);
}

function assertSameBits(actual, expected, what) {
  assert.ok(expected.length >= actual.length, `${what}: the native render is shorter (${expected.length / 2} frames)`);
  const a = new Uint32Array(actual.buffer, actual.byteOffset, actual.length);
  const e = new Uint32Array(expected.buffer, expected.byteOffset, actual.length);
  let loud = 0;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== e[i]) {
      const frame = Math.floor(i / 2);
      assert.fail(`${what}: frame ${frame} (${i % 2 ? 'right' : 'left'}) is ${actual[i]} in the browser, ${expected[i]} natively`);
    }
    loud = Math.max(loud, Math.abs(actual[i]));
  }
  assert.ok(loud > 0.01, `${what}: the frames are silent`);
}

async function openFile(file, name = path.basename(file)) {
  const input = await page.$('#file');
  const copy = path.join(output, name);
  if (path.resolve(copy) !== path.resolve(file)) fs.copyFileSync(file, copy);
  await input.uploadFile(copy);
  await page.waitForFunction((n) => window.vekApp.song?.name === n || !document.getElementById('message').hidden, {}, name);
}

test('the demo song through the worklet is the native render to the bit', async () => {
  assert.equal(await page.evaluate(() => window.vekApp.moduleFile), 'vek.wasm', 'the browser runs the SIMD module');
  await page.click('#demo');
  await page.waitForFunction(() => window.vekApp.song?.name === 'demo song');
  for (const rate of [48000, 44100]) {
    const frames = await renderInPage(SECONDS, rate);
    assert.equal(frames.length, 2 * SECONDS * rate);
    assertSameBits(frames, renderNative(demoSong, SECONDS, rate), `demo song at ${rate} Hz`);
  }
});

test('the module without SIMD gives the same bits', async () => {
  const plain = await openPage('?module=plain');
  try {
    assert.equal(await plain.evaluate(() => window.vekApp.moduleFile), 'vek-plain.wasm');
    await plain.click('#demo');
    await plain.waitForFunction(() => window.vekApp.song?.name === 'demo song');
    assertSameBits(await renderInPage(SECONDS, 48000, plain), renderNative(demoSong, SECONDS, 48000), 'demo song, plain module');
  } finally {
    await plain.close();
  }
});

test('a real XM song opened through the file input is the native render to the bit', async (t) => {
  const song = realSong(root);
  if (!song) {
    t.skip('no real XM song could be fetched (offline?)');
    return;
  }
  await openFile(song);
  const state = await page.evaluate(() => ({
    name: window.vekApp.song?.name,
    message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
    channels: window.vekApp.song?.info.channels,
    instruments: document.querySelectorAll('#instruments li').length,
    approximations: document.getElementById('approximations-box').hidden ? 0 : document.querySelectorAll('#approximations li').length,
    approximationsInInfo: window.vekApp.song?.info.approximations,
  }));
  assert.equal(state.message, '');
  assert.equal(state.name, path.basename(song));
  assert.ok(state.instruments > 0, 'the instrument names are listed');
  assert.equal(state.approximations, state.approximationsInInfo, "the converter's approximations are listed");
  console.log(`# ${path.basename(song)}: ${state.channels} channels, ${state.approximations} approximations listed`);
  const frames = await renderInPage(SECONDS, 48000);
  assertSameBits(frames, renderNative(song, SECONDS, 48000), `${path.basename(song)} at 48000 Hz`);
});

test('playing moves the position by the frames the worklet handed out; Space pauses', async () => {
  await page.click('#demo');
  await page.waitForFunction(() => window.vekApp.song?.name === 'demo song' && !document.getElementById('play').disabled);
  await page.click('#play');
  await page.waitForFunction(() => (window.vekApp.last?.consumed ?? 0) > 48000, { timeout: 20000 });
  const read = () =>
    page.evaluate(() => {
      const app = window.vekApp;
      return {
        ...app.last,
        rate: app.context.sampleRate,
        duration: app.duration(),
        text: document.getElementById('position').textContent,
        order: document.getElementById('order').textContent,
        row: document.getElementById('row').textContent,
        patternLines: document.getElementById('pattern').textContent.split('\n').length,
      };
    });
  const r = await read();
  assert.equal(r.frames, r.consumed, 'the library counts the frames the worklet handed out');
  assert.ok(Math.abs(r.seconds - r.consumed / r.rate) < 1e-9, `${r.seconds} s for ${r.consumed} frames at ${r.rate} Hz`);
  const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
  assert.equal(r.text, `${clock(r.seconds)} / ${clock(r.duration)}`);
  assert.match(r.order, /^[0-9A-F]{2}$/);
  assert.ok(r.patternLines > 10, 'the pattern view shows rows');
  await page.screenshot({ path: path.join(output, 'page.png') });

  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vekApp.last?.playing === false, { timeout: 5000 });
  const paused = (await read()).consumed;
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal((await read()).consumed, paused, 'nothing is handed out while paused');

  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((s) => window.vekApp.last.seconds > s + 4, { timeout: 5000 }, r.seconds);
  await page.keyboard.press('Space');
  await page.waitForFunction((c) => window.vekApp.last.playing && window.vekApp.last.consumed > 4096, { timeout: 5000 });
  await page.click('#stop');
});

test('a damaged file shows the checker\'s message and nothing plays', async () => {
  const damaged = path.join(output, 'damaged.vek');
  fs.writeFileSync(damaged, fs.readFileSync(demoSong).subarray(0, 3000));
  await openFile(damaged);
  const state = await page.evaluate(() => ({
    message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
    playable: !document.getElementById('play').disabled,
    song: window.vekApp.song,
  }));
  let expected = '';
  try {
    execFileSync(vek, ['check', damaged], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    expected = `${e.stdout}${e.stderr}`;
  }
  assert.notEqual(state.message, '');
  assert.ok(expected.includes(state.message), `the page says "${state.message}", vek check says "${expected.trim()}"`);
  assert.equal(state.playable, false);
  assert.equal(state.song, null);
  await page.screenshot({ path: path.join(output, 'damaged.png') });
});

test('benchmark: rendering speed in the page', async () => {
  for (const rate of [44100, 48000]) {
    const demo = await page.evaluate((r) => window.vekApp.bench(null, r), rate);
    console.log(`# browser benchmark: demo song at ${rate} Hz, ${demo.audioSeconds.toFixed(1)} s in ${demo.seconds.toFixed(3)} s: ` +
      `${demo.timesRealTime.toFixed(0)}x real time`);
  }
  const song = realSong(root);
  if (song) {
    const bytes = fs.readFileSync(song).toString('base64');
    const blocks = await page.evaluate((b) => {
      const bytes = Uint8Array.from(atob(b), (c) => c.charCodeAt(0));
      return { whole: window.vekApp.bench(bytes), blocks: window.vekApp.benchBlocks(bytes) };
    }, bytes);
    const b = blocks.blocks;
    console.log(`# browser benchmark: ${path.basename(song)} ${blocks.whole.timesRealTime.toFixed(0)}x real time; ` +
      `per 128-frame block at 48 kHz: mean ${b.meanMs.toFixed(3)} ms, 99% ${b.p99Ms.toFixed(3)} ms, worst ${b.worstMs.toFixed(3)} ms ` +
      `of a budget of ${b.budgetMs.toFixed(3)} ms (${b.blocks} blocks; the first, which sets up the filter, ${b.firstMs.toFixed(3)} ms)`);
  }
});
