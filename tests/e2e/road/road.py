"""The road harness: a data root, the servers of the demo world and a display, for scripts/run.

  DataRoot   one folder holding every location the programs write, and their environment
  Servers    the services double and nginx on free ports of 127.0.0.1, the world bound to them
  Display    the current X display when it answers, else an Xvfb of our own

Every process is started by this module and stopped by the pid it started, never by name.
"""
import fcntl
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "peers"))
import test_ca  # noqa: E402

SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
PEERS = os.path.join(SOURCE, "tests", "peers")
WORLD_SCRIPT = os.path.join(PEERS, "world", "world.py")
DOUBLE_SCRIPT = os.path.join(PEERS, "services_double.py")
# services_double.py's exit status when a port it was given is taken.
DOUBLE_PORT_TAKEN = 3
# A start that finds a port taken picks new ones, three times at most.
PICKS = 3
# A Unix socket path holds 108 bytes and the longest server name is 45.
RUNTIME_PATH_LIMIT = 60
# Debian installs nginx in /usr/sbin, which only root's PATH holds: the programs this harness
# starts are looked up there too, so a normal user's run finds them.
SYSTEM_PROGRAM_FOLDERS = ("/usr/sbin", "/sbin")
# The Debian package of each program the harness and its steps start (scripts/setup.sh lists them).
PACKAGES = {"nginx": "nginx-light", "Xvfb": "xvfb", "xdotool": "xdotool", "ffmpeg": "ffmpeg", "7zz": "7zip"}


class MissingProgram(RuntimeError):
    """A program the harness starts is not installed; the text names the package that brings it."""


def program_path(name):
    """The absolute path of a program the harness starts: found on PATH or in the system folders."""
    folders = os.environ.get("PATH", os.defpath).split(os.pathsep) + list(SYSTEM_PROGRAM_FOLDERS)
    found = shutil.which(name, path=os.pathsep.join(folders))
    if found is None:
        package = PACKAGES.get(name, name)
        raise MissingProgram("%s is not installed: install the Debian package %s (sudo apt-get install %s)"
                             % (name, package, package))
    return found


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_ports(count, avoid=()):
    """count distinct free ports, none of them among avoid."""
    picked = []
    while len(picked) < count:
        port = free_port()
        if port not in picked and port not in avoid:
            picked.append(port)
    return picked


def stop_process(process, grace=5.0):
    """SIGTERM, then SIGKILL after the grace time; only the process this harness started."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# The suite's programs by their file names; a self-update starts them detached, so the run
# finds them by name and by the data root they run on rather than as its children.
SUITE_PROGRAMS = ("VeldmarkLauncherGlobal", "Update", "VeldmarkMonitorGlobal", "Launcher", "Installer",
                  "Uninstaller", "Veldmark_Installer_1_demo")


def suite_processes(runtime):
    """Pids of the suite's programs that run on the data root whose runtime folder this is:
    their environment names it. Our own process and what has already gone are passed over."""
    wanted = b"VELDMARK_RUNTIME_DIR=" + os.fsencode(runtime)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            program = os.path.basename(os.readlink("/proc/%s/exe" % entry))
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if program.endswith(" (deleted)"):
            program = program[:-len(" (deleted)")]
        if program in SUITE_PROGRAMS and wanted in environment:
            found.append(int(entry))
    return found


def stop_suite(runtime, grace=5.0):
    """Ends every program of the suite on the root, those a self-update started too: SIGTERM,
    then SIGKILL for what is left after the grace time."""
    pids = suite_processes(runtime)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    deadline = time.monotonic() + grace
    while pids and time.monotonic() < deadline:
        time.sleep(0.1)
        pids = [pid for pid in pids if _alive(pid)]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii") as f:
            return f.read().rsplit(")", 1)[-1].split()[0] != "Z"
    except OSError:
        return False


class DataRoot:
    """build/run/<name>: HOME, the XDG folders, the Windows-style roots, registry and temp."""

    FOLDERS = ("home", "config", "data", "cache", "state", "tmp", "appdata", "localappdata", "programdata",
               "programfiles", "registry", "desktop", "fakegame", "logs")

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.lock_file = None

    def create(self):
        for name in self.FOLDERS:
            os.makedirs(os.path.join(self.path, name), exist_ok=True)
        self.runtime = os.path.join(self.path, "runtime")
        self.own_runtime = len(self.runtime) > RUNTIME_PATH_LIMIT
        if self.own_runtime:
            import tempfile
            self.runtime = tempfile.mkdtemp(prefix="vm-run-", dir="/tmp")
        os.makedirs(self.runtime, exist_ok=True)
        os.chmod(self.runtime, 0o700)

    def lock(self):
        """True when this run holds the root; false when another run is using it. The holder
        records its runtime folder and display in the lock file (record_run)."""
        self.lock_file = open(os.path.join(self.path, "run.lock"), "a+")
        try:
            fcntl.flock(self.lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            return False
        return True

    def record_run(self, display):
        self.lock_file.seek(0)
        self.lock_file.truncate()
        self.lock_file.write(json.dumps({"runtime": self.runtime, "display": display}) + "\n")
        self.lock_file.flush()

    def running(self):
        """(runtime folder, display) of the run that holds the root."""
        with open(os.path.join(self.path, "run.lock"), encoding="utf-8") as f:
            held = json.loads(f.readline() or "{}")
        return held.get("runtime", os.path.join(self.path, "runtime")), held.get("display", "")

    def folder(self, name):
        return os.path.join(self.path, name)

    def environment(self, settings):
        env = dict(os.environ)
        env.update({
            "HOME": self.folder("home"),
            "XDG_CONFIG_HOME": self.folder("config"),
            "XDG_DATA_HOME": self.folder("data"),
            "XDG_CACHE_HOME": self.folder("cache"),
            "XDG_STATE_HOME": self.folder("state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "VELDMARK_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.folder("tmp"),
            "APPDATA": self.folder("appdata"),
            "LOCALAPPDATA": self.folder("localappdata"),
            "ProgramData": self.folder("programdata"),
            "ProgramFiles": self.folder("programfiles"),
            "VELDMARK_REGISTRY_ROOT": self.folder("registry"),
            "VELDMARK_DESKTOP_DIR": self.folder("desktop"),
            "VELDMARK_SETTINGS": settings,
            "FAKEGAME_CONTROL": self.folder("fakegame"),
            "FAKEGAME_RECORD": os.path.join(self.folder("fakegame"), "record.json"),
            # Python's bytecode of the harness's peers is not the programs' to leave in the root.
            "PYTHONDONTWRITEBYTECODE": "1",
            # The tests' inherited "offscreen" would hide every window.
            "QT_QPA_PLATFORM": "xcb",
        })
        return env

    def close(self):
        if self.lock_file:
            self.lock_file.close()
        if getattr(self, "own_runtime", False):
            shutil.rmtree(self.runtime, ignore_errors=True)


LANGUAGES = ("en_US", "zh_TW", "ja_JP", "ko_KR", "zh_CN", "th_TH", "fr_FR", "de_DE", "es_LA", "ru_RU", "id_ID",
             "pt_BR")
UNINSTALL_KEY = "HKLM/software/microsoft/windows/currentversion/uninstall/veldmarklauncherglobal.ini"


def write_registry_value(root, key_file, name, value):
    """One value into a key of the INI registry (RegistryStore's layout: one QSettings INI file a
    key, values under [General], names compared without letter case)."""
    import configparser
    path = os.path.join(root.folder("registry"), key_file)
    ini = configparser.RawConfigParser(delimiters=("=",))
    ini.optionxform = str
    if os.path.isfile(path):
        ini.read(path, encoding="utf-8")
    if not ini.has_section("General"):
        ini.add_section("General")
    for existing in list(ini.options("General")):
        if existing.lower() == name.lower():
            ini.remove_option("General", existing)
    ini.set("General", name, value)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        ini.write(f, space_around_delimiters=False)


class Servers:
    """The services double (launch server on two ports) and nginx (HTTPS and HTTP content), on
    ports this harness picks: nginx cannot report a port it chose, and the bound world and the
    settings file name every port before nginx and the launcher start."""

    def __init__(self, root, world, chunk_rate=None):
        """chunk_rate (nginx's limit_rate, "512k") slows the package volumes alone: for the
        resume tests and the demo of a slow download."""
        self.root = root
        self.generated_world = world
        self.chunk_rate = chunk_rate
        # Bound in a view of its own: binding writes the ports into the world's "bound" folder,
        # and runs side by side must not serve each other's.
        self.world = root.folder("world")
        self.double = None
        self.nginx = None
        self.ready = {}
        self.ports = {}
        self.tls = {}
        self.modules = []

    def start(self):
        self.world_view()
        # One CA for both servers, kept with the root: a browser told to trust it once keeps working.
        self.tls = test_ca.make(self.root.folder("ca"))
        self.modules = self.describe()
        count = self.index()["double"]["ports"]
        picked = free_ports(count + 2)
        self.ports = {"double": picked[:count], "https": picked[count], "http": picked[count + 1]}
        self.start_double()
        self.start_content()

    def index(self):
        with open(os.path.join(self.world, "world.json"), encoding="utf-8") as f:
            return json.load(f)

    def describe(self):
        """The modules the double plays (services_double.py --describe)."""
        shown = subprocess.run([sys.executable, DOUBLE_SCRIPT, "--describe"], env=self.server_env(),
                               capture_output=True, text=True, check=True)
        return json.loads(shown.stdout)["modules"]

    def world_view(self):
        """root/world: the generated world's files through links, and a "bound" folder of its own."""
        os.makedirs(self.world, exist_ok=True)
        for name in os.listdir(self.generated_world):
            link = os.path.join(self.world, name)
            if name == "bound" or os.path.lexists(link):
                continue
            os.symlink(os.path.join(self.generated_world, name), link)

    def start_double(self):
        for attempt in range(PICKS):
            if attempt:
                self.ports["double"] = free_ports(len(self.ports["double"]), self.content_ports())
            if self.launch_double():
                return
        raise RuntimeError("the services double found its ports taken %d times; see %s"
                           % (PICKS, self.root.folder("logs/double.log")))

    def content_ports(self):
        return [self.ports["https"], self.ports["http"]]

    def launch_double(self):
        """True once the double is ready; false when one of its ports was taken."""
        folder = self.root.folder("double")
        os.makedirs(folder, exist_ok=True)
        ready = os.path.join(folder, "ready.json")
        index = self.index()
        command = [sys.executable, DOUBLE_SCRIPT, "--dir", folder, "--ca-dir", self.root.folder("ca"),
                   "--label", index["double"]["label"], "--ports", ",".join(str(p) for p in self.ports["double"]),
                   "--world", os.path.join(self.world, "bound"), "--aes-pair", index["keys"]["aesOpenApi"],
                   "--key", index["keys"]["eventUploadKey"], "--log-key", index["keys"]["logServiceKey"],
                   "--log-iv", index["keys"]["logServiceIv"],
                   "--customer-service-key", index["double"].get("customerServiceKey", "")]
        # The launcher signs its sealed requests with the key text of the world's shared pair;
        # the double's own default would refuse every one of them.
        command += ["--sign-key", index["keys"]["aesOpenApi"].split(",", 1)[0].strip()]
        with open(ready, "w") as out, open(self.root.folder("logs/double.log"), "a") as log:
            self.double = subprocess.Popen(command, stdout=out, stderr=log, env=self.server_env())
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(ready, encoding="utf-8") as f:
                line = f.readline()
            if line.startswith("{") and line.endswith("\n"):
                self.ready = json.loads(line)
                self.ready_file = ready
                return True
            if self.double.poll() is not None:
                if self.double.returncode == DOUBLE_PORT_TAKEN:
                    return False
                break
            time.sleep(0.1)
        stop_process(self.double)
        raise RuntimeError("the services double did not start; see " + self.root.folder("logs/double.log"))

    def start_content(self):
        """nginx on its two ports, the world bound to them first; new ports when it cannot listen."""
        for attempt in range(PICKS):
            if attempt:
                self.ports["https"], self.ports["http"] = free_ports(2, self.ports["double"])
            self.bind()
            if self.start_nginx():
                return
        raise RuntimeError("nginx did not start; see " + self.root.folder("logs/nginx-error.log"))

    def server_env(self):
        """The servers write no bytecode: the data root they run in is the programs' alone, and
        the road checks every file in it."""
        return dict(os.environ, PYTHONDONTWRITEBYTECODE="1")

    def origins(self):
        return ("https://127.0.0.1:%d" % self.ports["https"], "http://127.0.0.1:%d" % self.ports["http"])

    def bind(self):
        https, http = self.origins()
        command = [sys.executable, WORLD_SCRIPT, "bind", "--world", self.world, "--content", https,
                   "--content-http", http, "--ready", self.ready_file, "--out", self.root.folder("settings.ini")]
        if "signing_service" not in self.modules:
            # A double that signs no addresses: the content hosts serve volumes without a signature.
            command.append("--no-cdn-auth")
        subprocess.run(command, check=True, env=self.server_env())

    def nginx_config(self):
        folder = self.root.folder("nginx")
        logs = self.root.folder("logs")
        locations = os.path.join(self.world, "bound", "nginx-locations.conf")
        tls = "ssl_certificate %s; ssl_certificate_key %s;" % (self.tls["cert"], self.tls["key"])
        lines = ["user root;"] if os.geteuid() == 0 else []
        lines += ["daemon off;", "worker_processes 2;", "pid %s/nginx.pid;" % folder,
                  "error_log %s/nginx-error.log warn;" % logs, "events { worker_connections 256; }", "http {",
                  "  log_format world escape=json '{\"time\":\"$time_iso8601\",\"method\":\"$request_method\","
                  "\"uri\":\"$request_uri\",\"status\":$status,\"bytes\":$body_bytes_sent,\"range\":\"$http_range\","
                  "\"sdk-appid\":\"$http_sdk_appid\",\"sdk-udid\":\"$http_sdk_udid\","
                  "\"msec\":$msec,\"request_time\":$request_time}';",
                  "  access_log %s/nginx-access.log world;" % logs, "  default_type application/octet-stream;",
                  "  types { text/html html; image/png png; image/jpeg jpg; video/mp4 mp4; application/json json; }"]
        for name in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            lines.append("  %s_temp_path %s/%s;" % (name, folder, name))
        throttle = ""
        if self.chunk_rate:
            lines.append("  map $uri $chunk_rate { ~^/game/[^/]+/chunks/ %s; default 0; }" % self.chunk_rate)
            throttle = "\n    limit_rate $chunk_rate;"
        for port, extra in ((self.ports["https"], " ssl;\n    " + tls), (self.ports["http"], ";")):
            lines.append("  server {\n    listen 127.0.0.1:%d%s%s\n    include %s;\n  }"
                         % (port, extra, throttle, locations))
        lines.append("}")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "nginx.conf")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return folder, path

    def start_nginx(self):
        folder, config = self.nginx_config()
        self.nginx = subprocess.Popen([program_path("nginx"), "-p", folder, "-c", config, "-e",
                                       self.root.folder("logs/nginx-error.log")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.create_default_context(cafile=self.tls["ca"])
        url = self.origins()[0] + "/pages/news.html"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.nginx.poll() is not None:
                return False
            try:
                with urllib.request.urlopen(url, context=context, timeout=2) as reply:
                    if reply.status == 200:
                        return True
            except OSError:
                time.sleep(0.1)
        stop_process(self.nginx)
        return False

    def stop(self):
        stop_process(self.nginx)
        stop_process(self.double)


class Display:
    """The current display when it answers, else an Xvfb on a free display number."""

    def __init__(self):
        self.xvfb = None
        self.name = os.environ.get("DISPLAY", "")

    def works(self, name):
        if not name:
            return False
        # The driver moves the pointer with xdotool: the display is usable when xdotool can use it.
        probe = subprocess.run([program_path("xdotool"), "getdisplaygeometry"], env=dict(os.environ, DISPLAY=name),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return probe.returncode == 0

    def start(self, temp_folder):
        """False when the current display is used; true when an Xvfb of our own was started,
        its temporary files in temp_folder."""
        if self.works(self.name):
            return False
        read_end, write_end = os.pipe()
        command = [program_path("Xvfb"), "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                   "-nolisten", "tcp"]
        self.xvfb = subprocess.Popen(command, pass_fds=(write_end,),
                                     env=dict(os.environ, TMPDIR=temp_folder),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        return True

    def stop(self):
        stop_process(self.xvfb)


def interrupt_as_exit():
    """SIGTERM ends a run like Ctrl-C: everything started is stopped on the way out."""
    def handler(_signum, _frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, handler)
