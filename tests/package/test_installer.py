#!/usr/bin/python3
"""The Windows installer made by scripts/package.sh, under Wine, in a private
prefix (quen_wine.WineSession: its own prefix, X server and network namespace,
with the stand-in DNS-SD library and the namespace's avahi-daemon).

  test_installer.py SETUP.exe --template DIR

A silent install (/S) puts the program, the command-line tool (which answers
--version from there), the simulator with its scenarios and the README under
Program Files, with the Start-menu entry and the uninstall
entry in the registry; the installed program, started from there, finds the
devices through DNS-SD and shows them with the host names the resolves
give, in the table's order, their status from the installed simulator (its
default scenario, found beside it), and ends its log in %APPDATA%\\Quen; the registered silent uninstall removes
every installed file, the entry and the key, and leaves %APPDATA%\\Quen.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from quen_e2e import check  # noqa: E402
from quen_wine import WINE, WINESERVER, WineSession, wine_env  # noqa: E402
from table_support import Sim, load_scenario, wait_discovered_rows  # noqa: E402

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quendariset"


def expected_files():
    files = {"Quendariset.exe", "quendariset-cli.exe", "quendariset-sim.exe", "README.md",
             "quendariset-alerts.yml", "Uninstall.exe"}
    files |= {"scenarios/" + os.path.basename(p) for p in glob.glob(os.path.join(ROOT, "sim", "scenarios", "*.json"))}
    files |= {"docs/" + os.path.basename(p) for p in glob.glob(os.path.join(ROOT, "docs", "*.png"))}
    return files


def files_under(folder):
    return {os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
            for d, _, names in os.walk(folder) for f in names}


class InstallerSession(WineSession):
    def wine(self, *args, timeout=300):
        """Runs a Windows program in the session's prefix and namespace, then
        waits until every process of the prefix has ended (an NSIS uninstaller
        runs on from a copy of itself)."""
        r = subprocess.run(self._in_netns([WINE] + list(args)), env=self.env({"WINEDLLOVERRIDES": "winemenubuilder.exe=d"}),
                           capture_output=True, text=True, timeout=timeout)
        subprocess.run([WINESERVER, "-w"], env=wine_env(self.prefix), timeout=timeout)
        return r

    def registry_value(self, key, name):
        r = subprocess.run([WINE, "reg", "query", key, "/v", name], env=self.env(),
                           capture_output=True, text=True, timeout=120)
        m = re.search(r"^\s*%s\s+REG_\w+\s+(.*?)\s*$" % re.escape(name), r.stdout, re.M)
        return m.group(1) if m else None

    def c_drive(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)


def test_install_run_uninstall(s, setup, version):
    r = s.wine(setup, "/S")
    check(r.returncode == 0, "the installer failed (%d): %s" % (r.returncode, r.stderr[-2000:]))
    folder = s.c_drive("Program Files", "Quendariset")
    installed = files_under(folder)
    check(installed == expected_files(), "installed %s, expected %s" % (sorted(installed), sorted(expected_files())))
    start_menu = s.c_drive("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Quendariset.lnk")
    check(os.path.isfile(start_menu), "no Start-menu entry at %s" % start_menu)
    values = {name: s.registry_value(UNINSTALL_KEY, name)
              for name in ("DisplayName", "DisplayVersion", "InstallLocation", "QuietUninstallString", "DisplayIcon")}
    check(values["DisplayName"] == "Quendariset" and values["DisplayVersion"] == version, "uninstall entry %s" % values)
    check(values["InstallLocation"] == r"C:\Program Files\Quendariset", "InstallLocation %r" % values["InstallLocation"])
    check(values["QuietUninstallString"] == r'"C:\Program Files\Quendariset\Uninstall.exe" /S',
          "QuietUninstallString %r" % values["QuietUninstallString"])

    # The installed command-line tool runs from there.
    r = s.wine(os.path.join(folder, "quendariset-cli.exe"), "--version")
    check(r.returncode == 0 and r.stdout.replace("\r\n", "\n") == "quendariset-cli %s\n" % version,
          "quendariset-cli.exe --version: %d %r %r" % (r.returncode, r.stdout, r.stderr[-2000:]))

    # The installed simulator with its default scenario, and the installed
    # program. The Windows simulator cannot advertise (it publishes through
    # avahi only): the Linux one, on ports of its own, advertises the same
    # devices in the namespace.
    sim = s.spawn([WINE, os.path.join(folder, "quendariset-sim.exe")], name="sim")
    scenario = dict(load_scenario(), timeline=[])
    Sim(s, scenario, args=["--conmon-port", "0", "--manager-port", "0"], name="adverts").start().wait_adverts()
    s.app_path = os.path.join(folder, "Quendariset.exe")
    app = s.start_app()
    wait_discovered_rows(s, app, scenario, "installed", timeout=60)
    s.click_close_button(app.window)
    check(app.wait_exit(30) == 0, "the installed program's exit code")
    check(s.log_lines()[-1] == "Application Closed", "last log line %r" % s.log_lines()[-1:])
    quen = s.quen_folder()
    user_files = files_under(quen)
    check({"Quendariset.log", "Quendariset.xml"} <= user_files, "%%APPDATA%%\\Quen holds %s" % user_files)

    # The simulator runs from the installed folder: ended (by its pid) before
    # the uninstall, as a user closes a program before removing it.
    sim.terminate()
    sim.wait(30)

    # Silent uninstall, as the system runs it from the registered entry.
    r = s.wine(os.path.join(folder, "Uninstall.exe"), "/S")
    check(r.returncode == 0, "the uninstaller failed (%d): %s" % (r.returncode, r.stderr[-2000:]))
    check(not os.path.exists(folder), "left in Program Files: %s" % (files_under(folder) if os.path.isdir(folder) else folder))
    check(not os.path.exists(start_menu), "the Start-menu entry is left")
    check(s.registry_value(UNINSTALL_KEY, "DisplayName") is None, "the uninstall entry is left")
    check(files_under(quen) == user_files, "%%APPDATA%%\\Quen changed: %s, was %s" % (files_under(quen), user_files))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("setup")
    parser.add_argument("--template", required=True)
    args = parser.parse_args()
    check(os.path.isfile(args.setup), "no installer at %s (scripts/package.sh makes it)" % args.setup)
    version = re.match(r"Quendariset-(.+)-setup\.exe$", os.path.basename(args.setup)).group(1)
    with InstallerSession(os.path.abspath(args.setup), "installer", args.template, dnssd=True) as s:
        test_install_run_uninstall(s, os.path.abspath(args.setup), version)
    print("PASS installer", flush=True)


if __name__ == "__main__":
    main()
