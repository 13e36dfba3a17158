#!/usr/bin/env python3
"""The desktop window's own speed on the large bench farm, in the real window.

Start-up: from launching the program to the drawn dashboard, against the floor
of a bare WebKitGTK window loading a trivial page (`bare_webkit_window`), both
started the same way on a private X server (Xvfb) and timed the same way: the
screen is grabbed over and over (XGetImage of the root window) until it has
stayed the same for a while after a colour that only the drawn page shows has
appeared (the bare page's background; the dashboard's farm-600 green of its
year chip and first button), by XShmGetImage of the root window (XGetImage
where MIT-SHM is missing); the launch is drawn at the first grab that equals
that final frame (leaving out the strip of the page's overlay scroll bar,
whose fade-out a second later is not the page being drawn). The program runs with XDG_DATA_HOME pointing at a data
directory that holds the bench farm as velko.db. Beside the wall time, the
CPU time (user and system) that the launched process and all it started (the
web and network processes) had spent by the drawn frame. With --busy 0,8 each
pair of launches runs once per count of busy processes spinning beside both
(interleaved), so that the loaded figure meets the same load as the other.

Parcel list: the program is started through WebKitWebDriver (its test-only
--automation switch) and the page is timed from inside with performance.now():
the page size "Alle" drawn, a sort by area drawn, each search keystroke until
the next frame and until its filtered list is drawn (less the list's 200 ms
search delay), and the frame rate while the list scrolls from top to bottom
(200 px a frame, at most 30 s) with its median and 95th-percentile frame,
and before each scroll the frame rate with nothing moving (`--idle-seconds`,
2 s by default, once the program's processes have gone quiet after the table
was shown; at the display's pace, see IDLE) with what the page did meanwhile
(changes to its elements, scroll events, changes of the scroll height,
running animations) and the CPU time it took.
The list's window is painted by WebKit's CPU painting (see LIST_ENV).
The scroll's floor is a bare HTML table of the same rows and columns (each
cell's text with its lines, no classes) in the same window and scroll box;
beside it the list's own rows cloned static (all of them drawn once, with
their classes, in the list's frame and its shade). The three are scrolled by the same loop in turn (bare table,
clone, list; every other round in the reverse order, so that none always
follows the same one), each round with the machine's load, and the
summary gives the clone's and the list's rate as a share of the bare table's
in the same round. Before that, every row of the list is read by scrolling it
a view at a time, and must come in the order of the sort by area. A step
counts as drawn at the second animation frame after it (the first frame that
shows it has then been produced). A round that fails is reported with the
step it failed in and left out of the summary; the run exits with status 1
only when no round finished. Each step gives beside its wall time the CPU
time (user and system) that the driver and the processes it started (the
program, its web and network processes) spent in it. `--against PROGRAM`
times a second build's list in the same run, a round of each in turn, and
gives each figure of this build as a ratio to the other's; `--list-busy 0,8`
runs each round once per count of busy processes beside it (by default the
counts of `--busy`).

Field map: in the same kind of driver session, the map of the new-field
editor (which draws every other field of the year) is opened and timed from
the click on "+ Schlag anlegen" until the map reports the other fields drawn
(its `data-context-drawn`, set at the map's first complete render after they
were loaded), then panned and zoomed by synthetic pointer and wheel events
with the page's frame rate taken; beside it, in turn in the same window with
the program's page hidden, a bare map of the same size that asks the same
`get_karte` through the same bridge and draws the same outlines with the
same map library and look (bundled from the front end's node_modules with
rolldown) and nothing else, timed and moved the same way. Beside both open
times, the CPU time (user and system) that the program and the processes it
started spent in that step.

Run as root where `unshare` works, the script runs itself in a network
namespace of its own with only loopback up, so the updater's check at start
fails at once instead of asking the network.

    bench/window_bench.py [--build build] [--farm FILE] [--runs 7] [--program PATH]
                          [--baseline PATH] [--bare-cpu-painted]
                          [--busy 0,8] [--scroll-rounds 2] [--idle-seconds 2] [--map-rounds 3]
                          [--against PROGRAM] [--list-busy 0,8]
                          [--skip-startup] [--skip-list] [--skip-map]

WINDOW_BENCH_TRACE=1 prints each launch's screen changes and keeps the
program's output in the work folder.
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

# ---- X screen grabs -------------------------------------------------------


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
        ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
    ]


class Screen:
    """Grabs of the root window of one X display: a digest per grab."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.width, self.height = 1600, 1000
        self.shm = self._shared_image()

    def _shared_image(self):
        """An XImage in shared memory (MIT-SHM), so a grab is not sent over the socket; None without it."""
        try:
            xext = ctypes.CDLL(ctypes.util.find_library("Xext"))
            libc = ctypes.CDLL(None, use_errno=True)
        except OSError:
            return None
        xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
        if not xext.XShmQueryExtension(self.dpy):
            return None

        class ShmInfo(ctypes.Structure):
            _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                        ("readOnly", ctypes.c_int)]

        self.x.XDefaultVisual.restype = ctypes.c_void_p
        self.x.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xext.XShmCreateImage.restype = ctypes.POINTER(XImage)
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
        libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        info = ShmInfo()
        img = xext.XShmCreateImage(self.dpy, self.x.XDefaultVisual(self.dpy, 0), self.x.XDefaultDepth(self.dpy, 0),
                                   2, None, ctypes.byref(info), self.width, self.height)
        if not img:
            return None
        size = img.contents.bytes_per_line * img.contents.height
        info.shmid = libc.shmget(0, size, 0o1777)  # IPC_PRIVATE, IPC_CREAT | 0777
        if info.shmid < 0:
            return None
        info.shmaddr = libc.shmat(info.shmid, None, 0)
        img.contents.data = info.shmaddr
        info.readOnly = 0
        if not xext.XShmAttach(self.dpy, ctypes.byref(info)):
            return None
        self.x.XSync(self.dpy, 0)
        libc.shmctl(info.shmid, 0, None)  # IPC_RMID: gone once both sides detach
        self._keep = (xext, libc, info)
        return img, size

    def grab(self):
        """(digest, raw bytes) of the whole screen now."""
        if self.shm:
            img, size = self.shm
            xext = self._keep[0]
            xext.XShmGetImage(self.dpy, self.root, img, 0, 0, 0xFFFFFFFF)
            pixels = (ctypes.c_char * size).from_address(img.contents.data)
            return self.digest(memoryview(pixels).cast("B"), img.contents.bytes_per_line), pixels
        else:
            img = self.x.XGetImage(self.dpy, self.root, 0, 0, self.width, self.height, 0xFFFFFFFF, 2)
            raw = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * img.contents.height)
            line = img.contents.bytes_per_line
            img.contents.destroy_image(ctypes.cast(img, ctypes.c_void_p))
        return self.digest(memoryview(raw), line), raw

    # The page's overlay scroll bar shows when content arrives and fades out
    # a second or two later; that fading is not the page being drawn. The
    # digest leaves out the strip where it is drawn, at the right edge of the
    # 1400 px window (no window manager here, so the window is not maximised).
    SCROLLBAR_STRIP = (1376, 1400)

    def digest(self, pixels, bytes_per_line):
        h = hashlib.blake2b(digest_size=16)
        left, right = self.SCROLLBAR_STRIP
        for y in range(self.height):
            row = y * bytes_per_line
            h.update(pixels[row:row + left * 4])
            h.update(pixels[row + right * 4:row + bytes_per_line])
        return h.digest()

    def save_ppm(self, raw, path):
        with open(path, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (self.width, self.height))
            pixels = bytearray(self.width * self.height * 3)
            pixels[0::3] = raw[2::4]
            pixels[1::3] = raw[1::4]
            pixels[2::3] = raw[0::4]
            out.write(pixels)


def start_xvfb(workdir):
    read_fd, write_fd = os.pipe()
    log = open(os.path.join(workdir, "xvfb.log"), "wb")
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=log, stderr=log)
    os.close(write_fd)
    number = b""
    while True:
        c = os.read(read_fd, 1)
        if not c or c == b"\n":
            break
        number += c
    os.close(read_fd)
    if not number:
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode()


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def count_colour(raw, rgb):
    """Pixels of exactly this colour in a grab (the screen's bytes are blue, green, red, pad)."""
    return bytes(raw).count(bytes((rgb[2], rgb[1], rgb[0])))


class TreeCpu:
    """CPU time (user and system) of a process and everything it started.

    The web and network processes do much of a page's work, so the tree is
    followed: its members are looked up in /proc now and then, and each one's
    last seen time counts on after it has gone.
    """

    TICK = os.sysconf("SC_CLK_TCK")

    def __init__(self, root):
        self.root = root
        self.seen = {}  # pid -> CPU ticks last seen
        self.scanned = -1.0

    @staticmethod
    def _stat(pid):
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
        except OSError:
            return None
        return int(fields[1]), int(fields[11]) + int(fields[12])  # ppid, utime + stime

    def _scan(self):
        parents = {}
        for name in os.listdir("/proc"):
            if name.isdigit():
                st = self._stat(int(name))
                if st:
                    parents.setdefault(st[0], []).append(int(name))
        todo = [self.root]
        while todo:
            pid = todo.pop()
            self.seen.setdefault(pid, 0)
            todo += parents.get(pid, [])

    def seconds(self):
        now = time.monotonic()
        if now - self.scanned > 0.1:
            self._scan()
            self.scanned = now
        for pid in self.seen:
            st = self._stat(pid)
            if st:
                self.seen[pid] = max(self.seen[pid], st[1])
        return sum(self.seen.values()) / self.TICK

    def by_process(self):
        """{name (pid): CPU seconds} of every process seen so far."""
        out = {}
        for pid, ticks in self.seen.items():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
            except OSError:
                name = "gone"
            out[f"{name} ({pid})"] = ticks / self.TICK
        return out


def time_launch(screen, argv, env, blank, marker, settle=2.0, timeout=90.0, keep_frame=None, output=None):
    """Seconds from launch to the drawn page, the CPU seconds the launch took
    until then (the program and the processes it started), and the grabs per
    second.

    The page counts as drawn once `marker` (colour, least pixel count) is on
    the screen and the screen has then stayed unchanged for `settle` seconds:
    at the first grab, after the marker appeared, that equals this final frame.
    """
    colour, least = marker
    t0 = time.monotonic()
    launched = time.time()
    out = open(output, "ab") if output else subprocess.DEVNULL
    proc = subprocess.Popen(argv, env=env, stdout=out, stderr=out)
    cpu = TreeCpu(proc.pid)
    grabs = []
    marked = None
    last_change = t0
    trace = os.environ.get("WINDOW_BENCH_TRACE")
    try:
        while True:
            digest, raw = screen.grab()
            now = time.monotonic()
            if not grabs or digest != grabs[-1][1]:
                last_change = now
                if marked is None and count_colour(raw, colour) >= least:
                    marked = len(grabs)
            grabs.append((now - t0, digest, cpu.seconds(), cpu.by_process() if trace else None))
            if marked is not None and now - last_change >= settle:
                break
            if now - t0 > timeout:
                raise RuntimeError("the page was not drawn in time: " + " ".join(argv))
        if keep_frame:
            screen.save_ppm(bytes(raw), keep_frame)
        final = grabs[-1][1]
        drawn, _, drawn_cpu, processes = next(g for g in grabs[marked:] if g[1] == final)
        if trace:
            changes = [f"{t:.2f}" for k, (t, d, *_) in enumerate(grabs) if k == 0 or d != grabs[k - 1][1]]
            print(f"    {os.path.basename(argv[0])} (launched at {launched:.3f}): marker at {grabs[marked][0]:.2f} s, drawn {drawn:.2f}, changes at {' '.join(changes)}")
            print("      CPU by the drawn frame: " + ", ".join(f"{name} {s:.2f} s" for name, s in processes.items() if s))
        return drawn, drawn_cpu, len(grabs) / grabs[-1][0]
    finally:
        stop(proc)
        if output:
            out.close()
        deadline = time.monotonic() + 10
        while screen.grab()[0] != blank and time.monotonic() < deadline:
            time.sleep(0.05)


# What shows that each page is drawn: the bare page's background filling the
# window, and the dashboard's farm-600 green (year chip, "Maßnahme erfassen").
BARE_MARKER = ((240, 241, 236), 200_000)
DASHBOARD_MARKER = ((74, 114, 34), 1_000)


class Busy:
    """`count` processes that spin on the CPU for as long as they are kept."""

    def __init__(self, count):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for proc in self.procs:
            proc.kill()
        for proc in self.procs:
            proc.wait()


def bench_startup(args, screen, env, workdir):
    """Bare window and program in turn, each pair once per number of busy
    processes beside them, so that every figure of a run meets the same
    changes of the machine's load. With --baseline an earlier build of the
    program is launched in the same turn, and with --bare-cpu-painted a bare
    window painted on the processor as the program's is (without GL)."""
    blank = screen.grab()[0]
    kinds = [("bare", "bare WebKitGTK window", [args.bare], BARE_MARKER)]
    if args.bare_cpu_painted:
        kinds.append(("bare_cpu", "bare window, CPU-painted", [args.bare, "--cpu-painted"], BARE_MARKER))
    kinds.append(("program", "program (dashboard)", [args.program], DASHBOARD_MARKER))
    if args.baseline:
        kinds.append(("baseline", "baseline (dashboard)", [args.baseline], DASHBOARD_MARKER))
    launches = {n: [] for n in args.busy}
    rates = []
    trace = os.environ.get("WINDOW_BENCH_TRACE")
    for run in range(args.runs):
        for n in args.busy:
            keep = run == 0 and n == args.busy[0]
            row = {}
            with Busy(n):
                time.sleep(0.2 if n else 0)  # the busy processes are spinning before the launches
                row["load"] = os.getloadavg()[0]
                for key, _, argv, marker in kinds:
                    frame = os.path.join(workdir, f"{key}.ppm") if keep else None
                    output = os.path.join(workdir, f"{key}.log") if trace and marker is DASHBOARD_MARKER else None
                    row[key], row["cpu_" + key], rate = time_launch(screen, argv, env, blank, marker,
                                                                    keep_frame=frame, output=output)
                    rates.append(rate)
            launches[n].append(row)
            print(f"  run {run + 1}, {n} busy: " + ", ".join(
                f"{label} {row[key]:.2f} s ({row['cpu_' + key]:.2f} s CPU)" for key, label, _, _ in kinds) +
                f", load {row['load']:.1f}", flush=True)
    print(f"start-up to the drawn page ({args.runs} starts of each, in turn; "
          f"grabs at {statistics.median(rates):.0f}/s; median, smallest–largest in brackets):")
    for n, runs in launches.items():
        col = lambda key: [r[key] for r in runs]
        print(f"  {n} busy processes beside the launches, machine load {spread(col('load'))}:")
        for key, label, _, _ in kinds:
            print(f"    {label:26} {spread(col(key), '{:.2f}')} s, CPU {spread(col('cpu_' + key), '{:.2f}')} s")
        floors = [k for k in ("bare", "bare_cpu") if k in runs[0]]
        for key, label, _, marker in kinds:
            if marker is not DASHBOARD_MARKER:
                continue
            for floor in floors:
                ratio = statistics.median(col(key)) / statistics.median(col(floor))
                cpu_ratio = statistics.median(col("cpu_" + key)) / statistics.median(col("cpu_" + floor))
                pairs = [r[key] / r[floor] for r in runs]
                print(f"    {label.split(' (')[0]} / {dict((k, l) for k, l, _, _ in kinds)[floor]}: {ratio:.2f} "
                      f"(medians), {spread(pairs, '{:.2f}')} (each start beside its floor); CPU time {cpu_ratio:.2f}")
    print(f"  final frames: " + ", ".join(f"{workdir}/{key}.ppm" for key, _, _, _ in kinds))
    if trace:
        print(f"  the programs' output: {workdir}/*.log")


# ---- the parcel list through WebKitWebDriver -------------------------------


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=900) as res:
                return json.loads(res.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')[:2000]}") from None

    def start(self, program):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]},
            "unhandledPromptBehavior": "ignore"}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]
        self.call("POST", f"/session/{self.session}/timeouts", {"script": 900000})

    def run(self, script, *args):
        """Runs an async page script; its last argument is the callback."""
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def stop(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}")
            except Exception:
                pass


# Page helpers shared by every step: wait for a condition frame by frame,
# and the second animation frame after a change.
PAGE_HELPERS = """
const frame = () => new Promise(r => requestAnimationFrame(() => r()));
const drawn = async () => { await frame(); await frame(); };
const until = async (test, ms = 60000) => {
  const end = performance.now() + ms;
  while (!test()) { if (performance.now() > end) throw new Error('timed out'); await frame(); }
};
const $ = (s) => document.querySelector(s);
const pagerText = () => ($('[data-testid=pagination]') || {}).textContent || '';
const button = (root, text) => [...root.querySelectorAll('button')].find(b => b.textContent.trim() === text);
"""


def page_step(driver, name, body):
    """Runs one step of a round in the page; a failure names the step."""
    script = ("const done = arguments[arguments.length - 1];" + PAGE_HELPERS +
              "(async () => {" + body + "})().then(v => done(JSON.stringify(v === undefined ? null : v)),"
              " e => done(JSON.stringify({error: String(e && e.stack || e)})));")
    try:
        value = json.loads(driver.run(script))
    except RuntimeError as e:
        raise RuntimeError(f"{name}: {e}") from None
    if isinstance(value, dict) and "error" in value:
        raise RuntimeError(f"{name}: {value['error']}")
    return value


# The scroll is measured against a floor drawn in the same window and scroll
# box: a bare HTML table of the same rows and columns (each cell's text, its
# lines kept, no classes), scrolled by the same loop in turn with the list.
# Beside both, the list's own rows cloned static (every row drawn once, with
# its classes, nothing mounted while it scrolls): between the bare table and
# the clone lies what the rows' styling costs, between the clone and the
# live list what drawing the rows as the window moves costs.
VARIANTS = ("bare", "clone", "list")

# Every row of the live list read by scrolling it a view at a time, in the
# order shown: its cells' lines and its drawn HTML, kept in the page for the
# floors. Checks that every row is reached, and in the order of the sort by
# area that precedes it.
READ_ROWS = """
  const box = $('[data-testid=content]');
  const seen = new Map();
  // the rows in the view once the window has followed the scroll: some rows,
  // the same at the same places two frames running
  const settled = async (view) => {
    let before = '';
    for (let k = 0; k < 60; k++) {
      await frame();
      const rows = [...document.querySelectorAll('[data-testid=flaeche-row]')].filter((row) => {
        const r = row.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      });
      const now = rows.map((row) => row.dataset.id + ':' + Math.round(row.getBoundingClientRect().top)).join();
      if (rows.length > 0 && now === before) return rows;
      before = now;
    }
    throw new Error('the drawn rows did not settle');
  };
  box.scrollTop = 0;
  for (;;) {
    const view = box.getBoundingClientRect();
    for (const row of await settled(view)) {
      const r = row.getBoundingClientRect();
      if (seen.has(row.dataset.id)) continue;
      seen.set(row.dataset.id, {y: r.top - view.top + box.scrollTop, html: row.outerHTML,
        cells: [...row.cells].map((td) => td.innerText.trim().split('\\n'))});
    }
    if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
    box.scrollTop += box.clientHeight;
  }
  box.scrollTop = 0;
  const rows = [...seen.values()].sort((a, b) => a.y - b.y);
  window.__benchRows = rows;
  const area = (row) => Number(row.cells[6][0].replace(' ha', '').replace(/\\./g, '').replace(',', '.'));
  const ordered = rows.every((row, k) => k === 0 || area(rows[k - 1]) <= area(row));
  return {count: rows.length, ordered, last: rows.length ? rows[rows.length - 1].cells[1][0] : null};
"""

BUILD_FLOORS = """
  const table = $('[data-testid=flaechen-table]');
  // the table's frame, with the shade drawn under it where there is one
  const list = table.parentElement.closest('.shade-rings') || table.parentElement;
  const rows = window.__benchRows;
  const bare = document.createElement('table');
  const head = bare.createTHead().insertRow();
  for (const th of table.tHead.rows[0].cells) {
    head.appendChild(document.createElement('th')).textContent = th.innerText.trim();
  }
  const body = bare.createTBody();
  for (const row of rows) {
    const tr = body.insertRow();
    for (const lines of row.cells) {
      const td = tr.insertCell();
      lines.forEach((line, k) => { if (k > 0) td.appendChild(document.createElement('br')); td.append(line); });
    }
  }
  const clone = list.cloneNode(true);
  const cloned = clone.querySelector('table');
  cloned.removeAttribute('data-testid');
  const clonedBody = cloned.tBodies[0];
  clonedBody.innerHTML = rows.map((row) => row.html).join('');
  for (const tr of clonedBody.rows) { tr.removeAttribute('data-testid'); tr.removeAttribute('data-id'); }
  bare.style.display = clone.style.display = 'none';
  list.before(bare, clone);
  window.__benchFloors = {bare, clone, list};
"""

# Each scroll round: the variant shown (SHOW), the page left until its
# painting has settled (see settle()), the frame rate with nothing moving
# (IDLE), then the scroll (SCROLL).
SHOW = """
  const box = $('[data-testid=content]');
  for (const [name, el] of Object.entries(window.__benchFloors)) el.style.display = name === 'VARIANT' ? '' : 'none';
  box.scrollTop = 0;
  for (let k = 0; k < 10; k++) await frame();
"""

# The page's frame rate with nothing moving, and what the page does
# meanwhile: changes to its elements, scroll events, a changing height,
# running animations and transitions. Beside the rate of animation frames,
# the rate at the display's pace: a frame counts for the part of a display
# refresh (DISPLAY_HZ) its interval covers, at most one. On Xvfb an untouched
# page gets animation frames at the display's 60 Hz, except after a scroll:
# for about a second, and again from about three seconds after it for a few
# seconds, WebKit (painting without GL, as the program does) gives 100-120
# frames/s, whatever the page shows, with the same work in each frame. The
# scroll box is the same for every variant, so how much of such a stretch
# falls into an idle window follows from the scroll before it, not from the
# page. No screen shows more frames than it refreshes: a page that keeps the
# pace of every refresh scores DISPLAY_HZ either way, and a frame that takes
# longer than a refresh costs what it lasts beyond it.
IDLE = """
  const box = $('[data-testid=content]');
  let changes = 0, scrolls = 0, heights = 0, animations = 0;
  const watch = new MutationObserver((records) => { changes += records.length; });
  watch.observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
  const onScroll = () => { scrolls++; };
  box.addEventListener('scroll', onScroll);
  let height = box.scrollHeight;
  const refresh = 1000 / DISPLAY_HZ;
  let idleFrames = 0, paced = 0;
  const idle0 = performance.now();
  let last = idle0;
  while (performance.now() - idle0 < IDLE_MS) {
    await frame(); idleFrames++;
    const now = performance.now();
    paced += Math.min(1, (now - last) / refresh);
    last = now;
    if (box.scrollHeight !== height) { heights++; height = box.scrollHeight; }
    animations = Math.max(animations, document.getAnimations().length);
  }
  const seconds = (performance.now() - idle0) / 1000;
  watch.disconnect();
  box.removeEventListener('scroll', onScroll);
  return {idleFps: idleFrames / seconds, idlePacedFps: paced / seconds,
          idleActivity: {changes, scrolls, heights, animations}};
"""

SCROLL = """
  const box = $('[data-testid=content]');
  const step = 200, times = [];
  let last = performance.now(); const t0 = last;
  while (box.scrollTop + box.clientHeight < box.scrollHeight - 1 && performance.now() - t0 < 30000) {
    box.scrollTop += step; await frame();
    const now = performance.now(); times.push(now - last); last = now;
  }
  const elapsed = performance.now() - t0;
  const reachedEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
  const rows = document.querySelectorAll('[data-testid=flaeche-row]');
  const lastRow = 'VARIANT' === 'list' ? rows[rows.length - 1] : null;
  times.sort((a, b) => a - b);
  box.scrollTop = 0;
  for (let k = 0; k < 10; k++) await frame();
  return {fps: times.length / (elapsed / 1000), reachedEnd, frames: times.length, height: box.scrollHeight,
          median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)],
          lastRowName: lastRow ? lastRow.cells[1].querySelector('div').textContent : null};
"""

# The refresh rate the idle frames are paced against (Xvfb's screen, as
# WebKit times it).
DISPLAY_HZ = 60


def settle(driver, quiet=0.05, slice_s=0.25, most=10.0):
    """Waits until the program and its web processes spend less than
    `quiet` CPU seconds in a `slice_s` stretch (at most `most` seconds):
    after a table is shown, WebKit paints its tiles on threads of its own
    for a second or two while the page's animation frames run on. Returns
    the seconds waited."""
    tree = getattr(driver, "tree", None)
    if not tree:
        return 0.0
    t0 = time.monotonic()
    tree.scanned = -1.0
    before = tree.seconds()
    while time.monotonic() - t0 < most:
        time.sleep(slice_s)
        now = tree.seconds()
        if now - before < quiet:
            break
        before = now
    return time.monotonic() - t0


REMOVE_FLOORS = """
  const {bare, clone, list} = window.__benchFloors;
  bare.remove(); clone.remove(); list.style.display = '';
  delete window.__benchFloors; delete window.__benchRows;
  await drawn();
"""


def cpu_step(driver, name, body):
    """A page step's value with the CPU seconds the driver's process tree
    (the program, its web and network processes) spent in it."""
    tree = getattr(driver, "tree", None)
    if tree:
        tree.scanned = -1.0
        before = tree.seconds()
    value = page_step(driver, name, body)
    if tree:
        tree.scanned = -1.0
        return value, tree.seconds() - before
    return value, None


def list_round(driver, scroll_rounds, idle_seconds=2.0):
    page_step(driver, "open the list", """
      await until(() => $('[data-testid=dashboard-cockpit]'), 120000);
      $('[data-testid=nav-flaechen]').click();
      await until(() => $('[data-testid=pagination]'));
      await drawn();
    """)
    result = {}
    result["draw"], result["draw_cpu"] = cpu_step(driver, "draw all rows", """
      const t0 = performance.now();
      button($('[data-testid=pagination]'), 'Alle').click();
      await until(() => pagerText().includes('Seite 1 von 1'));
      await drawn();
      return performance.now() - t0;
    """)
    result["rows"] = page_step(driver, "count rows", "return Number(pagerText().match(/\\(([\\d.]+) Einträge\\)/)[1].replace('.', ''));")
    result["sort"], result["sort_cpu"] = cpu_step(driver, "sort", """
      const th = $('button[aria-label="Nach Größe sortieren"]').closest('th');
      const t0 = performance.now();
      $('button[aria-label="Nach Größe sortieren"]').click();
      await until(() => th.getAttribute('aria-sort') === 'ascending');
      await drawn();
      return performance.now() - t0;
    """)
    result["read"] = page_step(driver, "read every row", READ_ROWS)
    page_step(driver, "build the floors", BUILD_FLOORS)
    # The bare table, the list's rows cloned static and the live list, in
    # turn in the same scroll box, so that a change of load during the run
    # falls on all three alike.
    # Every other round takes them in the reverse order, so that none always
    # follows the same one: hiding the clone's thousands of rows leaves the
    # page work to settle that would otherwise fall on the list each time.
    result["scrolls"] = []
    idle = IDLE.replace("IDLE_MS", str(round(idle_seconds * 1000))).replace("DISPLAY_HZ", str(DISPLAY_HZ))
    for k in range(scroll_rounds):
        for variant in VARIANTS if k % 2 == 0 else VARIANTS[::-1]:
            load = os.getloadavg()[0]
            where = f"{variant} (round {k + 1})"
            page_step(driver, f"show {where}", SHOW.replace("VARIANT", variant))
            settled = settle(driver)
            r, idle_cpu = cpu_step(driver, f"idle {where}", idle)
            r.update(page_step(driver, f"scroll {where}", SCROLL.replace("VARIANT", variant)))
            r.update(variant=variant, round=k, load=load, settled=settled, idleCpu=idle_cpu)
            result["scrolls"].append(r)
    page_step(driver, "remove the floors", REMOVE_FLOORS)
    # Each keystroke: until the next frame, and until its filtered list is drawn.
    result["search"], result["search_cpu"] = cpu_step(driver, "search", """
      const input = $('[data-testid=filter-search]');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const out = [];
      for (const text of ['2', '27', '27/', '27/1', '']) {
        const before = pagerText();
        const t0 = performance.now();
        setValue.call(input, text);
        input.dispatchEvent(new Event('input', {bubbles: true}));
        await drawn();
        const key = performance.now() - t0;
        await until(() => pagerText() !== before, 5000);
        await drawn();
        out.push({text, key, list: performance.now() - t0 - 200, shown: pagerText().match(/\\(([\\d.]+) Einträge\\)/)[1]});
      }
      return out;
    """)
    return result


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def spread(xs, fmt="{:.1f}"):
    """Median with the smallest and largest value: '12.3 (10.1–14.0)'."""
    return (fmt + " (" + fmt + "–" + fmt + ")").format(statistics.median(xs), min(xs), max(xs))


# Xvfb has no GPU: the page is painted through Mesa's software GL, and
# painting the long tables there with Skia's GPU workers has now and then
# crashed the web process inside swrast_dri.so (the kernel logs the
# SkiaGPUWorker's segfault). The driver then loses the reply of the step
# that was running and answers it with "Could not parse script result". So
# the list and its floors are painted by WebKit's CPU painting, all three
# alike. (The program itself paints its page without GL since; the setting
# still holds for an earlier build given as --program.) Start-up keeps each
# window's own setting: the bare window WebKit's default, and with
# --bare-cpu-painted a second bare window painted without GL as well.
LIST_ENV = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}


def with_driver(args, env, workdir, body):
    """Runs `body(driver)` with the program started in a fresh driver session."""
    port = free_port()
    log = open(os.path.join(workdir, "driver.log"), "ab")
    driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=dict(env, **LIST_ENV), stdout=log,
                                   stderr=log)
    driver = Driver(port)
    driver.tree = TreeCpu(driver_proc.pid)
    try:
        deadline = time.monotonic() + 15
        while True:
            try:
                driver.call("GET", "/status")
                break
            except Exception:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        driver.start(args.program)
        return body(driver)
    finally:
        driver.stop()
        stop(driver_proc)
        log.close()


def list_run(args, program, env, workdir):
    """One list round of `program` in a fresh program and driver."""
    own = argparse.Namespace(**dict(vars(args), program=program))
    return with_driver(own, env, workdir, lambda driver: list_round(driver, args.scroll_rounds, args.idle_seconds))


VARIANT_NAMES = {"bare": "bare table", "clone": "static clone", "list": "the list"}


def print_list_round(run, n, name, r):
    keys = max(s["key"] for s in r["search"])
    lists = max(s["list"] for s in r["search"])
    read = r["read"]
    print(f"  run {run}, {n} busy, {name}: {r['rows']} rows, draw {r['draw']:.0f} ms ({r['draw_cpu']:.2f} s CPU), "
          f"sort {r['sort']:.0f} ms ({r['sort_cpu']:.2f} s CPU), keystroke ≤ {keys:.0f} ms, search ≤ {lists:.0f} ms "
          f"(5 keystrokes {r['search_cpu']:.2f} s CPU); read by scrolling: {read['count']} rows, "
          f"{'in order' if read['ordered'] else 'OUT OF ORDER'}, last {read['last']}", flush=True)
    for sc in r["scrolls"]:
        print(f"    {VARIANT_NAMES[sc['variant']]:13} {sc['fps']:5.1f} fps (idle {sc['idlePacedFps']:.1f} at the display's pace, "
              f"{sc['idleFps']:.1f} animation frames/s, {sc['idleCpu']:.2f} s CPU, after {sc['settled']:.1f} s settling), "
              f"frame median {sc['median']:.0f} ms, "
              f"p95 {sc['p95']:.0f} ms, {sc['frames']} frames, "
              f"{'reached the end' if sc['reachedEnd'] else 'stopped after 30 s'}"
              f"{', last row ' + sc['lastRowName'] if sc['lastRowName'] else ''}, load {sc['load']:.1f}; "
              f"idle: {activity_text(sc['idleActivity'])}", flush=True)


def activity_text(a):
    return (f"{a['changes']} element changes, {a['scrolls']} scroll events, {a['heights']} height changes, "
            f"{a['animations']} animations")


# The figures of one list's rounds, each a list over the rounds: the times
# (the slowest of the five keystrokes), their CPU seconds, and the list's
# idle frame rate (at the display's pace; "idle_raw": animation frames) and
# scroll as shares of the bare table in the same round.
def list_figures(rounds):
    def share(key, r):
        return [100 * sc[key] / next(b for b in r["scrolls"] if b["variant"] == "bare" and b["round"] == sc["round"])[key]
                for sc in r["scrolls"] if sc["variant"] == "list"]
    return {
        "draw": [r["draw"] for r in rounds],
        "sort": [r["sort"] for r in rounds],
        "keystroke": [max(s["key"] for s in r["search"]) for r in rounds],
        "search": [max(s["list"] for s in r["search"]) for r in rounds],
        "draw_cpu": [r["draw_cpu"] for r in rounds],
        "sort_cpu": [r["sort_cpu"] for r in rounds],
        "search_cpu": [r["search_cpu"] for r in rounds],
        "idle": [x for r in rounds for x in share("idlePacedFps", r)],
        "idle_raw": [x for r in rounds for x in share("idleFps", r)],
        "scroll": [x for r in rounds for x in share("fps", r)],
    }


def summarise_list(rounds, scroll_rounds, title):
    med = statistics.median
    scrolls = [sc for r in rounds for sc in r["scrolls"]]
    by = {v: [sc for sc in scrolls if sc["variant"] == v] for v in VARIANTS}
    f = list_figures(rounds)
    print(f"{title} ({len(rounds)} runs of {scroll_rounds} scroll rounds; median, smallest–largest in brackets):")
    print(f"  rows                 {rounds[0]['rows']}")
    print(f"  draw all rows        {med(f['draw']):8.0f} ms, CPU {spread(f['draw_cpu'], '{:.2f}')} s")
    print(f"  sort by area         {med(f['sort']):8.0f} ms, CPU {spread(f['sort_cpu'], '{:.2f}')} s")
    print(f"  search keystroke     {med(f['keystroke']):8.0f} ms (slowest of 5, to the next frame)")
    print(f"  search applied       {med(f['search']):8.0f} ms (slowest of 5, drawn, less the 200 ms delay); "
          f"CPU of the 5 {spread(f['search_cpu'], '{:.2f}')} s")
    print(f"  every row read by scrolling, in order: "
          f"{'yes' if all(r['read']['count'] == r['rows'] and r['read']['ordered'] for r in rounds) else 'NO'}")
    print(f"  scroll (200 px a frame, top to bottom), machine load {spread([sc['load'] for sc in scrolls])}:")
    for v in VARIANTS:
        xs = by[v]
        print(f"    {VARIANT_NAMES[v]:13} {spread([sc['fps'] for sc in xs])} frames/s, frame median "
              f"{spread([sc['median'] for sc in xs], '{:.0f}')} ms, p95 {spread([sc['p95'] for sc in xs], '{:.0f}')} ms")
    print(f"  frame rate with nothing moving (before each scroll, once the painting settled), at the display's "
          f"{DISPLAY_HZ} Hz pace: " + ", ".join(
              f"{VARIANT_NAMES[v]} {spread([sc['idlePacedFps'] for sc in by[v]])}" for v in VARIANTS) +
          "; the list / bare table " + spread(f["idle"], '{:.0f}') + " %")
    print("    animation frames/s: " + ", ".join(
        f"{VARIANT_NAMES[v]} {spread([sc['idleFps'] for sc in by[v]])}" for v in VARIANTS) +
        "; the list / bare table " + spread(f["idle_raw"], '{:.0f}') + " %")
    print("    CPU of the idle window: " + ", ".join(
        f"{VARIANT_NAMES[v]} {spread([sc['idleCpu'] for sc in by[v]], '{:.2f}')} s" for v in VARIANTS) +
        "; settling before it " + ", ".join(
        f"{VARIANT_NAMES[v]} {spread([sc['settled'] for sc in by[v]])} s" for v in VARIANTS))
    print("  the page while nothing moves, most in one round: " + ", ".join(
        f"{VARIANT_NAMES[v]} " + activity_text({key: max(sc['idleActivity'][key] for sc in by[v])
                                                for key in ("changes", "scrolls", "heights", "animations")})
        for v in VARIANTS))
    for v in ("clone", "list"):
        xs = [100 * sc["fps"] / b["fps"] for r in rounds for sc in r["scrolls"] if sc["variant"] == v
              for b in r["scrolls"] if b["variant"] == "bare" and b["round"] == sc["round"]]
        print(f"    {VARIANT_NAMES[v]} / bare table: {spread(xs, '{:.0f}')} %")
    print("  search results: " + ", ".join(f"'{s['text']}' {s['shown']}" for s in rounds[0]["search"]))


def compare_lists(mine, theirs, n):
    """This build's figures against the other build's, for rounds run in turn."""
    med = statistics.median
    a, b = list_figures(mine), list_figures(theirs)
    print(f"this build / the other build, {n} busy processes (ratio of medians; each round beside the other "
          f"build's round next to it: median, smallest–largest):")
    for key in ("draw", "sort", "keystroke", "search"):
        pairs = [x / y for x, y in zip(a[key], b[key])]
        cpu = f"; CPU {med(a[key + '_cpu']) / med(b[key + '_cpu']):.2f}" if key + "_cpu" in a else ""
        print(f"  {key:10} {med(a[key]) / med(b[key]):.2f}, each round {spread(pairs, '{:.2f}')}{cpu}")
    for key, what in (("idle", "idle frame rate at the display's pace / bare table"),
                      ("idle_raw", "idle animation frames / bare table"), ("scroll", "scroll / bare table")):
        print(f"  {what}: {med(a[key]):.0f} % against {med(b[key]):.0f} %")


def bench_list(args, env, workdir):
    # A round that fails is reported with its step and left out; the rounds
    # that finished are still summarised. With another build and busy
    # counts, the rounds run in turn (each count, each build), so that a
    # change of the machine's load falls on all of them alike.
    programs = [("this build", args.program)] + ([("other build", args.against)] if args.against else [])
    counts = args.list_busy if args.list_busy is not None else args.busy
    rounds = {(n, name): [] for n in counts for name, _ in programs}
    failed = []
    for run in range(max(1, min(args.runs, 5))):
        for n in counts:
            for name, program in programs:
                try:
                    with Busy(n):
                        time.sleep(0.2 if n else 0)
                        r = list_run(args, program, env, workdir)
                except Exception as e:
                    failed.append((f"run {run + 1}, {n} busy, {name}", str(e).splitlines()[0][:300]))
                    print(f"  {failed[-1][0]}: failed: {failed[-1][1]}", flush=True)
                    continue
                rounds[(n, name)].append(r)
                print_list_round(run + 1, n, name, r)
    if failed:
        print(f"failed rounds: {len(failed)} ({'; '.join(f'{where}: {text}' for where, text in failed)})")
    if not any(rounds.values()):
        print("parcel list: no round finished")
        return False
    for (n, name), rs in rounds.items():
        if rs:
            where = f", {name} ({dict(programs)[name]})" if args.against else ""
            summarise_list(rs, args.scroll_rounds, f"parcel list, page size \"Alle\", {n} busy processes{where}")
    if args.against:
        for n in counts:
            mine, theirs = rounds[(n, "this build")], rounds[(n, "other build")]
            k = min(len(mine), len(theirs))
            if k:
                compare_lists(mine[:k], theirs[:k], n)
    return True


# ---- the field map of the new-field editor ---------------------------------

# The floor of the map: a bare page in the same window (the program's page
# hidden under it) that reads the same `get_karte` answer through the same
# bridge and draws the same outlines with the same map library (OpenLayers,
# bundled from the front end's own node_modules) and the same look: one
# vector layer, one style, fitted the same way, and nothing else.
MAP_FLOOR_ENTRY = """
import OlMap from 'ol/Map';
import View from 'ol/View';
import VectorLayer from 'ol/layer/Vector';
import VectorSource from 'ol/source/Vector';
import GeoJSON from 'ol/format/GeoJSON';
import Point from 'ol/geom/Point';
import Feature from 'ol/Feature';
import { fromLonLat } from 'ol/proj';
import Style from 'ol/style/Style';
import Fill from 'ol/style/Fill';
import Stroke from 'ol/style/Stroke';
import CircleStyle from 'ol/style/Circle';
window.__mapFloor = async (host, jahr) => {
  const answer = JSON.parse(await window.webkit.messageHandlers.tessavon.postMessage(
    JSON.stringify({ kind: 'invoke', cmd: 'get_karte', args: { jahr } })));
  const list = Array.isArray(answer) ? answer : answer.schlaege;
  const format = new GeoJSON({ dataProjection: 'EPSG:4326', featureProjection: 'EPSG:3857' });
  const features = [];
  for (const k of list) {
    let geometry = null;
    try { geometry = k.geometrie ? format.readGeometry(k.geometrie) : null; } catch { geometry = null; }
    if (!geometry && typeof k.longitude === 'number' && typeof k.latitude === 'number') {
      geometry = new Point(fromLonLat([k.longitude, k.latitude]));
    }
    if (geometry) features.push(new Feature({ geometry }));
  }
  const stroke = new Stroke({ color: '#9ca3af', width: 2 });
  const style = new Style({ fill: new Fill({ color: 'rgba(156, 163, 175, 0.25)' }), stroke,
    image: new CircleStyle({ radius: 6, fill: new Fill({ color: 'rgba(156, 163, 175, 0.5)' }), stroke }) });
  const source = new VectorSource({ features });
  const map = new OlMap({ target: host, layers: [new VectorLayer({ source, style })],
    view: new View({ projection: 'EPSG:3857', center: fromLonLat([10.4515, 51.1657]), zoom: 6 }) });
  map.getView().fit(source.getExtent(), { padding: [32, 32, 32, 32], maxZoom: 17, size: map.getSize() });
  await new Promise((r) => map.once('rendercomplete', r));
  return { map, count: features.length };
};
"""


def build_map_floor(workdir, frontend):
    """The floor's script: OpenLayers and the drawing above in one file."""
    entry = os.path.join(workdir, "map_floor_entry.js")
    out = os.path.join(workdir, "map_floor.js")
    config = os.path.join(workdir, "map_floor.config.mjs")
    with open(entry, "w") as f:
        f.write(MAP_FLOOR_ENTRY)
    with open(config, "w") as f:
        f.write("export default " + json.dumps({
            "input": entry, "output": {"file": out, "format": "iife", "minify": True},
            "resolve": {"modules": [os.path.join(frontend, "node_modules")]}}))
    subprocess.run([os.path.join(frontend, "node_modules", ".bin", "rolldown"), "-c", config], cwd=frontend,
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        return f.read()


# Panning (a drag of 8 px a frame) and zooming (trackpad-sized wheel steps,
# 30 frames in, 30 out) on a map's viewport, by the same synthetic events on
# both maps; frames per second of the page while it runs.
MAP_MOTION = """
  const viewport = VIEWPORT;
  const r = viewport.getBoundingClientRect();
  const x0 = r.left + r.width / 2, y0 = r.top + r.height / 2;
  const pointer = (type, x, y) => (type === 'pointerdown' ? viewport : document).dispatchEvent(new PointerEvent(type,
    {bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, pointerType: 'mouse', button: 0,
     buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: y}));
  const rate = async (frames, step) => {
    await frame();
    const t0 = performance.now();
    for (let k = 0; k < frames; k++) { step(k); await frame(); }
    return frames / ((performance.now() - t0) / 1000);
  };
  for (let k = 0; k < 10; k++) await frame();
  pointer('pointerdown', x0, y0);
  const pan = await rate(120, (k) => pointer('pointermove', x0 + 8 * ((k % 60) < 30 ? (k % 30) + 1 : 30 - (k % 30) - 1),
                                                y0 + 4 * ((k % 60) < 30 ? (k % 30) + 1 : 30 - (k % 30) - 1)));
  pointer('pointerup', x0, y0);
  for (let k = 0; k < 10; k++) await frame();
  const zoom = await rate(120, (k) => viewport.dispatchEvent(new WheelEvent('wheel',
    {bubbles: true, cancelable: true, deltaMode: 0, deltaY: (k % 60) < 30 ? -30 : 30, clientX: x0, clientY: y0})));
  for (let k = 0; k < 20; k++) await frame();
  return {pan, zoom};
"""


def cpu_text(seconds):
    return "–" if seconds is None else f"{1000 * seconds:.0f}"


def map_round(driver, floor_js, rounds):
    page_step(driver, "open the field list", """
      await until(() => $('[data-testid=dashboard-cockpit]'), 120000);
      $('[data-testid=nav-schlaege]').click();
      await until(() => $('[data-testid=schlag-new]'), 60000);
      // the map's code is fetched once the first screen was drawn
      for (let k = 0; k < 120; k++) await frame();
      await drawn();
    """)
    page_step(driver, "load the floor's script", floor_js + "\nawait drawn();")
    out = []
    for k in range(rounds):
        r = {"round": k, "load": os.getloadavg()[0]}
        r["program"], r["program_cpu"] = cpu_step(driver, f"open the field map (round {k + 1})", """
          const t0 = performance.now();
          $('[data-testid=schlag-new]').click();
          await until(() => { const m = $('[data-testid=map-canvas]'); return m && m.dataset.contextDrawn; }, 60000);
          await drawn();
          const ms = performance.now() - t0;
          const canvas = $('[data-testid=map-canvas]');
          const size = canvas.getBoundingClientRect();
          window.__mapSize = {width: size.width, height: size.height};
          return {ms, count: Number(canvas.dataset.contextDrawn), width: size.width, height: size.height};
        """)
        r["program"].update(page_step(driver, f"pan and zoom the field map (round {k + 1})",
                                      MAP_MOTION.replace("VIEWPORT", "$('[data-testid=map-canvas] .ol-viewport')")))
        page_step(driver, f"leave the editor (round {k + 1})", """
          $('[data-testid=nav-schlaege]').click();
          await until(() => $('[data-testid=schlag-new]') && !$('[data-testid=map-canvas]'), 60000);
          for (let k = 0; k < 30; k++) await frame();
        """)
        r["floor"], r["floor_cpu"] = cpu_step(driver, f"draw the bare map (round {k + 1})", """
          const root = document.getElementById('root');
          root.style.display = 'none';
          const host = document.createElement('div');
          host.style.width = window.__mapSize.width + 'px';
          host.style.height = window.__mapSize.height + 'px';
          document.body.appendChild(host);
          window.__floorHost = host;
          await drawn();
          const t0 = performance.now();
          const {map, count} = await window.__mapFloor(host, new Date().getFullYear());
          await drawn();
          window.__floorMap = map;
          return {ms: performance.now() - t0, count};
        """)
        r["floor"].update(page_step(driver, f"pan and zoom the bare map (round {k + 1})",
                                    MAP_MOTION.replace("VIEWPORT", "window.__floorHost.querySelector('.ol-viewport')")))
        page_step(driver, f"remove the bare map (round {k + 1})", """
          window.__floorMap.setTarget(undefined); window.__floorMap.dispose();
          window.__floorHost.remove(); delete window.__floorMap; delete window.__floorHost;
          document.getElementById('root').style.display = '';
          for (let k = 0; k < 30; k++) await frame();
        """)
        print(f"    round {k + 1}: field map {r['program']['ms']:.0f} ms ({r['program']['count']} shapes), "
              f"bare map {r['floor']['ms']:.0f} ms ({r['floor']['count']} shapes); CPU {cpu_text(r['program_cpu'])} / "
              f"{cpu_text(r['floor_cpu'])} ms; pan {r['program']['pan']:.1f} / "
              f"{r['floor']['pan']:.1f} frames/s, zoom {r['program']['zoom']:.1f} / {r['floor']['zoom']:.1f} frames/s, "
              f"load {r['load']:.1f}", flush=True)
        out.append(r)
    return out


def bench_map(args, env, workdir):
    """The field map of a new field beside the bare map, in turn in one window."""
    floor_js = build_map_floor(workdir, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontend"))
    rounds, failed = [], []
    for run in range(max(1, min(args.runs, 5))):
        try:
            rounds += with_driver(args, env, workdir, lambda driver: map_round(driver, floor_js, args.map_rounds))
        except Exception as e:
            failed.append((run + 1, str(e).splitlines()[0][:300]))
            print(f"  run {run + 1}: failed: {failed[-1][1]}", flush=True)
    if failed:
        print(f"failed map runs: {len(failed)} ({'; '.join(f'run {n}: {text}' for n, text in failed)})")
    if not rounds:
        print("field map: no round finished")
        return False
    col = lambda who, key: [r[who][key] for r in rounds]
    print(f"field map of a new field, every other field drawn ({len(rounds)} rounds, in turn with the bare map; "
          f"median, smallest–largest in brackets), machine load {spread([r['load'] for r in rounds])}:")
    print(f"  shapes               {rounds[0]['program']['count']} (bare map {rounds[0]['floor']['count']})")
    print(f"  opened and drawn     {spread(col('program', 'ms'), '{:.0f}')} ms, bare map {spread(col('floor', 'ms'), '{:.0f}')} ms")
    print(f"  field map / bare map {spread([r['program']['ms'] / r['floor']['ms'] for r in rounds], '{:.2f}')} (each round)")
    cpu = [r for r in rounds if r["program_cpu"] is not None and r["floor_cpu"]]
    if cpu:
        print(f"  CPU time             {spread([1000 * r['program_cpu'] for r in cpu], '{:.0f}')} ms, "
              f"bare map {spread([1000 * r['floor_cpu'] for r in cpu], '{:.0f}')} ms (the program and its web and "
              f"network processes, in steps of {1000 / TreeCpu.TICK:.0f} ms); field map / bare map "
              f"{spread([r['program_cpu'] / r['floor_cpu'] for r in cpu], '{:.2f}')} (each round)")
    for key in ("pan", "zoom"):
        print(f"  {key:4} frames/s        {spread(col('program', key))}, bare map {spread(col('floor', key))}; "
              f"share {spread([100 * r['program'][key] / r['floor'][key] for r in rounds], '{:.0f}')} %")
    return True


# ---- main ------------------------------------------------------------------


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--farm", help="the bench farm (made with generate_bench_farm when not given)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--program", help="the program to time (default: BUILD/tessavon)")
    parser.add_argument("--bare", help="the bare window (default: BUILD/bare_webkit_window)")
    parser.add_argument("--baseline", help="an earlier build of the program, launched in turn beside it")
    parser.add_argument("--bare-cpu-painted", action="store_true",
                        help="also a bare window painted without GL, as the program paints its page")
    parser.add_argument("--scroll-rounds", type=int, default=2,
                        help="scroll rounds of each kind (bare table, static clone, the list) in each run")
    parser.add_argument("--idle-seconds", type=float, default=2.0,
                        help="how long the list's frame rate with nothing moving is taken before each scroll")
    parser.add_argument("--busy", type=lambda text: [int(n) for n in text.split(",")], default=[0],
                        help="start-up beside this many busy processes; a list (0,8) measures each in turn")
    parser.add_argument("--against", help="another build's program whose parcel list is timed in turn with this one")
    parser.add_argument("--list-busy", type=lambda text: [int(n) for n in text.split(",")], default=None,
                        help="the parcel list beside this many busy processes (default: those of --busy)")
    parser.add_argument("--skip-startup", action="store_true")
    parser.add_argument("--skip-list", action="store_true")
    parser.add_argument("--skip-map", action="store_true")
    parser.add_argument("--map-rounds", type=int, default=3,
                        help="rounds of the field map and the bare map in turn in each run")
    parser.add_argument("--in-netns", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    args.program = os.path.abspath(args.program or os.path.join(build, "tessavon"))
    args.bare = os.path.abspath(args.bare or os.path.join(build, "bare_webkit_window"))
    args.baseline = os.path.abspath(args.baseline) if args.baseline else None
    args.against = os.path.abspath(args.against) if args.against else None

    if not args.in_netns and os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip"):
        argv = [sys.executable, os.path.abspath(__file__), "--in-netns"] + sys.argv[1:]
        inner = "ip link set lo up && exec " + " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode == 0:
            os.execvp("unshare", ["unshare", "-n", "sh", "-c", inner])

    workdir = tempfile.mkdtemp(prefix="window-bench-")
    data_dir = os.path.join(workdir, "data", "com.velko.tools")
    os.makedirs(data_dir)
    farm = os.path.join(data_dir, "velko.db")
    if args.farm:
        shutil.copyfile(args.farm, farm)
    else:
        subprocess.run([os.path.join(build, "generate_bench_farm"), farm], check=True, stdout=subprocess.DEVNULL)

    xvfb, display = start_xvfb(workdir)
    env = dict(os.environ, DISPLAY=display, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               XDG_DATA_HOME=os.path.join(workdir, "data"), XDG_CONFIG_HOME=os.path.join(workdir, "config"),
               XDG_CACHE_HOME=os.path.join(workdir, "cache"))
    try:
        screen = Screen(display)
        print(f"program {args.program}\nfarm {args.farm or 'generated'}; work folder {workdir}", flush=True)
        if not args.skip_startup:
            bench_startup(args, screen, env, workdir)
        ok = True
        if not args.skip_list:
            ok = bench_list(args, env, workdir) and ok
        if not args.skip_map:
            ok = bench_map(args, env, workdir) and ok
        if not ok:
            sys.exit(1)
    finally:
        stop(xvfb)


if __name__ == "__main__":
    main()
