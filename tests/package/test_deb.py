#!/usr/bin/python3
"""The Debian package made by scripts/package.sh.

  test_deb.py PACKAGE.deb

1. Its fields and files: name, version and architecture, the files an
   installation holds (and nothing else), stripped programs, a desktop entry
   that desktop-file-validate accepts.
2. Installed on this machine with apt-get, as a user would: the installed
   programs (the command-line tool among them) answer --version and --help, the installed simulator takes its
   default scenario from the installed files, and the installed program,
   under Xvfb against it, shows every device. Every shared library and font
   the two programs have loaded by then belongs to a package that the
   declared dependencies bring in (the framework opens its X11 libraries at
   run time, which dpkg-shlibdeps cannot see). The package is removed again
   at the end, whatever happened.

Installing writes to /usr: the test refuses to run where the package is
installed already, and where apt-get would have to install avahi-daemon
while the machine lets packages start their services (that daemon would
then announce this machine on its real interfaces).
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from quen_e2e import Session, check, wait_until  # noqa: E402

PACKAGE = "quendariset"
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=900", "-y", "-q"]
# Libraries the framework opens at run time, and the packages that hold them.
RUNTIME_X11 = ["libx11-6", "libxext6", "libxcursor1", "libxinerama1", "libxrender1", "libxrandr2"]


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=kw.pop("timeout", 600), **kw)


def deb_fields(deb):
    out = run(["dpkg-deb", "-f", deb]).stdout
    fields, key = {}, None
    for line in out.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def depends_names(text):
    """The package names of a Depends field (every alternative)."""
    return {re.split(r"[\s(:]", alt.strip())[0] for part in text.split(",") for alt in part.split("|")
            if alt.strip()}


def expected_files():
    files = {"/usr/bin/Quendariset", "/usr/bin/quendariset-cli", "/usr/bin/quendariset-sim",
             "/usr/share/applications/quendariset.desktop",
             "/usr/share/icons/hicolor/256x256/apps/quendariset.png",
             "/usr/share/doc/quendariset/README.md", "/usr/share/quendariset/quendariset-alerts.yml",
             "/usr/lib/systemd/system/quendariset-serve.service"}
    files |= {"/usr/share/quendariset/scenarios/" + os.path.basename(p)
              for p in glob.glob(os.path.join(ROOT, "sim", "scenarios", "*.json"))}
    files |= {"/usr/share/doc/quendariset/docs/" + os.path.basename(p)
              for p in glob.glob(os.path.join(ROOT, "docs", "*.png"))}
    return files


def check_fields_and_files(deb, version):
    fields = deb_fields(deb)
    check(fields.get("Package") == PACKAGE, "Package %r" % fields.get("Package"))
    check(fields.get("Version") == version, "Version %r, not %r" % (fields.get("Version"), version))
    check(fields.get("Architecture") == "amd64", "Architecture %r" % fields.get("Architecture"))
    depends = depends_names(fields.get("Depends", ""))
    for needed in ["libavahi-client3", "avahi-daemon", "libc6", "libstdc++6", "libfreetype6"] + RUNTIME_X11:
        check(needed in depends, "Depends lacks %s: %s" % (needed, fields.get("Depends")))

    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = {}
    for line in listing:
        parts = line.split(None, 5)
        if not parts[0].startswith("d"):
            files[parts[5].lstrip(".")] = parts[0]
    missing = expected_files() - set(files)
    extra = set(files) - expected_files()
    check(not missing and not extra, "files missing %s, unexpected %s" % (sorted(missing), sorted(extra)))
    for program in ("/usr/bin/Quendariset", "/usr/bin/quendariset-cli", "/usr/bin/quendariset-sim"):
        check(files[program] == "-rwxr-xr-x", "%s has mode %s" % (program, files[program]))

    with tempfile.TemporaryDirectory(prefix="quen-deb-") as tree:
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        for program in ("usr/bin/Quendariset", "usr/bin/quendariset-cli", "usr/bin/quendariset-sim"):
            sections = run(["readelf", "-S", "-W", os.path.join(tree, program)]).stdout
            check(".debug_info" not in sections and ".symtab" not in sections, "%s is not stripped" % program)
        r = run(["desktop-file-validate", os.path.join(tree, "usr/share/applications/quendariset.desktop")])
        check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate: %s%s" % (r.stdout, r.stderr))
    print("PASS fields and files", flush=True)


# ----- installing ---------------------------------------------------------------------

def installed():
    r = run(["dpkg-query", "-W", "-f", "${Status}", PACKAGE])
    return r.returncode == 0 and "ok installed" in r.stdout


def packages_apt_would_install(deb):
    r = run(APT + ["install", "-s", os.path.abspath(deb)], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(r.returncode == 0, "apt-get install -s failed:\n%s%s" % (r.stdout, r.stderr))
    return [line.split()[1] for line in r.stdout.splitlines() if line.startswith("Inst ")]


def services_may_start():
    """Whether a package's maintainer scripts may start a service here: not
    when policy-rc.d answers 101 (action forbidden)."""
    policy = "/usr/sbin/policy-rc.d"
    if os.access(policy, os.X_OK) and run([policy, "avahi-daemon", "start"]).returncode == 101:
        return False
    return True


def install(deb):
    check(not installed(), "%s is installed on this machine already: the test installs and removes it, "
          "so remove it first (apt-get purge %s)" % (PACKAGE, PACKAGE))
    new = packages_apt_would_install(deb)
    check("avahi-daemon" not in new or not services_may_start(),
          "apt-get would install avahi-daemon and the machine lets it start on its real interfaces "
          "(no policy-rc.d that forbids it): install avahi-daemon first (scripts/deps.sh)")
    r = run(APT + ["install", "--no-install-recommends", os.path.abspath(deb)],
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(r.returncode == 0 and installed(), "apt-get install failed:\n%s%s" % (r.stdout, r.stderr))
    print("installed %s (with %s)" % (PACKAGE, ", ".join(n for n in new if n != PACKAGE) or "nothing else"),
          flush=True)


def remove():
    r = run(APT + ["purge", PACKAGE], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(r.returncode == 0 and not installed(), "apt-get purge failed:\n%s%s" % (r.stdout, r.stderr))
    left = [p for p in expected_files() if os.path.exists(p)]
    check(not left, "files left after the package's removal: %s" % left)
    print("removed %s" % PACKAGE, flush=True)


def dependency_closure():
    """Every package that the installed package's dependencies bring in."""
    r = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
             "--no-breaks", "--no-replaces", "--no-enhances", "--installed", PACKAGE])
    names = {PACKAGE}
    for line in r.stdout.splitlines():
        m = re.match(r"\s*\|?(?:Depends|PreDepends|Pre-Depends):\s*<?([^\s>:]+)", line) or re.match(r"^([^\s<]+)$", line)
        if m:
            names.add(m.group(1).split(":")[0])
    return names


def owners(paths):
    """Package of each path ({path: package}); paths no package owns are left out."""
    found = {}
    for path in paths:
        # Libraries of packages that predate the merged /usr are listed under /lib.
        for candidate in (path, re.sub(r"^/usr/lib/", "/lib/", path)):
            r = run(["dpkg-query", "-S", candidate])
            if r.returncode == 0:
                found[path] = r.stdout.split(":", 1)[0].split(",")[0].strip()
                break
    return found


def mapped_files(pid):
    files = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6 and parts[5].startswith("/usr/") and not parts[5].endswith("(deleted)"):
                files.add(parts[5].strip())
    return files


class PackageSession(Session):
    """A quen_e2e session whose app and helpers run in a network namespace of
    their own without avahi (only its loopback: the fixed service ports)."""

    def __init__(self, app, name):
        super().__init__(app, name=name)
        self.ns = "quen-pkg-%d" % os.getpid()
        self.ns_up = False

    def _start(self):
        super()._start()
        subprocess.run(["ip", "netns", "add", self.ns], check=True)
        self.ns_up = True
        subprocess.run(["ip", "-n", self.ns, "link", "set", "lo", "up"], check=True)

    def close(self, failed=False):
        super().close(failed)
        if self.ns_up:
            subprocess.run(["ip", "netns", "del", self.ns])
            self.ns_up = False

    def _in_netns(self, argv):
        return ["ip", "netns", "exec", self.ns] + argv


def check_installed_programs(version):
    r = run(["/usr/bin/Quendariset", "--version"], env=dict(os.environ, DISPLAY=""))
    check(r.returncode == 0 and r.stdout == "Quendariset %s\n" % version, "--version: %r %r" % (r.stdout, r.stderr))
    r = run(["/usr/bin/quendariset-cli", "--version"])
    check(r.returncode == 0 and r.stdout == "quendariset-cli %s\n" % version, "cli --version: %r %r" % (r.stdout, r.stderr))
    r = run(["/usr/bin/quendariset-sim", "--help"])
    check(r.returncode == 0, "quendariset-sim --help: %d %s" % (r.returncode, r.stderr))
    check("Scenarios (/usr/share/quendariset/scenarios):" in r.stdout, "scenario folder in:\n%s" % r.stdout)
    for path in glob.glob(os.path.join(ROOT, "sim", "scenarios", "*.json")):
        name = os.path.splitext(os.path.basename(path))[0]
        check(re.search(r"^  %s\s" % re.escape(name), r.stdout, re.M), "scenario %s not listed:\n%s" % (name, r.stdout))

    with PackageSession("/usr/bin/Quendariset", "package.installed") as s:
        # No --scenario: the installed default scenario.
        sim = s.spawn(["/usr/bin/quendariset-sim"], name="sim")
        with open(os.path.join(ROOT, "sim", "scenarios", "default.json")) as f:
            names = [d["name"] for d in json.load(f)["devices"]]
        app = s.start_app()
        for name in names:
            s.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(name), timeout=60)
        s.wait_responsive(app.window)
        s.screenshot("installed", window=app.window)

        closure = dependency_closure()
        for who, pid in (("Quendariset", app.pid), ("quendariset-sim", sim.pid)):
            loaded = mapped_files(pid)
            check(any("libX11.so" in p for p in loaded) or who != "Quendariset", "libX11 not loaded: %s" % loaded)
            outside = {p: pkg for p, pkg in owners(loaded).items() if pkg not in closure}
            check(not outside, "%s loaded files of packages its dependencies do not bring in: %s"
                  % (who, outside))
        s.click_close_button(app.window)
        app.check_clean_exit()
        check(s.log_lines()[-1] == "Application Closed", "last log line %r" % s.log_lines()[-1:])
    print("PASS installed programs", flush=True)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: test_deb.py PACKAGE.deb")
    deb = sys.argv[1]
    check(os.path.isfile(deb), "no package at %s (scripts/package.sh makes it)" % deb)
    version = re.match(r"quendariset_(.+)_amd64\.deb$", os.path.basename(deb)).group(1)
    check_fields_and_files(deb, version)
    install(deb)
    try:
        check_installed_programs(version)
    finally:
        remove()


if __name__ == "__main__":
    main()
