// The browser half of bench/album_grid.sh: opens the Albums view of a node
// with 20,000 albums, then jumps, drags and scrolls it, and prints what it
// measured (median, 90th percentile and worst of each case). Never a test:
// it reports, it does not fail.
//
// A tile is blank while the place of an album in sight holds no tile, or a
// tile whose cover exists but is not loaded and decodable yet
// (`img.complete && naturalWidth > 0`); an album without a cover is not
// part of this benchmark (every album of the peer has one). A colour or an
// initial drawn in its place counts as blank.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// puppeteer-core as the browser suite pins it (tests/web).
const require = createRequire(path.join(here, '../tests/web/package.json'));
const puppeteer = require('puppeteer-core');

const GOAL_MS = 200;
const ranked = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => ranked(xs)[Math.floor(xs.length / 2)];
const p90 = (xs) => ranked(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.9) - 1)];
const summary = (xs, goal) => `median ${median(xs).toFixed(0)}, 90th percentile ${p90(xs).toFixed(0)}, ` +
  `worst ${Math.max(...xs).toFixed(0)} ms` + (goal ? `; ${xs.filter((x) => x > goal).length} of ${xs.length} over ${goal} ms` : '');

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--mute-audio'] });

// In the page: ms from t0 until every tile place in sight holds its tile
// with its cover loaded (or `limit` ms), checked at each frame.
const settleScript = () => {
  window.blankTiles = () => {
    const box = document.getElementById('album-grid');
    const r = box.getBoundingClientRect();
    const matched = Number((/(\d+) albums/.exec(document.getElementById('status').textContent) || [0, 0])[1]);
    const cols = Math.max(1, Math.floor(box.clientWidth / 172));
    const first = Math.floor(box.scrollTop / 218) * cols;
    const last = Math.min(matched, Math.ceil((box.scrollTop + box.clientHeight) / 218) * cols);
    let blank = 0;
    for (let i = first; i < last; i++) {
      const t = box.querySelector(`.tile[data-index="${i}"]`);
      const img = t && t.querySelector('img.cover');
      const top = t ? t.getBoundingClientRect().top : 0;
      if (t && (top > r.bottom || top + 150 < r.top)) continue;  // its cover is out of sight
      if (!img || !img.complete || img.naturalWidth === 0) blank++;
    }
    return blank;
  };
  window.settle = async (t0, limit) => {
    for (;;) {
      await new Promise((ok) => requestAnimationFrame(ok));
      const now = performance.now();
      if (window.blankTiles() === 0 || now - t0 > limit) return now - t0;
    }
  };
  // Where a jump's time went: from t0, when its window of albums came, when
  // its first and last covers were asked for, how many, and the node's time
  // to the first byte of a cover.
  window.breakdown = (t0) => {
    const es = performance.getEntriesByType('resource').filter((e) => e.startTime >= t0 - 1);
    performance.clearResourceTimings();
    const albums = es.filter((e) => e.name.includes('/api/albums'));
    const art = es.filter((e) => e.name.includes('/api/art'));
    const served = art.filter((e) => e.responseStart > 0).map((e) => e.responseStart - e.requestStart)
      .sort((a, b) => a - b);
    return {
      window: albums.length ? Math.min(...albums.map((e) => e.responseEnd)) - t0 : 0,
      windows: albums.length,
      covers: art.length,
      firstAsked: art.length ? Math.min(...art.map((e) => e.startTime)) - t0 : 0,
      served: served.length ? served[served.length >> 1] : 0,
    };
  };
};

async function newPage(context) {
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(process.env.WEB_URL, { waitUntil: 'load' });
  await page.waitForFunction(() => [...document.querySelectorAll('#node-list .node .name')]
    .some((n) => n.textContent.includes('Shelf')), { timeout: 60000 });
  await page.evaluate(settleScript);
  await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
  return page;
}

const page = await newPage(browser);
// Shows the view first, then opens the node: its list comes from the peer.
const cold = await page.evaluate(async () => {
  document.getElementById('view-albums').click();
  const b = [...document.querySelectorAll('#node-list .node')].find((x) => x.querySelector('.name').textContent === 'Shelf');
  const t0 = performance.now();
  b.click();
  while (!document.querySelector('#album-grid .tile')) await new Promise((ok) => setTimeout(ok, 1));
  return window.settle(t0, 30000);
});
console.log(`20,000 albums, fetched from the peer: first screen of covers drawn ${cold.toFixed(0)} ms after the click`);
console.log(`  (${await page.evaluate(() => document.getElementById('status').textContent)})`);

// Pages of their own, whose browser holds no cover yet, on the list the node keeps.
const firsts = [];
let tiles = 0;
for (let n = 0; n < 5; n++) {
  const context = await browser.createBrowserContext();
  const fresh = await newPage(context);
  firsts.push(await fresh.evaluate(async () => {
    const b = [...document.querySelectorAll('#node-list .node')].find((x) => x.querySelector('.name').textContent === 'Shelf');
    b.click();
    while (!document.querySelector('#rows .row')) await new Promise((ok) => setTimeout(ok, 1));
    const t0 = performance.now();
    document.getElementById('view-albums').click();
    while (!document.querySelector('#album-grid .tile')) await new Promise((ok) => setTimeout(ok, 1));
    return window.settle(t0, 30000);
  }));
  tiles = await fresh.evaluate(() => document.querySelectorAll('#album-grid img.cover').length);
  await context.close();
}
console.log(`Albums view opened on the list the node keeps, no cover in the browser yet (${tiles} tiles), ` +
            `5 times: first screen drawn after ${summary(firsts)} (goal 1000 ms)`);

// Places never seen: covers and album windows not asked for yet. The k-th
// place is a fraction (k * 7919 mod 1000) / 1000 of the way down.
const place = (k) => ((k * 7919) % 1000) / 1000;
const parts = [];
const jumps = [];
for (let k = 1; k <= 30; k++) {
  await page.evaluate(() => performance.clearResourceTimings());
  const [t, b] = await page.evaluate(async (at) => {
    const box = document.getElementById('album-grid');
    const t0 = performance.now();
    box.scrollTop = Math.floor(at * (box.scrollHeight - box.clientHeight));
    const took = await window.settle(t0, 5000);
    return [took, window.breakdown(t0)];
  }, place(k));
  jumps.push(t);
  parts.push(b);
}
console.log(`30 jumps to places never seen: no blank tile after ${summary(jumps, GOAL_MS)}`);
console.log(`  ${jumps.map((x) => x.toFixed(0)).join(', ')}`);
const mid = (f) => median(parts.map(f)).toFixed(0);
console.log(`  medians: window of albums there ${mid((b) => b.window)} ms; covers first asked ${mid((b) => b.firstAsked)} ms; ` +
            `${mid((b) => b.covers)} covers asked; the node's time to a cover's first byte ${mid((b) => b.served)} ms`);

// A drag of the scrollbar: a place every frame for 8 frames, the last one
// far away, timed from the last.
const drags = [];
for (let k = 31; k <= 50; k++) {
  drags.push(await page.evaluate(async (from, to) => {
    const box = document.getElementById('album-grid');
    const span = box.scrollHeight - box.clientHeight;
    for (let s = 1; s < 8; s++) {
      box.scrollTop = Math.floor((from + (to - from) * s / 8) * span);
      await new Promise((ok) => requestAnimationFrame(ok));
    }
    const t0 = performance.now();
    box.scrollTop = Math.floor(to * span);
    return window.settle(t0, 5000);
  }, place(k), place(k + 500)));
}
console.log(`20 drags of the scrollbar (8 frames each) to places never seen: no blank tile after the last ` +
            `${summary(drags, GOAL_MS)}`);

// A steady scroll, a screen every 250 ms, as a wheel or a flick goes.
const steps = [];
await page.evaluate(() => { document.getElementById('album-grid').scrollTop = 0; });
for (let k = 0; k < 40; k++) {
  const t = await page.evaluate(async () => {
    const box = document.getElementById('album-grid');
    const t0 = performance.now();
    box.scrollTop += box.clientHeight;
    const took = await window.settle(t0, 5000);
    await new Promise((ok) => setTimeout(ok, Math.max(0, 250 - took)));
    return took;
  });
  steps.push(t);
}
console.log(`a screen every 250 ms, 40 times: no blank tile after ${summary(steps, GOAL_MS)}`);
await browser.close();
