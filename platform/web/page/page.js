// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the player's program: the canvas and its scale, the socket to the gateway (one
// binary message one swap record, both ways), the keys, the sound, and the buttons. The program
// (kalvor.js and kalvor.wasm, fetched at once: index.html preloads them) starts once the socket is
// open and calls in through library_kalvor.js. A socket lost is reconnect.js's.
'use strict';

var KalvorPage = (function () {
  const kStaging = 256;
  const canvas = document.getElementById('frame');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(640, 480);
  const rgba = new Uint32Array(image.data.buffer);
  const palette = new Uint32Array(16);
  const notice = document.getElementById('notice');
  const soundButton = document.getElementById('sound');
  const encoder = new TextEncoder();

  const address = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/swap';
  let socket = null;
  let linked = false;
  let reason = '';   // the gateway's word on why the socket ends
  let ready = false; // the program runs and takes records
  let ended = false;
  const early = [];  // records that came before the program could take them

  let waker = null;
  let timer = null;

  let audio = null, wave = null, volume = null, muted = false, hertz = 0, hush = null;

  // ---- Waiting: the program sleeps until its time, a key, a record or the socket's end.
  function wake() {
    if (KalvorReconnect.holding()) return;  // the program sleeps until the page reloads
    if (timer !== null) { clearTimeout(timer); timer = null; }
    const w = waker;
    waker = null;
    if (w) w();
  }
  function wait(ms, wakeUp) {
    KalvorReconnect.programWaits();
    waker = wakeUp;
    if (ms >= 0) timer = setTimeout(wake, ms);
  }

  // ---- The frame: one canvas pixel per game pixel (page_layout.js gives its size).
  function setPalette(rgb) {
    for (let i = 0; i < 16; ++i) {
      const c = rgb[i];  // 0xRRGGBB into ImageData's bytes R, G, B, A (little-endian)
      palette[i] = 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
    }
  }
  function present(heap, pixels, first, last) {
    for (let i = first * 640, end = (last + 1) * 640; i < end; ++i) {
      rgba[i] = palette[heap[pixels + i] & 15];
    }
    context.putImageData(image, 0, 0, 0, first, 640, last - first + 1);
  }

  // ---- The speaker: a square wave, allowed by browsers only after a key or a click; the
  // audio is suspended after a second of silence, so that an idle page costs nothing.
  function unlockAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (audio || muted || !Context) return;
    audio = new Context();
    volume = audio.createGain();
    volume.gain.value = 0;
    volume.connect(audio.destination);
    wave = audio.createOscillator();
    wave.type = 'square';
    wave.connect(volume);
    wave.start();
    sound(hertz);
  }
  function sound(hz) {
    hertz = hz;
    if (!audio) return;
    if (muted || hz <= 0) {
      volume.gain.setValueAtTime(0, audio.currentTime);
      if (hush === null) {
        hush = setTimeout(function () {
          hush = null;
          if (muted || hertz <= 0) audio.suspend();
        }, 1000);
      }
      return;
    }
    if (hush !== null) { clearTimeout(hush); hush = null; }
    if (audio.state !== 'running') audio.resume();
    wave.frequency.setValueAtTime(hz, audio.currentTime);
    volume.gain.setValueAtTime(0.18, audio.currentTime);
  }

  // ---- The socket.
  function send(bytes) {
    if (!linked) return false;
    KalvorReconnect.sending(bytes);
    socket.send(bytes);
    return true;
  }
  function take(bytes) {
    if (bytes.length > kStaging) return;
    const staging = Module._kalvor_page_staging();
    Module.HEAPU8.set(bytes, staging);
    Module._kalvor_page_record(bytes.length);
  }
  function connect() {
    socket = new WebSocket(address);
    socket.binaryType = 'arraybuffer';
    socket.onopen = function () {
      linked = true;
      KalvorReconnect.opened(socket);
      start();
    };
    socket.onmessage = function (event) {
      if (typeof event.data === 'string') {
        if (KalvorReconnect.word(event.data)) return;
        reason = event.data.slice(0, 500);  // the gateway's word on the swap file's trouble
        return;
      }
      const bytes = new Uint8Array(event.data);
      KalvorReconnect.heard(bytes);
      if (ready) {
        take(bytes);
        wake();
      } else if (early.length < 4096) {
        early.push(bytes);
      }
    };
    socket.onclose = function () {
      const was = linked;
      // The gateway tells of the file's trouble and rides it out; it never closes a socket for
      // it: a socket lost is the line's, and the page comes back even after such a word.
      if (!ended && KalvorReconnect.lost()) return;  // the program is held
      linked = false;
      if (!was && !ready) {
        say('Cannot reach the game\'s gateway at ' + address + '.', 'Try again');
        return;
      }
      wake();  // the game sees it at its next look at the swap file
    };
  }

  // ---- The program.
  function start() {
    window.Module = {
      print: function (text) { console.log(text); },
      printErr: function (text) { console.warn(text); },
      onRuntimeInitialized: function () {
        ready = true;
        for (const bytes of early.splice(0)) take(bytes);
      },
    };
    const script = document.createElement('script');
    script.src = 'kalvor.js';
    document.body.appendChild(script);
  }
  function say(text, button) {
    document.getElementById('notice-text').textContent = text;
    document.getElementById('again').textContent = button;
    document.getElementById('again').hidden = !button;
    notice.hidden = false;
  }
  function end(code, why) {
    if (ended) return;
    ended = true;
    if (!why) KalvorReconnect.forget();  // the player left by Esc: nothing to come back as
    sound(0);
    if (socket) socket.close();
    say(why ? 'Swap File Wrong.\n' + why : 'The game has ended.', 'Play again');
  }

  // ---- Keystrokes (page_input.js's events): each call takes its strings in the staging bytes,
  // cut to `most` bytes each; true when the game took it, and the program is then woken.
  function staged(call, most, ...strings) {
    if (!ready || ended) return false;
    const staging = Module._kalvor_page_staging();
    const lengths = [];
    let at = 0;
    for (const string of strings) {
      const bytes = encoder.encode(string).slice(0, most);
      Module.HEAPU8.set(bytes, staging + at);
      at += bytes.length;
      lengths.push(bytes.length);
    }
    if (!call(...lengths)) return false;
    wake();
    return true;
  }
  function key(name, code, modifiers) {
    return staged(function (k, c) { return Module._kalvor_page_key(k, c, modifiers); }, 64,
                  name, code);
  }
  function text(deleted, typed) {
    // 64 UTF-16 units are at most 192 bytes of UTF-8: a long paste goes over in pieces.
    let took = false;
    for (let at = 0; at === 0 || at < typed.length; at += 64) {
      const piece = typed.slice(at, at + 64);
      const gone = at === 0 ? deleted : 0;
      took = staged(function (n) { return Module._kalvor_page_text(gone, n); }, 256, piece) ||
          took;
    }
    return took;
  }
  function button(name) {
    return staged(function (n) { return Module._kalvor_page_button(n); }, 64, name);
  }
  document.addEventListener('pointerdown', unlockAudio);
  for (const button of document.querySelectorAll('button')) {
    // A button never keeps the focus: Enter and Space belong to the game.
    button.addEventListener('mousedown', function (event) { event.preventDefault(); });
  }
  soundButton.addEventListener('click', function () {
    muted = !muted;
    soundButton.textContent = muted ? 'Sound: off' : 'Sound: on';
    if (!muted) unlockAudio();
    sound(hertz);
  });
  document.getElementById('full').addEventListener('click', function () {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  });
  document.getElementById('again').addEventListener('click', function () { location.reload(); });
  KalvorReconnect.attach({
    address: address,
    press: function (name) { key(name, '', 0); },
    sendRecord: function (bytes) { send(bytes); },
    say: say,
  });
  connect();

  return {
    present: present,
    setPalette: setPalette,
    wait: wait,
    sound: sound,
    send: send,
    linked: function () { return linked; },
    linkReason: function () { return reason; },
    linkAddress: function () { return address; },
    ended: end,
    key: key,
    text: text,
    button: button,
    unlockAudio: unlockAudio,
  };
})();
