"""Helpers of the device-table and Interfaces-dialog end-to-end tests: the
simulator (quendariset-sim) in the session's namespace, its record of what
the app sent, and the fixed positions of the table's widgets.

The simulator binary is $QUEN_SIM, else <build>/sim/quendariset-sim next to
the app's build tree."""

import json
import os
import re
import signal
import time
import urllib.parse

from quen_e2e import check, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
DEFAULT_SCENARIO = os.path.join(ROOT, "sim", "scenarios", "default.json")

# The bar above the table (health line and search field): the table starts
# this far below the top of the window's content.
BAR_H = 34
# Table geometry, from the component's top-left corner.
ROW_Y0, ROW_PITCH, ROW_H = 50, 30, 24
COLUMNS = {            # x, width of each row widget
    "name": (10, 200),
    "address": (220, 120),
    "clock": (350, 64),
    "multicast": (424, 120),
    "preferred": (549, 24),
    "sync": (645, 24),
    "rate": (714, 94),
    "leader": (818, 200),
}
RATES = [44100, 48000, 88200, 96000, 176400, 192000]


def sim_path(s):
    path = os.environ.get("QUEN_SIM")
    if not path:
        # <build>/src/app/Quendariset_artefacts/<config>/Quendariset
        build = os.path.abspath(os.path.join(os.path.dirname(s.app_path), "..", "..", "..", ".."))
        path = os.path.join(build, "sim", "quendariset-sim")
    check(os.path.exists(path), "simulator not found at %s" % path)
    return path


def load_scenario(path=DEFAULT_SCENARIO):
    with open(path) as f:
        return json.load(f)


def avahi_unescape(text):
    """A name as avahi-browse -p writes it: a byte it escapes is \\DDD
    (decimal), a dot or backslash \\. and \\\\; names are UTF-8."""
    out = re.sub(r"\\(\d{3}|.)", lambda m: "%%%02x" % (int(m.group(1)) if len(m.group(1)) == 3 else ord(m.group(1))),
                 text.replace("%", "%25"))
    return urllib.parse.unquote(out, errors="replace")


class Sim:
    """One run of the simulator, advertising its devices in the namespace
    (unless adverts is False)."""

    def __init__(self, s, scenario=None, args=(), name="sim", adverts=True):
        self.s = s
        self.adverts = adverts
        self.scenario = scenario if scenario is not None else load_scenario()
        self.args = list(args)
        self.name = name
        self.runs = 0
        self.proc = None
        self.record_path = os.path.join(s.artifacts, "%s.record.jsonl" % name)
        self.scenario_path = os.path.join(s.artifacts, "%s.scenario.json" % name)
        self.state_path = os.path.join(s.artifacts, "%s.state.json" % name)
        with open(self.scenario_path, "w") as f:
            json.dump(self.scenario, f, indent=1)

    def start(self, timeout=20):
        """Starts the simulator and waits for its ports. It publishes its
        adverts first: give a scenario with hundreds of them a longer
        timeout."""
        port_file = os.path.join(self.s.artifacts, "%s.ports%d" % (self.name, self.runs))
        argv = [sim_path(self.s), "--scenario", self.scenario_path] + (["--advertise"] if self.adverts else []) + [
                "--record", self.record_path + (".%d" % self.runs if self.runs else ""),
                "--port-file", port_file, "--state-file", self.state_path] + self.args
        self.proc = self.s.spawn(argv, name="%s%d" % (self.name, self.runs))
        self.runs += 1
        wait_until(lambda: os.path.exists(port_file) and os.path.getsize(port_file) > 0
                   or self._died(), timeout, "simulator ports")
        return self

    def wait_adverts(self, timeout=20):
        """Waits until avahi resolves every advertised device of the
        scenario (the app's discovery window is one second only). Names
        given as hex ("name_hex": not valid UTF-8) are left out: avahi
        refuses to publish them."""
        want = set(d["name"] for d in self.scenario["devices"] if "name" in d and d.get("advertise", True)
                   and d.get("online", True))

        def resolved():
            self._died()
            r = self.s.run(["avahi-browse", "-rtp", "_netaudio-cmc._udp"], check_rc=False, timeout=60)
            names = set()
            for line in r.stdout.splitlines():
                f = line.split(";")
                if len(f) > 3 and f[0] == "=":
                    names.add(avahi_unescape(f[3]))
            return want <= names
        wait_until(resolved, timeout, "adverts of %s" % sorted(want)[:20], interval=0.3)
        return self

    def _died(self):
        if self.proc.poll() is not None:
            raise AssertionError("simulator exited with %r" % self.proc.returncode)
        return False

    def state(self):
        """What the simulator holds now (its state dump, written on SIGUSR1)."""
        before = dump_identity(self.state_path)
        os.kill(self.proc.pid, signal.SIGUSR1)
        wait_until(lambda: dump_identity(self.state_path) not in (None, before) or self._died(), 10,
                   "the simulator's state dump")
        with open(self.state_path) as f:
            return json.load(f)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            self.proc.wait(10)

    def records(self):
        """Every datagram the simulator received, in all its runs."""
        out = []
        paths = [self.record_path] + ["%s.%d" % (self.record_path, i) for i in range(1, self.runs)]
        for path in paths:
            try:
                with open(path) as f:
                    for line in f:
                        line = line.strip()
                        if line:
                            try:
                                out.append(json.loads(line))
                            except ValueError:
                                pass   # a line being written
            except FileNotFoundError:
                pass
        return out

    def sends(self, device=None, type_name=None):
        """Control messages (Send Message requests) the app sent, as
        (device, body) pairs, optionally only to one device or of one type."""
        out = []
        for r in self.records():
            if r.get("service") != "conmon" or r.get("opcode_name") != "Send Message":
                continue
            req = r.get("request", {})
            body = req.get("body", {})
            if device is not None and req.get("device") != device:
                continue
            if type_name is not None and body.get("type_name") != type_name:
                continue
            out.append((req.get("device"), body))
        return out

    def manager_requests(self, opcode=None):
        return [r for r in self.records()
                if r.get("service") == "manager" and (opcode is None or r.get("opcode") == opcode)]



def table_key(dev):
    """The table's sort key of a scenario device: its name, or "zzzz" + name
    when its advert's host name begins with "Quen-DNT" (a device that is not
    advertised has no host name the app could know)."""
    host = dev.get("host", "") if dev.get("advertise", True) else ""
    return (("zzzz" + dev["name"]) if host.startswith("Quen-DNT") else dev["name"]).encode()


def expected_order(scenario, advertised_only=True, names=None):
    """The table's rows, top to bottom: other makers' devices first, hosts
    beginning with "Quen-DNT" last, each group in byte-wise name order. Only
    advertised devices unless advertised_only is false; only those named in
    names when given."""
    devs = [d for d in scenario["devices"] if (d.get("advertise", True) or not advertised_only)
            and (names is None or d["name"] in names)]
    return [d["name"] for d in sorted(devs, key=table_key)]


def row_log_order(s):
    """Names in the order of the log's "Adding new device" lines."""
    out = []
    for line in s.log_lines():
        i = line.find(" Adding new device (")
        if i >= 0 and line.endswith(")"):
            out.append(line[i + len(" Adding new device ("):-1])
    return out


def table_origin(s, window):
    x, y = s.content_origin(window)
    return x, y + BAR_H


def window_shot(s, app, name):
    """Screenshot of the main window with the mouse parked away from it;
    returns the image and the table's origin inside it."""
    s.hover(5, s.screen[1] - 5)
    time.sleep(0.3)
    shot = s.screenshot(name, window=app.window)
    wx, wy, _, _ = s.geometry(app.window)
    ox, oy = table_origin(s, app.window)
    return shot, ox - wx, oy - wy


def wait_discovered_rows(s, app, scenario, shot_name, timeout=40):
    """Waits until the program has found every advertised device of the
    scenario with the host name its resolve gives and has every device's
    status, then checks that the rows were placed in the table's order
    (which needs the host names) and show so. Returns the order and the
    screenshot with the table's origin (window_shot)."""
    hosts = {d["name"]: d["host"] for d in scenario["devices"]}
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"Found \(%s/%s\)" % (re.escape(name), re.escape(hosts[name])), timeout=timeout)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(name), timeout=timeout / 2)
    check(row_log_order(s) == order, "rows added %s, expected %s" % (row_log_order(s), order))
    s.wait_responsive(app.window)
    shot, ox, oy = window_shot(s, app, shot_name)
    shown = column_texts(shot, ox, oy, "name", 0, len(order))
    check(shown == order, "rows shown %s, expected %s" % (shown, order))
    return order, shot, ox, oy


def cell_centre(s, window, row, column, scrolled=0):
    """Screen position of a row cell's centre; scrolled is how far the rows
    are scrolled up, in pixels."""
    ox, oy = table_origin(s, window)
    x, w = COLUMNS[column]
    return ox + x + w // 2, oy + ROW_Y0 + ROW_PITCH * row - scrolled + ROW_H // 2


def click_cell(s, window, row, column, scrolled=0):
    x, y = cell_centre(s, window, row, column, scrolled)
    s.click(x, y)


def open_popup_and_step(s, open_click, steps):
    """Calls open_click() until a combo's popup menu (the visible window named
    "menu") shows, at most three times, then moves the highlight by steps
    items (down when positive, up when negative) from the item it starts on.
    With nothing selected the first Down reaches the first item."""
    for attempt in range(3):
        open_click()
        try:
            wait_until(lambda: s.find_windows("menu"), 3, "the combo's popup menu")
            break
        except AssertionError:
            if attempt == 2:
                raise
    time.sleep(0.3)
    key = "Down" if steps > 0 else "Up"
    for _ in range(abs(steps)):
        s.xdo("key", key)
        time.sleep(0.1)


def choose_in_dialog_combo(s, dialog, combo_y, steps):
    """In the open Interfaces dialog, moves the highlight of the combo at
    combo_y (22: primary, 152: secondary) by steps items and confirms with
    Return. Returns the dialog content's origin, for the click on "OK" at
    (+228, +278)."""
    time.sleep(0.5)
    ox, oy = s.content_origin(dialog, menu_bar=False)
    open_popup_and_step(s, lambda: s.click(ox + 247, oy + combo_y), steps)
    s.xdo("key", "Return")
    s.wait_no_window("menu")
    time.sleep(0.3)
    return ox, oy


def choose_in_combo(s, window, row, column, steps):
    """Opens a row's combo box, moves the highlight by steps items (see
    open_popup_and_step) and confirms with Return."""
    open_popup_and_step(s, lambda: click_cell(s, window, row, column), steps)
    s.xdo("key", "Return")
    s.wait_no_window("menu", timeout=5)
    time.sleep(0.3)



def file_dialog(s, title, name):
    """In the framework's file dialog titled title (saving or opening),
    types name and presses Return."""
    s.wait_window(title, timeout=10)
    time.sleep(0.5)
    s.xdo("key", "ctrl+a")
    s.xdo("type", "--delay", "30", name)
    s.xdo("key", "Return")
    s.wait_no_window(title)


def gray_pixels(path, x, y, w, h):
    """Grey levels (0-255) of a rectangle of a PNG, row by row."""
    import subprocess
    r = subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        "-colorspace", "Gray", "-depth", "8", "pgm:-"], capture_output=True, check=True,
                       timeout=60)
    data = r.stdout
    # binary PGM: "P5\n<w> <h>\n255\n" then the bytes
    parts = data.split(b"\n", 3)
    return list(parts[3])


def toggle_look(path, ox, oy, row, column, scrolled=0):
    """'hidden', 'off' or 'on' for a row's toggle in a screenshot whose table
    origin is (ox, oy): the box outline is mid-grey, the tick bright."""
    x, w = COLUMNS[column]
    px = gray_pixels(path, ox + x, oy + ROW_Y0 + ROW_PITCH * row - scrolled, w, ROW_H)
    background = sorted(px)[len(px) // 2]
    outline = sum(1 for p in px if p > background + 40)
    bright = sum(1 for p in px if p > 150)
    if outline < 10:
        return "hidden"
    return "on" if bright >= 18 else "off"


def cell_text(path, ox, oy, row, column, scrolled=0):
    """The text of one row cell, read by OCR (combo boxes without their arrow)."""
    from quen_e2e import ocr
    x, w = COLUMNS[column]
    if column in ("rate", "leader"):
        w -= 34
    return ocr(path, ox + x, oy + ROW_Y0 + ROW_PITCH * row - scrolled, w, ROW_H).strip()


def column_texts(path, ox, oy, column, first, count, scrolled=0):
    """The texts of one column for count rows from row first, read by OCR in
    one go (one line per row; empty cells give no line)."""
    from quen_e2e import ocr
    x, w = COLUMNS[column]
    if column in ("rate", "leader"):
        w -= 34
    text = ocr(path, ox + x, oy + ROW_Y0 + ROW_PITCH * first - scrolled, w, ROW_PITCH * (count - 1) + ROW_H)
    return [line.strip() for line in text.splitlines() if line.strip()]


def scroll_rows(s, window, notches):
    """Turns the mouse wheel over the table: down when notches > 0."""
    x, y = cell_centre(s, window, 3, "address")
    s.hover(x, y)
    time.sleep(0.2)
    for _ in range(abs(notches)):
        s.xdo("click", "5" if notches > 0 else "4")
    time.sleep(0.5)


# The rows' area under the header: its height, and how far the rows are
# scrolled when they are scrolled to the end.
ROWS_AREA_H = 490


def scrolled_to_end(rows):
    return max(0, ROW_PITCH * (rows - 1) + ROW_H - ROWS_AREA_H)


def finish(s, app):
    """Ends the app with SIGTERM (an orderly shutdown) and fails on a non-zero
    exit or a sanitizer, leak or assertion report in its output."""
    app.terminate(signal.SIGTERM)
    app.check_clean_exit(timeout=30)


def table_differences(table, state, ignore=()):
    """What the window's table (QUEN_TABLE_DUMP's "devices") and the
    simulator's state (--state-file) disagree on: every device of either,
    every key of the simulator's but those in ignore; names match without
    regard to case."""
    out = []
    for d in state["devices"]:
        rows = [r for r in table if r["name"].lower() == d["name"].lower()]
        if len(rows) > 1:
            out.append("%s: %d rows" % (d["name"], len(rows)))
        if not rows:
            if d["online"]:
                out.append("%s: no row" % d["name"])
            continue
        for key, value in d.items():
            if key != "name" and key not in ignore and rows[0].get(key) != value:
                out.append("%s: %s is %r, the simulator has %r" % (d["name"], key, rows[0].get(key), value))
    names = [d["name"].lower() for d in state["devices"]]
    out += ["%s: a row the simulator does not have" % r["name"] for r in table
            if not r["name"].lower() in names]
    return out


def dump_identity(path):
    """Which dump is at path (None for none). Both dumps are written under
    another name and renamed over the last, so each has an inode of its own;
    two written within the file system's time-stamp step have the same
    modification time, so that alone cannot tell them apart."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return (st.st_ino, st.st_mtime_ns, st.st_size)


def request_dump(path, pid):
    """Asks a process for its dump (SIGUSR1: the app's QUEN_TABLE_DUMP, the
    simulator's --state-file) and reads it once replaced."""
    before = dump_identity(path)
    os.kill(pid, signal.SIGUSR1)
    wait_until(lambda: dump_identity(path) not in (None, before), 10, "a new %s" % path)
    with open(path) as f:
        return json.load(f)


# ----- clock health and the bar above the table ---------------------------------------
# The health line starts at x 10 of the bar; its first chip's icon and text
# follow. The icon of a row's finding sits left of the name, in the row's
# first 10 pixels.
HEALTH_X, HEALTH_W = 10, 768
MARK_X, MARK_Y = 3, 15


def health_text(s, window, name="health"):
    """The health line, read by OCR (the whole line, chips and all)."""
    from quen_e2e import ocr
    # Parked off the window, elsewhere than window_shot parks it: xdotool's
    # synchronous move waits long for a move to where the mouse is already.
    s.hover(15, s.screen[1] - 5)
    time.sleep(0.3)
    shot = s.screenshot(name, window=window)
    wx, wy, _, _ = s.geometry(window)
    x, y = s.content_origin(window)
    return " ".join(ocr(shot, x - wx + HEALTH_X, y - wy, HEALTH_W, BAR_H - 1).split())


def click_first_finding(s, window):
    """Clicks the health line's first chip (the worst finding)."""
    x, y = s.content_origin(window)
    s.click(x + HEALTH_X + 40, y + BAR_H // 2)


def row_marks(path, ox, oy, rows, scrolled=0):
    """'problem', 'note' or None for each of the first rows rows: the icon of
    a row's finding in a screenshot whose table origin is (ox, oy) (an orange
    triangle, a blue circle). One look at the picture for all of them."""
    import re
    import subprocess
    top = oy + ROW_Y0 - scrolled + MARK_Y
    height = ROW_PITCH * (rows - 1) + 1
    out = subprocess.run(["/usr/bin/convert", path, "-crop", "1x%d+%d+%d" % (height, ox + MARK_X, top), "+repage",
                          "-depth", "8", "txt:-"], capture_output=True, text=True, check=True, timeout=60).stdout
    colours = {}
    for line in out.splitlines():
        m = re.match(r"0,(\d+):.*#([0-9A-Fa-f]{6})", line)
        if m:
            colours[int(m.group(1))] = int(m.group(2), 16)
    marks = []
    for row in range(rows):
        v = colours.get(ROW_PITCH * row, 0)
        r, g, b = (v >> 16) & 255, (v >> 8) & 255, v & 255
        marks.append("problem" if r > 180 and b < 120 else "note" if b > 180 and r < 160 else None)
    return marks
