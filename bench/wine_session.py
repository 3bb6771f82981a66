"""Wine for the Windows rows of `make bench`: one private prefix at code page 936 (made once by
cmake/wine-env.sh, outside the namespaces), an Xvfb of its own, and one persistent wineserver
started inside the program's network namespace before anything is timed, so that every Windows
program of the run (the reference prober, the driver, Quillmere.exe, the bare list window) shares
it and its sockets live in that namespace.
"""

import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CODE_PAGE = "936"


def wine_environment(wine_root, display):
    """The environment cmake/wine-env.sh sets up (making the prefix the first time)."""
    env = dict(os.environ, WINE_ROOT=wine_root)
    result = subprocess.run(
        ["bash", "-c", '. "$1" "$2" >/dev/null 2>&1; env -0', "-",
         os.path.join(ROOT, "cmake", "wine-env.sh"), CODE_PAGE],
        env=env, capture_output=True, timeout=300, check=True)
    out = {}
    for item in result.stdout.split(b"\0"):
        if b"=" in item:
            name, value = item.split(b"=", 1)
            out[name.decode()] = value.decode(errors="replace")
    out["DISPLAY"] = display
    return out


def windows_path(path):
    """The path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """A wineserver in the program's namespace, for the life of the object."""

    def __init__(self, wine_root, display, namespace):
        os.makedirs(wine_root, exist_ok=True)
        self.env = wine_environment(wine_root, display)
        self.namespace = namespace
        # A wineserver left by the prefix set-up (outside the namespace) would own the sockets.
        self.run_plain(["wineserver", "-k"])
        self.run_plain(["wineserver", "-w"])
        subprocess.run(self.argv(["wineserver", "-p"]), env=self.env, timeout=30, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine's own services (services.exe, explorer.exe, ...) start with the first program and
        # stay with the wineserver: start them now, away from any pipe a later program's output
        # is read through (they would hold it open).
        subprocess.run(self.command("cmd.exe", "/c", "exit"), env=self.env, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def run_plain(self, argv):
        subprocess.run(argv, env=self.env, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def argv(self, argv):
        return ["ip", "netns", "exec", self.namespace] + list(argv)

    def command(self, exe, *args):
        return self.argv(["wine", exe] + [str(a) for a in args])

    def run(self, exe, *args, timeout=120):
        """Runs a program to its end; its output goes through a file, never a pipe that a
        process started by Wine meanwhile could keep open."""
        with tempfile.TemporaryFile() as out:
            result = subprocess.run(self.command(exe, *args), env=self.env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=timeout)
            out.seek(0)
            result.stdout = out.read().decode("utf-8", errors="replace")
        return result

    def popen(self, exe, *args):
        return subprocess.Popen(self.command(exe, *args), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, encoding="utf-8", errors="replace",
                                bufsize=1)

    def close(self):
        try:
            self.run_plain(self.argv(["wineserver", "-k"]))
            self.run_plain(self.argv(["wineserver", "-w"]))
        except subprocess.TimeoutExpired:
            pass
