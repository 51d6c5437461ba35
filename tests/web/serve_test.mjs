// The page's static server: the cross-origin isolation headers on every
// answer, the module's type, and nothing served from outside its folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';

import { serve } from '../../web/serve.mjs';

let folder;
let server;
let url;

before(async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-serve-'));
  folder = path.join(top, 'site');
  fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'index.html'), '<!doctype html>');
  fs.writeFileSync(path.join(folder, 'vek.wasm'), Buffer.from([0, 97, 115, 109]));
  fs.writeFileSync(path.join(top, 'secret.txt'), 'outside');
  ({ server, url } = await serve(folder));
});

after(() => server.close());

// A raw request, so that the path reaches the server as written.
function get(target, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, path: target }, (response) => {
      let body = '';
      response.on('data', (d) => (body += d));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    request.on('error', reject);
    request.end();
  });
}

test('files come with their type and the isolation headers', async () => {
  for (const [target, type] of [
    ['/', 'text/html; charset=utf-8'],
    ['/vek.wasm', 'application/wasm'],
  ]) {
    const r = await get(target);
    assert.equal(r.status, 200, target);
    assert.equal(r.headers['content-type'], type, target);
    assert.equal(r.headers['cross-origin-opener-policy'], 'same-origin');
    assert.equal(r.headers['cross-origin-embedder-policy'], 'require-corp');
  }
});

test('nothing outside the folder is served', async () => {
  for (const target of ['/../secret.txt', '/%2e%2e/secret.txt', '/sub/../../secret.txt', '/%2e%2e%2fsecret.txt', '/..%5csecret.txt', '/nope', '/sub']) {
    const r = await get(target);
    assert.equal(r.status, 404, target);
    assert.doesNotMatch(r.body, /outside/, target);
  }
  assert.equal((await get('/', 'POST')).status, 405);
});
