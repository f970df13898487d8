// The browser half of bench/web_bench.sh: drives the page as a user would
// and prints what it measured. Never a test: it reports, it does not fail.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// puppeteer-core as the browser suite pins it (tests/web).
const require = createRequire(path.join(here, '../tests/web/package.json'));
const puppeteer = require('puppeteer-core');

const rssMiB = () => {
  const status = readFileSync(`/proc/${process.env.NODE_PID}/status`, 'utf8');
  return Math.round(Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024);
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--mute-audio'] });
const page = await browser.newPage();
await page.setViewport({ width: 1200, height: 800 });
await page.goto(process.env.WEB_URL, { waitUntil: 'load' });
await page.waitForFunction(() => document.querySelectorAll('#node-list li[data-key]').length >= 2, { timeout: 60000 });
console.log(`node memory at start: ${rssMiB()} MiB`);

// Click a node by name; ms until its first rows are drawn.
async function openTimed(name) {
  return page.evaluate(async (n) => {
    const b = [...document.querySelectorAll('#node-list .node')].find((x) => x.querySelector('.name').textContent === n);
    const key = b.dataset.key;
    const t0 = performance.now();
    b.click();
    while (!document.querySelector('#rows .row') || (document.body.dataset.shown || '').split('|')[0] !== key) {
      await new Promise((r) => setTimeout(r, 1));
    }
    await new Promise((r) => requestAnimationFrame(r));
    return performance.now() - t0;
  }, name);
}

const first = await openTimed('Hundred');
console.log(`100,000-track peer, first rows after the click: ${first.toFixed(0)} ms (fetched; goal 1000 ms)`);
await openTimed('Bench (this node)');
const again = await openTimed('Hundred');
console.log(`100,000-track peer again (kept by the node): ${again.toFixed(0)} ms`);

const cold = await openTimed('Million');
console.log(`1,000,000-track peer, first rows after the click: ${cold.toFixed(0)} ms (fetched)`);
console.log(`node memory with both lists: ${rssMiB()} MiB`);

// Each keystroke: from the key to the rows of that search on screen.
async function typeTimed(text) {
  const times = [];
  await page.$eval('#search', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
  await page.waitForFunction(() => (document.body.dataset.shown || '').split('|')[1] === '', { timeout: 30000 });
  for (let i = 1; i <= text.length; i++) {
    const q = text.slice(0, i);
    const t = await page.evaluate(async (q) => {
      const s = document.getElementById('search');
      const t0 = performance.now();
      s.value = q;
      s.dispatchEvent(new Event('input'));
      while ((document.body.dataset.shown || '').split('|')[1] !== q) await new Promise((r) => setTimeout(r, 1));
      await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - t0;
    }, q);
    times.push(t);
  }
  return times;
}
// The first search of a list folds nothing more (folded at fetch) but
// reads every row; later keystrokes do the same on the same memory.
for (const word of ['motorhead', 'bjork love', '"night rain"', 'zolw']) {
  const t = await typeTimed(word);
  console.log(`1,000,000 rows, typing "${word}": each keystroke ${t.map((x) => x.toFixed(0)).join(', ')} ms; ` +
              `median ${median(t).toFixed(0)}, worst ${Math.max(...t).toFixed(0)} (goal 100 ms, 15 ms of it the page's pause for the next key)`);
}
// A sort of the million rows by a header click (made once, then kept).
for (const col of ['artist', 'title']) {
  const t = await page.evaluate(async (col) => {
    const t0 = performance.now();
    document.querySelector(`#columns button[data-col="${col}"]`).click();
    while ((document.body.dataset.shown || '').split('|')[2] !== col) await new Promise((r) => setTimeout(r, 1));
    return performance.now() - t0;
  }, col);
  console.log(`1,000,000 rows sorted by ${col} (first time): ${t.toFixed(0)} ms`);
}
console.log(`node memory after the searches and sorts: ${rssMiB()} MiB`);

// Whatever the browser asks: many searches, sorts and windows far down.
const asked = await page.evaluate(async () => {
  let n = 0;
  for (let i = 0; i < 200; i++) {
    const q = ['a', 'lo', 'the', 'fire', 'queen', 'x'][i % 6] + (i % 7 ? '' : ' ' + i);
    const sort = ['artist', 'title', 'album', 'node', ''][i % 5];
    await fetch(`/api/list?node=${encodeURIComponent(document.querySelector('#node-list li[data-key]').dataset.key)}` +
      `&q=${encodeURIComponent(q)}&sort=${sort}&offset=${(i * 9973) % 900000}&limit=1000`);
    n++;
  }
  for (const k of ['all', 'all']) { await fetch(`/api/list?node=${k}&limit=100`); n++; }
  return n;
});
console.log(`node memory after ${asked} more requests (super list included): ${rssMiB()} MiB`);
await browser.close();
