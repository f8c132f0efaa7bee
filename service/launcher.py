"""How Cantilune starts, from the source tree (scripts/run.sh) and installed (the `cantilune`
command and the desktop menu's entry alike): first the checks that would otherwise end the
program with a bare error after the demo had started (a display to open the windows on, no other
copy running), each told in one line with what to do; then the program itself, on the web service
that a deployment file names, or else on the local demo service (demo.py).

usage: launcher.py --program <program> --catalogue <demo catalogue> [--deployment <file>]
                   [--configured] [--from-menu] [--check] [--fresh] [<the program's arguments>]

  --deployment   the deployment file to use when it names a WebHost (installed:
                 /etc/cantilune/deployment.conf); CANTILUNE_DEPLOYMENT set takes its place
  --configured   the program was built with a web service of its own (no demo)
  --from-menu    started from the desktop's menu: what is said also shows in a box
  --check        only the checks, nothing started (run.sh asks before it builds)
  --fresh        sets the program's database and the demo's folder aside first: a fresh start
"""

import argparse
import ctypes
import datetime
import fcntl
import os
import re
import subprocess
import sys

import demo
from local_server import set_aside

# The program's name as it names its folders and its lock (the build's application name).
APPLICATION = "Cantilune"
EXIT_NO_DISPLAY = 1
# What the program itself ends with when another copy runs (-1).
EXIT_ANOTHER_COPY = 255
ANOTHER_COPY = "%s is already running: use its window, or close it before starting it again." % APPLICATION
WHAT_TO_DO = ("start it on the desktop (its menu, or a terminal there), or set DISPLAY to an X server "
              "that runs (for example DISPLAY=:0)")


class Teller:
    """Says things to the user: on the terminal, and from the menu in a box too (zenity), since
    nobody sees the output of a program the menu started."""

    def __init__(self, from_menu):
        self.from_menu = from_menu
        self.boxes = []

    def box(self, kind, text):
        if not self.from_menu:
            return
        try:
            # The text goes in on the box's standard input: an argument would show the demo's
            # password to every user of the computer.
            box = subprocess.Popen(["zenity", kind, "--title", "Starting Cantilune", "--width", "560", "--height", "240"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   text=True)
            box.stdin.write(text + "\n")
            box.stdin.close()
            self.boxes.append(box)
        except OSError:
            pass

    def say(self, text):
        print(text, flush=True)
        self.box("--text-info", text)

    def warn(self, text):
        print(text, file=sys.stderr, flush=True)
        self.box("--text-info", text)

    def close_boxes(self):
        for box in self.boxes:
            if box.poll() is None:
                box.terminate()
                box.wait()


def display_answers():
    """Whether an X server answers on DISPLAY: the program's windows need one."""
    try:
        x11 = ctypes.CDLL("libX11.so.6")
    except OSError:
        # Without Xlib the program cannot start either; it says so itself.
        return True
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    x11.XCloseDisplay(display)
    return True


def absolute_folder(variable):
    value = os.environ.get(variable, "")
    return value if value.startswith("/") and os.path.isdir(value) else None


def another_copy_runs():
    """Whether another copy holds the program's lock: the lock file where the program takes it
    ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp), tried and let go at once."""
    folder = absolute_folder("XDG_RUNTIME_DIR") or absolute_folder("TMPDIR") or "/tmp"
    try:
        descriptor = os.open(os.path.join(folder, APPLICATION + ".lock"),
                             os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except OSError:
        # The program runs without a lock file it cannot open, and so does this check.
        return False
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


def data_folder():
    """The program's data folder, as the program finds it: under $XDG_CONFIG_HOME (~/.config),
    else $XDG_DATA_HOME (~/.local/share), else $XDG_DOCUMENTS_DIR (~/Documents), the first
    where it is or can be made."""
    home = os.path.expanduser("~")
    for variable, fallback in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", os.path.join(".local", "share")),
                               ("XDG_DOCUMENTS_DIR", "Documents")):
        base = os.environ.get(variable, "")
        if not base.startswith("/"):
            base = os.path.join(home, fallback)
        folder = os.path.join(base, APPLICATION)
        if os.path.isdir(folder):
            if os.access(folder, os.W_OK | os.X_OK):
                return folder
            continue
        # Not there yet: the program makes it where the nearest folder above it can be written.
        above = base
        while not os.path.isdir(above) and above != "/":
            above = os.path.dirname(above)
        if os.access(above, os.W_OK | os.X_OK):
            return folder
    return None


def set_aside_database(database, reason, tell):
    """Sets the program's database aside as the program itself does (client_<UTC date and
    time>.db beside it, its journal and WAL files along, never over another file), so that the
    program starts with a new one."""
    if not os.path.isfile(database):
        return
    folder = os.path.dirname(database)
    moment = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    suffixes = ("-shm", "-wal", "-journal", "")
    while True:
        aside = os.path.join(folder, moment.strftime("client_%Y_%m_%d_%H_%M_%S.db"))
        if not any(os.path.lexists(aside + suffix) for suffix in suffixes):
            break
        moment += datetime.timedelta(seconds=1)
    # The companions first, the database last: a database never stays behind without them.
    for suffix in suffixes:
        if os.path.lexists(database + suffix):
            os.rename(database + suffix, aside + suffix)
    tell("Cantilune: the database %s is set aside as %s (%s); the program starts with a new one."
         % (database, os.path.basename(aside), reason))


def names_web_service(path):
    """Whether the deployment file names a web service (a WebHost with a value)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return any(re.match(r"\s*WebHost\s*=\s*\S", line) for line in f)
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(allow_abbrev=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--catalogue", required=True)
    parser.add_argument("--deployment")
    parser.add_argument("--configured", action="store_true")
    parser.add_argument("--from-menu", action="store_true")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--fresh", action="store_true")
    args, arguments = parser.parse_known_args()
    teller = Teller(args.from_menu)

    # Nothing is started, and nothing of the user's is touched, before these two.
    if not os.environ.get("DISPLAY"):
        teller.warn("Cantilune cannot open its windows: no display is set (DISPLAY is empty); %s." % WHAT_TO_DO)
        return EXIT_NO_DISPLAY
    if not display_answers():
        teller.warn("Cantilune cannot open its windows: no X server answers on DISPLAY=%s; %s."
                    % (os.environ["DISPLAY"], WHAT_TO_DO))
        return EXIT_NO_DISPLAY
    if another_copy_runs():
        teller.warn(ANOTHER_COPY)
        return EXIT_ANOTHER_COPY
    if args.check:
        return 0

    folder = data_folder()
    database = os.path.join(folder, "client.db") if folder else ""
    if args.fresh:
        try:
            if database:
                set_aside_database(database, "--fresh", teller.say)
            demo_folder = demo.data_folder()
            if os.path.isdir(demo_folder):
                aside = set_aside(demo_folder)
                teller.say("Cantilune demo: its folder %s is set aside as %s (--fresh); the demo starts afresh, "
                           "with a new account." % (demo_folder, os.path.basename(aside)))
        except OSError as failure:
            teller.warn("Cantilune cannot start afresh: %s; nothing was started." % failure)
            return 1

    environment = dict(os.environ)
    if not environment.get("CANTILUNE_DEPLOYMENT") and args.deployment and names_web_service(args.deployment):
        environment["CANTILUNE_DEPLOYMENT"] = args.deployment
    if environment.get("CANTILUNE_DEPLOYMENT") or args.configured:
        os.execve(args.program, [args.program] + arguments, environment)

    try:
        return demo.run(args.program, args.catalogue, arguments, teller.say, database,
                        lambda reason: set_aside_database(database, reason, teller.say))
    except (OSError, subprocess.CalledProcessError, demo.DemoFailure) as failure:
        teller.warn("The Cantilune demo service did not start: %s." % failure)
        return 1
    finally:
        teller.close_boxes()


if __name__ == "__main__":
    sys.exit(main())
