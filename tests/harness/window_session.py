# SPDX-License-Identifier: GPL-2.0-or-later
"""A private X display with the real player's program in it, driven like a person would: keys
typed into the window, screenshots read back pixel by pixel, and a scripted server that talks to
the program through the swap file, and the frame's pixels that tell its screens apart. Used by
the window's, the system's and the web page's end-to-end tests."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile

import kalvor_harness
from kalvor_harness import SWAP, Failure, read_bytes, records, wait_for
from kalvor_swap import SERVER, send

FRAME_WIDTH, FRAME_HEIGHT = 640, 480

# The VGA values of the 16 palette colours.
PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
# Frame pixels (x, y, palette colour) that only the title screen with the login dialog shows:
# the title's light blue below its frame, the dialog's blue, its red prompt box, the green field.
LOGIN_SCREEN = [(320, 178, 9), (205, 225, 1), (225, 305, 4), (282, 282, 2)]
# The playing screen: blue background, the dark grey operation panel, the light grey answer box.
PLAYING_SCREEN = [(15, 240, 1), (25, 345, 8), (470, 265, 7)]
# The answer line's send indicator: magenta while an answer may be sent, dark grey otherwise.
ANSWER_INDICATOR = [(455, 270), (465, 280)]


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise Failure(f"missing {', '.join(missing)}: tools/install-deps.sh installs them")


class Display(kalvor_harness.Display):
    """Xvfb on a free display number (Xvfb picks it itself), with the tools that drive it."""

    def __init__(self, width=1280, height=1024):
        require_tools("Xvfb", "xdotool", "import")
        super().__init__(width, height)

    def start_window_manager(self):
        """A window manager (Openbox, with a scratch configuration) on the display, for what
        only a window manager does, such as full screen; returns once it has started up. A
        window mapped while it is still starting may never be shown (it owns the screen before
        it handles requests), so the wait is for its --startup command, which it runs only then."""
        require_tools("openbox")
        self.wm_dir = tempfile.mkdtemp(prefix="kalvor-wm-")
        started = os.path.join(self.wm_dir, "started")
        env = dict(self.env(), XDG_CONFIG_HOME=self.wm_dir, XDG_CACHE_HOME=self.wm_dir)
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"touch {started}"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def up():
            if self.wm.poll() is not None:
                raise Failure(f"openbox ended at start with {self.wm.returncode}")
            return os.path.exists(started)
        wait_for("the window manager", up)

    def close(self):
        wm = getattr(self, "wm", None)
        if wm and wm.poll() is None:
            wm.terminate()
            try:
                wm.wait(10)
            except subprocess.TimeoutExpired:
                wm.kill()
                wm.wait()
        super().close()
        if wm:
            shutil.rmtree(self.wm_dir, ignore_errors=True)


class ScriptedServer:
    """Plays the server's side through the swap file in a directory."""

    def __init__(self, directory):
        self.path = os.path.join(directory, SWAP)
        self.checked = 0  # records of the program already expected

    def send(self, recipient, body):
        send(self.path, SERVER, recipient, body)

    def from_program(self):
        return [(s, t, b) for _, s, t, b in records(read_bytes(self.path)) if s != SERVER]

    def expect(self, sender, recipient, body, timeout=20):
        """Waits for the program's next record and checks that it is exactly this one."""
        records = wait_for(f"the record {body!r} from {sender!r}",
                           lambda: len(self.from_program()) > self.checked and self.from_program(),
                           timeout)
        got = records[self.checked]
        self.checked += 1
        if got != (sender, recipient, body):
            raise Failure(f"expected the record {(sender, recipient, body)!r}, got {got!r}")


class Screenshot:
    """The window's pixels, read back with ImageMagick, seen through the frame's placement."""

    def __init__(self, ppm):
        # "P6 width height 255", then one whitespace byte and the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            start = at
            while at < len(ppm) and not ppm[at:at + 1].isspace():
                at += 1
            fields.append(ppm[start:at])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("unexpected screenshot format")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[at + 1:]
        # The frame: scaled by the largest whole factor that fits, centred; in a window smaller
        # than the frame, its top-left part.
        self.factor = max(1, min(self.width // FRAME_WIDTH, self.height // FRAME_HEIGHT))
        self.left = max(0, (self.width - FRAME_WIDTH * self.factor) // 2)
        self.top = max(0, (self.height - FRAME_HEIGHT * self.factor) // 2)

    def screen(self, x, y):
        i = (y * self.width + x) * 3
        r, g, b = self.data[i:i + 3]
        return (r << 16) | (g << 8) | b

    def frame(self, x, y):
        """The colour of frame pixel (x, y); every screen pixel of its square must have it."""
        sx, sy = self.left + x * self.factor, self.top + y * self.factor
        colour = self.screen(sx, sy)
        for dy in range(self.factor):
            for dx in range(self.factor):
                if self.screen(sx + dx, sy + dy) != colour:
                    raise Failure(f"frame pixel ({x}, {y}) is not one sharp square")
        return colour

    def count(self, colour, left, top, right, bottom):
        """How many frame pixels in the rectangle (inclusive) have the palette colour."""
        value = PALETTE[colour]
        return sum(1 for y in range(top, bottom + 1) for x in range(left, right + 1)
                   if self.frame(x, y) == value)

    def shows(self, checks):
        """True when every (x, y, palette colour) holds."""
        return all(self.frame(x, y) == PALETTE[c] for x, y, c in checks)


def speaker_tones(raw, rate=44100):
    """The tones in signed 16-bit mono samples: each stretch of square wave at one frequency
    gives its frequency, rounded to 10 Hz; silence and stray half-periods at the joins give
    nothing."""
    samples = memoryview(raw[:len(raw) // 2 * 2]).cast("h")
    # Half-periods: runs of samples of one sign; silence (0) ends a tone.
    runs = []  # (length, sign) with sign 0 for silence
    for value in samples:
        sign = (value > 0) - (value < 0)
        if runs and runs[-1][1] == sign:
            runs[-1][0] += 1
        else:
            runs.append([1, sign])
    tones = []
    current = []  # half-period lengths of the tone being read

    def finish():
        if len(current) >= 8:
            current.sort()
            half = current[len(current) // 2]
            tones.append(round(rate / (2 * half) / 10) * 10)
        current.clear()
    for length, sign in runs:
        if sign == 0:
            finish()
        elif current and abs(length - current[-1]) > 2:
            finish()
            current.append(length)
        else:
            current.append(length)
    finish()
    return tones


class Player:
    """The real program, started in a fresh directory on the display."""

    started = []  # every player of this run, to report on after a failure

    def __init__(self, program, display, keep_dir=None, speaker_file=False, args=()):
        Player.started.append(self)
        self.last_ppm = None
        self.display = display
        self.dir = keep_dir or tempfile.mkdtemp(prefix="kalvor-window-")
        self.server = ScriptedServer(self.dir)
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        self.process = subprocess.Popen(
            [program, *args], cwd=self.dir, env=self.program_env(speaker_file),
            stdout=open(self.stdout_path, "wb"), stderr=open(self.stderr_path, "wb"))
        self.window = None

    def program_env(self, speaker_file):
        env = self.display.env()
        if speaker_file:
            # SDL's "disk" audio writes what the speaker plays, silence included, to a file.
            self.speaker_path = os.path.join(self.dir, "speaker.raw")
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.speaker_path)
        return env

    def tones(self):
        """The tones the speaker played, in order, as whole hertz (see speaker_tones)."""
        with open(self.speaker_path, "rb") as f:
            return speaker_tones(f.read())

    def x(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.display.env(),
                                capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def find_window(self, timeout=20):
        def probe():
            if self.process.poll() is not None:
                raise Failure(f"the program ended at start with {self.process.returncode}: "
                              f"{self.stderr()}")
            return self.display.focused()

        self.window = wait_for("the window", probe, timeout, detail=self.display.windows_seen)
        return self.window

    def screenshot(self):
        self.last_ppm = self.display.ppm(self.window)
        return Screenshot(self.last_ppm)

    def wait_screen(self, what, test, timeout=20):
        """Polls screenshots until test(shot) holds; returns that screenshot."""
        def probe():
            if self.process.poll() is not None:
                raise Failure(f"the program ended with {self.process.returncode} while waiting "
                              f"for {what}")
            shot = self.screenshot()
            return shot if test(shot) else None

        return wait_for(what, probe, timeout, interval=0.1)

    def type(self, text):
        self.x("type", "--delay", "40", text)

    def key(self, *keys):
        self.x("key", "--delay", "40", *keys)

    def close_by_window_manager(self):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = xlib.XOpenDisplay(self.display.name.encode())
        if not dpy:
            raise Failure("cannot open the display to close the window")
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(self.window)
        event.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(dpy, int(self.window), 0, 0, ctypes.byref(event))
        xlib.XFlush(dpy)
        xlib.XCloseDisplay(dpy)

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s") from None

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def report(self):
        """What a person needs after a failure: the directory, the last screen, stderr."""
        if self.last_ppm:
            with open(os.path.join(self.dir, "last-screen.ppm"), "wb") as f:
                f.write(self.last_ppm)
        return f"  kept in {self.dir}; the program's stderr: {self.stderr()!r}"

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
