// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's side of platform/web/page_calls.h, linked into kalvor.js: each call hands over to
// the page's own code (page.js, the global KalvorPage), which holds the canvas, the socket and the
// sound.
mergeInto(LibraryManager.library, {
  kalvor_page_present: function (pixels, first, last) {
    KalvorPage.present(HEAPU8, pixels, first, last);
  },
  kalvor_page_palette: function (rgb) {
    KalvorPage.setPalette(HEAPU32.subarray(rgb >> 2, (rgb >> 2) + 16));
  },
  kalvor_page_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      KalvorPage.wait(ms, function () { wakeUp(0); });
    });
  },
  kalvor_page_sound: function (hertz) {
    KalvorPage.sound(hertz);
  },
  kalvor_page_send: function (record, length) {
    return KalvorPage.send(HEAPU8.slice(record, record + length)) ? 1 : 0;
  },
  kalvor_page_linked: function () {
    return KalvorPage.linked() ? 1 : 0;
  },
  kalvor_page_link_reason: function (out, size) {
    stringToUTF8(KalvorPage.linkReason(), out, size);
  },
  kalvor_page_link_address: function (out, size) {
    stringToUTF8(KalvorPage.linkAddress(), out, size);
  },
  kalvor_page_ended: function (code, reason) {
    KalvorPage.ended(code, UTF8ToString(reason));
  },
});
