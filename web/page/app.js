// The Selvix Vorov page: nodes, one list at a time (searched, sorted and cut
// into windows by the node) as tracks or as albums, and a player. The page never holds a peer's
// password: it hands one typed by the user to the node, which keeps it.
'use strict';

const ROW = 30;          // px, as --row in app.css
const BLOCK = 200;       // rows asked for at once
const TILE_W = 172;      // px, an album's tile with its gap (as app.css)
const TILE_H = 218;
const ALBUM_BLOCK = 120; // albums asked for at once
const $ = (id) => document.getElementById(id);

const state = {
  node: 'self',          // node key, 'all' for every node
  playlist: '',
  nodeName: '',
  q: '',
  sort: '',
  dir: 'asc',
  total: 0,
  matched: 0,
  generation: 0,         // bumps when the list, search or sort changes
  blocks: new Map(),     // block index -> rows, for this generation
  pending: new Set(),
  view: 'tracks',        // 'tracks', 'albums' or 'album' (one album's page)
  albumBlocks: new Map(),// block index -> albums, for this generation
  albumPending: new Map(),// block index -> the AbortController of its request
  albumsMatched: 0,
  tiles: new Map(),      // album index -> its tile, while drawn
  gridMoved: { at: -1e9, top: 0 }, // when the grid last moved, and to where
  gridFrame: 0,          // a drawTiles asked for at the next frame
  // Rows: [artist, title, album, nodeName, nodeKey, token, track, disc,
  // year, genre, length in ms, cover key] (0 or '' when not known).
  queue: [],
  queueAt: -1,
  nodes: null,
  changes: -1,
};

async function api(path, options) {
  const r = await fetch(path, options);
  const text = await r.text();
  let body = {};
  try { body = text ? JSON.parse(text) : {}; } catch (e) { body = { error: text }; }
  if (!r.ok && !body.error) body.error = r.status + ' ' + r.statusText;
  return body;
}

function post(path, headers) {
  return api(path, { method: 'POST', headers: Object.assign({ 'X-Selvix-Page': '1' }, headers || {}) });
}

function tracks(n) { return n + (n === 1 ? ' track' : ' tracks'); }

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---- nodes ----

function nodeButton(key, name, meta, current, offline) {
  const li = el('li', offline ? 'offline' : '');
  const b = el('button', 'node' + (current ? ' current' : ''));
  b.dataset.key = key;
  const n = el('div', 'name');
  n.append(el('span', 'dot'), name);
  b.append(n, el('div', 'meta', meta));
  b.addEventListener('click', () => openList(key, '', name));
  li.append(b);
  return li;
}

function playlistButtons(li, key, playlists, nodeName) {
  for (const p of playlists || []) {
    const b = el('button', 'playlist' + (state.node === key && state.playlist === p.id ? ' current' : ''), '♫ ' + p.name);
    b.dataset.playlist = p.id;
    b.addEventListener('click', () => openList(key, p.id, nodeName + ': ' + p.name));
    li.append(b);
  }
}

function renderNodes() {
  const d = state.nodes;
  if (!d) return;
  const ul = $('node-list');
  ul.textContent = '';
  const all = nodeButton('all', 'All nodes', 'every node\'s tracks', state.node === 'all');
  all.id = 'node-all';
  ul.append(all);
  const self = nodeButton('self', d.self.name + ' (this node)', tracks(d.self.tracks) + ' · port ' + d.self.port,
                          state.node === 'self' && !state.playlist);
  self.id = 'node-self';
  playlistButtons(self, 'self', d.self.playlists, d.self.name);
  ul.append(self);
  for (const n of d.nodes) {
    const meta = n.address + ':' + n.port + ' · ' + tracks(n.tracks) + (n.password ? ' · password' : '') +
                 (n.online ? '' : ' · left');
    const li = nodeButton(n.key, n.name || n.key, meta, state.node === n.key && !state.playlist, !n.online);
    li.dataset.key = n.key;
    playlistButtons(li, n.key, n.playlists, n.name);
    ul.append(li);
  }
  const selfPanel = el('li');
  const b = el('button', 'node' + (state.node === '' ? ' current' : ''));
  b.id = 'this-node';
  b.append(el('div', 'name', '⚙ This node'), el('div', 'meta', 'folders, rescan, manual servers'));
  b.addEventListener('click', openSelfPanel);
  selfPanel.append(b);
  ul.append(selfPanel);
}

async function pollNodes() {
  try {
    const d = await api('/api/nodes');
    if (!d.error) {
      const changed = JSON.stringify(d) !== JSON.stringify(state.nodes);
      state.nodes = d;
      if (changed) renderNodes();
    }
  } catch (e) { /* the node is restarting; try again */ }
  setTimeout(pollNodes, 2000);
}

// ---- the list ----

function listUrl(path, extra) {
  const p = new URLSearchParams({ node: state.node, q: state.q, sort: state.sort, dir: state.dir });
  if (state.playlist) p.set('playlist', state.playlist);
  for (const [k, v] of Object.entries(extra || {})) p.set(k, v);
  return path + '?' + p.toString();
}

function setStatus(text) { $('status').textContent = text; }

function reset() {
  state.generation++;
  state.blocks = new Map();
  state.pending = new Set();
  state.albumBlocks = new Map();
  for (const c of state.albumPending.values()) c.abort();
  state.albumPending = new Map();
  clearTiles();
  $('rows').scrollTop = 0;
  $('album-grid').scrollTop = 0;
}

// What the list shows: its tracks, its albums, or one album.
function showView(view) {
  if (view !== 'album') state.view = view;
  $('view-tracks').classList.toggle('current', state.view === 'tracks');
  $('view-albums').classList.toggle('current', state.view !== 'tracks');
  $('table').hidden = view !== 'tracks';
  $('albums').hidden = view !== 'albums';
  $('album-page').hidden = view !== 'album';
}

function backToAlbums() {
  showView(state.view);
  if (state.view === 'albums') {
    if (state.gridStatus) setStatus(state.gridStatus);
    drawTiles();
  }
}

function switchView(view) {
  if (view === state.view) {  // back from an album's page, where it was
    backToAlbums();
    return;
  }
  state.view = view;
  showView(view);
  reset();
  if (view === 'albums') loadAlbums(0, false); else load(0, false);
}

function openList(key, playlist, name) {
  state.node = key;
  state.playlist = playlist;
  state.nodeName = name;
  $('browser').hidden = false;
  $('self-panel').hidden = true;
  $('password-form').hidden = true;
  document.querySelector('nav').classList.remove('open');
  renderNodes();
  reset();
  state.total = state.matched = state.albumsMatched = 0;
  showView(state.view);
  drawRows();  // no rows of the list before
  drawTiles();
  setStatus('Fetching the list of ' + name + '…');
  if (state.view === 'albums') loadAlbums(0, false); else load(0, false);
}

async function load(block, fresh) {
  const gen = state.generation;
  if (state.pending.has(block)) return;
  state.pending.add(block);
  let d;
  try {
    d = await api(listUrl('/api/list', { offset: block * BLOCK, limit: BLOCK, fresh: fresh ? '1' : '0' }));
  } catch (e) {
    // The node could not be reached: asked again a second later, by the
    // rows in sight once there are any.
    if (gen === state.generation) {
      state.pending.delete(block);
      setTimeout(() => {
        if (gen !== state.generation) return;
        if (state.matched > 0) requestAnimationFrame(drawRows); else load(block, fresh);
      }, 1000);
    }
    return;
  }
  if (gen === state.generation) state.pending.delete(block);
  if (gen !== state.generation) return;
  if (d.status === 'password') return askPassword(d.message);
  if (d.status !== 'ready') {
    state.total = state.matched = 0;
    drawRows();
    return setStatus(d.message || d.error || 'The list could not be had');
  }
  state.blocks.set(block, d.rows);
  // What the rows now show, for whoever waits on them (the browser suite).
  document.body.dataset.shown = [state.node, state.q, state.sort, state.dir].join('|');
  state.total = d.total;
  state.matched = d.matched;
  const count = state.q ? d.matched + ' of ' + tracks(d.total) + ' match' : tracks(d.total);
  if (!$('table').hidden) setStatus(state.nodeName + ': ' + count + (d.message ? ' — ' + d.message : ''));
  drawRows();
}

function rowAt(i) {
  const b = state.blocks.get(Math.floor(i / BLOCK));
  return b ? b[i % BLOCK] : undefined;
}

// "3:07", "1:02:03"; '' when not known.
function duration(ms) {
  if (!ms) return '';
  const t = Math.round(ms / 1000);
  const h = Math.floor(t / 3600), m = Math.floor(t / 60) % 60, sec = String(t % 60).padStart(2, '0');
  return h ? h + ':' + String(m).padStart(2, '0') + ':' + sec : m + ':' + sec;
}

// A cover through this node, which asks the node that has it.
function artUrl(nodeKey, key, size) {
  return '/api/art?' + new URLSearchParams({ node: nodeKey, id: key, size: String(size) }).toString();
}

// A cover, or a tile of colour with the album's initial when there is none.
// A cover that is `held` is not asked for until askCover().
function coverElement(nodeKey, key, size, name, held) {
  if (key) {
    const img = el('img', 'cover');
    img.decoding = 'async';
    img.alt = '';
    if (held) img.dataset.src = artUrl(nodeKey, key, size);
    else { img.loading = 'lazy'; img.src = artUrl(nodeKey, key, size); }
    return img;
  }
  const d = el('div', 'cover none', (name || '♫').trim().charAt(0).toUpperCase() || '♫');
  let h = 0;
  for (const c of name || '') h = (h * 31 + c.charCodeAt(0)) % 360;
  d.style.background = 'hsl(' + h + ' 35% 55%)';
  return d;
}

function downloadName(r) {
  const dot = r[5].lastIndexOf('.');
  const ext = dot > 0 ? r[5].slice(dot) : '';
  return (r[0] ? r[0] + ' - ' : '') + (r[1] || r[5].slice(0, dot > 0 ? dot : undefined)) + ext;
}

function streamUrl(r, download) {
  let u = '/stream/' + encodeURIComponent(r[4]) + '/' + encodeURIComponent(r[5]);
  if (download) u += '?download=' + encodeURIComponent(downloadName(r));
  return u;
}

function drawRows() {
  const box = $('rows');
  if ($('table').hidden) return;  // the albums are shown: no rows asked for
  $('spacer').style.height = (state.matched * ROW) + 'px';
  const first = Math.max(0, Math.floor(box.scrollTop / ROW) - 5);
  const last = Math.min(state.matched, Math.ceil((box.scrollTop + box.clientHeight) / ROW) + 5);
  for (const old of box.querySelectorAll('.row')) old.remove();
  const playing = state.queue[state.queueAt];
  const frag = document.createDocumentFragment();
  for (let i = first; i < last; i++) {
    const r = rowAt(i);
    if (!r) { load(Math.floor(i / BLOCK), false); continue; }
    const div = el('div', 'row');
    div.style.top = (i * ROW) + 'px';
    div.dataset.index = i;
    if (playing && playing[4] === r[4] && playing[5] === r[5]) div.classList.add('playing');
    div.append(el('span', '', r[0]), el('span', '', r[1]), el('span', '', r[2]),
               el('span', 'length', duration(r[10])), el('span', '', r[3]));
    const a = el('a', 'download', '⤓');
    a.href = streamUrl(r, true);
    a.title = 'Download';
    a.addEventListener('click', (e) => e.stopPropagation());
    div.append(a);
    div.addEventListener('click', () => playFromList(i));
    frag.append(div);
  }
  box.append(frag);
}

// ---- albums ----

function albumsUrl(extra) {
  const p = new URLSearchParams({ node: state.node, q: state.q });
  if (state.playlist) p.set('playlist', state.playlist);
  for (const [k, v] of Object.entries(extra || {})) p.set(k, v);
  return '/api/albums?' + p.toString();
}

function albums(n) { return n + (n === 1 ? ' album' : ' albums'); }

async function loadAlbums(block, fresh) {
  const gen = state.generation;
  if (state.albumPending.has(block)) return;
  const asked = new AbortController();
  state.albumPending.set(block, asked);
  let d;
  try {
    d = await api(albumsUrl({ offset: block * ALBUM_BLOCK, limit: ALBUM_BLOCK, fresh: fresh ? '1' : '0' }),
                  { signal: asked.signal });
  } catch (e) {
    // Let go (the grid moved on, or the list changed), or the node could
    // not be reached: then asked again a second later, by the tiles in
    // sight once there are any.
    if (state.albumPending.get(block) === asked) state.albumPending.delete(block);
    if (!asked.signal.aborted && gen === state.generation) {
      setTimeout(() => {
        if (gen !== state.generation) return;
        if (state.albumsMatched > 0) drawTilesSoon(); else loadAlbums(block, fresh);
      }, 1000);
    }
    return;
  }
  if (state.albumPending.get(block) === asked) state.albumPending.delete(block);
  if (gen !== state.generation) return;
  if (d.status === 'password') return askPassword(d.message);
  if (d.status !== 'ready') {
    state.albumsMatched = 0;
    drawTiles();
    return setStatus(d.message || d.error || 'The list could not be had');
  }
  state.albumBlocks.set(block, d.albums);
  state.albumsMatched = d.matched;
  document.body.dataset.shown = [state.node, state.q, 'albums', ''].join('|');
  const count = state.q ? d.matched + ' of ' + albums(d.total) + ' match' : albums(d.total);
  state.gridStatus = state.nodeName + ': ' + count + (d.message ? ' — ' + d.message : '');
  if (!$('albums').hidden) setStatus(state.gridStatus);
  drawTiles();
}

function albumAt(i) {
  const b = state.albumBlocks.get(Math.floor(i / ALBUM_BLOCK));
  return b ? b[i % ALBUM_BLOCK] : undefined;
}

// A tile's cover is asked for by the page, in the order it chooses.
function askCover(t) {
  const img = t.querySelector('img.cover');
  if (img && img.dataset.src && !img.hasAttribute('src')) img.src = img.dataset.src;
}

// A tile that goes lets its cover's request go if it has not come yet, so
// that after a jump or a drag the covers of the new place are not queued
// behind those of places no longer shown.
function dropTile(t) {
  const img = t.querySelector('img.cover');
  if (img && img.hasAttribute('src') && !img.complete) img.removeAttribute('src');
  t.remove();
}

function clearTiles() {
  for (const t of state.tiles.values()) dropTile(t);
  state.tiles.clear();
}

function drawTilesSoon() {
  if (!state.gridFrame) state.gridFrame = requestAnimationFrame(() => { state.gridFrame = 0; drawTiles(); });
}

// Only the tiles in sight (and a row either side) exist; those that stay
// in sight are kept, so their covers are not asked for again. The covers
// in sight are asked for first, top to bottom, then those of the rows
// either side: a browser takes six requests to a host at once, and a cover
// asked for sooner is drawn sooner. While the grid rushes by (a drag of the
// scrollbar: more than a screen since a frame ago) nothing is asked for the
// places it passes; it is, for the place where it rests, a frame later.
function drawTiles() {
  const box = $('album-grid');
  if ($('albums').hidden) return;
  const now = performance.now(), top = box.scrollTop;
  const rushing = Math.abs(top - state.gridMoved.top) > box.clientHeight && now - state.gridMoved.at < 50;
  if (top !== state.gridMoved.top) state.gridMoved = { at: now, top };
  if (rushing) drawTilesSoon();
  const cols = Math.max(1, Math.floor(box.clientWidth / TILE_W));
  const rows = Math.ceil(state.albumsMatched / cols);
  $('album-spacer').style.height = (rows * TILE_H) + 'px';
  const firstSeen = Math.floor(box.scrollTop / TILE_H);
  const lastSeen = Math.ceil((box.scrollTop + box.clientHeight) / TILE_H);
  const firstRow = Math.max(0, firstSeen - 1);
  const lastRow = Math.min(rows, lastSeen + 1);
  const first = firstRow * cols, last = Math.min(state.albumsMatched, lastRow * cols);
  for (const [i, t] of state.tiles) {
    if (i < first || i >= last || Number(t.dataset.cols) !== cols) { dropTile(t); state.tiles.delete(i); }
  }
  // The windows of albums this place needs (its own, and those either side
  // asked for ahead); one asked for a place passed by lets its request go.
  const wanted = new Set();
  for (const i of [first - cols * 4, first, last - 1, last + cols * 4]) {
    if (i >= 0 && i < state.albumsMatched) wanted.add(Math.floor(i / ALBUM_BLOCK));
  }
  if (state.albumsMatched > 0) {
    for (const [b, asked] of state.albumPending) {
      if (!wanted.has(b)) { asked.abort(); state.albumPending.delete(b); }
    }
  }
  const frag = document.createDocumentFragment();
  for (let i = first; i < last; i++) {
    if (state.tiles.has(i)) continue;
    const a = albumAt(i);
    if (!a) { if (!rushing) loadAlbums(Math.floor(i / ALBUM_BLOCK), false); continue; }
    // [name, artist, node name, node key, cover key, tracks, length ms, unknown lengths, year, id]
    const t = el('div', 'tile');
    t.dataset.index = i;
    t.dataset.cols = cols;
    t.style.left = ((i % cols) * TILE_W) + 'px';
    t.style.top = (Math.floor(i / cols) * TILE_H) + 'px';
    t.title = (a[0] || '(no album)') + (a[1] ? ' — ' + a[1] : '') + (state.node === 'all' ? ' · ' + a[2] : '');
    t.append(coverElement(a[3], a[4], 512, a[0] || a[1], true), el('div', 'name', a[0] || '(no album)'),
             el('div', 'artist', a[1] || 'Various artists'));
    t.tabIndex = 0;
    t.setAttribute('role', 'button');
    t.addEventListener('click', () => openAlbum(a[3], a[9], a[2]));
    t.addEventListener('keydown', (e) => { if (e.key === 'Enter') openAlbum(a[3], a[9], a[2]); });
    state.tiles.set(i, t);
    frag.append(t);
  }
  box.append(frag);
  if (rushing) return;
  const inSight = [], aside = [];
  for (const [i, t] of state.tiles) (i >= firstSeen * cols && i < lastSeen * cols ? inSight : aside).push([i, t]);
  for (const [, t] of inSight.sort((x, y) => x[0] - y[0])) askCover(t);
  for (const [, t] of aside) askCover(t);
  // The windows either side, so a scroll finds its albums already here.
  for (const b of wanted) if (!state.albumBlocks.has(b)) loadAlbums(b, false);
}

function albumLength(d) {
  return duration(d.durationMs) + (d.unknownLengths ? ' + ' + d.unknownLengths + ' of unknown length' : '');
}

// One album's page: its tracks in disc and track order, their lengths and
// the album's total. `albumId` or else `token` (a track of it) names it.
async function fetchAlbum(nodeKey, albumId, token) {
  const p = new URLSearchParams({ node: nodeKey });
  if (albumId) p.set('id', albumId); else p.set('token', token);
  return api('/api/album?' + p.toString());
}

async function openAlbum(nodeKey, albumId, nodeName) {
  const d = await fetchAlbum(nodeKey, albumId);
  if (d.status !== 'ready') return setStatus(d.message || d.error || 'The album could not be had');
  showView('album');
  state.album = d;
  setStatus((nodeName || d.rows[0][3]) + ': ' + (d.album || '(no album)'));
  const first = d.rows[0];
  const cover = $('album-cover');
  cover.textContent = '';
  const key = (d.rows.find((r) => r[11]) || [])[11];
  cover.append(coverElement(nodeKey, key, 512, d.album || d.artist));
  $('album-name').textContent = d.album || '(no album)';
  $('album-artist').textContent = d.artist || 'Various artists';
  const genre = (d.rows.find((r) => r[9]) || [])[9];
  $('album-meta').textContent = [d.year || '', genre || '', tracks(d.rows.length), albumLength(d),
                                 nodeName || first[3]].filter((x) => x).join(' · ');
  const ol = $('album-tracks');
  ol.textContent = '';
  const discs = new Set(d.rows.map((r) => r[7] || 1)).size > 1;
  let disc = -1;
  d.rows.forEach((r, at) => {
    if (discs && (r[7] || 1) !== disc) {
      disc = r[7] || 1;
      ol.append(el('li', 'disc', 'Disc ' + disc));
    }
    const li = el('li', 'track');
    li.dataset.at = at;
    li.append(el('span', 'number', r[6] ? String(r[6]) : ''), el('span', 'title', r[1]),
              el('span', 'artist', d.artist ? '' : r[0]), el('span', 'length', duration(r[10])));
    li.addEventListener('click', () => { state.queue = d.rows; play(at); });
    ol.append(li);
  });
  document.body.dataset.album = d.id;
  markPlaying();
}

// ---- search ----

let searchTimer = 0;
function searchChanged() {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => {
    if ($('search').value === state.q) return;
    state.q = $('search').value;
    showView(state.view);
    reset();
    if (state.view === 'albums') loadAlbums(0, false); else load(0, false);
  }, 15);
}

function sortBy(col) {
  if (state.sort === col) state.dir = state.dir === 'asc' ? 'desc' : 'asc';
  else { state.sort = col; state.dir = 'asc'; }
  for (const b of document.querySelectorAll('#columns button')) {
    b.classList.remove('asc', 'desc');
    if (b.dataset.col === state.sort) b.classList.add(state.dir);
  }
  reset();
  load(0, false);
}

// ---- passwords ----

function askPassword(message) {
  state.total = state.matched = 0;
  drawRows();
  setStatus(message);
  $('password-text').textContent = state.nodeName + ' asks for a password. This node will keep it; the page never does.';
  $('password-result').textContent = '';
  $('password-form').hidden = false;
  $('password-input').value = '';
  $('password-input').focus();
}

async function sendPassword(e) {
  e.preventDefault();
  const value = $('password-input').value;
  $('password-input').value = '';
  $('password-result').textContent = 'Trying…';
  const d = await post('/api/password?node=' + encodeURIComponent(state.node),
                       { 'X-Password': encodeURIComponent(value) });
  if (d.accepted) {
    $('password-form').hidden = true;
    reset();
    if (state.view === 'albums') loadAlbums(0, false); else load(0, false);
  } else {
    $('password-result').textContent = d.error || 'Not accepted. Try again.';
  }
}

// ---- playing ----

function play(at) {
  if (at < 0 || at >= state.queue.length) return;
  state.queueAt = at;
  const r = state.queue[at];
  const audio = $('audio');
  audio.src = streamUrl(r, false);
  audio.play().catch(() => { /* the user pauses, or the browser waits for a gesture */ });
  $('now').textContent = (r[0] ? r[0] + ' – ' : '') + r[1] + (r[2] ? ' (' + r[2] + ')' : '') + ' · ' + r[3];
  $('queue-info').textContent = (at + 1) + ' / ' + state.queue.length;
  const cover = $('now-cover');
  if (r[11]) cover.src = artUrl(r[4], r[11], 96); else cover.removeAttribute('src');
  cover.hidden = !r[11];
  tellMediaSession(r);
  drawRows();
  markPlaying();
}

// The lock screen, a watch or the media keys show the track and its cover.
function tellMediaSession(r) {
  if (!('mediaSession' in navigator) || typeof MediaMetadata === 'undefined') return;
  const artwork = r[11] ? [
    { src: new URL(artUrl(r[4], r[11], 96), location.href).href, sizes: '96x96', type: 'image/jpeg' },
    { src: new URL(artUrl(r[4], r[11], 512), location.href).href, sizes: '512x512', type: 'image/jpeg' },
  ] : [];
  navigator.mediaSession.metadata = new MediaMetadata({ title: r[1] || r[5], artist: r[0], album: r[2], artwork });
}

function markPlaying() {
  const r = state.queue[state.queueAt];
  for (const li of document.querySelectorAll('#album-tracks li.track')) {
    const x = state.album && state.album.rows[li.dataset.at];
    li.classList.toggle('playing', !!(r && x && r[4] === x[4] && r[5] === x[5]));
  }
}

async function wholeResults(q) {
  const d = await api(listUrl('/api/tracks', q === undefined ? {} : { q }));
  return d.status === 'ready' ? d.rows : [];
}

// A click plays that track at once; the queue becomes what the view
// shows, so next and previous walk through it.
async function playFromList(i) {
  const r = rowAt(i);
  if (!r) return;
  state.queue = [r];
  play(0);
  const gen = state.generation;
  const rows = await wholeResults();
  if (gen !== state.generation || state.queue[0] !== r) return;
  const at = rows.findIndex((x) => x[4] === r[4] && x[5] === r[5]);
  if (at >= 0) { state.queue = rows; state.queueAt = at; $('queue-info').textContent = (at + 1) + ' / ' + rows.length; }
}

async function playResults() {
  const rows = await wholeResults();
  if (!rows.length) return;
  state.queue = rows;
  play(0);
}

// The album of the playing (or first shown) track, from its node, in disc
// and track order.
async function playAlbum() {
  const r = state.queue[state.queueAt] || rowAt(0);
  if (!r) return;
  const d = await fetchAlbum(r[4], '', r[5]);
  if (d.status !== 'ready' || !d.rows.length) return;
  state.queue = d.rows;
  play(0);
}

// ---- this node ----

async function openSelfPanel() {
  state.node = '';
  $('browser').hidden = true;
  $('self-panel').hidden = false;
  document.querySelector('nav').classList.remove('open');
  renderNodes();
  showSelf(await api('/api/self'));
}

function showSelf(d) {
  if (d.error) return;
  $('self-name').textContent = d.name + ' (port ' + d.port + ')';
  $('self-folders').textContent = d.folders.join(', ');
  $('self-tracks').textContent = d.tracks;
  $('self-scan').textContent = d.scanning ? 'scanning…' : d.lastScan ? new Date(d.lastScan * 1000).toLocaleString() : 'not yet';
  const m = d.mediaServer || {};
  $('self-media').textContent = m.name ? m.name + ': ' + m.state : m.state || 'off';
  const ul = $('servers');
  ul.textContent = '';
  for (const s of d.servers) {
    const li = el('li', '', s + ' ');
    const b = el('button', 'remove', 'Remove');
    b.addEventListener('click', async () => showSelf(await post('/api/servers?remove=' + encodeURIComponent(s))));
    li.append(b);
    ul.append(li);
  }
}

async function rescan() {
  await post('/api/rescan');
  $('self-scan').textContent = 'scanning…';
  // The scan reports back when done; look a few times.
  for (let i = 0; i < 20; i++) {
    await new Promise((ok) => setTimeout(ok, 500));
    const d = await api('/api/self');
    showSelf(d);
    if (!d.scanning && i > 1) break;
  }
}

async function addServer(e) {
  e.preventDefault();
  const v = $('server-input').value.trim();
  if (!v) return;
  const d = await post('/api/servers?add=' + encodeURIComponent(v));
  if (d.error) alert(d.error); else { $('server-input').value = ''; showSelf(d); }
}

// ---- start ----

function start() {
  $('view-tracks').addEventListener('click', () => switchView('tracks'));
  $('view-albums').addEventListener('click', () => switchView('albums'));
  $('album-back').addEventListener('click', backToAlbums);
  $('album-play').addEventListener('click', () => { if (state.album) { state.queue = state.album.rows; play(0); } });
  $('album-grid').addEventListener('scroll', drawTilesSoon);
  if ('mediaSession' in navigator) {
    const handlers = {
      previoustrack: () => play(state.queueAt - 1),
      nexttrack: () => play(state.queueAt + 1),
      play: () => $('audio').play(),
      pause: () => $('audio').pause(),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try { navigator.mediaSession.setActionHandler(action, handler); } catch (e) { /* not offered here */ }
    }
  }
  $('search').addEventListener('input', searchChanged);
  $('rows').addEventListener('scroll', () => requestAnimationFrame(drawRows));
  window.addEventListener('resize', () => { drawRows(); drawTiles(); });
  for (const b of document.querySelectorAll('#columns button')) b.addEventListener('click', () => sortBy(b.dataset.col));
  $('password-form').querySelector('form').addEventListener('submit', sendPassword);
  $('next').addEventListener('click', () => play(state.queueAt + 1));
  $('prev').addEventListener('click', () => play(state.queueAt - 1));
  $('audio').addEventListener('ended', () => play(state.queueAt + 1));
  // A track that cannot be had (its node left, or refused it) says so.
  $('audio').addEventListener('error', () => {
    const r = state.queue[state.queueAt];
    if (r) $('now').textContent = 'Cannot play ' + r[1] + ' from ' + r[3] + ' (the node left, or refused it)';
  });
  $('play-results').addEventListener('click', playResults);
  $('play-album').addEventListener('click', playAlbum);
  $('rescan').addEventListener('click', rescan);
  $('server-form').addEventListener('submit', addServer);
  $('menu').addEventListener('click', () => document.querySelector('nav').classList.toggle('open'));
  pollNodes();
  openList('self', '', 'This node');
}

start();
