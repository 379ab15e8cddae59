"""End-to-end harness for the Windows program (Quendariset.exe) under Wine,
on the same private X server as quen_e2e, against the Linux simulator.

A WineSession is a quen_e2e.Session that, for one test, also owns:
  * a private WINEPREFIX, made from the run's template prefix (hard links:
    Wine replaces its files, registry included, instead of writing into them;
    the registry files are copied all the same), ended with its wineserver,
  * a network namespace of its own (scripts/netns.sh: its loopback for the
    fixed ports 8900 and 8850, plus a veth pair whose end "va" carries the
    MAC address and IPv4 address the simulator's manager reports for its
    first interface), in which the app and every Session.spawn helper run,
  * with dnssd: an avahi-daemon in that namespace (under the machine-wide
    avahi lock) and the stand-in DNS-SD library in the prefix, its bridge
    running (scripts/wine-dnssd.sh); without: no DNS-SD library at all, as
    on a computer without the DNS-SD service.

The template is made once per run by make_template (the CTest fixture
wine_template): a new prefix with the X11 driver's "Managed" = "N", so that
unmanaged windows do not wait for a window manager that is not there.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import AppProcess, Session, check, run_tests, wait_until  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
WINE_DNSSD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-dnssd.sh")
VETH_MAC = "02:00:5e:10:00:01"      # the default scenario's "Ethernet"
VETH_ADDRESS = "192.0.2.77"


def wine_env(prefix, base=None):
    env = dict(base if base is not None else os.environ)
    env.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all"})
    return env


def make_template(path):
    """A fresh prefix at path for the run's tests to copy."""
    path = os.path.abspath(path)
    shutil.rmtree(path, ignore_errors=True)
    env = wine_env(path)
    env.pop("DISPLAY", None)
    subprocess.run([WINE, "wineboot", "-i"], env=env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The registry reaches its files when the prefix's wineserver ends.
    subprocess.run([WINESERVER, "-w"], env=env, timeout=120)


def copy_prefix(template, dst):
    subprocess.run(["cp", "-al", template, dst], check=True)
    for reg in glob.glob(os.path.join(template, "*.reg")):
        target = os.path.join(dst, os.path.basename(reg))
        os.remove(target)
        shutil.copy2(reg, target)


class WineSession(Session):
    counter = 0

    def __init__(self, app, name, template, dnssd=False, **kw):
        WineSession.counter += 1
        super().__init__(app, name=name, netns="qwine-%d-%d" % (os.getpid(), WineSession.counter), avahi=dnssd,
                         **kw)
        self.netns_mac = VETH_MAC
        self.template = template
        self.dnssd = dnssd
        self.prefix = None
        self.bridge = None
        self.bridge_runs = 0

    def _start(self):
        check(os.path.isdir(self.template), "no Wine template prefix at %s" % self.template)
        super()._start()
        self.prefix = os.path.join(os.path.dirname(os.path.abspath(self.template)), "wine-tests",
                                   os.path.basename(self.tmp))
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        copy_prefix(self.template, self.prefix)
        if self.dnssd:
            self.start_dnssd()

    # ----- the stand-in DNS-SD service ------------------------------------------------
    def start_dnssd(self, timeout=20):
        """Installs the stand-in DNS-SD library into the prefix and starts its
        bridge to the namespace's avahi-daemon; returns once it answers."""
        name = "dnssd%d" % self.bridge_runs
        self.bridge_runs += 1
        out_path = os.path.join(self.artifacts, name + ".out")
        self.bridge = self.spawn(["bash", WINE_DNSSD, self.prefix], name=name)

        def ready():
            with open(out_path, errors="replace") as f:
                text = f.read()
            check(self.bridge.poll() is None, "the DNS-SD bridge ended:\n" + text)
            return "quen-dnssd-bridge: ready on " in text
        wait_until(ready, timeout, "the DNS-SD bridge")

    def stop_dnssd(self):
        """Ends the bridge (SIGTERM, by its pid): every operation's connection
        closes and new ones are refused, as when the DNS-SD service stops."""
        self.bridge.send_signal(signal.SIGTERM)
        code = self.bridge.wait(10)
        check(code == 0, "the DNS-SD bridge ended with %r" % code)

    def close(self, failed=False):
        for app in self.apps:
            if app.running():
                app.terminate(signal.SIGKILL)
                try:
                    app.popen.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        if self.prefix and os.path.isdir(self.prefix):
            # Ends this prefix's wineserver and the Wine processes it runs.
            subprocess.run([WINESERVER, "-k"], env=wine_env(self.prefix), timeout=60)
            if failed:
                quen = self.quen_folder()
                if quen:
                    shutil.copytree(quen, os.path.join(self.artifacts, "Quen"), dirs_exist_ok=True)
        super().close(failed)
        if self.prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None

    def env(self, extra=None):
        env = super().env(extra)
        return wine_env(self.prefix, env) if self.prefix else env

    def start_app(self, wait_window=True, env=None, timeout=90, responsive=False):
        """Starts Quendariset.exe under Wine in the session's namespace (ip
        netns exec and the Wine loader both exec: the pid is the program's)."""
        n = len(self.apps)
        out_path = os.path.join(self.artifacts, "app%d.out" % n)
        out = open(out_path, "w")
        popen = subprocess.Popen(self._in_netns([WINE, self.app_path]), env=self.env(env), stdout=out,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        app = AppProcess(self, popen, out_path)
        self.apps.append(app)
        if wait_window:
            app.window = self.wait_window(timeout=timeout, app=app)
            if responsive:
                self.wait_responsive(app.window)
        return app

    # ----- the Windows program's files: %APPDATA%\Quen -----------------------------
    def quen_folder(self):
        found = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Roaming", "Quen"))
        return found[0] if found else None

    @property
    def log_path(self):
        folder = self.quen_folder()
        return os.path.join(folder, "Quendariset.log") if folder else os.path.join(self.tmp, "no-log-yet")

    @property
    def settings_path(self):
        folder = self.quen_folder()
        return os.path.join(folder, "Quendariset.xml") if folder else os.path.join(self.tmp, "no-settings-yet")


def run_wine_tests(namespace, argv=None):
    """As quen_e2e.run_tests, each test in a fresh WineSession, with the
    stand-in DNS-SD service for tests whose function has the attribute
    dnssd = True. Command line: <Quendariset.exe> --template DIR
    [--only NAME...]."""
    def make_session(args, name, screen):
        test = namespace.get("test_" + name.split(".", 1)[1])
        return WineSession(args.app, name, args.template, dnssd=getattr(test, "dnssd", False), screen=screen)
    run_tests(namespace, argv, make_session=make_session,
              add_options=lambda parser: parser.add_argument("--template", required=True))


if __name__ == "__main__":
    # python3 quen_wine.py --make-template DIR
    if len(sys.argv) == 3 and sys.argv[1] == "--make-template":
        make_template(sys.argv[2])
    else:
        raise SystemExit("usage: quen_wine.py --make-template DIR")
