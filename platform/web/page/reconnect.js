// SPDX-License-Identifier: GPL-2.0-or-later
// The page comes back by itself. The tab keeps (sessionStorage: this origin, this tab) the name it
// plays as and the resume token the gateway gave for it. When the socket closes without the swap
// file's failure, the program is held where it is, the page says so and tries the gateway again
// (1, 2, 4... seconds, at most 30); once the gateway answers, the page loads afresh. The fresh page
// types the name into the name field, and Enter when the gateway still holds the token: the
// gateway lets the name back in at once, and the page answers the roll call, so that the name's
// seat and score at the server stay. Without a live token the name waits in the field.
'use strict';

var KalvorReconnect = (function () {
  const kName = 'kalvor.name';
  const kToken = 'kalvor.token';
  const kLogin = 0x6f;     // "o"
  const kLostLine = 0x72;  // "r"
  const kLongestWait = 30;
  const kProbeTime = 5000;  // a gateway that takes the connection but does not answer it
  const kPongTime = 5000;   // a socket that a woken tab finds silent for this long is dead

  function load(key) {
    try { return window.sessionStorage.getItem(key) || ''; } catch (e) { return ''; }
  }
  function keep(key, value) {
    try {
      if (value) window.sessionStorage.setItem(key, value);
      else window.sessionStorage.removeItem(key);
    } catch (e) { /* no storage: the page simply does not come back by itself */ }
  }

  let name = load(kName);
  let token = load(kToken);
  let page = null;        // page.js's calls: press(key), sendRecord(bytes), say(text, button)
  let socket = null;
  let verdict = token ? '' : 'none';  // the gateway's word on the token: 'ok', 'unknown'
  let atNameField = false;  // the program has come to its first wait: the name field
  let typed = false;
  let held = false;         // the socket is lost: the program sleeps until the page reloads
  let tries = 0;
  let pongWait = null;
  let refusal = '';         // the gateway's word on why it refused the socket

  function setToken(t) { token = t; keep(kToken, t); }
  function setName(n) { name = n; keep(kName, n); }

  // One record's fields, or null: 0x01 0x02 from 0x03 to 0x04 body 0x05.
  function parse(bytes) {
    if (bytes.length < 5 || bytes[0] !== 1 || bytes[1] !== 2 || bytes[bytes.length - 1] !== 5) {
      return null;
    }
    const to = bytes.indexOf(3, 2);
    const body = to < 0 ? -1 : bytes.indexOf(4, to + 1);
    if (body < 0) return null;
    const text = function (a, b) { return String.fromCharCode.apply(null, bytes.subarray(a, b)); };
    return { from: text(2, to), to: text(to + 1, body), body: bytes.subarray(body + 1, -1) };
  }
  function record(from, to, body) {
    const bytes = [1, 2];
    for (const c of from) bytes.push(c.charCodeAt(0));
    bytes.push(3);
    for (const c of to) bytes.push(c.charCodeAt(0));
    bytes.push(4);
    for (const c of body) bytes.push(c.charCodeAt(0));
    bytes.push(5);
    return new Uint8Array(bytes);
  }

  // The name into the field once the program waits there and the gateway has judged the token.
  function typeName() {
    if (typed || !atNameField || !verdict || !name) return;
    typed = true;
    for (const c of name) page.press(c);
    if (verdict === 'ok') page.press('Enter');
  }

  function opened(s) {
    socket = s;
    socket.send('kalvor:hello');
    if (token && name) socket.send('kalvor:resume ' + token + ' ' + name);
  }

  // A text message from the gateway: true when it was the page's word, not a failure's reason.
  function word(text) {
    if (text.indexOf('kalvor:') !== 0) return false;
    const parts = text.split(' ');
    if (parts[0] === 'kalvor:resume') {
      verdict = parts[1] === 'ok' ? 'ok' : 'unknown';
      if (verdict !== 'ok') setToken('');
      typeName();
    } else if (parts[0] === 'kalvor:token' && parts.length >= 3) {
      setToken(parts[1]);
      setName(parts.slice(2).join(' '));
    } else if (parts[0] === 'kalvor:refused') {
      refusal = parts.slice(1).join(' ').slice(0, 200);
    } else if (parts[0] === 'kalvor:pong') {
      clearTimeout(pongWait);
      pongWait = null;
    } else if (parts[0] === 'kalvor:resumed') {
      // Seen again in the running deal, as the program does at a deal broadcast.
      page.sendRecord(record(name, 'SERVER', 'e'));
    }
    return true;
  }

  // A record from the gateway: the server dropping the name forgets its token; the page then
  // loads afresh once the program's own words are shown, with the name waiting in the field.
  function heard(bytes) {
    const r = parse(bytes);
    if (!r || r.from !== 'SERVER' || r.to !== name || r.body.length < 1) return;
    if (r.body[0] === kLostLine) {
      setToken('');
      setTimeout(function () { location.reload(); }, 3000);
    }
  }

  // A record the program sends: a login as another name forgets the token; a login as the name
  // goes with it (Alt+X and the same name again).
  function sending(bytes) {
    const r = parse(bytes);
    if (!r || r.to !== 'SERVER' || r.body.length !== 1 || r.body[0] !== kLogin) return;
    if (r.from !== name) {
      setToken('');
      setName(r.from);
    } else if (token && socket) {
      socket.send('kalvor:resume ' + token + ' ' + name);
    }
  }

  function programWaits() {
    if (atNameField) return;
    atNameField = true;
    typeName();
  }

  function probe() {
    const s = new WebSocket(page.address);
    const give_up = setTimeout(function () { s.close(); }, kProbeTime);
    let answered = false;
    s.onopen = function () {
      answered = true;
      clearTimeout(give_up);
      s.close();
      location.reload();
    };
    s.onclose = function () {
      clearTimeout(give_up);
      if (answered) return;
      const wait = Math.min(kLongestWait, Math.pow(2, tries));
      tries += 1;
      setTimeout(probe, wait * 1000);
    };
  }

  // The socket closed without a failure of the swap file: true when the page comes back by itself
  // (it has a name to come back with).
  function lost() {
    if (refusal && !held) {
      // Refused for a bound: said, and tried again only at the player's word, since the socket
      // opens before it is refused.
      held = true;
      page.say(refusal, 'Try again');
      return true;
    }
    if (!name) return false;
    if (held) return true;
    held = true;
    page.say('Connection to the room lost, trying again\u2026', '');
    setTimeout(probe, 1000);
    tries = 1;
    return true;
  }

  // A frozen or hidden tab that wakes, a network back: a socket that died meanwhile is a lost
  // one, even where the browser has not seen it end (a lid closed, another network).
  function woke() {
    if (!socket || held) return;
    if (socket.readyState === WebSocket.CLOSING || socket.readyState === WebSocket.CLOSED) {
      lost();
      return;
    }
    if (socket.readyState !== WebSocket.OPEN || pongWait !== null) return;
    socket.send('kalvor:ping');
    pongWait = setTimeout(function () {
      pongWait = null;
      if (lost()) socket.close();
    }, kPongTime);
  }
  document.addEventListener('resume', woke);
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden) woke();
  });
  window.addEventListener('pageshow', woke);
  window.addEventListener('online', woke);

  return {
    attach: function (calls) { page = calls; },
    opened: opened,
    word: word,
    heard: heard,
    sending: sending,
    programWaits: programWaits,
    lost: lost,
    holding: function () { return held; },
    forget: function () { setToken(''); setName(''); },
  };
})();
