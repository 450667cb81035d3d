"""The road's servers: nginx and the services double on free ports of 127.0.0.1 that the harness
picks, with the world and the settings bound to them; a port taken at the double's or nginx's
start is picked again; both serve one test CA, which verifies for 127.0.0.1 and localhost and is
kept in its folder; package volumes only at a signed address; the access log keeps the headers
the road checks; stopping leaves no process and frees every port."""
import configparser
import json
import os
import socket
import ssl
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
from road_fixture import road  # noqa: E402
import test_ca  # noqa: E402

WORLD = os.path.join(road_fixture.BUILD, "world")


def compiled_files(folder):
    """Python bytecode anywhere under folder."""
    return sorted(os.path.join(parent, name) for parent, _, names in os.walk(folder)
                  for name in names if name.endswith(".pyc"))


def port_open(port):
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


class Servers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(WORLD, "world.json")):
            raise unittest.SkipTest("no demo world in %s" % WORLD)
        cls.helper = unittest.TestCase()
        # Runs also when the set-up fails half way, which tearDownClass would not.
        cls.addClassCleanup(cls.helper.doCleanups)
        cls.root = road.DataRoot(road_fixture.private_folder(cls.helper))
        cls.root.create()
        cls.helper.addCleanup(cls.root.close)
        # A listener already holds the first port the harness picks.
        cls.taken = socket.socket()
        cls.taken.bind(("127.0.0.1", 0))
        cls.taken.listen()
        cls.helper.addCleanup(cls.taken.close)
        picks = [cls.taken.getsockname()[1]]
        real_pick = road.free_port
        cls.servers = road.Servers(cls.root, WORLD)
        cls.helper.addCleanup(cls.servers.stop)
        # As on a machine that lets Python write its bytecode.
        with mock.patch.object(road, "free_port", side_effect=lambda: picks.pop() if picks else real_pick()), \
                mock.patch.dict(os.environ):
            os.environ.pop("PYTHONDONTWRITEBYTECODE", None)
            cls.servers.start()
        with open(os.path.join(cls.servers.world, "world.json"), encoding="utf-8") as f:
            cls.index = json.load(f)

    def context(self):
        return ssl.create_default_context(cafile=self.servers.ready["ca"])

    def get(self, path, headers=None):
        request = urllib.request.Request(self.servers.origins()[0] + path, headers=headers or {})
        try:
            with urllib.request.urlopen(request, context=self.context(), timeout=10) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as refused:
            return refused.code, b""

    def chunk(self):
        return self.index["releases"]["A"]["chunks"][0]["url"]

    def test_servers_leave_no_bytecode_in_the_root(self):
        self.assertEqual(compiled_files(self.root.path), [])

    def test_root_programs_leave_no_bytecode_in_the_root(self):
        # A Python program started in the root's environment, importing a peer module.
        with mock.patch.dict(os.environ):
            os.environ.pop("PYTHONDONTWRITEBYTECODE", None)
            env = self.root.environment(self.root.folder("settings.ini"))
        env["PYTHONPATH"] = road.PEERS
        subprocess.run([sys.executable, "-c", "import test_ca"], env=env, cwd=self.root.folder("home"), check=True,
                       timeout=60)
        self.assertEqual(compiled_files(self.root.path), [])

    def test_taken_port_is_picked_again(self):
        taken = self.taken.getsockname()[1]
        self.assertNotIn(taken, self.servers.ports["double"] + [self.servers.ports["https"], self.servers.ports["http"]])
        self.assertEqual(self.servers.ready["ports"], self.servers.ports["double"])
        self.assertTrue(port_open(self.servers.ports["https"]))

    def test_settings_name_the_picked_ports(self):
        values = settings_values(self.root)
        first, last = self.servers.ports["double"][0], self.servers.ports["double"][-1]
        self.assertNotEqual(first, last)
        self.assertEqual((values["launchServerPrimaryUrl"], values["launchServerBackupUrl"]),
                         ("https://127.0.0.1:%d" % first, "https://127.0.0.1:%d" % last))
        self.assertEqual(values["latencyFallbackPort"], str(self.servers.ports["https"]))
        self.assertEqual(values["serviceCaFile"], self.servers.tls["ca"])

    def test_double_and_nginx_share_the_ca_for_both_names(self):
        for host, port in (("127.0.0.1", self.servers.ports["https"]), ("localhost", self.servers.ports["https"]),
                           ("localhost", self.servers.ports["double"][0])):
            with self.subTest(host=host, port=port):
                url = "https://%s:%d/%s" % (host, port, "pages/news.html" if port == self.servers.ports["https"]
                                             else "_world")
                with urllib.request.urlopen(url, context=self.context(), timeout=10) as reply:
                    self.assertEqual(reply.status, 200)

    def test_https_verifies_with_the_test_ca_only(self):
        url = self.servers.origins()[0] + "/pages/news.html"
        with urllib.request.urlopen(url, context=self.context(), timeout=10) as reply:
            self.assertEqual(reply.status, 200)
        with self.assertRaises(urllib.error.URLError) as refused:
            urllib.request.urlopen(url, context=ssl.create_default_context(), timeout=10)
        self.assertIsInstance(refused.exception.reason, ssl.SSLCertVerificationError)

    def test_volumes_only_at_a_signed_address(self):
        cases = [("", {}, 403), ("?sig=", {}, 403), ("?sig=abc", {}, 200), ("?sig=abc", {"Range": "bytes=1-2"}, 206)]
        for query, headers, status in cases:
            with self.subTest(query=query, headers=headers):
                self.assertEqual(self.get(self.chunk() + query, headers)[0], status)
        status, body = self.get(self.chunk() + "?sig=abc", {"Range": "bytes=1-2"})
        self.assertEqual(len(body), 2)

    def test_access_log_keeps_the_headers(self):
        headers = {"Range": "bytes=1-2", "sdk-appid": "veld", "sdk-udid": "udid-of-the-test"}
        self.assertEqual(self.get(self.chunk() + "?sig=log", headers)[0], 206)
        log = self.root.folder("logs/nginx-access.log")
        line = road_fixture.wait_for(lambda: [l for l in log_lines(log) if "sig=log" in l["uri"]],
                                     "the access log line")[0]
        self.assertEqual((line["range"], line["sdk-appid"], line["sdk-udid"], line["status"], line["method"]),
                         ("bytes=1-2", "veld", "udid-of-the-test", 206, "GET"))


def settings_values(root):
    ini = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(";",))
    ini.optionxform = str
    with open(root.folder("settings.ini"), encoding="utf-8") as f:
        ini.read_string("[settings]\n" + f.read())
    return dict(ini.items("settings"))


class TakenContentPort(unittest.TestCase):
    def test_nginx_port_taken_at_its_start_is_picked_again(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        real_pick = road.free_port
        # Free ports for the double, then the taken one for nginx's HTTPS port.
        picks = [real_pick(), real_pick(), taken.getsockname()[1]]
        with mock.patch.object(road, "free_port", side_effect=lambda: picks.pop(0) if picks else real_pick()):
            root, servers = started_servers(self)
        self.assertNotIn(taken.getsockname()[1], (servers.ports["https"], servers.ports["http"]))
        self.assertEqual(settings_values(root)["latencyFallbackPort"], str(servers.ports["https"]))
        with urllib.request.urlopen(servers.origins()[0] + "/pages/news.html", timeout=10,
                                    context=ssl.create_default_context(cafile=servers.tls["ca"])) as reply:
            self.assertEqual(reply.status, 200)


class TestCa(unittest.TestCase):
    def test_kept_while_sound_and_made_anew_when_not(self):
        folder = road_fixture.private_folder(self)
        first = test_ca.make(folder)
        kept = read_all(first)
        self.assertEqual(read_all(test_ca.make(folder)), kept)
        # A key that is not the certificate's makes the whole set anew.
        other = test_ca.make(os.path.join(folder, "other"))
        with open(other["key"], "rb") as source, open(first["key"], "wb") as target:
            target.write(source.read())
        renewed = read_all(test_ca.make(folder))
        self.assertNotEqual(renewed["ca"], kept["ca"])
        self.assertEqual(read_all(test_ca.make(folder)), renewed)

    def test_double_describes_its_modules(self):
        shown = subprocess.run([sys.executable, road.DOUBLE_SCRIPT, "--describe"], capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        modules = json.loads(shown.stdout)["modules"]
        for name in ("launch_server", "login_server", "signing_service", "world_state"):
            self.assertIn(name, modules)


def read_all(paths):
    result = {}
    for name, path in paths.items():
        with open(path, "rb") as f:
            result[name] = f.read()
    return result


def started_servers(test, **options):
    """A data root of the test's own and its servers, both ended with the test."""
    if not os.path.isfile(os.path.join(WORLD, "world.json")):
        test.skipTest("no demo world in %s" % WORLD)
    root = road.DataRoot(road_fixture.private_folder(test))
    root.create()
    test.addCleanup(root.close)
    servers = road.Servers(root, WORLD, **options)
    test.addCleanup(servers.stop)
    servers.start()
    return root, servers


class Throttled(unittest.TestCase):
    def test_volumes_come_no_faster_than_the_rate(self):
        root, servers = started_servers(self, chunk_rate="64k")
        with open(os.path.join(servers.world, "world.json"), encoding="utf-8") as f:
            chunk = json.load(f)["releases"]["A"]["chunks"][0]["url"]
        request = urllib.request.Request(servers.origins()[1] + chunk + "?sig=slow",
                                         headers={"Range": "bytes=0-262143"})
        began = time.monotonic()
        with urllib.request.urlopen(request, timeout=60) as reply:
            self.assertEqual(len(reply.read()), 262144)
        # 256 KiB at 64 KiB/s: a lower bound, which a loaded machine only lengthens.
        self.assertGreaterEqual(time.monotonic() - began, 3.0)


class Stopping(unittest.TestCase):
    def test_stop_leaves_no_process_and_frees_the_ports(self):
        root, servers = started_servers(self)
        ports = [servers.ports["https"], servers.ports["http"]] + list(servers.ports["double"])
        with open(root.folder("nginx/nginx.pid"), encoding="ascii") as f:
            master = int(f.read())
        workers = [int(p) for p in os.listdir("/proc") if p.isdigit() and parent_of(int(p)) == master]
        self.assertEqual(len(workers), 2)
        pids = [master, servers.double.pid] + workers
        servers.stop()
        road_fixture.wait_for(lambda: not any(os.path.isdir("/proc/%d" % p) for p in pids), "every server gone")
        self.assertEqual([p for p in ports if port_open(p)], [])


def log_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


if __name__ == "__main__":
    unittest.main()
