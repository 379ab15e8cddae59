"""End-to-end harness for Quendariset: the real binary on a private X server.

A Session owns, for one test:
  * an Xvfb server on a free display (ended by its pid),
  * a private HOME and XDG_CONFIG_HOME (so the log and the settings file are
    <home>/.config/Quen/Quendariset.log and .xml),
  * a private /var/tmp for the app (a bind mount in a mount namespace of its
    own): the framework's single-instance lock lives there, so tests running
    side by side do not see each other's instance, while all instances of one
    session do,
  * without a namespace, no avahi-daemon: the app's system bus address leads
    nowhere, so browsing fails at once whatever other tests run beside it;
  * optionally a network namespace with its own avahi-daemon (scripts/netns.sh)
    in which the app and every helper started with Session.spawn run. Only one
    avahi-daemon can run per machine: such sessions hold /run/quen-avahi.lock
    (flock) for their whole life, unless the caller already does and says so
    with QUEN_AVAHI_LOCK_HELD=1 (tests registered with quen_add_e2e_test NETNS).

Typical use:

    from quen_e2e import Session, check, run_tests

    def test_close_button(s):
        app = s.start_app()
        s.click_close_button()
        app.wait_exit()
        check(s.log_lines()[-1] == "Application Closed", "last line")

    run_tests(globals())      # runs every test_* function, each in a fresh Session

Screenshots and the app's output go to the artifacts folder
($QUEN_E2E_ARTIFACTS, else ./e2e-artifacts/<test name>). Everything needs
root (namespaces, bind mounts), Xvfb, xdotool and ImageMagick's import.
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
NETNS_SCRIPT = os.path.join(ROOT, "scripts", "netns.sh")
AVAHI_LOCK = "/run/quen-avahi.lock"
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
WINDOW_TITLE = "Quendariset"
SCREEN_W, SCREEN_H = 1280, 1100
TITLE_BAR_H = 26          # the framework's default title-bar height
BORDER = 1                # border of a non-resizable framework-drawn window

# Reports in the app's output that fail a test.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "Leaked objects detected", "JUCE Assertion failure")


class E2EFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise E2EFailure(message)


def log_time(line):
    """The time stamp of an application log line, in seconds since the epoch."""
    import datetime
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns a true value (returned) or fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise E2EFailure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class AppProcess:
    """One started instance of the app (its pid is the app's own)."""

    def __init__(self, session, popen, out_path):
        self.session = session
        self.popen = popen
        self.out_path = out_path
        self.window = None

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=30):
        """Waits for the app to end; returns its exit code."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EFailure("the app (pid %d) did not exit within %d s" % (self.pid, timeout))

    def terminate(self, sig=signal.SIGTERM):
        if self.running():
            os.kill(self.pid, sig)

    def output(self):
        try:
            with open(self.out_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def check_clean_exit(self, timeout=30):
        """Waits for the exit and fails on a non-zero code or a sanitizer/leak report."""
        code = self.wait_exit(timeout)
        out = self.output()
        for marker in SANITIZER_MARKERS:
            check(marker not in out, "app output has '%s':\n%s" % (marker, out[-6000:]))
        check(code == 0, "app exit code %r:\n%s" % (code, out[-6000:]))


class Session:
    def __init__(self, app, name="e2e", netns=None, artifacts=None, screen=(SCREEN_W, SCREEN_H), avahi=True):
        """netns: a network namespace of the session's own; with avahi (the
        default) it gets an avahi-daemon, under the machine-wide lock,
        otherwise it is a bare namespace that sees no daemon at all."""
        self.app_path = os.path.abspath(app)
        self.name = name
        self.netns = netns
        self.avahi = avahi
        self.screen = screen
        self.artifacts = artifacts or os.path.join(
            os.environ.get("QUEN_E2E_ARTIFACTS", os.path.join(os.getcwd(), "e2e-artifacts")), name)
        self.tmp = None
        self.home = None
        self.display = None
        self.xvfb = None
        self.apps = []
        self.helpers = []
        self.lock_fd = None
        self.netns_up = False
        self.netns_mac = None   # the MAC address of the namespace's "va", if not the kernel's choice

    # ----- set-up and tear-down -------------------------------------------------
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close(failed=exc_type is not None)
        return False

    def _start(self):
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="quen-e2e-%s-" % self.name)
        self.home = os.path.join(self.tmp, "home")
        self.config = os.path.join(self.home, ".config")
        self.vartmp = os.path.join(self.tmp, "vartmp")
        for d in (self.home, self.config, self.vartmp):
            os.makedirs(d, exist_ok=True)
        self._start_xvfb()
        if self.netns:
            if self.avahi and os.environ.get("QUEN_AVAHI_LOCK_HELD") != "1":
                self.lock_fd = os.open(AVAHI_LOCK, os.O_RDWR | os.O_CREAT, 0o644)
                fcntl.flock(self.lock_fd, fcntl.LOCK_EX)
            env = dict(os.environ)
            if self.netns_mac:
                env["QUEN_NETNS_MAC"] = self.netns_mac
            subprocess.run(["bash", NETNS_SCRIPT, "up" if self.avahi else "up-bare", self.netns], check=True,
                           stdout=subprocess.DEVNULL, env=env)
            self.netns_up = True

    def _start_xvfb(self):
        r, w = os.pipe()
        log = open(os.path.join(self.artifacts, "xvfb.log"), "w")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % self.screen, "-nolisten", "tcp"],
            pass_fds=(w,), stdout=log, stderr=log)
        os.close(w)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        check(number.strip().isdigit(), "Xvfb did not report a display")
        self.display = ":" + number.strip().decode()

    def close(self, failed=False):
        for app in self.apps:
            if app.running():
                app.terminate(signal.SIGKILL)
                try:
                    app.popen.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        for p in self.helpers:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(10)
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(10)
        if self.netns_up:
            subprocess.run(["bash", NETNS_SCRIPT, "down", self.netns], stdout=subprocess.DEVNULL)
            self.netns_up = False
        if self.lock_fd is not None:
            os.close(self.lock_fd)   # releases the flock
            self.lock_fd = None
        if self.tmp:
            if failed:
                keep = os.path.join(self.artifacts, "files")
                shutil.rmtree(keep, ignore_errors=True)
                shutil.copytree(self.tmp, keep, symlinks=True, ignore_dangling_symlinks=True)
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    # ----- environment and processes ----------------------------------------------
    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": self.config, "DISPLAY": self.display})
        if not (self.netns and self.avahi):
            # Without a namespace and daemon of its own the session must see no
            # avahi-daemon at all. A daemon is reached over the machine-wide
            # system bus, so a namespace test running beside this one would
            # otherwise lend it its daemon and adverts, which then vanish
            # whenever that test ends.
            env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.home, "no-system-bus")
        if os.path.exists(LSAN_SUPPRESSIONS):
            lsan = env.get("LSAN_OPTIONS", "")
            env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + "suppressions=" + LSAN_SUPPRESSIONS
        if extra:
            env.update(extra)
        return env

    def _in_netns(self, argv):
        return (["ip", "netns", "exec", self.netns] + argv) if self.netns else argv

    def start_app(self, wait_window=True, env=None, timeout=60, responsive=False, args=()):
        """Starts the app (in the session's network namespace, if any) with the
        private HOME and /var/tmp and the command-line arguments args; waits
        for its window unless told not to, and with responsive=True also until
        it handles input (wait_responsive)."""
        n = len(self.apps)
        out_path = os.path.join(self.artifacts, "app%d.out" % n)
        out = open(out_path, "w")
        # unshare and ip netns exec both exec their command: the pid is the app's.
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /var/tmp && exec "$@"', self.vartmp, self.app_path] + list(args)
        popen = subprocess.Popen(self._in_netns(argv), env=self.env(env), stdout=out,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        app = AppProcess(self, popen, out_path)
        self.apps.append(app)
        if wait_window:
            app.window = self.wait_window(timeout=timeout, app=app)
            if responsive:
                self.wait_responsive(app.window)
        return app

    def spawn(self, argv, env=None, name=None):
        """Starts a helper (e.g. the simulator) in the session's network
        namespace and environment; it is ended (by pid) when the session closes."""
        name = name or os.path.basename(argv[0])
        out = open(os.path.join(self.artifacts, "%s.out" % name), "w")
        p = subprocess.Popen(self._in_netns(list(argv)), env=self.env(env), stdout=out,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        self.helpers.append(p)
        return p

    def start_window_manager(self):
        """Starts a plain window manager (twm: no title bars or borders of its
        own, windows placed where they ask) for tests of minimising; the
        other tests run without one."""
        rc = os.path.join(self.tmp, "twmrc")
        with open(rc, "w") as f:
            f.write('UsePPosition "on"\nRandomPlacement\nNoTitle\nBorderWidth 0\n')
            for font in ("TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"):
                f.write('%s "fixed"\n' % font)   # the X server's built-in font
        p = subprocess.Popen(["twm", "-f", rc], env=self.env(),
                             stdout=open(os.path.join(self.artifacts, "twm.out"), "w"),
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.helpers.append(p)
        time.sleep(1.0)
        check(p.poll() is None, "the window manager did not start")
        return p

    def window_state(self, window):
        """The window manager's state of a window: 'Normal', 'Iconic' or None."""
        r = subprocess.run(["xprop", "-id", str(window), "WM_STATE"], env=self.env(),
                           capture_output=True, text=True, timeout=20)
        m = re.search(r"window state: (\w+)", r.stdout)
        return m.group(1) if m else None

    def run(self, argv, env=None, timeout=60, check_rc=True):
        """Runs a command in the namespace and environment; returns CompletedProcess."""
        r = subprocess.run(self._in_netns(list(argv)), env=self.env(env), capture_output=True,
                           text=True, timeout=timeout)
        check(not check_rc or r.returncode == 0, "%s failed (%d): %s" % (argv, r.returncode, r.stderr))
        return r

    # ----- X11 ---------------------------------------------------------------------
    def xdo(self, *args, timeout=20):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(),
                           capture_output=True, text=True, timeout=timeout)
        return r

    def find_windows(self, title=WINDOW_TITLE, visible=True):
        """Ids of the (visible) windows whose name is exactly title."""
        r = self.xdo("search", *(["--onlyvisible"] if visible else []), "--name", "^%s$" % re.escape(title))
        return [int(x) for x in r.stdout.split()]

    def wait_window(self, title=WINDOW_TITLE, timeout=60, app=None, visible=True):
        def found():
            if app is not None and not app.running():
                raise E2EFailure("the app exited (%r) before its window '%s' appeared:\n%s"
                                 % (app.popen.returncode, title, app.output()[-4000:]))
            ids = self.find_windows(title, visible)
            return ids[0] if ids else None
        return wait_until(found, timeout, "window '%s'" % title, interval=0.1)

    def wait_no_window(self, title, timeout=20):
        wait_until(lambda: not self.find_windows(title), timeout, "window '%s' to close" % title)

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        r = self.xdo("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        check("X" in values, "no geometry for window %s: %s" % (window, r.stderr))
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, window):
        x, y, w, h = self.geometry(window)
        self.xdo("mousemove", "--sync", x + w // 2, y + h - 5)
        self.xdo("windowfocus", "--sync", window)
        time.sleep(0.2)

    def key(self, keys, window=None):
        """Sends keys (xdotool names, e.g. 'ctrl+i', 'alt+F4', 'Escape') to the
        focused window, after focusing window when given."""
        if window is not None:
            self.focus(window)
        self.xdo("key", "--delay", "50", keys)
        time.sleep(0.3)

    def click(self, x, y, button=1):
        """Clicks at screen coordinates."""
        self.xdo("mousemove", "--sync", x, y)
        time.sleep(0.1)
        self.xdo("click", button)
        time.sleep(0.3)

    def click_in(self, window, dx, dy, button=1):
        """Clicks at (dx, dy) from the window's top-left corner."""
        x, y, _, _ = self.geometry(window)
        self.click(x + dx, y + dy, button)

    def hover(self, x, y):
        self.xdo("mousemove", "--sync", x, y)
        time.sleep(0.3)

    def click_close_button(self, window):
        """The close button: the rightmost square of the framework-drawn title bar."""
        _, _, w, _ = self.geometry(window)
        self.click_in(window, w - BORDER - TITLE_BAR_H // 2, BORDER + TITLE_BAR_H // 2)

    def wait_responsive(self, window, timeout=90):
        """Waits until the app handles input: the mouse over the close button
        makes the app draw the cross on the button's grey disc. Tests that
        click or type right after the start call this first, so that their
        first input does not arrive before the window is painted."""
        x, y, w, h = self.geometry(window)
        cx, cy = x + w - BORDER - TITLE_BAR_H // 2, y + BORDER + TITLE_BAR_H // 2
        probe = os.path.join(self.artifacts, "probe.png")

        def centre_pixel():
            subprocess.run(["import", "-window", "root", probe], env=self.env(), check=True, timeout=30)
            return pixel(probe, cx, cy)

        # First the plain disc (the window is painted and the mouse is away) ...
        self.xdo("mousemove", "--sync", x + w // 2, y + h - 5)
        wait_until(lambda: close_to(centre_pixel(), rgb(CLOSE_DISC), 15), timeout,
                   "the close button's disc", interval=0.3)

        # ... then the cross on it, drawn only once the app has seen the mouse
        # come over the button (anti-aliased: not the cross's full colour).
        def cross_shown():
            self.xdo("mousemove", "--sync", cx - 3, cy)
            self.xdo("mousemove", "--sync", cx, cy)
            time.sleep(0.2)
            return not close_to(centre_pixel(), rgb(CLOSE_DISC), 15)
        wait_until(cross_shown, timeout, "the app to handle input", interval=0.3)
        self.xdo("mousemove", "--sync", x + w // 2, y + h - 5)
        time.sleep(0.2)
        os.remove(probe)

    def content_origin(self, window, menu_bar=True):
        """Screen position of the window content's top-left (below title and menu bar)."""
        x, y, _, _ = self.geometry(window)
        return x + BORDER, y + BORDER + TITLE_BAR_H + (MENU_BAR_H if menu_bar else 0)

    def screenshot(self, name, window=None):
        """Saves a PNG of the whole screen (or of one window's area) in the
        artifacts folder and returns its path."""
        path = os.path.join(self.artifacts, name if name.endswith(".png") else name + ".png")
        full = path if window is None else path + ".full.png"
        subprocess.run(["import", "-window", "root", full], env=self.env(), check=True, timeout=30)
        if window is not None:
            x, y, w, h = self.geometry(window)
            crop(full, path, x, y, w, h)
            os.remove(full)
        return path

    # ----- files ---------------------------------------------------------------------
    @property
    def log_path(self):
        return os.path.join(self.config, "Quen", "Quendariset.log")

    @property
    def settings_path(self):
        return os.path.join(self.config, "Quen", "Quendariset.xml")

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_lines(self):
        """The log's lines without line breaks and without trailing empty lines."""
        lines = self.log_text().splitlines()
        while lines and not lines[-1].strip():
            lines.pop()
        return lines

    def wait_log(self, pattern, timeout=30):
        """Waits for a log line matching the regular expression; returns the match."""
        rx = re.compile(pattern)

        def found():
            for line in self.log_lines():
                m = rx.search(line)
                if m:
                    return m
            return None
        return wait_until(found, timeout, "log line /%s/" % pattern, interval=0.1)

    def write_settings(self, values):
        """Writes a settings file with the given keys, in the framework's XML
        properties format, before the app starts."""
        from xml.sax.saxutils import quoteattr
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        body = "".join('  <VALUE name=%s val=%s/>\n' % (quoteattr(k), quoteattr(str(v)))
                       for k, v in values.items())
        with open(self.settings_path, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n%s</PROPERTIES>\n' % body)

    def read_settings(self):
        """The settings file's keys and values as a dict ({} when missing)."""
        import xml.etree.ElementTree as ET
        if not os.path.exists(self.settings_path):
            return {}
        root = ET.parse(self.settings_path).getroot()
        return {v.get("name"): v.get("val") for v in root.iter("VALUE")}


MENU_BAR_H = 24            # the framework's default menu-bar height
CLOSE_SYMBOL = 0xff0f202a  # colour of the title-bar buttons' symbols
CLOSE_DISC = 0xff67747b    # the title-bar buttons' grey disc

# ----- pictures ------------------------------------------------------------------------


def crop(src, dst, x, y, w, h):
    subprocess.run(["/usr/bin/convert", src, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", dst],
                   check=True, timeout=60)


def pixel(path, x, y):
    """The (r, g, b) of one pixel of a PNG."""
    r = subprocess.run(["/usr/bin/convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                        "txt:-"], capture_output=True, text=True, check=True, timeout=60)
    m = re.search(r"#([0-9A-Fa-f]{6})", r.stdout)
    check(m is not None, "no pixel at %d,%d of %s" % (x, y, path))
    v = int(m.group(1), 16)
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


def rgb(argb):
    return (argb >> 16) & 255, (argb >> 8) & 255, argb & 255


def close_to(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def ocr(path, x=None, y=None, w=None, h=None, scale=3):
    """Text in a picture (or part of it), read with tesseract after turning
    light-on-dark into dark-on-light and enlarging. Returns '' without tesseract."""
    if shutil.which("tesseract") is None:
        raise E2EFailure("tesseract is not installed")
    work = tempfile.mkdtemp(prefix="quen-ocr-")
    try:
        img = os.path.join(work, "in.png")
        args = ["/usr/bin/convert", path]
        if w is not None:
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        args += ["-colorspace", "Gray", "-negate", "-resize", "%d%%" % (scale * 100), img]
        subprocess.run(args, check=True, timeout=60)
        r = subprocess.run(["tesseract", img, "-", "--psm", "6"], capture_output=True, text=True,
                           timeout=120)
        return r.stdout
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ----- running a file of tests ------------------------------------------------------------

def run_tests(namespace, argv=None, make_session=None, add_options=None):
    """Runs every test_<name>(session) function of namespace, each in a fresh
    Session (on a screen of the function's attribute screen = (width, height),
    if it has one). Command line: <app binary> [--netns NAME] [--only NAME...].
    Prints '<n> passed, <m> failed' and exits non-zero on any failure.
    make_session(args, name, screen) makes another kind of session, with the
    command-line options that add_options(parser) adds."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--netns", default=None)
    parser.add_argument("--only", nargs="*", default=None)
    if add_options:
        add_options(parser)
    args = parser.parse_args(argv)
    if make_session is None:
        def make_session(args, name, screen):
            return Session(args.app, name=name, netns=args.netns, screen=screen)
    script = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    tests = [(n, f) for n, f in namespace.items() if n.startswith("test_") and callable(f)]
    if args.only:
        tests = [(n, f) for n, f in tests if n in args.only or n[5:] in args.only]
    passed = failed = 0
    for name, fn in tests:
        started = time.monotonic()
        try:
            screen = getattr(fn, "screen", (SCREEN_W, SCREEN_H))
            with make_session(args, "%s.%s" % (script, name[5:]), screen) as s:
                fn(s)
            passed += 1
            print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
        except Exception:
            failed += 1
            print("FAIL %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
            traceback.print_exc()
            sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed or not tests else 0)
