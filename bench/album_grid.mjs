// The browser half of bench/album_grid.sh: opens the Albums view of a node
// with 20,000 albums, then scrolls it, and prints what it measured. Never a
// test: it reports, it does not fail.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// puppeteer-core as the browser suite pins it (tests/web).
const require = createRequire(path.join(here, '../tests/web/package.json'));
const puppeteer = require('puppeteer-core');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--mute-audio'] });
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 900 });
await page.goto(process.env.WEB_URL, { waitUntil: 'load' });
await page.waitForFunction(() => [...document.querySelectorAll('#node-list .node .name')]
  .some((n) => n.textContent.includes('Shelf')), { timeout: 60000 });

// In the page: ms from now until every tile place in sight holds its tile
// with its cover drawn (or `limit` ms).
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
};
await page.evaluate(settleScript);

async function openShelf(view) {
  // Shows the view first, then opens the node: its list comes from the peer.
  return page.evaluate(async (view) => {
    document.getElementById('view-' + view).click();
    const b = [...document.querySelectorAll('#node-list .node')].find((x) => x.querySelector('.name').textContent === 'Shelf');
    const t0 = performance.now();
    b.click();
    while (!document.querySelector(view === 'albums' ? '#album-grid .tile' : '#rows .row')) await new Promise((ok) => setTimeout(ok, 1));
    return view === 'albums' ? window.settle(t0, 30000) : performance.now() - t0;
  }, view);
}

const cold = await openShelf('albums');
console.log(`20,000 albums, fetched from the peer: first screen of covers drawn ${cold.toFixed(0)} ms after the click`);
console.log(`  (${await page.evaluate(() => document.getElementById('status').textContent)})`);
// A page of its own, whose browser holds no cover yet, on the list the node keeps.
{
  const context = await browser.createBrowserContext();
  const fresh = await context.newPage();
  await fresh.setViewport({ width: 1280, height: 900 });
  await fresh.goto(process.env.WEB_URL, { waitUntil: 'load' });
  await fresh.waitForFunction(() => [...document.querySelectorAll('#node-list .node .name')]
    .some((n) => n.textContent.includes('Shelf')), { timeout: 60000 });
  await fresh.evaluate(settleScript);
  const warm = await fresh.evaluate(async () => {
    const b = [...document.querySelectorAll('#node-list .node')].find((x) => x.querySelector('.name').textContent === 'Shelf');
    b.click();
    while (!document.querySelector('#rows .row')) await new Promise((ok) => setTimeout(ok, 1));
    const t0 = performance.now();
    document.getElementById('view-albums').click();
    while (!document.querySelector('#album-grid .tile')) await new Promise((ok) => setTimeout(ok, 1));
    return window.settle(t0, 30000);
  });
  const tiles = await fresh.evaluate(() => document.querySelectorAll('#album-grid img.cover').length);
  console.log(`Albums view opened on the list the node keeps, no cover in the browser yet: first screen ` +
              `(${tiles} tiles) drawn ${warm.toFixed(0)} ms after the click (goal 1000 ms)`);
  await context.close();
}

// Jumps to places never seen: covers and album windows not asked for yet.
const jumps = [];
for (let k = 0; k < 30; k++) {
  const t = await page.evaluate(async (k) => {
    const box = document.getElementById('album-grid');
    const t0 = performance.now();
    box.scrollTop = Math.floor(((k * 7919) % 1000) / 1000 * (box.scrollHeight - box.clientHeight));
    return window.settle(t0, 5000);
  }, k);
  jumps.push(t);
}
console.log(`30 jumps across the grid: no blank tile after ${jumps.map((x) => x.toFixed(0)).join(', ')} ms; ` +
            `median ${median(jumps).toFixed(0)}, worst ${Math.max(...jumps).toFixed(0)}; ` +
            `${jumps.filter((x) => x > 200).length} over 200 ms (goal 200 ms)`);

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
console.log(`a screen every 250 ms, 40 times: no blank tile after median ${median(steps).toFixed(0)} ms, ` +
            `worst ${Math.max(...steps).toFixed(0)}; ${steps.filter((x) => x > 200).length} over 200 ms`);
await browser.close();
