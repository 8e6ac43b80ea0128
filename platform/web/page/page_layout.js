// SPDX-License-Identifier: GPL-2.0-or-later
// The page's layout: the frame's size, and, while the keypad shows (page_input.js), where the
// frame, the keypad and the small Sound and Full-screen buttons go. A frame that fits at one CSS
// pixel a game pixel or more is shown at the largest whole factor of device pixels, so that
// every game pixel is a sharp square; a smaller screen's frame fills the width (or the height)
// at a fractional scale, without smoothing. The keypad goes beside the frame in landscape and
// under it in portrait, in the part of the page the system's keyboard leaves (visualViewport).
'use strict';

var KalvorLayout = (function () {
  const canvas = document.getElementById('frame');
  const stage = document.getElementById('stage');
  const tools = document.getElementById('tools');
  const kToolsHeight = 30;  // the small buttons' strip beside the keypad, in CSS pixels
  let keypad = null;         // page_input.js's, once it is made

  // The frame's size in CSS pixels in a box of w x h.
  function frameSize(w, h) {
    if (w >= 640 && h >= 480) {
      const ratio = window.devicePixelRatio || 1;
      const factor = Math.max(1, Math.floor(Math.min(w * ratio / 640, h * ratio / 480)));
      return [640 * factor / ratio, 480 * factor / ratio];
    }
    const scale = Math.max(0.1, Math.min(w / 640, h / 480));
    return [640 * scale, 480 * scale];
  }
  function place(element, left, top, width, height) {
    element.style.left = left + 'px';
    element.style.top = top + 'px';
    element.style.width = width + 'px';
    element.style.height = height + 'px';
  }
  function clear(element) {
    for (const p of ['left', 'top', 'width', 'height', 'right', 'bottom']) element.style[p] = '';
  }

  function layout() {
    const body = document.body;
    const withPad = keypad !== null && !keypad.hidden;
    body.classList.toggle('with-pad', withPad);
    if (!withPad) {
      // As on a desktop: the stage beside the buttons, the page's CSS.
      for (const e of [body, stage, tools]) clear(e);
      body.style.transform = '';
      const [w, h] = frameSize(stage.clientWidth, stage.clientHeight);
      canvas.style.width = w + 'px';
      canvas.style.height = h + 'px';
      return;
    }
    // The part of the page that shows: the system's keyboard takes the rest.
    const view = window.visualViewport;
    const width = view ? view.width : window.innerWidth;
    const height = view ? view.height : window.innerHeight;
    place(body, 0, 0, width, height);
    body.style.transform = view ? `translate(${view.offsetLeft}px, ${view.offsetTop}px)` : '';
    let fw, fh;
    if (height > width) {
      // Portrait: the frame across the top, the buttons' strip under it, the keypad below.
      [fw, fh] = frameSize(width, Math.max(0, height - kToolsHeight - Math.max(200, height * 0.4)));
      place(stage, 0, 0, width, fh);
      place(tools, 0, fh, width, kToolsHeight);
      place(keypad, 0, fh + kToolsHeight, width, height - fh - kToolsHeight);
    } else {
      // Landscape: the frame on the left, the strip and the keypad in a column on the right.
      [fw, fh] = frameSize(Math.max(0, width - Math.max(180, width * 0.25)), height);
      const column = width - fw;
      place(stage, 0, 0, fw, height);
      place(tools, fw, 0, column, kToolsHeight);
      place(keypad, fw, kToolsHeight, column, height - kToolsHeight);
    }
    canvas.style.width = fw + 'px';
    canvas.style.height = fh + 'px';
  }

  window.addEventListener('resize', layout);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', layout);
    window.visualViewport.addEventListener('scroll', layout);
  }
  layout();

  return {
    layout: layout,
    setKeypad: function (element) { keypad = element; layout(); },
  };
})();
