// The web page in Debian's chromium, driven by puppeteer-core, against the
// nodes web-suite.sh started. Each check names what it proves; the first
// failure ends the run with a non-zero status.
import puppeteer from 'puppeteer-core';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const url = process.env.WEB_URL;
const shots = process.env.SELVIX_SCREENSHOT_DIR || '';
const WAIT = { timeout: 15000 };

let failures = 0;
async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e.stack || e}`);
  }
}
function expect(cond, what) { if (!cond) throw new Error(what); }

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio', '--no-first-run'],
});
const page = await browser.newPage();
await page.setViewport({ width: 1200, height: 720 });
page.on('pageerror', (e) => { failures++; console.log('FAIL page error: ' + e.message); });
// The media session's handlers, kept where the suite can call them as a
// lock screen or a keyboard's media keys would.
await page.evaluateOnNewDocument(() => {
  window.mediaHandlers = {};
  if (!navigator.mediaSession) return;
  const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
  navigator.mediaSession.setActionHandler = (action, handler) => { window.mediaHandlers[action] = handler; set(action, handler); };
});

const texts = (sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const rowTitles = () => page.$$eval('#rows .row', (rows) => rows
  .sort((a, b) => a.offsetTop - b.offsetTop).map((r) => r.children[1].textContent));
const shot = async (name) => { if (shots) await page.screenshot({ path: path.join(shots, name) }); };
async function typeSearch(text) {
  await page.$eval('#search', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
  await page.type('#search', text);
  // The rows shown are those of this search (not of a keystroke before).
  try {
    await page.waitForFunction((q) => (document.body.dataset.shown || '').split('|')[1] === q, WAIT, text);
  } catch (e) {
    const seen = await page.evaluate(() => [document.body.dataset.shown, document.getElementById('search').value,
      document.getElementById('status').textContent]);
    throw new Error(`search "${text}" not shown: ${JSON.stringify(seen)}`);
  }
}
async function openNode(name) {
  await page.evaluate((n) => {
    const b = [...document.querySelectorAll('#node-list .node')].find((x) => x.querySelector('.name').textContent.includes(n));
    b.click();
  }, name);
}
async function openView(name) {
  await page.click('#view-' + name);
  await page.waitForSelector(name === 'albums' ? '#albums:not([hidden])' : '#table:not([hidden])', WAIT);
}
const nowPlaying = () => page.$eval('#now', (e) => e.textContent);
async function waitPlaying(title) {
  await page.waitForFunction((t) => document.getElementById('now').textContent.includes(t), WAIT, title);
}
// "3:07" -> 187
const seconds = (text) => text.split(':').reduce((a, x) => a * 60 + Number(x), 0);
async function waitStatus(re) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), WAIT, re.source);
}

await page.goto(url, { waitUntil: 'load' });

await check('the nodes are listed with their names, counts and password flags', async () => {
  await page.waitForFunction(() => document.querySelectorAll('#node-list li[data-key]').length >= 2, WAIT);
  const all = (await texts('#node-list .node')).join('\n');
  expect(/Nadia/.test(all) && /7 tracks/.test(all), 'Nadia with 7 tracks: ' + all);
  expect(/Locked[\s\S]*password/.test(all), 'Locked with a password flag: ' + all);
  expect(/Home \(this node\)/.test(all), 'this node: ' + all);
});

await check('a node\'s tracks appear when it is opened', async () => {
  await openNode('Nadia');
  await waitStatus(/Nadia: 7 tracks/);
  await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 7, WAIT);
  await shot('web-browse.png');
});

await check('search as you type folds case and accents in any script, and keeps phrases', async () => {
  const cases = [
    ['кино', ['Группа крови', 'Звезда по имени Солнце']],
    ['КИНО звезда', ['Звезда по имени Солнце']],
    ['bjork', ['Jóga', 'Hunter']],
    ['JÓGA', ['Jóga']],
    ['ρεμπετικο', ['Ρεμπέτικο']],
    ['"blue in"', ['Blue in Green']],
    ['miles "so what"', ['So What']],
    ['nothing like this', []],
  ];
  for (const [q, want] of cases) {
    await typeSearch(q);
    await page.waitForFunction((n, q) => document.getElementById('status').textContent.includes(n + ' of 7 tracks match')
      && document.getElementById('search').value === q, WAIT, want.length, q);
    const got = (await rowTitles()).sort();
    expect(JSON.stringify(got) === JSON.stringify([...want].sort()), `${q}: ${JSON.stringify(got)}`);
  }
  await typeSearch('кино');
  await waitStatus(/2 of 7/);
  await shot('web-search.png');
  await typeSearch('');
  await waitStatus(/Nadia: 7 tracks/);
});

await check('a column header sorts, and again reverses', async () => {
  await page.click('#columns button[data-col="title"]');
  await page.waitForFunction(() => document.querySelector('#rows .row span:nth-child(2)')?.textContent === 'Blue in Green', WAIT);
  let titles = await rowTitles();
  // Latin, then Greek, then Cyrillic: by the folded text's code points.
  expect(JSON.stringify(titles) === JSON.stringify(['Blue in Green', 'Hunter', 'Jóga', 'So What', 'Ρεμπέτικο',
    'Группа крови', 'Звезда по имени Солнце']), 'ascending: ' + titles);
  await page.click('#columns button[data-col="title"]');
  await page.waitForFunction(() => document.querySelector('#rows .row span:nth-child(2)')?.textContent === 'Звезда по имени Солнце', WAIT);
  titles = await rowTitles();
  expect(titles[6] === 'Blue in Green', 'descending: ' + titles);
  await page.click('#columns button[data-col="artist"]');
  await page.waitForFunction(() => document.querySelector('#rows .row span')?.textContent === 'Björk', WAIT);
});

await check('a clicked track plays, and a seek lands where asked', async () => {
  await typeSearch('группа');
  await waitStatus(/1 of 7/);
  await page.click('#rows .row');
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.5, WAIT);
  const src = await page.$eval('#audio', (a) => a.src);
  expect(/\/stream\/127\.0\.0\.1(:|%3A)\d+\/[^/]+$/.test(src), 'played through the node: ' + src);
  await page.$eval('#audio', (a) => { a.currentTime = 20; });
  await page.waitForFunction(() => { const a = document.getElementById('audio'); return !a.seeking && a.currentTime >= 20; }, WAIT);
  const t1 = await page.$eval('#audio', (a) => a.currentTime);
  await new Promise((r) => setTimeout(r, 1000));
  const t2 = await page.$eval('#audio', (a) => a.currentTime);
  expect(t1 >= 20 && t1 < 22 && t2 > t1, `after the seek: ${t1} then ${t2}`);
  await shot('web-playing.png');
});

await check('next and previous walk the queue of what the view shows; Album and Play results', async () => {
  await typeSearch('björk');
  await waitStatus(/2 of 7/);
  await page.click('#rows .row');
  await page.waitForFunction(() => document.getElementById('queue-info').textContent === '1 / 2', WAIT);
  await page.click('#next');
  await page.waitForFunction(() => document.getElementById('queue-info').textContent === '2 / 2', WAIT);
  // Sorted by artist, then album, then title: Hunter, then Jóga.
  await page.waitForFunction(() => /Jóga/.test(document.getElementById('now').textContent), WAIT);
  await page.click('#prev');
  await page.waitForFunction(() => /Hunter/.test(document.getElementById('now').textContent), WAIT);
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.3, WAIT);
  // "Album": the playing track's album, from its node, whatever the search.
  await typeSearch('miles');
  await page.click('#play-album');
  await page.waitForFunction(() => document.getElementById('queue-info').textContent === '1 / 2'
    && /Homogenic/.test(document.getElementById('now').textContent), WAIT);
  // "Play results": what the search finds.
  await page.click('#play-results');
  await page.waitForFunction(() => document.getElementById('queue-info').textContent === '1 / 2'
    && /Miles Davis/.test(document.getElementById('now').textContent), WAIT);
  await page.$eval('#audio', (a) => a.pause());
});

await check('a download is named "Artist - Title.ext" and is the whole file', async () => {
  await typeSearch('jóga');
  const got = await page.$eval('#rows .row a.download', async (a) => {
    const r = await fetch(a.href);
    return { disposition: r.headers.get('content-disposition'), size: (await r.arrayBuffer()).byteLength, status: r.status };
  });
  expect(got.status === 200, 'status ' + got.status);
  expect(/filename\*=UTF-8''Bj%C3%B6rk%20-%20J%C3%B3ga\.wav/.test(got.disposition), got.disposition);
  expect(got.size > 30 * 8000 * 2, 'size ' + got.size);
});

await check('every node at once: the super list', async () => {
  await typeSearch('');
  await openNode('All nodes');
  // Home 2 + Nadia 7 + Discs 12 + Oldie 6 + Shelf 400; Locked asks for a password
  await waitStatus(/All nodes: 427 tracks/);
  await typeSearch('concert');
  await waitStatus(/1 of 427/);
  const node = await page.$eval('#rows .row span:nth-child(5)', (s) => s.textContent);
  expect(node === 'Home', 'node column: ' + node);
  await typeSearch('');
});

await check('the Albums view: a grid of covers, by artist then album', async () => {
  await openNode('Discs');
  await waitStatus(/Discs: 12 tracks/);
  await openView('albums');
  await waitStatus(/Discs: 3 albums/);
  await page.waitForFunction(() => document.querySelectorAll('#album-grid .tile').length === 3, WAIT);
  const names = await page.$$eval('#album-grid .tile', (ts) => ts.sort((a, b) => a.dataset.index - b.dataset.index)
    .map((t) => t.querySelector('.name').textContent + ' / ' + t.querySelector('.artist').textContent));
  expect(JSON.stringify(names) === JSON.stringify(['Album 1 / Artist 0', 'Album 2 / Artist 0', 'Album 3 / Artist 0']),
    'tiles: ' + names);
  // Every cover drawn, through this node, and kept by the browser.
  await page.waitForFunction(() => [...document.querySelectorAll('#album-grid img.cover')]
    .every((i) => i.complete && i.naturalWidth === 512), WAIT);
  const img = await page.$eval('#album-grid img.cover', (i) => ({ src: i.src }));
  expect(/\/api\/art\?node=127\.0\.0\.1%3A\d+&id=[0-9a-f]{32}&size=512$/.test(img.src), JSON.stringify(img));
  const cached = await page.evaluate(async (u) => (await fetch(u)).headers.get('cache-control'), img.src);
  expect(/max-age=\d{6,}/.test(cached), 'cache-control: ' + cached);
  await typeSearch('song 2-3');
  await page.waitForFunction(() => document.querySelectorAll('#album-grid .tile').length === 1
    && document.querySelector('#album-grid .tile .name').textContent === 'Album 2', WAIT);
  await typeSearch('');
  await page.waitForFunction(() => document.querySelectorAll('#album-grid .tile').length === 3, WAIT);
  await shot('web-albums.png');
});

await check('an album\'s page lists its tracks in track order with lengths and the total, and plays in that order', async () => {
  await page.evaluate(() => [...document.querySelectorAll('#album-grid .tile')]
    .find((t) => t.querySelector('.name').textContent === 'Album 2').click());
  await page.waitForSelector('#album-page:not([hidden]) #album-tracks li.track', WAIT);
  const rows = await page.$$eval('#album-tracks li.track', (lis) => lis.map((li) =>
    [...li.children].map((c) => c.textContent)));
  // Listed last first by the peer; shown by number.
  expect(JSON.stringify(rows.map((r) => r[0] + ' ' + r[1])) ===
    JSON.stringify(['1 Song 2-1', '2 Song 2-2', '3 Song 2-3', '4 Song 2-4']), 'tracks: ' + JSON.stringify(rows));
  expect(rows.every((r) => /^\d+:\d\d$/.test(r[3])), 'lengths: ' + JSON.stringify(rows));
  const total = rows.reduce((a, r) => a + seconds(r[3]), 0);
  const meta = await page.$eval('#album-meta', (e) => e.textContent);
  const shown = /(\d+:\d\d(:\d\d)?)/.exec(meta.replace(/^\d{4} · /, ''));
  expect(shown && Math.abs(seconds(shown[1]) - total) <= 2, `total in "${meta}", tracks sum to ${total} s`);
  expect(/4 tracks/.test(meta), meta);
  await page.waitForFunction(() => document.querySelector('#album-cover img.cover')?.naturalWidth === 512, WAIT);
  await shot('web-album.png');
  await page.click('#album-play');
  await waitPlaying('Song 2-1');
  await page.waitForFunction(() => document.getElementById('queue-info').textContent === '1 / 4', WAIT);
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.3, WAIT);
  // The player bar shows the cover.
  await page.waitForFunction(() => { const c = document.getElementById('now-cover'); return !c.hidden && c.naturalWidth > 0; }, WAIT);
  // At the end of a track the next in the album's order follows.
  await page.$eval('#audio', (a) => { a.currentTime = a.duration - 0.2; });
  await waitPlaying('Song 2-2');
  await page.waitForFunction(() => document.querySelector('#album-tracks li.playing .title')?.textContent === 'Song 2-2', WAIT);
  await shot('web-album-playing.png');
});

await check('the media session carries the title, artist, album and cover, and its next and previous work', async () => {
  const meta = () => page.evaluate(() => {
    const m = navigator.mediaSession.metadata;
    return m && { title: m.title, artist: m.artist, album: m.album, artwork: m.artwork.map((a) => a.src + ' ' + a.sizes) };
  });
  let m = await meta();
  expect(m && m.title === 'Song 2-2' && m.artist === 'Artist 0' && m.album === 'Album 2', JSON.stringify(m));
  expect(m.artwork.length === 2 && /\/api\/art\?.*size=96 96x96$/.test(m.artwork[0]) &&
    /size=512 512x512$/.test(m.artwork[1]) && m.artwork[0].startsWith('http'), JSON.stringify(m.artwork));
  const handlers = await page.evaluate(() => Object.keys(window.mediaHandlers).sort());
  expect(['nexttrack', 'previoustrack'].every((h) => handlers.includes(h)), 'handlers: ' + handlers);
  await page.evaluate(() => window.mediaHandlers.nexttrack());
  await waitPlaying('Song 2-3');
  m = await meta();
  expect(m.title === 'Song 2-3', JSON.stringify(m));
  await page.evaluate(() => window.mediaHandlers.previoustrack());
  await waitPlaying('Song 2-2');
  await page.$eval('#audio', (a) => a.pause());
});

await check('"Album" plays the playing track\'s album in track order; the length column sorts', async () => {
  await openView('tracks');
  await typeSearch('song 3-3');
  await waitStatus(/1 of 12/);
  await page.click('#rows .row');
  await waitPlaying('Song 3-3');
  await page.click('#play-album');
  await page.waitForFunction(() => document.getElementById('queue-info').textContent === '1 / 4', WAIT);
  await waitPlaying('Song 3-1');
  await page.$eval('#audio', (a) => a.pause());
  await typeSearch('');
  await waitStatus(/Discs: 12 tracks/);
  const lengths = () => page.$$eval('#rows .row', (rows) => rows.sort((a, b) => a.offsetTop - b.offsetTop)
    .map((r) => r.children[3].textContent));
  await page.click('#columns button[data-col="length"]');
  await page.waitForFunction(() => (document.body.dataset.shown || '').endsWith('|length|asc'), WAIT);
  let got = (await lengths()).map(seconds);
  expect(got.length === 12 && got.every((x, i) => i === 0 || got[i - 1] <= x), 'ascending: ' + got);
  await page.click('#columns button[data-col="length"]');
  await page.waitForFunction(() => (document.body.dataset.shown || '').endsWith('|length|desc'), WAIT);
  got = (await lengths()).map(seconds);
  expect(got.every((x, i) => i === 0 || got[i - 1] >= x), 'descending: ' + got);
  await page.click('#columns button[data-col="artist"]');
});

await check('a peer without the new endpoints is still browsed, shown as albums and played', async () => {
  await openNode('Oldie');
  await waitStatus(/Oldie: 6 tracks/);
  await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 6, WAIT);
  const lengths = await page.$$eval('#rows .row', (rows) => rows.map((r) => r.children[3].textContent));
  expect(lengths.every((x) => x === ''), 'no lengths: ' + lengths);
  await openView('albums');
  await waitStatus(/Oldie: 2 albums/);
  await page.waitForFunction(() => document.querySelectorAll('#album-grid .tile .cover.none').length === 2, WAIT);
  expect((await page.$$('#album-grid img')).length === 0, 'no cover asked for');
  await page.click('#album-grid .tile');
  await page.waitForSelector('#album-page:not([hidden]) #album-tracks li.track', WAIT);
  // Nothing known of the order: the peer's own.
  const titles = await page.$$eval('#album-tracks .title', (ts) => ts.map((t) => t.textContent));
  expect(JSON.stringify(titles) === JSON.stringify(['Song 1-3', 'Song 1-2', 'Song 1-1']), 'tracks: ' + titles);
  await page.click('#album-play');
  await waitPlaying('Song 1-3');
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.3, WAIT);
  expect(await page.$eval('#now-cover', (c) => c.hidden), 'no cover on the player bar');
  const title = await page.evaluate(() => navigator.mediaSession.metadata?.title);
  expect(title === 'Song 1-3', 'media session: ' + title);
  await page.$eval('#audio', (a) => a.pause());
  await openView('tracks');
});

// The covers of the grid's tiles (as URLs) in sight, and of every tile drawn.
const gridCovers = () => page.evaluate(() => {
  const box = document.getElementById('album-grid');
  const r = box.getBoundingClientRect();
  const tiles = [...box.querySelectorAll('.tile')];
  const seen = (t) => { const c = t.getBoundingClientRect(); return c.bottom > r.top && c.top < r.bottom; };
  const url = (t) => {
    const i = t.querySelector('img.cover');
    return i && new URL(i.getAttribute('src') || i.dataset.src, location.href).href;
  };
  return { inSight: tiles.filter(seen).map(url), all: tiles.map(url) };
});
const sameSet = (a, b) => a.length === b.length && a.every((x) => b.includes(x));

await check('a large grid asks first for the covers in sight, none past the row either side, and lets go of a place it left', async () => {
  // Each cover of Shelf (half a second each) as the browser asks for it: URL -> [state, when].
  const covers = new Map();
  const onRequest = (r) => { if (r.url().includes('/api/art?')) covers.set(r.url(), ['asked', Date.now()]); };
  const onFinished = (r) => { if (covers.has(r.url())) covers.set(r.url(), ['done', Date.now()]); };
  const onFailed = (r) => { if (covers.has(r.url())) covers.set(r.url(), [r.failure().errorText, Date.now()]); };
  page.on('request', onRequest);
  page.on('requestfinished', onFinished);
  page.on('requestfailed', onFailed);
  try {
    await openNode('Shelf');
    await openView('albums');
    await waitStatus(/Shelf: 400 albums/);
    await page.waitForFunction(() => document.querySelectorAll('#album-grid .tile img.cover[src]').length > 0, WAIT);
    const top = await gridCovers();
    const until = Date.now() + 5000;
    while (top.all.some((u) => !covers.has(u)) && Date.now() < until) await new Promise((ok) => setTimeout(ok, 10));
    const asked = [...covers.keys()];
    expect(top.inSight.length >= 6 && sameSet(asked.slice(0, top.inSight.length), top.inSight),
      `those in sight first: ${top.inSight.length} in sight, asked ${asked.length}`);
    expect(asked.every((u) => top.all.includes(u)), `only the tiles drawn: ${asked.length} asked, ${top.all.length} drawn`);

    // To the end, before the top's covers come.
    const jumped = Date.now();
    await page.$eval('#album-grid', (b) => { b.scrollTop = b.scrollHeight; });
    await page.waitForFunction(() => {
      const box = document.getElementById('album-grid');
      const r = box.getBoundingClientRect();
      const shown = [...box.querySelectorAll('.tile')].filter((t) => {
        const c = t.getBoundingClientRect();
        return c.bottom > r.top && c.top < r.bottom;
      });
      return shown.some((t) => t.dataset.index === '399') &&
        shown.every((t) => { const i = t.querySelector('img.cover'); return i.complete && i.naturalWidth > 0; });
    }, WAIT);
    const end = await gridCovers();
    const kept = top.all.filter((u) => covers.get(u)[0] === 'done' && covers.get(u)[1] > jumped);
    const letGo = top.all.filter((u) => covers.get(u)[0] === 'net::ERR_ABORTED');
    expect(kept.length === 0 && letGo.length > 0,
      `the top's covers let go: ${letGo.length} of ${top.all.length}; ${kept.length} came after the jump`);
    const after = [...covers.keys()].filter((u) => covers.get(u)[1] >= jumped && !top.all.includes(u));
    expect(end.inSight.length >= 6 && sameSet(after.slice(0, end.inSight.length), end.inSight),
      `at the end, those in sight first: ${end.inSight.length} in sight, asked ${after.length}`);
    expect(after.every((u) => end.all.includes(u)), `only the tiles drawn: ${after.length} asked, ${end.all.length} drawn`);
    await shot('web-albums-large.png');
  } finally {
    page.off('request', onRequest);
    page.off('requestfinished', onFinished);
    page.off('requestfailed', onFailed);
  }
});

// Fails the first request whose URL has every one of `parts` (as if the
// node could not be reached) while `body` runs; returns how many failed.
async function failingOnce(parts, body) {
  let failed = 0;
  const failOnce = (r) => {
    if (r.isInterceptResolutionHandled()) return;
    if (!failed && parts.every((p) => r.url().includes(p))) {
      failed++;
      return r.abort('connectionrefused');
    }
    return r.continue();
  };
  await page.setRequestInterception(true);
  page.on('request', failOnce);
  try {
    await body();
  } finally {
    page.off('request', failOnce);
    await page.setRequestInterception(false);
  }
  return failed;
}

await check('a window of albums or rows that could not be had is asked for again, and its tiles or rows come', async () => {
  // The window of the grid's end (albums 360 to 399), once the grid knows its albums.
  await openView('tracks');
  await openView('albums');  // a new generation: no window is held
  await waitStatus(/Shelf: 400 albums/);
  let failed = await failingOnce(['/api/albums?', 'offset=360&'], async () => {
    await page.$eval('#album-grid', (b) => { b.scrollTop = b.scrollHeight; });
    await page.waitForFunction(() => document.querySelector('#album-grid .tile[data-index="399"]'), WAIT);
  });
  expect(failed === 1, 'no window of albums failed: ' + failed);
  await openView('tracks');
  // The first window of a node's rows, before the page knows how many there are.
  failed = await failingOnce(['/api/list?', 'offset=0&'], async () => {
    await openNode('Nadia');
    await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 7, WAIT);
  });
  expect(failed === 1, 'no window of rows failed: ' + failed);
});

await check('this node reads its own files\' track numbers and covers, and plays its album in track order', async () => {
  await openNode('Home');
  await waitStatus(/Home \(this node\): \d+ tracks/);
  await openView('albums');
  try {
    await page.waitForFunction(() => [...document.querySelectorAll('#album-grid .tile')]
      .some((t) => t.querySelector('.name').textContent === 'Tuning Forks' && t.querySelector('img.cover')?.naturalWidth > 0), WAIT);
  } catch (e) {
    throw new Error('no cover for Tuning Forks: ' + await page.evaluate(() => document.getElementById('status').textContent + ' ' +
      document.getElementById('album-grid').innerHTML.slice(0, 600)));
  }
  await page.evaluate(() => [...document.querySelectorAll('#album-grid .tile')]
    .find((t) => t.querySelector('.name').textContent === 'Tuning Forks').click());
  await page.waitForSelector('#album-page:not([hidden]) #album-tracks li.track', WAIT);
  const rows = await page.$$eval('#album-tracks li.track', (lis) => lis.map((li) => li.children[0].textContent + ' ' + li.children[1].textContent + ' ' + li.children[3].textContent));
  expect(JSON.stringify(rows) === JSON.stringify(['1 Middle C 0:03', '2 Concert A 0:03']), 'tracks: ' + JSON.stringify(rows));
  await page.click('#album-play');
  await waitPlaying('Middle C');
  await page.waitForFunction(() => { const c = document.getElementById('now-cover'); return !c.hidden && c.naturalWidth > 0; }, WAIT);
  await page.$eval('#audio', (a) => a.pause());
  await openView('tracks');
});

await check('a password-protected node asks for its password in the page, and plays once given', async () => {
  await openNode('Locked');
  await page.waitForSelector('#password-form:not([hidden])', WAIT);
  await page.type('#password-input', 'wrong');
  await page.click('#password-form button');
  await page.waitForFunction(() => /Not accepted/.test(document.getElementById('password-result').textContent), WAIT);
  await shot('web-password.png');
  await page.type('#password-input', 'sesame');
  await page.click('#password-form button');
  await waitStatus(/Locked: 1 track$/);
  const html = await page.content();
  expect(!html.includes('sesame'), 'the page holds no password');
  await page.click('#rows .row');
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.3, WAIT);
  await page.$eval('#audio', (a) => a.pause());
});

await check('a node that leaves while listed is shown as gone, its rows kept, its tracks said unplayable', async () => {
  await openNode('Nadia');
  await waitStatus(/Nadia: 7 tracks/);
  process.kill(Number(process.env.NADIA_PID), 'SIGTERM');
  await page.waitForFunction(() => [...document.querySelectorAll('#node-list li.offline')].some((li) => /Nadia/.test(li.textContent)), WAIT);
  expect((await page.$$('#rows .row')).length === 7, 'rows kept');
  await page.click('#rows .row');
  await page.waitForFunction(() => /^Cannot play/.test(document.getElementById('now').textContent), WAIT);
});

await check('rescan from the page shares a new file', async () => {
  execFileSync('python3', [path.join(here, 'make-library.py'), path.join(process.env.HOME_MUSIC, 'new'), '2', 'New Artist|Fresh Track|New Album']);
  // Clicked in the page: the node list may be drawn anew meanwhile (a node joined or left).
  await page.evaluate(() => document.getElementById('this-node').click());
  await page.waitForFunction(() => document.getElementById('self-tracks').textContent === '2', WAIT);
  await page.click('#rescan');
  await page.waitForFunction(() => document.getElementById('self-tracks').textContent === '3', WAIT);
  await shot('web-this-node.png');
  await openNode('Home');
  await typeSearch('fresh');
  await waitStatus(/1 of 3/);
});

await check('manual servers are added and removed', async () => {
  // Clicked in the page: the node list may be drawn anew meanwhile (a node joined or left).
  await page.evaluate(() => document.getElementById('this-node').click());
  await page.type('#server-input', 'no.such.host.invalid');
  await page.click('#server-form button');
  await page.waitForFunction(() => /no\.such\.host\.invalid/.test(document.getElementById('servers').textContent), WAIT);
  // Clicked in the page: the panel may be drawn anew meanwhile (a rescan's last looks).
  await page.evaluate(() => document.querySelector('#servers button.remove').click());
  await page.waitForFunction(() => document.getElementById('servers').textContent === '', WAIT);
});

await check('the page fits a phone', async () => {
  await page.setViewport({ width: 390, height: 800, isMobile: true });  // reloads the page
  await page.waitForFunction(() => document.querySelectorAll('#node-list .node').length >= 3, WAIT);
  await openNode('Home');
  await waitStatus(/Home/);
  await shot('web-phone.png');
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  expect(overflow <= 0, 'no sideways scrolling: ' + overflow);
});

await browser.close();
console.log(failures ? `${failures} FAILED` : 'ALL PASSED');
process.exit(failures ? 1 : 0);
