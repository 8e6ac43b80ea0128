// SPDX-License-Identifier: GPL-2.0-or-later
// The page's input beyond the physical keyboard: a text field of the page's own, which a tap on
// the frame (or the keypad's Keyboard button) focuses so that the system's on-screen keyboard
// opens, and a keypad for the answer on touch screens. What they give becomes the PC's
// keystrokes in the program (platform/web/web_text.cpp); physical keys keep their own path
// (web_keys.cpp). The keypad shows where the pointer is coarse or the screen has been touched,
// and a physical key hides it again.
'use strict';

(function () {
  // The field holds this text, the caret at its end, whenever nothing is being composed: an edit
  // is what differs from it, and deleting always has something to delete (an Android keyboard
  // sends nothing for Backspace in an empty field). No space at its end: a keyboard would make
  // ". " of a second space.
  const kRest = '########';
  const kCoarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;

  // The keypad's buttons: [what the game's key is called (web_text.cpp), face, spoken name, class].
  const kButtons = [
    ['7', '7'], ['8', '8'], ['9', '9'], ['/', '\u00f7', 'divided by'],
    ['4', '4'], ['5', '5'], ['6', '6'], ['*', '\u00d7', 'times'],
    ['1', '1'], ['2', '2'], ['3', '3'], ['-', '\u2212', 'minus'],
    ['0', '0'], ['(', '(', 'open bracket'], [')', ')', 'close bracket'], ['+', '+', 'plus'],
    ['Backspace', '\u232b', 'Backspace'], ['Up', '\u2191', 'Up'], ['Down', '\u2193', 'Down'],
    ['Enter', 'Enter', 'Enter'],
    ['keyboard', 'Keyboard', 'Keyboard: type a name or a line', 'wide'],
    ['Leave', 'Leave', 'Leave the table (Alt+X)', 'wide'],
  ];

  const field = document.createElement('textarea');
  field.id = 'typing';
  field.setAttribute('aria-label', 'Type to the game');
  for (const [name, value] of [['autocomplete', 'off'], ['autocorrect', 'off'],
                               ['autocapitalize', 'off'], ['spellcheck', 'false'],
                               ['enterkeyhint', 'send'], ['rows', '1']]) {
    field.setAttribute(name, value);
  }
  field.value = kRest;
  document.body.appendChild(field);

  const keypad = document.createElement('nav');
  keypad.id = 'keypad';
  keypad.setAttribute('aria-label', 'Keypad');
  keypad.hidden = true;
  for (const [name, face, spoken, kind] of kButtons) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.key = name;
    b.textContent = face;
    if (spoken) b.setAttribute('aria-label', spoken);
    if (kind) b.className = kind;
    keypad.appendChild(b);
  }
  document.body.appendChild(keypad);

  let composing = false;
  function rest() {
    field.value = kRest;
    field.setSelectionRange(kRest.length, kRest.length);
  }
  // What the field holds beyond its resting text becomes keystrokes once, and the field rests.
  function flush() {
    if (composing) return;
    const now = field.value;
    if (now === kRest) return;
    let same = 0;
    while (same < now.length && same < kRest.length && now[same] === kRest[same]) ++same;
    rest();
    const typed = now.slice(same);
    KalvorPage.text(kRest.length - same, typed);
    if (/[\r\n]/.test(typed)) done();
  }
  // Enter sends the name or the line: the system's keyboard closes and shows the keypad again
  // (and a focused field's caret, blinking on, would cost an idle page its CPU).
  function done() {
    field.blur();
  }
  field.addEventListener('compositionstart', function () { composing = true; });
  field.addEventListener('compositionend', function () {
    composing = false;
    flush();
  });
  field.addEventListener('input', function (event) {
    if (!event.isComposing) flush();
  });
  // The caret stays at the end: an edit elsewhere could not be typed as keys.
  document.addEventListener('selectionchange', function () {
    if (document.activeElement === field && !composing &&
        (field.selectionStart !== field.value.length || field.selectionEnd !== field.value.length)) {
      field.setSelectionRange(field.value.length, field.value.length);
    }
  });

  function showKeypad(shown) {
    if (keypad.hidden !== shown) return;
    keypad.hidden = !shown;
    KalvorLayout.setKeypad(keypad);
  }

  function modifiers(event) {
    return (event.altKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.metaKey ? 4 : 0) |
        (event.getModifierState && event.getModifierState('AltGraph') ? 8 : 0);
  }
  document.addEventListener('keydown', function (event) {
    KalvorPage.unlockAudio();
    // An on-screen keyboard's key (229, "Unidentified", "Process") or one inside a composition
    // brings its text through the field's events: typed there, and only there.
    if (event.isComposing || event.keyCode === 229 || event.key === 'Unidentified' ||
        event.key === 'Process') {
      return;
    }
    // A real key outside the field is a physical keyboard's: the keypad goes. (In the field it
    // may be an on-screen keyboard's, as on iPads.)
    if (document.activeElement !== field) showKeypad(false);
    if (KalvorPage.key(event.key, event.code, modifiers(event))) {
      event.preventDefault();
      if (event.key === 'Enter' && document.activeElement === field) done();
    }
  });

  function openKeyboard() {
    if (!composing) rest();  // a word being composed is the keyboard's until it commits it
    field.focus({ preventScroll: true });
  }
  // A tap on the frame opens the system's keyboard. At the click, after the tap's mousedown,
  // which would take the focus away again.
  let pointer = 'mouse';
  document.addEventListener('pointerdown', function (event) {
    pointer = event.pointerType;
    if (pointer !== 'mouse') showKeypad(true);
  });
  document.getElementById('stage').addEventListener('click', function () {
    if (pointer !== 'mouse') openKeyboard();
  });
  // The keypad's buttons never take the focus (Enter and Space belong to the game); a tap on one
  // closes the system's keyboard, which would cover them.
  keypad.addEventListener('mousedown', function (event) { event.preventDefault(); });
  keypad.addEventListener('click', function (event) {
    const b = event.target.closest('button');
    if (!b) return;
    if (b.dataset.key === 'keyboard') {
      openKeyboard();
      return;
    }
    field.blur();
    KalvorPage.button(b.dataset.key);
  });

  KalvorLayout.setKeypad(keypad);
  showKeypad(kCoarse);
})();
