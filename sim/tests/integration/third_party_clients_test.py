"""counter-sim against clients we did not write: pyvisa with the pyvisa-py backend (VXI-11 and
SOCKET) and lxi-tools. Also faults, hostile input and the command line.

usage: third_party_clients_test.py COUNTER_SIM [unittest options]
"""

import os
import random
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from simctl import CounterSim  # noqa: E402

COUNTER_SIM = None
READING = re.compile(r"^[+-]\d\.\d{11}E[+-]\d{3}$")
FREQ_SETUP = ["FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce IMM",
              "FREQuency:ARM:STOP:SOURce TIMer", "FREQuency:ARM:STOP:TIMer 0.01",
              "INIT:CONT ON"]


def root():
    return os.geteuid() == 0


class PyvisaClients(unittest.TestCase):
    ADDRESS = "127.0.0.61"

    @classmethod
    def setUpClass(cls):
        import pyvisa
        cls.sim = CounterSim(COUNTER_SIM, cls.ADDRESS, "--vxi11" if root() else "--no-vxi11")
        cls.sim.__enter__()
        cls.rm = pyvisa.ResourceManager("@py")

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()
        cls.sim.__exit__(None, None, None)

    def open(self, kind):
        if kind == "vxi11":
            if not root():
                self.skipTest("VXI-11 needs port 111, so root")
            inst = self.rm.open_resource(f"TCPIP::{self.ADDRESS}::inst0::INSTR")
        else:
            inst = self.rm.open_resource(f"TCPIP::{self.ADDRESS}::5025::SOCKET")
        inst.read_termination = "\n"
        inst.timeout = 3000
        self.addCleanup(inst.close)
        return inst

    def check_measurement_session(self, kind):
        inst = self.open(kind)
        self.assertTrue(inst.query("*IDN?").startswith("VELTRANO LABS,6284,"))
        for command in FREQ_SETUP:
            inst.write(command)
        readings = [inst.query("FETCH?") for _ in range(5)]
        for r in readings:
            self.assertRegex(r, READING)
            self.assertAlmostEqual(float(r), 10e6, delta=1)
        self.assertEqual(inst.query("FUNC?"), '"FREQ"')
        inst.write("NOT:A:COMMAND 5")
        self.assertEqual(inst.query("SYST:ERR?"), '-113,"Undefined header"')
        self.assertEqual(inst.query("SYST:ERR?"), '+0,"No error"')
        inst.write("INIT:CONT OFF")
        return inst

    def test_vxi11_measurement_and_errors(self):
        self.check_measurement_session("vxi11")

    def test_socket_measurement_and_errors(self):
        self.check_measurement_session("socket")

    def test_vxi11_clear_reaches_device_clear(self):
        inst = self.open("vxi11")
        inst.write("*IDN?")
        inst.clear()
        events = [e for e in self.sim.transcript() if e[1] == "vxi11" and e[2] == "event"]
        self.assertIn("device clear", [e[3] for e in events])
        # The cleared reply is gone: the next query gets its own answer.
        self.assertEqual(inst.query("*OPC?"), "1")

    def test_read_with_nothing_pending_times_out(self):
        import pyvisa
        inst = self.open("vxi11")
        inst.timeout = 300
        start = time.monotonic()
        with self.assertRaises(pyvisa.errors.VisaIOError) as ctx:
            inst.read()
        self.assertEqual(ctx.exception.error_code, pyvisa.constants.StatusCode.error_timeout)
        self.assertLess(time.monotonic() - start, 3)
        inst.timeout = 3000
        self.assertEqual(inst.query("SYST:ERR?"), '-420,"Query UNTERMINATED"')


@unittest.skipUnless(shutil.which("lxi"), "lxi-tools is not installed")
class LxiClient(unittest.TestCase):
    ADDRESS = "127.0.0.62"

    def lxi(self, *args):
        out = subprocess.run(["lxi", "scpi", "--address", self.ADDRESS, *args],
                             capture_output=True, text=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def check(self, *mode):
        with CounterSim(COUNTER_SIM, self.ADDRESS, "--vxi11" if root() else "--no-vxi11"):
            self.assertTrue(self.lxi(*mode, "*IDN?").startswith("VELTRANO LABS,6284,"))
            # Each lxi call is a new link; the instrument keeps its settings between links.
            self.lxi(*mode, ";:".join(FREQ_SETUP))  # ";:" starts each header at the root
            for _ in range(3):
                self.assertRegex(self.lxi(*mode, "FETCH?"), READING)
            self.lxi(*mode, "BOGUS")
            self.assertEqual(self.lxi(*mode, "SYST:ERR?"), '-113,"Undefined header"')

    def test_vxi11(self):
        if not root():
            self.skipTest("VXI-11 needs port 111, so root")
        self.check()

    def test_raw_socket(self):
        self.check("--raw")


def raw_query(address, port, message, timeout=3.0):
    with socket.create_connection((address, port), timeout=timeout) as s:
        s.sendall(message)
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        return data


def portmapper_getport(address, port, program, version):
    """Portmapper version 2 GETPORT over TCP for a TCP program, written out by hand."""
    call = struct.pack(">10I4I", 0x6284, 0, 2, 100000, 2, 3, 0, 0, 0, 0,
                       program, version, 6, 0)
    with socket.create_connection((address, port), timeout=3) as s:
        s.sendall(struct.pack(">I", 0x80000000 | len(call)) + call)
        data = b""
        while len(data) < 4 + 7 * 4:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    xid, kind, accepted, _, _, status, answer = struct.unpack(">7I", data[4:32])
    if (xid, kind, accepted, status) != (0x6284, 1, 0, 0):
        raise AssertionError(f"unexpected portmapper reply {data!r}")
    return answer


class FaultsAndHostileInput(unittest.TestCase):
    ADDRESS = "127.0.0.63"

    def setUp(self):
        import pyvisa
        self.sim = CounterSim(COUNTER_SIM, self.ADDRESS, "--vxi11" if root() else "--no-vxi11")
        self.sim.__enter__()
        self.addCleanup(self.sim.__exit__, None, None, None)
        self.rm = pyvisa.ResourceManager("@py")
        self.addCleanup(self.rm.close)

    def resource(self):
        if root():
            return f"TCPIP::{self.ADDRESS}::inst0::INSTR"
        return f"TCPIP::{self.ADDRESS}::5025::SOCKET"

    def open(self):
        inst = self.rm.open_resource(self.resource())
        inst.read_termination = "\n"
        inst.timeout = 2000
        return inst

    def assert_serves(self):
        self.assertTrue(self.sim.alive())
        self.assertTrue(raw_query(self.ADDRESS, 5025, b"*IDN?\n").startswith(b"VELTRANO"))

    def test_delay_beyond_timeout_gives_a_timeout_not_a_hang(self):
        import pyvisa
        inst = self.open()
        inst.timeout = 300
        self.sim.control("fault delay 1500 1")
        start = time.monotonic()
        with self.assertRaises(pyvisa.errors.VisaIOError):
            inst.query("*IDN?")
        self.assertLess(time.monotonic() - start, 1.4)
        inst.close()
        self.assert_serves()

    def test_dropped_connection_is_survived(self):
        import pyvisa
        inst = self.open()
        self.sim.control("fault drop")
        with self.assertRaises(Exception):
            inst.query("*IDN?")
        try:
            inst.close()
        except pyvisa.errors.VisaIOError:
            pass
        again = self.open()
        self.assertTrue(again.query("*IDN?").startswith("VELTRANO"))
        again.close()
        self.assert_serves()

    def test_over_long_and_garbage_replies(self):
        self.sim.control("fault long 300 1")
        self.assertEqual(len(raw_query(self.ADDRESS, 5025, b"*IDN?\n")), 300)
        self.sim.control("fault garbage 1")
        reply = raw_query(self.ADDRESS, 5025, b"*IDN?\n")
        self.assertFalse(reply.startswith(b"VELTRANO"))
        self.assert_serves()

    def test_hostile_input_on_every_port(self):
        rng = random.Random(6284)
        hostile = [b"FUNC 'FREQ 1\n", b":::;;;???\n", b"*IDN?" * 1000 + b"\n",
                   b"A" * (1 << 20) + b"\n", b"\x00\xff\xfe" * 100 + b"\n",
                   bytes(rng.getrandbits(8) for _ in range(65536))]
        ports = [5025, 4880]
        if root():
            core = int(re.search(r"core port (\d+)", " ".join(self.sim.banner)).group(1))
            ports.append(core)
            ports.append(111)
        for port in ports:
            for payload in hostile:
                try:
                    with socket.create_connection((self.ADDRESS, port), timeout=2) as s:
                        s.sendall(payload)
                        s.settimeout(0.2)
                        try:
                            s.recv(65536)
                        except OSError:
                            pass
                except OSError:
                    pass  # the server may close on us; it must keep serving others
            self.assert_serves()
        if root():
            # A record mark announcing 2 GiB, then a truncated call, on the RPC ports.
            for port in (core, 111):
                for payload in (struct.pack(">I", 0xFFFFFFFF) + b"xx",
                                struct.pack(">I", 0x80000010) + b"\x00" * 8):
                    with socket.create_connection((self.ADDRESS, port), timeout=2) as s:
                        s.sendall(payload)
                        time.sleep(0.05)
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            udp.sendto(bytes(rng.getrandbits(8) for _ in range(200)), (self.ADDRESS, 111))
            udp.close()
            inst = self.open()
            self.assertTrue(inst.query("*IDN?").startswith("VELTRANO"))
            inst.close()
        self.assert_serves()


class CommandLine(unittest.TestCase):
    ADDRESS = "127.0.0.64"

    def test_transcript_file_and_clean_exit_on_signals(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            sim = CounterSim(COUNTER_SIM, self.ADDRESS, "--no-vxi11", "--idn", "OTHER CO,1234,S9,2.0")
            with sim:
                self.assertEqual(raw_query(self.ADDRESS, 5025, b"*IDN?\n"), b"OTHER CO,1234,S9,2.0\n")
                with socket.create_connection((self.ADDRESS, 5025)) as s:
                    s.sendall(b"fetch?\n")
                    time.sleep(0.2)
                with open(sim.transcript_path, encoding="ascii") as f:
                    lines = f.read().splitlines()
                self.assertRegex(lines[0], r"^\d+\t\*IDN\?\\n$")
                self.assertRegex(lines[1], r"^\d+\tfetch\?\\n$")
                self.assertEqual(sim.stop(sig), 0)

    def test_portmapper_on_a_chosen_port_names_the_core_channel(self):
        with CounterSim(COUNTER_SIM, self.ADDRESS, "--portmapper-port", "10111") as sim:
            self.assertTrue(any("portmapper 10111 tcp/udp" in b for b in sim.banner), sim.banner)
            core = int(re.search(r"core port (\d+)", " ".join(sim.banner)).group(1))
            self.assertEqual(portmapper_getport(self.ADDRESS, 10111, 0x0607AF, 1), core)
        bad = subprocess.run([COUNTER_SIM, "--portmapper-port", "0"], capture_output=True)
        self.assertEqual(bad.returncode, 2)

    def test_ports_zero_disable_servers_and_help_mentions_root(self):
        out = subprocess.run([COUNTER_SIM, "--help"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0)
        self.assertIn("root", out.stdout)
        bad = subprocess.run([COUNTER_SIM, "--socket-port", "99999"], capture_output=True)
        self.assertEqual(bad.returncode, 2)
        with CounterSim(COUNTER_SIM, self.ADDRESS, "--no-vxi11", socket_port=0) as sim:
            self.assertEqual(len([b for b in sim.banner if "socket" in b]), 0)
            with self.assertRaises(OSError):
                socket.create_connection((self.ADDRESS, 5025), timeout=1).close()



class ControlSocketPath(unittest.TestCase):
    ADDRESS = "127.0.4.20"

    def run_sim(self, control):
        return subprocess.run([COUNTER_SIM, "--address", self.ADDRESS, "--no-vxi11",
                               "--socket-port", "0", "--hislip-port", "0", "--control", control],
                              capture_output=True, text=True, timeout=20)

    def test_only_a_stale_socket_is_replaced_and_files_are_private(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "control")
            with open(path, "w", encoding="ascii") as f:
                f.write("precious")
            out = self.run_sim(path)
            self.assertNotEqual(out.returncode, 0)
            self.assertIn("not a socket", out.stderr)
            with open(path, encoding="ascii") as f:
                self.assertEqual(f.read(), "precious")

        old_umask = os.umask(0o022)
        try:
            sim = CounterSim(COUNTER_SIM, self.ADDRESS, "--no-vxi11", socket_port=0, hislip_port=0)
            with sim:
                for path in (sim.control_path, sim.transcript_path):
                    self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o600, path)
                # A second simulator may not take over a socket that answers.
                out = self.run_sim(sim.control_path)
                self.assertNotEqual(out.returncode, 0)
                self.assertIn("listening", out.stderr)
                self.assertEqual(sim.control("ping"), ["OK"])
                self.assertEqual(sim.stop(), 0)
                self.assertFalse(os.path.exists(sim.control_path))
        finally:
            os.umask(old_umask)

if __name__ == "__main__":
    COUNTER_SIM = os.path.abspath(sys.argv.pop(1))
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # 77 is CTest's "skipped": a run that could not check everything is never shown as passed.
    sys.exit(77 if result.skipped else 0)
