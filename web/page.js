// The page around the player: it takes a title folder (picked, dropped, or named in the
// address as ?title=FOLDER/ with a files.json list beside it), copies it into the player's
// file system in chunks, keeps the title's save folder and the player's settings in
// IndexedDB, and shows on the page whatever the player says on standard error.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const stage = $('stage');
  const statusLine = $('status');
  const messages = $('messages');

  // What the tests (tests/web/) read: the page's state, the frames drawn, the times.
  const page = (window.tsumugiPage = {
    state: 'idle',  // idle, loading, running, ended, failed
    frames: 0,
    busyMs: [],  // the time each frame kept the player busy (composition and all)
    loadedAt: null,  // when the title was in the file system and main was called
    firstFrameMs: null,  // from the page's start to the first frame drawn
    status: null,  // the player's exit status
    messages: [],
    saveDir: null,
  });

  const captureAt = new Set(
    (new URLSearchParams(location.search).get('capture') || '').split(',').filter(Boolean).map(Number),
  );
  page.captured = {};
  // The save folder's files as name -> bytes (base64), for tests/web/; `savesAtStart` is
  // what IndexedDB gave back before the player started.
  page.listSaves = () => {
    const out = {};
    if (!mod || !page.saveDir) return out;
    for (const name of mod.FS.readdir(page.saveDir)) {
      const path = page.saveDir + '/' + name;
      if (name === '.' || name === '..' || !mod.FS.isFile(mod.FS.stat(path).mode)) continue;
      const bytes = mod.FS.readFile(path);
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
      out[name] = btoa(text);
    }
    return out;
  };
  page.synced = () => !syncing && !syncTimer;
  page.module = () => mod;

  function say(text) {
    statusLine.textContent = text;
  }

  function show(text, kind) {
    page.messages.push(text);
    const li = document.createElement('li');
    li.textContent = text;
    if (kind) li.className = kind;
    li.title = 'click to close';
    li.addEventListener('click', () => li.remove());
    messages.append(li);
    while (messages.children.length > 6) messages.firstChild.remove();
  }

  // --- Saves and settings kept in IndexedDB -----------------------------------------
  // The player tells of every finished write (a rename or a removal); the folders are
  // copied to IndexedDB soon after, one copy at a time, and once more when the tab hides.
  let mod = null;
  let syncing = false;
  let syncAgain = false;
  let syncTimer = 0;

  function syncNow() {
    clearTimeout(syncTimer);
    syncTimer = 0;
    if (!mod) return;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    mod.FS.syncfs(false, (err) => {
      syncing = false;
      if (err) show('The saves could not be kept in the browser: ' + err);
      if (syncAgain) {
        syncAgain = false;
        syncNow();
      }
    });
  }

  function filesChanged() {
    if (!syncTimer) syncTimer = setTimeout(syncNow, 30);
  }

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') syncNow();
  });
  window.addEventListener('pagehide', syncNow);

  function syncIn() {
    return new Promise((resolve, reject) => mod.FS.syncfs(true, (err) => (err ? reject(err) : resolve())));
  }

  // --- The module and its fonts --------------------------------------------------------
  const fontsConf =
    '<?xml version="1.0"?>\n<fontconfig>\n  <dir>/fonts</dir>\n' +
    '  <cachedir>/var/cache/fontconfig</cachedir>\n</fontconfig>\n';

  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
    return new Uint8Array(await response.arrayBuffer());
  }

  const fontList = fetch('fonts/fonts.json')
    .then((r) => (r.ok ? r.json() : []))
    .catch(() => []);
  const fontFiles = fontList.then((names) =>
    Promise.all(names.map(async (name) => [name, await fetchBytes('fonts/' + name)])),
  );

  const moduleArgs = {
    canvas,
    preRun: [
      function () {
        // The player's settings folder ($XDG_CONFIG_HOME/tsumugi) is read at its start.
        moduleArgs.ENV.XDG_CONFIG_HOME = '/config';
        const fcDebug = new URLSearchParams(location.search).get('fc_debug');
        if (fcDebug) moduleArgs.ENV.FC_DEBUG = fcDebug;
      },
    ],
    print: (line) => console.log(line),
    printErr: (line) => {
      console.warn(line);
      if (!line.startsWith('tsumugi:')) return;
      const text = line.slice('tsumugi:'.length).trim();
      show(text, /movies are not played|^warning:/.test(text) ? 'note' : '');
    },
    onFilesChanged: filesChanged,
    onFrame: (busyMs) => {
      page.frames += 1;
      if (page.busyMs.length < 100000) page.busyMs.push(busyMs);
      // ?capture=N,M keeps the pictures of those frames (tests/web/ compares them).
      if (captureAt.has(page.frames)) page.captured[page.frames] = canvas.toDataURL('image/png');
      if (page.frames === 1) {
        page.firstFrameMs = performance.now();
        say('Playing ' + page.title + '.');
      }
    },
    onPlayerEnd: (status) => {
      page.status = status;
      page.state = status === 0 ? 'ended' : 'failed';
      syncNow();
      document.body.classList.remove('playing');
      say(status === 0 ? 'The title has ended. Reload the page to play again.' : 'The player stopped (status ' + status + ').');
    },
    onAbort: (what) => {
      page.state = 'failed';
      show('The player stopped with an error: ' + what);
    },
  };
  // The module is the object given (MODULARIZE): its ENV is there before preRun runs.
  const moduleReady = createTsumugi(moduleArgs);

  // --- Titles: sources of files -------------------------------------------------------
  // A source is {path, size, open()} where open() gives a ReadableStream of the bytes.
  function fromFileList(list, oneByOne) {
    const out = [];
    let name = 'title';
    for (const file of list) {
      let path = file.webkitRelativePath || file.name;
      if (!oneByOne && file.webkitRelativePath) {
        const parts = path.split('/');
        name = parts.shift();
        path = parts.join('/');
      }
      out.push({ path, size: file.size, open: () => file.stream() });
    }
    return { name, files: out };
  }

  function readEntries(reader) {
    return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
  }

  async function walk(entry, prefix, out) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      out.push({ path: prefix + entry.name, size: file.size, open: () => file.stream() });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await readEntries(reader);
        if (!batch.length) break;
        for (const child of batch) await walk(child, prefix + entry.name + '/', out);
      }
    }
  }

  async function fromDrop(items) {
    const entries = [...items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    const out = [];
    if (entries.length === 1 && entries[0].isDirectory) {
      const reader = entries[0].createReader();
      for (;;) {
        const batch = await readEntries(reader);
        if (!batch.length) break;
        for (const child of batch) await walk(child, '', out);
      }
      return { name: entries[0].name, files: out };
    }
    for (const entry of entries) await walk(entry, '', out);
    return { name: 'title', files: out };
  }

  async function fromServer(base) {
    if (!base.endsWith('/')) base += '/';
    const response = await fetch(base + 'files.json');
    if (!response.ok) throw new Error('no file list at ' + base + 'files.json (' + response.status + ')');
    const list = await response.json();
    const name = base.replace(/\/+$/, '').split('/').pop() || 'title';
    return {
      name,
      files: list.map((entry) => {
        const path = typeof entry === 'string' ? entry : entry.path;
        return {
          path,
          size: typeof entry === 'string' ? 0 : entry.size,
          open: async () => {
            const r = await fetch(base + path.split('/').map(encodeURIComponent).join('/'));
            if (!r.ok) throw new Error(path + ': ' + r.status + ' ' + r.statusText);
            return r.body;
          },
        };
      }),
    };
  }

  // --- Copying into the player's file system ------------------------------------------
  async function copyIn(FS, source, dest, progress) {
    const stream = await source.open();
    const reader = stream.getReader();
    const file = FS.open(dest, 'w');
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        FS.write(file, value, 0, value.length);
        progress(value.length);
      }
    } finally {
      FS.close(file);
    }
  }

  function isSave(path) {
    return /^save\//i.test(path);
  }

  function safeName(name) {
    return name.replace(/[^A-Za-z0-9._-]+/g, '_') || 'title';
  }

  async function play(title) {
    if (page.state !== 'idle') {
      show('A title is already playing; reload the page to open another.');
      return;
    }
    if (!title.files.length) {
      show('The folder is empty: a title folder holds _CONFIG.TAL and the tl_*.tal archives.');
      return;
    }
    page.state = 'loading';
    page.title = title.name;
    say('Loading ' + title.name + '…');
    try {
      mod = await moduleReady;
      const FS = mod.FS;
      const dir = '/titles/' + safeName(title.name);
      const saveDir = dir + '/save';
      FS.mkdirTree(saveDir);
      FS.mkdirTree('/config');
      FS.mount(mod.IDBFS || FS.filesystems.IDBFS, {}, saveDir);
      FS.mount(mod.IDBFS || FS.filesystems.IDBFS, {}, '/config');
      await syncIn();
      page.saveDir = saveDir;
      page.savesAtStart = page.listSaves();
      // Saves that come with the folder are taken only when the browser has none yet.
      const haveSaves = FS.readdir(saveDir).some((n) => n !== '.' && n !== '..');
      const total = title.files.reduce((sum, f) => sum + (f.size || 0), 0);
      let done = 0;
      let shown = 0;
      const progress = (n) => {
        done += n;
        if (done - shown > 4 << 20) {
          shown = done;
          say('Loading ' + title.name + ': ' + (done >> 20) + (total ? ' of ' + (total >> 20) : '') + ' MB…');
        }
      };
      for (const source of title.files) {
        // Names stay inside the title's folder (a file list from a server could say otherwise).
        const parts = source.path.split('/');
        if (!source.path || source.path.startsWith('/') || parts.some((p) => p === '..' || p === '.' || p === '')) {
          throw new Error("the file name '" + source.path + "' leaves the title's folder");
        }
        if (isSave(source.path) && haveSaves) continue;
        const dest = dir + '/' + source.path;
        FS.mkdirTree(dest.slice(0, dest.lastIndexOf('/')));
        await copyIn(FS, source, dest, progress);
      }
      syncNow();
      FS.mkdirTree('/etc/fonts');
      FS.mkdirTree('/var/cache/fontconfig');
      FS.writeFile('/etc/fonts/fonts.conf', fontsConf);
      FS.mkdirTree('/fonts');
      for (const [name, bytes] of await fontFiles) FS.writeFile('/fonts/' + name, bytes);
      if (!(await fontList).length) show('No fonts came with the page (fonts/fonts.json): the text cannot be drawn.');
      $('export-saves').disabled = false;
      document.body.classList.add('playing');
      page.state = 'running';
      page.loadedAt = performance.now();
      canvas.focus();
      mod.callMain(['--game-dir', dir]);
    } catch (err) {
      page.state = 'failed';
      show('The title could not be loaded: ' + (err && err.message ? err.message : err));
      say('');
    }
  }

  // --- Export and import of the save folder (a tar file) ------------------------------
  function tarHeader(name, size) {
    const h = new Uint8Array(512);
    const put = (text, at, len) => {
      const bytes = new TextEncoder().encode(text);
      h.set(bytes.subarray(0, len), at);
    };
    put(name, 0, 100);
    put('0000644\0', 100, 8);
    put('0000000\0', 108, 8);
    put('0000000\0', 116, 8);
    put(size.toString(8).padStart(11, '0') + '\0', 124, 12);
    put(Math.floor(Date.now() / 1000).toString(8).padStart(11, '0') + '\0', 136, 12);
    put('        ', 148, 8);
    h[156] = 0x30;
    put('ustar\x0000', 257, 8);
    let sum = 0;
    for (const b of h) sum += b;
    put(sum.toString(8).padStart(6, '0') + '\0 ', 148, 8);
    return h;
  }

  // The save folder as one tar file (its plain files).
  function saveArchive() {
    const FS = mod.FS;
    const parts = [];
    for (const name of FS.readdir(page.saveDir)) {
      const path = page.saveDir + '/' + name;
      if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) continue;
      const data = FS.readFile(path);
      parts.push(tarHeader(name, data.length), data, new Uint8Array((512 - (data.length % 512)) % 512));
    }
    parts.push(new Uint8Array(1024));
    return new Blob(parts, { type: 'application/x-tar' });
  }
  page.saveArchive = () => saveArchive().arrayBuffer().then((b) => new Uint8Array(b));

  function exportSaves() {
    if (!mod || !page.saveDir) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(saveArchive());
    link.download = safeName(page.title) + '-saves.tar';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  async function importSaves(file) {
    if (!mod || !page.saveDir) {
      show('Open the title first: its saves are imported into its save folder.');
      return;
    }
    importArchive(new Uint8Array(await file.arrayBuffer()), file.name);
  }

  // Writes a save export's files into the save folder; a file that is not one is refused
  // whole, before anything is written.
  function importArchive(bytes, fileName) {
    const file = { name: fileName };
    const entries = [];
    const text = (a, b) => new TextDecoder().decode(bytes.subarray(a, b)).replace(/\0.*$/s, '');
    let at = 0;
    let count = 0;
    while (at + 512 <= bytes.length && bytes[at] !== 0) {
      const name = text(at, at + 100);
      const size = parseInt(text(at + 124, at + 136).trim(), 8);
      const type = bytes[at + 156];
      if (Number.isNaN(size) || text(at + 257, at + 262) !== 'ustar' || at + 512 + size > bytes.length) {
        show(file.name + ' is not a save export (a tar file of the save folder).');
        return;
      }
      const base = name.split('/').pop();
      if ((type === 0x30 || type === 0) && base && base !== '.' && base !== '..') {
        entries.push([base, bytes.subarray(at + 512, at + 512 + size)]);
      }
      at += 512 + Math.ceil(size / 512) * 512;
    }
    if (!entries.length) {
      show(file.name + ' holds no saves (an export of the save folder is a tar file of them).');
      return;
    }
    for (const [base, data] of entries) {
      mod.FS.writeFile(page.saveDir + '/' + base, data);
      count += 1;
    }
    syncNow();
    show('Imported ' + count + ' save file' + (count === 1 ? '' : 's') + ' from ' + file.name + '.', 'note');
  }
  page.importArchive = importArchive;

  // --- The canvas: scaled to the window, black bars around --------------------------------
  // As on the desktop (scaling "auto"): filtered when smaller than the title's screen,
  // sharp pixels when larger. The canvas keeps the title's own size until SDL has made it
  // (SDL takes any size set from outside as the window's).
  function fit() {
    const w = canvas.width;
    const h = canvas.height;
    if (w <= 1 || h <= 1 || !document.body.classList.contains('playing')) return;
    const s = Math.min(stage.clientWidth / w, stage.clientHeight / h);
    const cw = Math.max(1, Math.floor(w * s));
    const ch = Math.max(1, Math.floor(h * s));
    const width = cw + 'px';
    const height = ch + 'px';
    if (canvas.style.width !== width) canvas.style.width = width;
    if (canvas.style.height !== height) canvas.style.height = height;
    canvas.style.left = Math.floor((stage.clientWidth - cw) / 2) + 'px';
    canvas.style.top = Math.floor((stage.clientHeight - ch) / 2) + 'px';
    canvas.classList.toggle('sharp', s >= 1);
  }
  new MutationObserver(fit).observe(canvas, { attributes: true, attributeFilter: ['width', 'height', 'style'] });
  window.addEventListener('resize', fit);

  // --- Sound after the first gesture ---------------------------------------------------
  // Browsers start an AudioContext suspended until the page is used.
  function resumeSound() {
    const ctx = mod && mod.SDL2 && mod.SDL2.audioContext;
    if (ctx && ctx.state === 'suspended') ctx.resume();
  }
  for (const type of ['pointerdown', 'keydown', 'touchend']) document.addEventListener(type, resumeSound, true);

  // --- Touch: tap = click, long press = right click, two fingers = wheel ----------------
  const LONG_PRESS_MS = 500;
  const MOVE_SLOP = 12;
  const WHEEL_STEP = 40;
  let touch = null;

  function mouse(type, x, y, button) {
    canvas.dispatchEvent(
      new MouseEvent(type, { clientX: x, clientY: y, button, buttons: type === 'mousedown' ? 1 << button : 0, bubbles: true }),
    );
  }

  function endTouch() {
    if (touch && touch.timer) clearTimeout(touch.timer);
    touch = null;
  }

  stage.addEventListener(
    'touchstart',
    (e) => {
      e.preventDefault();
      e.stopPropagation();
      resumeSound();
      if (e.touches.length >= 2) {
        if (touch && touch.timer) clearTimeout(touch.timer);
        const y = (e.touches[0].clientY + e.touches[1].clientY) / 2;
        touch = { two: true, y, x: e.touches[0].clientX, acc: 0 };
        return;
      }
      const t = e.touches[0];
      const start = { x: t.clientX, y: t.clientY };
      touch = { start, moved: false, long: false };
      mouse('mousemove', start.x, start.y, 0);
      touch.timer = setTimeout(() => {
        if (!touch || touch.moved || touch.two) return;
        touch.long = true;
        mouse('mousedown', start.x, start.y, 2);
        mouse('mouseup', start.x, start.y, 2);
      }, LONG_PRESS_MS);
    },
    { capture: true, passive: false },
  );

  stage.addEventListener(
    'touchmove',
    (e) => {
      e.preventDefault();
      e.stopPropagation();
      if (!touch) return;
      if (touch.two && e.touches.length >= 2) {
        const y = (e.touches[0].clientY + e.touches[1].clientY) / 2;
        touch.acc += y - touch.y;
        touch.y = y;
        // Fingers moving down pull the story back, as a wheel turned up does.
        while (Math.abs(touch.acc) >= WHEEL_STEP) {
          const up = touch.acc > 0;
          touch.acc += up ? -WHEEL_STEP : WHEEL_STEP;
          canvas.dispatchEvent(
            new WheelEvent('wheel', { deltaY: up ? -100 : 100, deltaMode: 0, clientX: touch.x, clientY: y, bubbles: true }),
          );
        }
        return;
      }
      const t = e.touches[0];
      if (Math.hypot(t.clientX - touch.start.x, t.clientY - touch.start.y) > MOVE_SLOP) touch.moved = true;
      mouse('mousemove', t.clientX, t.clientY, 0);
    },
    { capture: true, passive: false },
  );

  stage.addEventListener(
    'touchend',
    (e) => {
      e.preventDefault();
      e.stopPropagation();
      if (!touch) return;
      if (touch.two) {
        if (e.touches.length === 0) endTouch();
        return;
      }
      if (!touch.long) {
        const t = e.changedTouches[0];
        mouse('mousedown', t.clientX, t.clientY, 0);
        mouse('mouseup', t.clientX, t.clientY, 0);
      }
      endTouch();
    },
    { capture: true, passive: false },
  );
  stage.addEventListener('touchcancel', endTouch, { capture: true });

  // --- Choosing a title ------------------------------------------------------------------
  $('pick-folder').addEventListener('change', (e) => play(fromFileList(e.target.files, false)));
  $('pick-files').addEventListener('change', (e) => play(fromFileList(e.target.files, true)));
  $('export-saves').addEventListener('click', exportSaves);
  $('import-saves').addEventListener('change', (e) => e.target.files[0] && importSaves(e.target.files[0]));
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    fromDrop(e.dataTransfer.items).then(play, (err) => show('The dropped files could not be read: ' + err));
  });

  const named = new URLSearchParams(location.search).get('title');
  if (named) {
    fromServer(named).then(play, (err) => {
      page.state = 'failed';
      show('The title could not be loaded: ' + err.message);
    });
  }
})();
